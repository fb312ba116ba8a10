// The path bar: crumbs with subfolder menus, or a text field to type a place into.
import { useEffect, useRef } from 'react';
import { ChevronRight } from 'lucide-react';
import type { FileNode } from '../../state/core/records';
import { t } from '../../shell/lang';
import { useMenu } from '../../kit/menu';
import { crumbsOf } from './location';
import { getPlatform } from '../../state/platform/platform';

export function PathBar({ crumbs, editing, onEdit, onSubmit, onGo, dropFor, subfolders, onSubfolder, menu }: {
  crumbs: ReturnType<typeof crumbsOf>;
  editing: boolean;
  onEdit: (on: boolean) => void;
  onSubmit: (text: string) => void;
  onGo: (c: ReturnType<typeof crumbsOf>[number]) => void;
  dropFor: (c: ReturnType<typeof crumbsOf>[number]) => object;
  subfolders: (c: ReturnType<typeof crumbsOf>[number]) => FileNode[];
  onSubfolder: (f: FileNode) => void;
  menu: ReturnType<typeof useMenu>;
}) {
  const inputRef = useRef<HTMLInputElement>(null);
  const opener = useRef<HTMLElement | null>(null);
  // Typed places use the platform's separator ("/" on Linux and in the browser); both are read back.
  const joined = crumbs.map((c) => c.label).join(getPlatform()?.info?.sep || '/');
  useEffect(() => {
    if (editing) {
      const active = document.activeElement;
      opener.current = active instanceof HTMLElement && active !== document.body ? active : null;
      inputRef.current?.focus();
      inputRef.current?.select();
    }
  }, [editing]);
  // Escape and Enter give focus back to where the field was opened from (the field itself is gone then).
  const leave = (run: () => void) => {
    const back = opener.current;
    run();
    requestAnimationFrame(() => {
      const active = document.activeElement;
      if ((!active || active === document.body) && back?.isConnected) back.focus({ preventScroll: true });
    });
  };
  if (editing) {
    return (
      <input
        ref={inputRef}
        className="fv-path is-editing"
        defaultValue={joined}
        aria-label={t('files.path')}
        onKeyDown={(e) => {
          e.stopPropagation();
          const text = e.currentTarget.value;
          if (e.key === 'Enter') leave(() => onSubmit(text));
          else if (e.key === 'Escape') leave(() => onEdit(false));
        }}
        onBlur={() => onEdit(false)}
      />
    );
  }
  return (
    <nav className="fv-path" aria-label={t('files.path')} title={t('files.clickToEnterAPath')} onClick={(e) => {
      if (e.target === e.currentTarget) onEdit(true);
    }}>
      <ol>
        {crumbs.map((c, i) => {
          const subs = subfolders(c);
          return (
            <li key={c.key} {...dropFor(c)}>
              <button type="button" className="fv-crumb" aria-current={i === crumbs.length - 1 ? 'location' : undefined} onClick={() => onGo(c)}>
                {c.label}
              </button>
              {c.loc.kind !== 'folder' && i < crumbs.length - 1 && <ChevronRight className="fv-crumb-gap" size={12} aria-hidden="true" />}
              {c.loc.kind === 'folder' && (
                <button
                  type="button"
                  className="fv-crumb-sep"
                  aria-label={t('files.subfoldersOf', { label: c.label })}
                  aria-haspopup="menu"
                  onClick={(e) => menu.openBelow(e.currentTarget, subs.length ? subs.map((f) => ({ label: f.name, onSelect: () => onSubfolder(f) })) : [{ label: t('files.noSubfolders'), disabled: true }])}
                >
                  <ChevronRight size={12} aria-hidden="true" />
                </button>
              )}
            </li>
          );
        })}
      </ol>
    </nav>
  );
}
