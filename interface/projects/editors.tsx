// Editors the project settings and the template editor share: the list of a
// workflow's statuses (rename, kind, move, delete with a target for its
// tasks) and a folder tree whose folders can be renamed, added and removed.
import { useEffect, useRef, useState } from 'react';
import { ArrowDown, ArrowUp, FolderPlus, Plus, Trash2 } from 'lucide-react';
import { Button, IconButton } from '../kit/primitives';
import { SelectMenu } from '../kit/menu';
import type { BucketKind, FolderTemplate } from '../state/core/records';
import { kindLabel } from '../state/domain/workflow/workflow';
import { getState } from '../state/core/store';
import { t } from '../shell/lang';
import { CommitField } from './widgets';

const KINDS: BucketKind[] = ['open', 'active', 'waiting', 'done', 'canceled'];

export interface StatusRow {
  key: string;
  name: string;
  kind: BucketKind;
  isDefault?: boolean;
  /** Tasks in the status. */
  count: number;
}

/**
 * The statuses of a workflow in order. Every action reports through its
 * callback, which answers a refusal's reason (shown by the caller) or null.
 * Deleting asks for the status its tasks move to first, preselecting another
 * status of the same kind, else the default one; the question stays open when
 * the deletion is refused.
 */
export function StatusList({ rows, readOnly, onRename, onKind, onMove, onDelete, onAdd }: {
  rows: readonly StatusRow[];
  readOnly?: boolean;
  onRename: (index: number, name: string) => void;
  onKind: (index: number, kind: BucketKind) => void;
  onMove: (index: number, to: number) => void;
  onDelete: (index: number, target: number | null) => boolean;
  onAdd: () => void;
}) {
  const [deleting, setDeleting] = useState<{ index: number; target: number | null } | null>(null);
  const openButton = useRef<HTMLElement | null>(null);
  const question = useRef<HTMLDivElement | null>(null);
  const asking = deleting?.index;
  // The question takes the focus when it opens, on its delete button.
  useEffect(() => {
    if (asking !== undefined) question.current?.querySelector<HTMLElement>('.is-danger')?.focus();
  }, [asking]);
  const ask = (index: number, from: HTMLElement) => {
    const kind = rows[index].kind;
    const others = rows.map((r, i) => ({ r, i })).filter(({ i }) => i !== index);
    const target = others.find(({ r }) => r.kind === kind) ?? others.find(({ r }) => r.isDefault) ?? others[0];
    openButton.current = from;
    setDeleting({ index, target: target ? target.i : null });
  };
  const close = () => {
    setDeleting(null);
    // Focus goes back to the row's delete button, or to the list when that row is gone.
    requestAnimationFrame(() => (openButton.current?.isConnected ? openButton.current : document.querySelector<HTMLElement>('.pj-status-add'))?.focus());
  };
  return (
    <div className="pj-statuses">
      <ol className="pj-status-list" aria-label={t('status.statuses')}>
        {rows.map((r, i) => (
          <li key={r.key} className="pj-status">
            {readOnly ? (
              <span className="np-tag">{r.name}</span>
            ) : (
              <>
                <CommitField value={r.name} label={t('common.name')} onCommit={(name) => onRename(i, name)} />
                <SelectMenu value={r.kind} label={t('status.kind')} onChange={(k) => onKind(i, k as BucketKind)} options={KINDS.map((k) => ({ value: k, label: kindLabel(getState(), k) }))} />
              </>
            )}
            <span className="pv-muted pj-status-count">{t('projects.tasksIn', { count: r.count })}</span>
            {!readOnly && (
              <span className="pj-status-actions">
                <IconButton small icon={<ArrowUp size={14} />} label={t('common.moveUp')} disabled={i === 0} onClick={() => onMove(i, i - 1)} />
                <IconButton small icon={<ArrowDown size={14} />} label={t('common.moveDown')} disabled={i === rows.length - 1} onClick={() => onMove(i, i + 1)} />
                <IconButton small icon={<Trash2 size={14} />} label={t('status.deleteStatus')} disabled={rows.length < 2} onClick={(e) => ask(i, e.currentTarget)} />
              </span>
            )}
          </li>
        ))}
      </ol>
      {deleting && rows[deleting.index] && (
        <div
          ref={question}
          className="pj-status-delete"
          role="group"
          aria-label={t('status.deleteTitle', { name: rows[deleting.index].name })}
          onKeyDown={(e) => {
            if (e.key === 'Escape') {
              e.stopPropagation();
              close();
            }
          }}
        >
          <strong>{t('status.deleteTitle', { name: rows[deleting.index].name })}</strong>
          {rows[deleting.index].count > 0 ? (
            <label className="pj-status-target">
              <span>{t('status.moveTasksTo')}</span>
              <SelectMenu
                value={deleting.target ?? -1}
                label={t('status.moveTasksTo')}
                onChange={(v) => setDeleting({ ...deleting, target: v })}
                options={rows.map((r, i) => ({ value: i, label: r.name })).filter((o) => o.value !== deleting.index)}
              />
            </label>
          ) : (
            <span className="pv-muted">{t('status.noTasksToMove')}</span>
          )}
          <span className="pv-grow" />
          <Button variant="ghost" onClick={close}>{t('common.cancel')}</Button>
          <Button variant="danger" onClick={() => onDelete(deleting.index, deleting.target) && close()}>{t('common.delete')}</Button>
        </div>
      )}
      {!readOnly && <Button className="pj-status-add" onClick={onAdd}><Plus size={14} aria-hidden="true" /> {t('status.newStatus')}</Button>}
    </div>
  );
}

type Path = number[];

function at(tree: FolderTemplate[], path: Path): { list: FolderTemplate[]; index: number } {
  let list = tree;
  for (const i of path.slice(0, -1)) list = list[i].children;
  return { list, index: path[path.length - 1] };
}

/** Applies one edit to a copy of the tree and answers the copy. */
export function editFolders(tree: readonly FolderTemplate[], edit: { kind: 'rename'; path: Path; name: string } | { kind: 'add'; path: Path | null; name: string } | { kind: 'remove'; path: Path }): FolderTemplate[] {
  const copy: FolderTemplate[] = structuredClone(tree as FolderTemplate[]);
  if (edit.kind === 'add') {
    const into = edit.path ? (() => { const { list, index } = at(copy, edit.path); return list[index].children; })() : copy;
    into.push({ name: edit.name, children: [] });
    return copy;
  }
  const { list, index } = at(copy, edit.path);
  if (edit.kind === 'rename') list[index].name = edit.name;
  else list.splice(index, 1);
  return copy;
}

/**
 * A folder tree as nested lists: each folder's name is edited in place and
 * checked by `check` (a refusal keeps the old name and is answered through
 * `onRefuse`), each can get a subfolder or be removed; the end adds a folder
 * at the top.
 */
export function FolderTreeEditor({ folders, onChange, check, onRefuse, newName, readOnly }: {
  folders: readonly FolderTemplate[];
  onChange: (next: FolderTemplate[]) => void;
  check: (name: string, siblings: readonly string[]) => string | null;
  onRefuse: (reason: string) => void;
  newName: string;
  readOnly?: boolean;
}) {
  const fresh = (siblings: readonly FolderTemplate[]) => {
    const taken = new Set(siblings.map((f) => f.name.toLowerCase()));
    let name = newName;
    for (let n = 2; taken.has(name.toLowerCase()); n++) name = `${newName} ${n}`;
    return name;
  };
  const level = (list: readonly FolderTemplate[], base: Path, depth: number) => (
    <ul className="pj-ftree" role={depth ? 'group' : 'tree'} aria-label={depth ? undefined : t('projects.folderStructure')}>
      {list.map((f, i) => {
        const path = [...base, i];
        const siblings = list.filter((_, j) => j !== i).map((x) => x.name);
        return (
          <li key={`${depth}-${i}-${f.name}`} role="treeitem" aria-label={f.name} aria-expanded={f.children.length ? true : undefined} aria-selected={false}>
            <span className="pj-ftree-row" style={{ paddingLeft: depth * 14 }}>
              {readOnly ? <span>{f.name}</span> : (
                <>
                  <CommitField
                    value={f.name}
                    label={t('common.name')}
                    onCommit={(name) => {
                      const clean = name.trim();
                      const problem = check(clean, siblings);
                      if (problem) onRefuse(problem);
                      else if (clean !== f.name) onChange(editFolders(folders, { kind: 'rename', path, name: clean }));
                    }}
                  />
                  <IconButton small icon={<FolderPlus size={14} />} label={t('projects.addSubfolder')} onClick={() => onChange(editFolders(folders, { kind: 'add', path, name: fresh(f.children) }))} />
                  <IconButton small icon={<Trash2 size={14} />} label={t('projects.removeFolder')} onClick={() => onChange(editFolders(folders, { kind: 'remove', path }))} />
                </>
              )}
            </span>
            {f.children.length > 0 && level(f.children, path, depth + 1)}
          </li>
        );
      })}
    </ul>
  );
  return (
    <div className="pj-ftree-editor">
      {level(folders, [], 0)}
      {!readOnly && <Button onClick={() => onChange(editFolders(folders, { kind: 'add', path: null, name: fresh(folders) }))}><FolderPlus size={14} aria-hidden="true" /> {t('common.newFolder')}</Button>}
    </div>
  );
}
