// The frame's own project picker: a searchable list of the projects that are
// not archived, the current one marked, an optional clear entry on top.
import { useMemo, useState, type KeyboardEvent } from 'react';
import { Check } from 'lucide-react';
import { DialogFrame, ProjectIcon } from '../kit/primitives';
import { kitStore } from '../kit/storeLink';
import { searchMatcher } from '../state/core/format';
import { projectOrder, projectTitle } from '../state/domain/naming/naming';
import { openActivity } from '../state/domain/tasks/timeclock';
import { t } from '../shell/lang';

export interface ProjectRequest {
  title: string;
  subtitle?: string;
  /** The projects offered; default all that are not archived. */
  projects?: string[];
  exclude?: string[];
  current?: string | null;
  /**
   * "event": the project of a running event of mine comes first; "context":
   * the running time tracking, else that event; a function answers its own
   * suggestion (the project of a mail, for one).
   */
  suggestion?: 'event' | 'context' | ((state: import('../state/core/records').AppState) => { id: string; why: string } | null);
  clear?: { label: string; run: () => void };
  create?: { label: string; run: () => void };
  onPick: (projectId: string) => void;
}

function runningEventProject(now = Date.now()): string | null {
  const state = kitStore().getState();
  const e = state.events.find((x) => x.ownerId === state.me && x.projectId && Date.parse(x.start) <= now && Date.parse(x.end) > now);
  return e?.projectId ?? (openActivity(state)?.projectId ?? null);
}

export default function ProjectPick({ request, onClose }: { request: ProjectRequest; onClose: () => void }) {
  const [query, setQuery] = useState('');
  const [cursor, setCursor] = useState(0);
  const projects = useMemo(() => {
    const state = kitStore().getState();
    const excluded = new Set(request.exclude ?? []);
    const list = state.projects.filter((p) => !p.archived && !excluded.has(p.id)).sort(projectOrder);
    const first = request.suggestion === 'event' ? runningEventProject() : null;
    const at = first ? list.findIndex((p) => p.id === first) : -1;
    if (at > 0) list.unshift(...list.splice(at, 1));
    return list;
  }, [request]);
  const shown = useMemo(() => {
    const match = searchMatcher(query);
    return projects.filter((p) => match(projectTitle(p), p.number));
  }, [projects, query]);

  const pick = (id: string) => {
    onClose();
    request.onPick(id);
  };
  const onKey = (e: KeyboardEvent<HTMLInputElement>) => {
    if (e.key === 'ArrowDown' || e.key === 'ArrowUp') {
      e.preventDefault();
      setCursor((c) => Math.max(0, Math.min(shown.length - 1, c + (e.key === 'ArrowDown' ? 1 : -1))));
    } else if (e.key === 'Enter' && shown[cursor]) {
      e.preventDefault();
      pick(shown[cursor].id);
    }
  };

  return (
    <DialogFrame title={request.title} width={440} className="project-pick" onClose={onClose}>
      {request.subtitle && <p className="project-pick-sub">{request.subtitle}</p>}
      <input
        className="project-pick-search"
        type="search"
        autoFocus
        value={query}
        placeholder={t('common.searchProjects')}
        aria-label={t('common.searchProjects')}
        aria-controls="project-pick-list"
        aria-activedescendant={shown[cursor] ? `pick-${shown[cursor].id}` : undefined}
        onChange={(e) => {
          setQuery(e.target.value);
          setCursor(0);
        }}
        onKeyDown={onKey}
      />
      <div className="project-pick-list" id="project-pick-list" role="listbox" aria-label={request.title}>
        {request.clear && (
          <button
            type="button"
            className="project-pick-row is-clear"
            onClick={() => {
              onClose();
              request.clear!.run();
            }}
          >
            {request.clear.label}
          </button>
        )}
        {shown.length === 0 && <p className="project-pick-empty">{t('common.noResults')}</p>}
        {shown.map((p, i) => (
          <div
            key={p.id}
            id={`pick-${p.id}`}
            role="option"
            aria-selected={i === cursor}
            className={`project-pick-row${i === cursor ? ' is-cursor' : ''}`}
            data-project={p.id}
            onMouseMove={() => i !== cursor && setCursor(i)}
            onClick={() => pick(p.id)}
          >
            <ProjectIcon project={p} size={16} />
            <span className="dv-ellipsis">{projectTitle(p)}</span>
            <span className="project-pick-number">{p.number}</span>
            {p.id === request.current && <Check size={14} aria-hidden="true" />}
          </div>
        ))}
      </div>
    </DialogFrame>
  );
}
