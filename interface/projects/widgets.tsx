// Small pieces the project dialogs and the quick view share: the icon and
// colour picker behind a project's icon, a text field that commits on leaving
// or Enter, and the folder tree of a preview.
import { useEffect, useState, type ReactNode } from 'react';
import { Check } from 'lucide-react';
import { Checkbox, ProjectIcon, PROJECT_ICON_NAMES, PROJECT_ICONS, projectIconLabel } from '../kit/primitives';
import { ColorPicker, usePicker } from '../kit/pickers';
import { toast } from '../kit/shellLinks';
import { mutate } from '../state/core/store';
import type { FolderTemplate, Project } from '../state/core/records';
import { renameProject } from '../state/domain/naming/naming';
import { t } from '../shell/lang';

export function IconColorPicker({ icon, color, onIcon, onColor }: { icon: string; color?: string | null; onIcon: (icon: string) => void; onColor: (color: string) => void }) {
  return (
    <div className="pj-iconpick">
      <div role="radiogroup" aria-label={t('common.icon')} className="pj-icons" data-roving="focus">
        {PROJECT_ICON_NAMES.filter((n) => n !== 'home').map((name) => {
          const Icon = PROJECT_ICONS[name].icon;
          const on = name === icon;
          return (
            <button key={name} type="button" role="radio" aria-checked={on} tabIndex={on ? 0 : -1} aria-label={projectIconLabel(name)} data-tip={projectIconLabel(name)} className={`pj-icon${on ? ' is-on' : ''}`} onClick={() => onIcon(name)}>
              <Icon size={16} aria-hidden="true" />
            </button>
          );
        })}
      </div>
      <ColorPicker value={color ?? 'default'} onPick={onColor} />
    </div>
  );
}

/** A project's icon as a button that opens the icon and colour picker; each choice is one change. */
export function ProjectIconButton({ p, size = 20, className }: { p: Project; size?: number; className?: string }) {
  const picker = usePicker();
  return (
    <>
      <button type="button" className={`pj-iconbtn ${className ?? ''}`} aria-label={t('projects.iconAndColor')} data-tip={t('projects.iconAndColor')} onClick={(e) => picker.open(e.currentTarget, 'icon', t('projects.iconAndColor'), 300)}>
        <ProjectIcon project={p} size={size} />
      </button>
      {picker.render(() => (
        <IconColorPicker
          icon={p.icon}
          color={p.iconColor}
          onIcon={(icon) => mutate(t('common.iconChanged'), (d) => { const x = d.projects.find((y) => y.id === p.id); if (x) x.icon = icon; })}
          onColor={(color) => mutate(t('common.iconColorChanged'), (d) => { const x = d.projects.find((y) => y.id === p.id); if (x) x.iconColor = color; })}
        />
      ))}
    </>
  );
}

/** Renames a project in place; a refusal is shown as a toast and nothing changes. */
export function renameProjectInline(projectId: string, name: string): string | null {
  let problem: string | null = null;
  mutate(t('common.projectRenamed'), (d) => {
    problem = renameProject(d, projectId, name);
  });
  if (problem) toast(problem);
  return problem;
}

/** A text field that commits on leaving it or on Enter; committed empty where that is not allowed, it shows the stored value again. */
export function CommitField({ value, onCommit, label, allowEmpty, invalid, placeholder, className, id, describedBy }: {
  value: string; onCommit: (text: string) => void; label: string; allowEmpty?: boolean; invalid?: boolean; placeholder?: string; className?: string; id?: string; describedBy?: string;
}) {
  const [text, setText] = useState(value);
  useEffect(() => setText(value), [value]);
  const commit = () => {
    if (!allowEmpty && !text.trim()) {
      setText(value);
      return;
    }
    if (text !== value) onCommit(text);
  };
  return (
    <input
      id={id}
      className={`app-input ${className ?? ''}`}
      value={text}
      aria-label={label}
      aria-invalid={invalid || undefined}
      aria-describedby={describedBy}
      placeholder={placeholder}
      onChange={(e) => setText(e.target.value)}
      onBlur={commit}
      onKeyDown={(e) => {
        if (e.key === 'Enter') {
          e.preventDefault();
          commit();
        } else if (e.key === 'Escape' && text !== value) {
          e.stopPropagation();
          setText(value);
        }
      }}
    />
  );
}

export function FolderTree({ folders, depth = 0 }: { folders: readonly FolderTemplate[]; depth?: number }) {
  if (!folders.length) return null;
  return (
    <ul className="pj-tree" style={{ paddingLeft: depth ? 14 : 0 }}>
      {folders.map((f, i) => (
        <li key={`${f.name}-${i}`}>
          <span className="pj-tree-name">{f.name}</span>
          {f.children?.length ? <FolderTree folders={f.children} depth={depth + 1} /> : null}
        </li>
      ))}
    </ul>
  );
}

export function countFolders(folders: readonly FolderTemplate[] | undefined): number {
  return (folders ?? []).reduce((n, f) => n + 1 + countFolders(f.children), 0);
}

export function Section({ title, count, children, open: initial = false }: { title: string; count?: number; children?: ReactNode; open?: boolean }) {
  return (
    <details className="pj-section" open={initial}>
      <summary>
        {title}
        {count !== undefined && <span className="pv-muted"> {count}</span>}
      </summary>
      {children}
    </details>
  );
}

export const CheckMark = () => <Check size={14} aria-hidden="true" />;

/** A check box with its text beside it; a click on the text toggles it too. */
export function LabeledCheck({ checked, onChange, label }: { checked: boolean; onChange: (next: boolean) => void; label: string }) {
  return (
    <label className="pj-check">
      <Checkbox checked={checked} onChange={onChange} label={label} />
      <span>{label}</span>
    </label>
  );
}
