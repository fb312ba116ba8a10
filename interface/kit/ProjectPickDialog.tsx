// The project picker wherever something is assigned to a project: the
// suggestion with its reason, the recently used projects, all projects, and
// the optional rows to clear the assignment or create a project. Search ranks
// hits by where the words start and by recent use.
import { useMemo, useState, type KeyboardEvent } from 'react';
import { Check, Plus, Sparkles, X } from 'lucide-react';
import { DialogFrame, ProjectIcon, useNarrow } from './primitives';
import { kitStore } from './storeLink';
import type { AppState, Project } from '../state/core/records';
import { projectOrder, projectTitle } from '../state/domain/naming/naming';
import { devicePrefs } from '../shell/prefs';
import { noteProjectUse, recentProjectIds } from '../shell/recent';
import { t } from '../shell/lang';
import type { ProjectRequest } from './projectRequest';
import { contextSuggestion, rankHits, type Suggestion } from '../state/domain/projects/projectSuggest';
import { registerKitMessages } from './messages';
import './pick.css';

registerKitMessages();

export type PickRow =
  | { kind: 'head'; label: string }
  | { kind: 'project'; project: Project; why?: string }
  | { kind: 'extra'; which: 'clear' | 'create'; label: string; run: () => void };

const RECENT_MAX = 4;

export function suggestionFor(state: AppState, request: Pick<ProjectRequest, 'suggestion'>): Suggestion | null {
  const s = request.suggestion;
  if (!s) return null;
  if (typeof s === 'function') return s(state);
  return contextSuggestion(state, (k, v) => t(k, v), { skipActivity: s === 'event' });
}

/** The rows of the list for a state, request, query and recent ids. */
export function pickRows(state: AppState, request: ProjectRequest, query: string, recentIds: readonly string[]): PickRow[] {
  const excluded = new Set(request.exclude ?? []);
  const offered = request.projects ? new Set(request.projects) : null;
  const projects = state.projects.filter((p) => (offered ? offered.has(p.id) : !p.archived) && !excluded.has(p.id)).sort(projectOrder);
  const rows: PickRow[] = [];
  const extra = (which: 'clear' | 'create') => {
    const e = request[which];
    if (e) rows.push({ kind: 'extra', which, label: e.label, run: e.run });
  };
  if (query.trim()) {
    for (const project of rankHits(projects, query, recentIds)) rows.push({ kind: 'project', project });
    extra('create');
    return rows;
  }
  const byId = new Map(projects.map((p) => [p.id, p]));
  const suggestion = suggestionFor(state, request);
  const suggested = suggestion && suggestion.id !== request.current ? byId.get(suggestion.id) : undefined;
  if (suggested) {
    rows.push({ kind: 'head', label: t('mobil.pickSuggestion') });
    rows.push({ kind: 'project', project: suggested, why: suggestion!.why });
  }
  extra('clear');
  const recent = recentIds.filter((id) => id !== suggested?.id).map((id) => byId.get(id)).filter((p): p is Project => !!p).slice(0, RECENT_MAX);
  if (recent.length) {
    rows.push({ kind: 'head', label: t('mobil.pickRecent') });
    for (const project of recent) rows.push({ kind: 'project', project });
    rows.push({ kind: 'head', label: t('mobil.pickAll') });
  }
  for (const project of projects) rows.push({ kind: 'project', project });
  extra('create');
  return rows;
}

const selectable = (r: PickRow) => r.kind !== 'head';

export interface ProjectPickListProps {
  request: ProjectRequest;
  query: string;
  onDone: () => void;
  onEscape?: () => void;
}

export function ProjectPickList({ request, query, onDone }: ProjectPickListProps) {
  const prefs = devicePrefs();
  const rows = useMemo(() => pickRows(kitStore().getState(), request, query, recentProjectIds(prefs)), [request, query, prefs]);
  const first = rows.findIndex((r) => r.kind === 'project');
  const [cursor, setCursor] = useState(first);
  const choose = (row: PickRow | undefined) => {
    if (!row || row.kind === 'head') return;
    onDone();
    if (row.kind === 'project') {
      noteProjectUse(prefs, row.project.id);
      request.onPick(row.project.id);
    } else row.run();
  };
  const move = (step: number) => {
    let i = cursor;
    do i += step;
    while (i >= 0 && i < rows.length && !selectable(rows[i]));
    if (i >= 0 && i < rows.length) setCursor(i);
  };
  pickKeys.current = (e) => {
    if (e.key === 'ArrowDown' || e.key === 'ArrowUp') {
      e.preventDefault();
      move(e.key === 'ArrowDown' ? 1 : -1);
    } else if (e.key === 'Enter') {
      e.preventDefault();
      choose(rows[cursor]);
    }
  };
  const anyProject = first >= 0;
  return (
    <div className="pick-list" id="project-pick-list" role="listbox" aria-label={request.title}>
      {!anyProject && <p className="pick-empty">{t('mobil.pickNone')}</p>}
      {rows.map((row, i) => {
        if (row.kind === 'head')
          return (
            <div key={`h${i}`} className="pick-head" role="presentation">
              {row.label}
            </div>
          );
        const id = row.kind === 'project' ? `pick-${row.project.id}-${i}` : `pick-${row.which}`;
        return (
          <div
            key={id}
            id={id}
            role="option"
            aria-selected={i === cursor}
            className={`pick-row${i === cursor ? ' is-cursor' : ''}${row.kind === 'extra' ? ` is-${row.which}` : ''}`}
            data-project={row.kind === 'project' ? row.project.id : undefined}
            onMouseMove={() => i !== cursor && setCursor(i)}
            onClick={() => choose(row)}
          >
            {row.kind === 'project' ? (
              <>
                <ProjectIcon project={row.project} size={16} />
                <span className="pick-text">
                  <span className="dv-ellipsis">{projectTitle(row.project)}</span>
                  {row.why && <span className="pick-why">{row.why}</span>}
                </span>
                <span className="pick-number">{row.project.number}</span>
                {row.project.id === request.current && <Check size={14} aria-label="✓" />}
              </>
            ) : (
              <>
                {row.which === 'clear' ? <X size={14} aria-hidden="true" /> : <Plus size={14} aria-hidden="true" />}
                <span>{row.label}</span>
              </>
            )}
          </div>
        );
      })}
    </div>
  );
}

// The list's key handler, reached from the search field that keeps the focus.
const pickKeys: { current: (e: KeyboardEvent<HTMLInputElement>) => void } = { current: () => undefined };

export default function ProjectPickDialog({ request, onClose }: { request: ProjectRequest; onClose: () => void }) {
  const [query, setQuery] = useState('');
  const narrow = useNarrow();
  const suggestion = useMemo(() => (narrow ? suggestionFor(kitStore().getState(), request) : null), [narrow, request]);
  const suggested = suggestion && suggestion.id !== request.current ? kitStore().getState().projects.find((p) => p.id === suggestion.id) : undefined;
  return (
    <DialogFrame title={request.title} width={460} className={`pick-dialog${narrow ? ' is-sheet' : ''}`} onClose={onClose}>
      {request.subtitle && <p className="pick-sub">{request.subtitle}</p>}
      <input
        className="pick-search"
        type="search"
        autoFocus
        value={query}
        placeholder={t('mobil.pickSearch')}
        aria-label={t('mobil.pickSearch')}
        aria-controls="project-pick-list"
        onChange={(e) => setQuery(e.target.value)}
        onKeyDown={(e) => pickKeys.current(e)}
      />
      {narrow && suggested && !query.trim() && (
        <div className="pick-card">
          <Sparkles size={16} aria-hidden="true" />
          <span className="pick-text">
            <strong>{projectTitle(suggested)}</strong>
            <span className="pick-why">{suggestion!.why}</span>
          </span>
          <button
            type="button"
            className="app-btn is-primary"
            onClick={() => {
              onClose();
              noteProjectUse(devicePrefs(), suggested.id);
              request.onPick(suggested.id);
            }}
          >
            {t('mobil.pickAssign')}
          </button>
        </div>
      )}
      <ProjectPickList key={query} request={request} query={query} onDone={onClose} onEscape={onClose} />
    </DialogFrame>
  );
}
