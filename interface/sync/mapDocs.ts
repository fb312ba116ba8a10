// The mapper's shared documents: the project team document, my personal and my time document.
// Documents of a newer kind than this program knows are not applied (or only read), and the user
// learns once per page and kind who saved them.
import type { Project, SyncLogEntry } from '../state/core/records';
import { appendSyncLog } from '../state/domain/shared/syncLog';
import { checkFormat, type FormatCheck } from './docFormat';
import { applyPersonalDoc, applyTeamDoc, applyTimeDoc, PERSONAL_DOC, TIME_DOC } from './docs';
import { count, defined, isObj, str, writeIfChanged, type Obj, type Run } from './mapRun';
import { appLog, t } from './outside';
import type { DocRead } from './pull';

const log = (level: 'info' | 'warn', message: string) => appLog(level, 'abgleich', message);

const newerNoted = new Set<string>();

/** A document of a newer kind: one "newer" notice per page, document kind, minimum version and format, and a log line. */
export function noteNewer(run: Run, check: FormatCheck, label: string, doc: DocRead, format: unknown): void {
  log('warn', `${check.file}: ${check.minApp ? `ab ${check.minApp}` : 'neuere Bauart'} – ${check.unreadable ? 'nicht übernommen' : 'nur gelesen'}`);
  const key = `${check.file}|${check.minApp ?? ''}|${String(format)}`;
  if (newerNoted.has(key)) return;
  newerNoted.add(key);
  const graph = (run.state.graph ??= {});
  const notices = (Array.isArray(graph.notices) ? graph.notices : []) as Obj[];
  const earlier = notices.find((n) => n.kind === 'newer');
  const modifier = isObj(doc.item.lastModifiedBy) && isObj(doc.item.lastModifiedBy.user) ? doc.item.lastModifiedBy.user : {};
  const by = str(modifier.displayName) || str(modifier.email) || str(earlier?.by);
  const items = [...((earlier?.items as string[] | undefined) ?? []).filter((x) => x !== label), label];
  const notice = defined({ id: `newer-${Date.now().toString(36)}`, kind: 'newer', at: new Date().toISOString(), items, by });
  graph.notices = [...notices.filter((n) => n !== earlier), notice];
}


// ---------------------------------------------------------------- team, personal and time documents

type TeamProject = Project & { stamps?: Obj; conflicts?: Record<string, unknown> };

/** projekt-team.json of each project read: contact cards, stamps and conflicts; a lead an older app overwrote is logged once. */
export function applyTeamDocs(run: Run, team: Record<string, { item: { id: string; eTag?: string } | null; json: unknown }>): void {
  const { state } = run;
  const nameOf = (id: unknown) => (typeof id === 'string' && state.people.find((p) => p.id === id)?.name) || '–';
  /** Marks a stamped lead that differs from the project's; answers the log entry when it is news. */
  const leadCheck = (project: TeamProject): SyncLogEntry | undefined => {
    const stamp = isObj(project.stamps) && isObj(project.stamps.ownerId) ? project.stamps.ownerId : undefined;
    if (!stamp || stamp.value === undefined || stamp.value === project.ownerId) return undefined;
    const conflicts = { ...(project.conflicts ?? {}) };
    const earlier = isObj(conflicts.ownerId) ? conflicts.ownerId.overwritten : undefined;
    conflicts.ownerId = { ...(isObj(conflicts.ownerId) ? conflicts.ownerId : {}), overwritten: stamp };
    project.conflicts = conflicts;
    const id = `sync-${project.id}-ownerId-${String(stamp.at ?? '')}`;
    if (JSON.stringify(earlier) === JSON.stringify(stamp) || state.sync.some((e) => e.id === id)) return undefined;
    return {
      id, at: run.at, direction: 'from-teams',
      text: t('projects.leadOverwritten', { project: project.name, name: nameOf(stamp.value), by: nameOf(stamp.by), now: nameOf(project.ownerId) }),
    };
  };
  const entries: SyncLogEntry[] = [];
  const done = new Set<string>();
  for (const [folderId, found] of Object.entries(team)) {
    const project = state.projects.find((p) => p.graph?.extra?.folderId === folderId);
    if (!project || run.pending.has(project.id)) continue;
    done.add(project.id);
    const next = JSON.parse(JSON.stringify(project)) as TeamProject;
    const extra = { ...(next.graph?.extra ?? {}) };
    if (found.item) {
      if (isObj(found.json)) applyTeamDoc(next, found.json);
      extra.teamItem = found.item.id;
      extra.teamEtag = found.item.eTag;
    } else {
      applyTeamDoc(next, { format: 1 });
      delete extra.teamItem;
      delete extra.teamEtag;
    }
    next.graph = { ...(next.graph ?? { id: '' }), extra: defined(extra) };
    const entry = leadCheck(next);
    if (entry) entries.push(entry);
    writeIfChanged(run, 'projects', project, next);
  }
  for (const project of state.projects as TeamProject[]) {
    if (done.has(project.id) || run.pending.has(project.id) || (!project.stamps && !project.conflicts)) continue;
    const next = { ...project };
    const entry = leadCheck(next);
    if (entry) entries.push(entry);
    writeIfChanged(run, 'projects', project, next);
  }
  for (const entry of entries) appendSyncLog(state, entry);
  if (entries.length) count(run, 'sync', entries.length);
}

const itemOf = (doc: DocRead): Obj => {
  const item = doc.item as Obj & { parentReference?: { driveId?: string } };
  return defined({ id: String(item.id ?? ''), etag: str(item.eTag), webUrl: str(item.webUrl), extra: item.parentReference?.driveId ? { driveId: item.parentReference.driveId } : undefined });
};

/** einstellungen.json: my personal setup and devices, unless a local change waits; the item is remembered. */
export function mapPersonalDoc(run: Run, doc: DocRead | null | undefined, limited: readonly string[]): void {
  const { state } = run;
  const graph = (state.graph ??= {});
  if (doc && !run.pending.has('personal')) {
    (graph.docs ??= {}).personal = itemOf(doc);
    const check = isObj(doc.json) ? checkFormat(doc.json, PERSONAL_DOC) : undefined;
    if (check) noteNewer(run, check, t('stand.file.personal'), doc, (doc.json as Obj).format);
    if (!check?.unreadable && doc.json !== null) {
      const before = JSON.stringify([state.personalSetup?.[state.me] ?? null, state.devices ?? null]);
      const released = JSON.stringify(state.personalSetup?.[state.me]?.releasedFolders ?? null);
      applyPersonalDoc(state, doc.json);
      if (JSON.stringify([state.personalSetup?.[state.me] ?? null, state.devices ?? null]) !== before) count(run, 'personalSetup');
      if (JSON.stringify(state.personalSetup?.[state.me]?.releasedFolders ?? null) !== released) count(run, 'projects');
    }
  }
  const mine = state.personalSetup?.[state.me] as (Obj & { completedAt?: string; since?: string; firstRun?: { path?: string } }) | undefined;
  const complete = !!mine && (!!mine.completedAt || (isObj(mine.firstRun) && mine.firstRun.path !== 'demo'));
  if (mine && complete && !mine.since && !limited.some((l) => l.includes('personal'))) {
    mine.since = mine.completedAt ?? run.at;
    count(run, 'personalSetup');
  }
}

/** zeiten.json: my work intervals, activities and timer memory; the item is remembered. */
export function mapTimeDoc(run: Run, doc: DocRead | null | undefined): void {
  if (!doc) return;
  const { state } = run;
  ((state.graph ??= {}).docs ??= {}).time = itemOf(doc);
  if (!isObj(doc.json)) return;
  const check = checkFormat(doc.json, TIME_DOC);
  if (check) noteNewer(run, check, t('stand.file.time'), doc, doc.json.format);
  if (check?.unreadable) return;
  const before = JSON.stringify([state.work, state.activities, state.timerMemory]);
  applyTimeDoc(state, doc.json);
  if (JSON.stringify([state.work, state.activities, state.timerMemory]) !== before) count(run, 'work');
}
