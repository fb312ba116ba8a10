// The list of a workflow's statuses that the project settings and the
// template editor share: rename, kind, move, delete with a target for its
// tasks.
import { useEffect, useRef, useState } from 'react';
import { ArrowDown, ArrowUp, Plus, Trash2 } from 'lucide-react';
import { Button, IconButton } from '../kit/primitives';
import { SelectMenu } from '../kit/menu';
import type { BucketKind } from '../state/core/records';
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
 * status of the same kind (or, asked so, the default one), else the default
 * one; the question stays open when the deletion is refused.
 */
export function StatusList({ rows, readOnly, preferDefault, onRename, onKind, onMove, onDelete, onAdd }: {
  rows: readonly StatusRow[];
  readOnly?: boolean;
  /** The question preselects the default status instead of one of the same kind. */
  preferDefault?: boolean;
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
    const sameKind = preferDefault ? undefined : others.find(({ r }) => r.kind === kind);
    const target = sameKind ?? others.find(({ r }) => r.isDefault) ?? others[0];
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
