// Saving a project as a template: its name, icon and colour, and which parts
// of the project go into it. The shell's dialog "save-template" ({projectId}).
import { useMemo, useRef, useState, type ReactNode } from 'react';
import { ChevronDown, ChevronRight, FileText, FolderTree, KanbanSquare, ListChecks, Mail, Paperclip, SlidersHorizontal, Users } from 'lucide-react';
import { t } from '../shell/lang';
import type { AppState, Mail as MailRecord, Project, ProjectVariable } from '../state/core/records';
import { folderTreeOf, linksFor, saveAsTemplate } from '../state/domain/projects/projectCreate';
import { bucketsOf } from '../state/domain/workflow/workflow';
import { ruleOf } from '../state/domain/mail/mailRules';
import { VARIABLE_TYPES } from '../state/domain/naming/tokens';
import type { FolderTemplate } from '../state/core/records';
import { Button, Checkbox, DialogFrame, FormRow, IconGlyph, ProjectIcon, PROJECT_ICON_NAMES, projectColor, projectIconLabel, tagClass } from './primitives';
import { linksSummary } from './fields';
import { SelectMenu } from './menu';
import { ColorPicker, usePicker } from './pickers';
import { StatusIcon } from './externals';
import { iconColorPicker, navigate, toast } from './shellLinks';
import { kitStore, useKitState } from './storeLink';

type Part = 'folders' | 'buckets' | 'tasks' | 'variables' | 'roles' | 'rules' | 'mails';
type Include = { folders: boolean; buckets: boolean; tasks: boolean; variables: boolean; roles: boolean; rules: boolean };

const sameName = (a: string, b: string) => a.trim().toLowerCase() === b.trim().toLowerCase();

/** The project's mails: those of its conversations that are drafts or outgoing. */
export function projectMails(s: AppState, projectId: string): MailRecord[] {
  return s.mails.filter((m) => s.conversations[m.conversationId] === projectId && (m.isDraft || m.direction === 'out'));
}

function countFolders(folders: readonly FolderTemplate[]): number {
  return folders.reduce((n, f) => n + 1 + countFolders(f.children ?? []), 0);
}

function FolderList({ folders }: { folders: readonly FolderTemplate[] }) {
  return (
    <ul className="st-folders">
      {folders.map((f, i) => (
        <li key={`${f.name}-${i}`}>
          <span>{f.name}</span>
          {!!f.children?.length && <FolderList folders={f.children} />}
        </li>
      ))}
    </ul>
  );
}

/** The icon and colour chooser; the shell's when it has one, else a small grid of the project icons and the colours. */
function IconAndColor({ icon, color, onIcon, onColor }: { icon: string; color: string; onIcon: (icon: string) => void; onColor: (color: string) => void }) {
  const shell = iconColorPicker({ icon, color, onIcon, onColor });
  if (shell) return <>{shell}</>;
  return (
    <div className="st-icon-picker">
      <div className="st-icon-grid" role="radiogroup" data-roving="focus" aria-label={t('common.iconAndColor')}>
        {PROJECT_ICON_NAMES.map((name) => (
          <button key={name} type="button" role="radio" aria-checked={name === icon} aria-label={projectIconLabel(name)} tabIndex={name === icon ? 0 : -1} className="st-icon-cell" onClick={() => onIcon(name)}>
            <IconGlyph name={name} size={16} />
          </button>
        ))}
      </div>
      <ColorPicker value={color} onPick={onColor} />
    </div>
  );
}

export default function SaveTemplateDialog({ request, onClose }: { request: { projectId: string }; onClose: () => void }) {
  const s = useKitState();
  const project = s.projects.find((p) => p.id === request.projectId);
  if (!project) return null;
  return <SaveTemplateForm s={s} project={project} onClose={onClose} />;
}

function SaveTemplateForm({ s, project, onClose }: { s: AppState; project: Project; onClose: () => void }) {
  const source = project.templateId ? s.templates.find((x) => x.id === project.templateId) : undefined;
  const mails = useMemo(() => projectMails(s, project.id), [s, project.id]);
  const drafts = useMemo(() => mails.filter((m) => m.isDraft).map((m) => m.id), [mails]);
  const [name, setName] = useState(source?.name ?? project.name);
  const [description, setDescription] = useState(source?.description ?? '');
  const [icon, setIcon] = useState(source?.icon ?? project.icon);
  const [color, setColor] = useState(source?.iconColor ?? projectColor(project));
  const [include, setInclude] = useState<Include>({ folders: true, buckets: true, tasks: true, variables: true, roles: true, rules: true });
  const [variables, setVariables] = useState<ProjectVariable[]>(() => project.variables.map((v) => ({ ...v })));
  const [chosenMails, setChosenMails] = useState<ReadonlySet<string>>(() => new Set(drafts));
  const [open, setOpen] = useState<ReadonlySet<Part>>(new Set());
  const [asking, setAsking] = useState(false);
  const picker = usePicker();
  const nameInput = useRef<HTMLInputElement>(null);

  const folders = useMemo(() => folderTreeOf(s, `root:${project.id}`), [s, project.id]);
  const statuses = bucketsOf(s, project.id);
  const tasks = s.tasks.filter((x) => x.projectId === project.id && !x.deleted);
  const rule = ruleOf(s, project.id);
  const existing = s.templates.find((x) => sameName(x.name ?? '', name));
  const nextVersion = existing ? (existing.version ?? 0) + 1 : null;
  // A template of that name that this project was not made from would lose its contents: ask first.
  const unrelated = !!existing && existing.id !== project.templateId;

  const save = () => {
    const trimmed = name.trim();
    if (!trimmed) return;
    if (unrelated && !asking) {
      setAsking(true);
      return;
    }
    const before = kitStore().getState().templates.find((x) => sameName(x.name ?? '', trimmed));
    kitStore().mutate(t('projects.templateSaved'), (d) => {
      saveAsTemplate(d, { projectId: project.id, name: trimmed, description, include, draftMailIds: [...chosenMails], variables });
      const made = d.templates.find((x) => sameName(x.name ?? '', trimmed));
      if (made) {
        made.icon = icon;
        made.iconColor = color;
      }
    });
    const after = kitStore().getState().templates.find((x) => sameName(x.name ?? '', trimmed));
    const text = before ? t('projects.newVersion', { name: trimmed, value: after?.version ?? (before.version ?? 0) + 1 }) : t('projects.templateSaved2', { name: trimmed });
    onClose();
    toast(text, { label: t('common.show'), run: () => navigate({ scope: 'company', projectId: null, tab: 'templates' }) });
  };

  const toggleOpen = (part: Part) =>
    setOpen((old) => {
      const next = new Set(old);
      if (next.has(part)) next.delete(part);
      else next.add(part);
      return next;
    });

  const section = (part: Part, titleKey: string, iconNode: ReactNode, on: boolean, setOn: (next: boolean) => void, count: number | null, hint: string | null, preview: ReactNode) => {
    const expanded = open.has(part);
    const title = t(titleKey);
    return (
      <section key={part} className={`st-part${on ? '' : ' is-off'}`} aria-label={title}>
        <div className="st-part-head">
          <Checkbox checked={on} onChange={setOn} label={title} tip="" />
          <button type="button" className="st-part-title" aria-expanded={expanded} onClick={() => toggleOpen(part)}>
            {expanded ? <ChevronDown size={14} aria-hidden="true" /> : <ChevronRight size={14} aria-hidden="true" />}
            <span className="st-part-icon" aria-hidden="true">{iconNode}</span>
            <span>{title}</span>
            {count !== null && <span className="app-count-badge">{count}</span>}
            {hint && <span className="st-part-hint">{hint}</span>}
          </button>
        </div>
        {expanded && <div className="st-part-body">{preview}</div>}
      </section>
    );
  };
  const flag = (key: keyof Include) => [include[key], (next: boolean) => setInclude((old) => ({ ...old, [key]: next }))] as const;
  const links = project.links ?? linksFor(s, project.templateId);

  return (
    <DialogFrame
      title={t('common.saveAsTemplate')}
      icon={<ProjectIcon project={project} size={18} />}
      width={720}
      confirmDiscard
      onClose={onClose}
      onSubmit={save}
      className="st-dialog"
      footer={
        <>
          {nextVersion !== null && <span className="st-version">{t('projects.newVersion2', { value: nextVersion })}</span>}
          <span className="fd-foot-gap" />
          <Button variant="ghost" onClick={onClose}>
            {t('common.cancel')}
          </Button>
          <Button variant="primary" disabled={!name.trim()} onClick={save}>
            {t('projects.saveTemplate')}
          </Button>
        </>
      }
    >
      <div className="st-title-row">
        <button
          type="button"
          className="st-icon-button"
          aria-label={t('common.iconAndColor')}
          data-tip={t('common.iconAndColor')}
          onClick={(e) => picker.open(e.currentTarget, 'icon', t('common.iconAndColor'), 300)}
        >
          <ProjectIcon project={{ id: project.id, icon, iconColor: color }} size={26} />
        </button>
        <input
          ref={nameInput}
          className="app-input st-name"
          value={name}
          data-autofocus=""
          placeholder={t('projects.templateName')}
          aria-label={t('common.name')}
          onChange={(e) => setName(e.target.value)}
        />
      </div>
      {picker.render(() => <IconAndColor icon={icon} color={color} onIcon={setIcon} onColor={setColor} />)}
      <FormRow label={t('common.description')}>
        <input className="app-input" value={description} aria-label={t('common.description')} onChange={(e) => setDescription(e.target.value)} />
      </FormRow>
      <div className="st-parts">
        {section('folders', 'projects.folderStructure', <FolderTree size={15} />, ...flag('folders'), countFolders(folders), null, <FolderList folders={folders} />)}
        {section(
          'buckets',
          'projects.buckets',
          <KanbanSquare size={15} />,
          ...flag('buckets'),
          statuses.length,
          null,
          <div className="st-chips">
            {statuses.map((b) => (
              <span key={b.id} className={tagClass(b.color ?? 'default', 'st-chip')}>
                <StatusIcon status={b} size={13} />
                {b.name}
              </span>
            ))}
          </div>,
        )}
        {section(
          'tasks',
          'common.tasks',
          <ListChecks size={15} />,
          ...flag('tasks'),
          tasks.length,
          t('projects.startOpen'),
          <ul className="st-list">
            {tasks.map((x) => (
              <li key={x.id}>{x.title}</li>
            ))}
          </ul>,
        )}
        {section(
          'variables',
          'common.properties',
          <SlidersHorizontal size={15} />,
          ...flag('variables'),
          variables.length,
          t('projects.valuesAreCleared'),
          <div className="st-vars">
            {variables.map((v, i) => {
              const change = (patch: Partial<ProjectVariable>) => setVariables((old) => old.map((x, j) => (j === i ? { ...x, ...patch } : x)));
              return (
                <div key={v.key} className="st-var">
                  <input className="app-input" value={v.label} aria-label={t('common.name')} onChange={(e) => change({ label: e.target.value })} />
                  <SelectMenu
                    label={t('common.type2')}
                    value={v.type}
                    options={VARIABLE_TYPES.map(([value, key]) => ({ value, label: t(key) }))}
                    onChange={(type) => change({ type: type as ProjectVariable['type'] })}
                  />
                  <span className="st-required">
                    <Checkbox checked={!!v.required} label={t('projects.required')} tip="" onChange={(on) => change({ required: on })} />
                    <span aria-hidden="true">{t('projects.required')}</span>
                  </span>
                  <code className="st-token">{`f{variablen.${v.key}}`}</code>
                </div>
              );
            })}
          </div>,
        )}
        {section(
          'roles',
          'common.roles',
          <Users size={15} />,
          ...flag('roles'),
          project.roles.length,
          t('projects.withoutPeople'),
          <div className="st-chips">
            {project.roles.map((r) => (
              <span key={r.key} className={tagClass('default', 'st-chip')}>
                {r.label}
              </span>
            ))}
          </div>,
        )}
        {section(
          'rules',
          'projects.emailAttachmentsAndLinks',
          <Paperclip size={15} />,
          ...flag('rules'),
          null,
          project.attachmentRule ? null : t('projects.companyDefault'),
          <div className="st-rules">
            <div>{rule.enabled ? rule.path : t('projects.notAutomatic2')}</div>
            <div className="app-muted">{linksSummary(links)}</div>
          </div>,
        )}
        {section(
          'mails',
          'projects.emailDrafts',
          <Mail size={15} />,
          chosenMails.size > 0,
          (on) => setChosenMails(new Set(on ? drafts : [])),
          chosenMails.size,
          null,
          mails.length ? (
            <ul className="st-mails">
              {mails.map((m) => (
                <li key={m.id}>
                  <Checkbox
                    checked={chosenMails.has(m.id)}
                    label={`${t('projects.apply')}: ${m.subject}`}
                    tip=""
                    onChange={(on) =>
                      setChosenMails((old) => {
                        const next = new Set(old);
                        if (on) next.add(m.id);
                        else next.delete(m.id);
                        return next;
                      })
                    }
                  />
                  <FileText size={14} aria-hidden="true" />
                  <span className="app-ellipsis">{m.subject}</span>
                  <span className="app-muted">{m.isDraft ? t('common.draft') : t('common.sent')}</span>
                </li>
              ))}
            </ul>
          ) : (
            <div className="app-muted">{t('projects.noOutgoingEmailsInThe')}</div>
          ),
        )}
      </div>
      {asking && existing && (
        <DialogFrame
          title={t('projects.replaceTemplateTitle', { name: existing.name })}
          width={440}
          onClose={() => setAsking(false)}
          footer={
            <>
              <Button variant="ghost" onClick={() => setAsking(false)}>
                {t('dialog.keepEditing')}
              </Button>
              <Button variant="danger" onClick={save}>
                {t('projects.replaceTemplate')}
              </Button>
            </>
          }
        >
          <p className="fd-lead">{t('projects.replaceTemplateText', { name: existing.name, value: nextVersion ?? 1 })}</p>
        </DialogFrame>
      )}
    </DialogFrame>
  );
}
