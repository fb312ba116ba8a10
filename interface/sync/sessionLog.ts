// The sync engine's diagnostic summary lines in the application log: the session picture (area
// "sitzung"), a key=value picture of the company setup and of my situation, written at start and
// again, as changes, 2 s after the state parts it reads changed; the project picture (groups and
// duplicate buckets); and what a pull read of the shared documents and the tasks. Ids never stand
// in clear: they are short hashes, eTags short forms.
import type { AppState, GraphRef } from '../state/core/records';
import { isSteward } from '../state/domain/setup/rights';
import { moduleOn, personalSetupOf } from '../state/domain/setup/setup';
import { projectState } from '../state/domain/projects/projectState';
import { isTaskOpen } from '../state/domain/workflow/workflow';
import { runSliced } from '../state/core/snapshot';
import { bucketNameKey } from './bucketDups';
import { checkFormat } from './docFormat';
import { PROJECT_DOC } from './docs';
import { appLog, kurz } from './outside';
import type { ProjectsDriveRead } from './projectReaders';
import type { DocRead, Snapshot } from './pull';
import { etagKurz, etagWechsel, listLines } from './teamlog';

type Obj = Record<string, unknown>;
const isObject = (v: unknown): v is Obj => !!v && typeof v === 'object' && !Array.isArray(v);
const yes = (b: unknown) => (b ? 'ja' : 'nein');
const clean = (v: string | undefined | null) => (v ? v.replace(/\s+/g, '_') : '–');

/** What the engine knows beside the state tree. */
export interface SessionFacts {
  version?: string;
  updateVersion?: string;
  channel?: string;
  mode?: string;
  tenant?: string;
  firstRun?: { path: string; state: 'fertig' | 'uebersprungen' | 'laeuft' };
  waitingForSetup?: boolean;
  joinOffered?: boolean;
  timeCalendar?: boolean;
}

/** The label of a setup anchor. */
export function anchorLabel(anchor: string | undefined): string {
  if (!anchor) return '–';
  if (anchor === 'approot') return 'app-ordner';
  if (anchor.startsWith('team:')) return `team:${kurz(anchor.slice(5))}`;
  if (anchor.startsWith('root:')) return `bibliothek:${kurz(anchor.slice(5))}`;
  const m = /^[^/:]+\/([^/]+)$/.exec(anchor);
  return m ? `hauptablage:${kurz(m[1])}` : kurz(anchor);
}

const setupRef = (state: AppState) => state.graph?.docs?.setup as GraphRef | undefined;

/** The session picture: keys in a fixed order with their values. */
export function sessionPicture(state: AppState, facts: SessionFacts = {}): [string, string][] {
  const setup = state.setup;
  const origin = isObject(setup?.origin) ? setup.origin : {};
  const steward = isObject(setup?.steward) ? (setup.steward as { id?: string; email?: string; via?: string }) : undefined;
  const me = state.people.find((p) => p.id === state.me);
  const personal = state.personalSetup?.[state.me];
  const mine = personalSetupOf(state);
  const storage = setup?.projectsStorage as ({ kind?: string; driveId?: string; itemId?: string } | undefined);
  const module = (name: string) => {
    const own = setup?.modules?.[name];
    if (typeof own === 'boolean') return `${own ? 'an' : 'aus'}(Einrichtung)`;
    const offered = state.graph?.available?.[name];
    if (typeof offered === 'boolean') return `${offered ? 'an' : 'aus'}(Lizenz)`;
    return 'an(Standard)';
  };
  const clock = () => {
    if (!moduleOn(state, 'time')) return 'aus(Modul)';
    const own = mine.timeClock?.on;
    return own === undefined ? 'an(Standard)' : `${own ? 'an' : 'aus'}(eigene)`;
  };
  const teamRole = () => {
    const roles = me?.msRoles;
    if (!roles) return 'unbekannt';
    return roles.includes('team-owner') ? 'besitzer' : roles.includes('team-member') ? 'mitglied' : 'unbekannt';
  };
  const team = state.graph?.docs?.team as GraphRef | undefined;
  const pairs: [string, string | undefined][] = [
    ['version', facts.version || facts.updateVersion || 'entwicklung'],
    ['kanal', facts.channel],
    ...(facts.mode ? ([['modus', facts.mode]] as [string, string][]) : []),
    ['mandant', facts.tenant || setup?.tenant ? kurz(facts.tenant || setup?.tenant) : undefined],
    ['ich', state.me ? kurz(state.me) : undefined],
    ['einrichtung', setupRef(state)?.id ? kurz(setupRef(state)!.id) : 'nicht-gelesen'],
    ['einrichtung.ort', anchorLabel(setupRef(state)?.extra?.anchor as string | undefined)],
    ['einrichtung.ursprung', typeof origin.at === 'string' ? kurz(origin.at) : undefined],
    ['einrichtung.von', typeof origin.id === 'string' || typeof origin.email === 'string' ? kurz(String(origin.id ?? origin.email)) : undefined],
    ['einrichtung.von-mir', yes(!!me && ((origin.id && origin.id === me.id) || (typeof origin.email === 'string' && origin.email.toLowerCase() === me.email.toLowerCase())))],
    ['einrichtung.abgeschlossen', yes(setup?.completedAt)],
    ['erststart', facts.firstRun ? `${facts.firstRun.path}:${facts.firstRun.state}` : undefined],
    ['wartet-auf-einrichtung', yes(facts.waitingForSetup)],
    ['beitritt-angeboten', yes(facts.joinOffered)],
    ['verwalter', steward && (steward.id || steward.email) ? `${kurz(steward.id ?? steward.email)}(${steward.via ?? '–'})` : undefined],
    ['mitverwalter', String(Array.isArray(setup?.coStewards) ? setup.coStewards.length : 0)],
    ['ich-verwalte', yes(me && isSteward(me, state))],
    ['team', setup?.teamId ? kurz(setup.teamId) : undefined],
    ['team.quelle', typeof setup?.teamSource === 'string' ? setup.teamSource : undefined],
    ['team.gelesen', team?.id ? kurz(team.id) : undefined],
    ['team.rolle', teamRole()],
    ['teams', String(state.graph?.joinedTeams?.length ?? 0)],
    ['hauptablage', storage?.driveId && storage.itemId ? `${storage.kind}:${kurz(storage.driveId)}/${kurz(storage.itemId)}` : undefined],
    ['hauptablage.tiefe', String(setup?.projectDepth ?? 0)],
    ...(['tasks', 'chat', 'notes', 'time', 'insights'].map((m) => [`modul.${m}`, module(m)]) as [string, string][]),
    ['firmenpostfach', yes(state.company.sharedMailboxId)],
    ['projektmails-teilen', setup?.shareProjectMails === undefined ? 'an(Standard)' : `${setup.shareProjectMails ? 'an' : 'aus'}(Einrichtung)`],
    ['persoenlich', personal ? (personal.completedAt ? 'ja(abgeschlossen)' : 'ja(teilweise)') : 'nein'],
    ['stempeluhr', clock()],
    ['zeitkalender', facts.timeCalendar === undefined ? undefined : yes(facts.timeCalendar)],
    ['ausgeblendet', mine.hiddenTabs?.length ? mine.hiddenTabs.join('+') : undefined],
    ['zahl', mine.areaCount ?? 'intake(Standard)'],
    ['termine-zaehlen', mine.eventCount ?? 'day(Standard)'],
    ['ueberordner', String(Array.isArray(mine.projectFolders) ? mine.projectFolders.length : 0)],
  ];
  return pairs.map(([k, v]) => [k, clean(v)]);
}

interface ProjectLine {
  group: string;
  tasks: number;
  open: number;
  buckets: number;
  duplicates: string;
}

/**
 * Per project: its group, task and bucket counts and the duplicate bucket names. In steps: on a
 * large state the picture takes longer than a frame, and it is taken again after changes.
 */
export function* projectPictureSteps(state: AppState, now = Date.now()): Generator<void, Map<string, ProjectLine>> {
  const out = new Map<string, ProjectLine>();
  const tasks = new Map<string, { all: number; open: number }>();
  let n = 0;
  for (const t of state.tasks) {
    if (++n % 500 === 0) yield;
    if (t.deleted) continue;
    const c = tasks.get(t.projectId) ?? { all: 0, open: 0 };
    c.all += 1;
    if (isTaskOpen(state, t)) c.open += 1;
    tasks.set(t.projectId, c);
  }
  const buckets = new Map<string, AppState['buckets']>();
  for (const b of state.buckets) buckets.set(b.projectId, [...(buckets.get(b.projectId) ?? []), b]);
  for (const p of state.projects) {
    yield;
    const own = buckets.get(p.id) ?? [];
    const named = new Map<string, AppState['buckets']>();
    for (const b of own) named.set(bucketNameKey(b.name), [...(named.get(bucketNameKey(b.name)) ?? []), b]);
    const duplicates = [...named.values()].filter((g) => g.length > 1)
      .map((g) => g.map((b) => `${kurz(b.id)}=${b.graph?.id ? kurz(b.graph.id) : ':lokal'}${b.unconfirmed ? ':vorschlag' : ''}`).join('+')).join(' ');
    out.set(p.id, { group: p.archived ? 'archived' : projectState(state, p, now), tasks: tasks.get(p.id)?.all ?? 0, open: tasks.get(p.id)?.open ?? 0, buckets: own.length, duplicates });
  }
  return out;
}

const SOURCE_NAMES: Record<string, string> = { mutate: 'eigene-bedienung', undo: 'rueckgaengig', redo: 'rueckgaengig', external: 'abgleich', remote: 'anderes-fenster', reset: 'neubeginn' };
const WATCHED = ['setup', 'personalSetup', 'graph', 'tasks', 'buckets', 'projects', 'people', 'company'] as const;

export interface SessionStore {
  getState(): AppState;
  onStateChange(listener: (previous: AppState, next: AppState, source: string) => void): () => void;
  /** Settles once the lists of the stored state that load after the start are all in. */
  whenHydrated?(): Promise<void>;
}

export interface SessionLog {
  /** Writes a pending picture at once and stops listening. */
  stop(): void;
}

/** Writes the session and project pictures at start and their changes 2 s after the last change. */
export function startSessionLog(store: SessionStore, facts: () => SessionFacts = () => ({}), delayMs = 2000): SessionLog {
  let picture: Map<string, string> | undefined;
  let projects: Map<string, ProjectLine> | undefined;
  let sources = new Set<string>();
  let timer: ReturnType<typeof setTimeout> | undefined;

  let stopped = false;

  const failed = (e: unknown) => appLog('warn', 'sitzung', `Protokoll der Sitzung gescheitert: ${String(e instanceof Error ? e.message : e).slice(0, 200)}`);
  const guarded = (work: () => void) => {
    try {
      work();
    } catch (e) {
      failed(e);
    }
  };

  const writeSession = (state: AppState, trigger: string) => {
    const now = new Map(sessionPicture(state, facts()));
    if (!picture) appLog('info', 'sitzung', `Start: ${[...now].map(([k, v]) => `${k}=${v}`).join(' ')}`);
    else {
      const changed = [...now].filter(([k, v]) => picture!.get(k) !== v).map(([k, v]) => `${k} ${picture!.get(k) ?? '–'}→${v}`);
      if (changed.length) appLog('info', 'sitzung', `geändert (Auslöser ${trigger}): ${changed.join(', ')}`);
    }
    picture = now;
  };

  // The projects' pictures are taken one after the other, each of the tree as it was asked for.
  let pictures: Promise<void> = Promise.resolve();
  let pictured = false;

  const write = () => {
    timer = undefined;
    const trigger = [...sources].join('+') || 'start';
    sources = new Set();
    const state = store.getState();
    guarded(() => writeSession(state, trigger));
    pictured = true;
    pictures = pictures
      .then(() => runSliced(projectPictureSteps(state)))
      .then((next) => writeProjects(next, trigger))
      .catch(failed);
  };

  const writeProjects = (next: Map<string, ProjectLine>, trigger: string) => {
    if (!projects) {
      const groups = new Map<string, number>();
      for (const p of next.values()) groups.set(p.group, (groups.get(p.group) ?? 0) + 1);
      appLog('info', 'projekte', groups.size ? `Gruppen: ${[...groups].map(([g, n]) => `${g} ${n}`).join(', ')}` : 'keine Projekte');
      const dups = [...next].filter(([, p]) => p.duplicates).map(([id, p]) => `${kurz(id)}:[${p.duplicates}]`);
      if (dups.length) listLines('warn', 'bucket', 'doppelte Buckets (gleicher Name) je Projekt', dups, 40);
    } else {
      const moved: string[] = [];
      const dups: string[] = [];
      for (const [id, p] of next) {
        const old = projects.get(id);
        if (!old) continue;
        if (old.group !== p.group) moved.push(`${kurz(id)} ${old.group}→${p.group} (Aufgaben ${old.tasks}→${p.tasks}, offen ${old.open}→${p.open}, Buckets ${old.buckets}→${p.buckets})`);
        if (old.duplicates !== p.duplicates) dups.push(`${kurz(id)}:${p.duplicates ? `[${p.duplicates}]` : 'keine-mehr'}`);
      }
      if (moved.length) listLines('info', 'projekte', `Gruppe geändert (Auslöser ${trigger})`, moved, 40);
      if (dups.length) listLines('warn', 'bucket', `doppelte Buckets geändert (Auslöser ${trigger})`, dups, 40);
      const added = [...next.keys()].filter((id) => !projects!.has(id));
      const gone = [...projects.keys()].filter((id) => !next.has(id));
      if (added.length || gone.length) {
        appLog('info', 'projekte', `${added.length} neu, ${gone.length} weg (Auslöser ${trigger})${added.length && added.length <= 20 ? `: neu ${added.map(kurz).join(' ')}` : ''}${gone.length && gone.length <= 20 ? `; weg ${gone.map(kurz).join(' ')}` : ''}`);
      }
    }
    projects = next;
  };

  // The session's line goes out at once. The projects' picture reads every task and activity:
  // on a large stored state that loaded its activities in the start's task, before the first
  // view. It waits until the stored state's lists are all in, unless a change writes it sooner.
  guarded(() => writeSession(store.getState(), 'start'));
  void (store.whenHydrated?.() ?? Promise.resolve()).then(() => {
    if (!pictured && !timer && !stopped) timer = setTimeout(write, 0);
  });
  const off = store.onStateChange((previous, next, source) => {
    if (!WATCHED.some((k) => previous[k] !== next[k])) return;
    sources.add(SOURCE_NAMES[source] ?? source);
    if (timer) clearTimeout(timer);
    timer = setTimeout(write, delayMs);
  });
  return {
    stop() {
      stopped = true;
      off();
      if (timer) {
        clearTimeout(timer);
        write();
      }
    },
  };
}

// ---------------------------------------------------------------- read lines after a pull

const DOC_LINES: [key: 'setup' | 'personal' | 'time', file: string][] = [['setup', 'einrichtung.json'], ['personal', 'einstellungen.json'], ['time', 'zeiten.json']];
const APPLIED: Record<string, string> = { setup: 'übernommen', personal: 'übernommen je Feld', time: 'übernommen (abgeschlossene Abschnitte gewinnen)' };

type Project = AppState['projects'][number];
const folderOf = (p: Project) => p.graph?.extra?.folderId as string | undefined;
const storageOf = (p: Project) => p.graph?.extra?.mainId as string | undefined;

/** The project keys a projekt.json carries, in the order the log names them. */
const PROJECT_KEYS = ['ownerId', 'memberIds', 'roles', 'variables', 'archived', 'templateId', 'templateVersion', 'links', 'automations',
  'automationOverrides', 'budget', 'costCenter', 'number', 'icon', 'iconColor', 'attachmentRule', 'contactSuggestions', 'groupId', 'name'] as const;

const bucketCount = (s: AppState, projectId: string) => s.buckets.filter((b) => b.projectId === projectId).length;

/** What a newly read projekt.json changed in its project: the keys, "neu", the bucket count, else "gleich". */
function changedKeys(before: AppState | null, was: Project | undefined, after: AppState, now: Project): string {
  if (!was) return 'neu';
  const keys: string[] = PROJECT_KEYS.filter((k) => JSON.stringify((was as unknown as Obj)[k]) !== JSON.stringify((now as unknown as Obj)[k]));
  const a = before ? bucketCount(before, was.id) : 0;
  const b = bucketCount(after, now.id);
  if (a !== b) keys.push(`buckets${a}→${b}`);
  return keys.length ? keys.join(',') : 'gleich';
}

/** What the pull read of one project storage, as the readers handed it over. */
export interface DriveFacts {
  read: ProjectsDriveRead;
  /** The company's project storage, whose link files and shared mail lists the state takes over. */
  main: boolean;
}

/** The project storages a pull read: the company's and the personal ones. */
export function drivesOf(snapshot: Snapshot): DriveFacts[] {
  const out: DriveFacts[] = [];
  const main = snapshot.projectsDrive as ProjectsDriveRead | undefined;
  if (main && Array.isArray(main.folders)) out.push({ read: main, main: true });
  for (const read of Object.values((snapshot.personalDrives ?? {}) as Record<string, ProjectsDriveRead>)) {
    if (read && Array.isArray(read.folders)) out.push({ read, main: false });
  }
  return out;
}

/** The folders whose projekt.json was read in a format this program does not know (never applied). */
function newerFolders(read: ProjectsDriveRead | undefined): Map<string, string | undefined> {
  const out = new Map<string, string | undefined>();
  for (const [folder, found] of Object.entries(read?.metas ?? {})) {
    if (found?.item && isObject(found.json) && checkFormat(found.json, PROJECT_DOC)?.unreadable) out.set(folder, found.item.eTag);
  }
  return out;
}

// What the last written storage lines named beyond the state tree: newer documents and unreadable
// group folders come again with every pull, so a later pull writes them only when they changed.
const lastStorage = new Map<string, string>();
// The shared mail lists as last written, by project folder: the pull reads them every time.
const lastIndex = new Map<string, string>();

/** Per project storage (main and personal ones alike, by their folder): its projekt.json summary and lists. */
function logProjectDocs(before: AppState | null, after: AppState, pending: ReadonlySet<string>, drives: readonly DriveFacts[]): void {
  if (!before) {
    lastStorage.clear();
    lastIndex.clear();
  }
  const storages = new Map<string, Project[]>();
  for (const p of after.projects) {
    const main = storageOf(p);
    if (!main || !folderOf(p) || p.vanishedAt) continue;
    storages.set(main, [...(storages.get(main) ?? []), p]);
  }
  const readOf = new Map(drives.map((d) => [d.read.folderId, d]));
  for (const d of drives) if (!storages.has(d.read.folderId) && (d.read.unread.length || newerFolders(d.read).size)) storages.set(d.read.folderId, []);
  const earlier = new Map((before?.projects ?? []).map((p) => [p.id, p]));
  for (const [main, projects] of storages) {
    const place = `ablage ${kurz(main)}`;
    const drive = readOf.get(main);
    const newer = newerFolders(drive?.read);
    const unread = drive?.read.unread ?? [];
    const withFile = projects.filter((p) => p.graph?.id);
    const read: string[] = [];
    const waiting: string[] = [];
    const kept: string[] = [];
    let unchanged = 0;
    for (const p of withFile) {
      const was = earlier.get(p.id);
      const folder = folderOf(p)!;
      if (pending.has(p.id)) waiting.push(`${kurz(folder)}@${etagKurz(p.graph?.etag)}:eigene-aenderung-unterwegs`);
      else if (newer.has(folder)) kept.push(`${kurz(folder)}@${etagWechsel(p.graph?.etag, newer.get(folder))}:neuere-fassung`);
      else if (!before || was?.graph?.etag !== p.graph?.etag) read.push(`${kurz(folder)}@${etagWechsel(was?.graph?.etag, p.graph?.etag)}:${changedKeys(before, was, after, p)}`);
      else unchanged += 1;
    }
    // A newer document in a folder the state holds no project for yet.
    const known = new Set(withFile.map(folderOf));
    for (const [folder, etag] of newer) if (!known.has(folder)) kept.push(`${kurz(folder)}@${etagKurz(etag)}:neuere-fassung`);
    const beyond = `${[...newer.keys()].sort().join(',')}|${[...unread].sort().join(',')}`;
    // Later pulls write a storage only when a document was read anew, folders came or went, or
    // what is out of reach (newer documents, unreadable group folders) changed.
    const earlierOnes = (before?.projects ?? []).filter((p) => storageOf(p) === main && folderOf(p) && !p.vanishedAt);
    const same = earlierOnes.length === projects.length && earlierOnes.filter((p) => p.graph?.id).length === withFile.length;
    const storageLines = !before || read.length || !same || (lastStorage.get(main) ?? '|') !== beyond;
    lastStorage.set(main, beyond);
    if (storageLines) {
      appLog(unread.length ? 'warn' : 'info', 'datei', `projekt.json ${place}: ${projects.length} Ordner, ${withFile.length} mit Datei, ${read.length} neu gelesen, ${unchanged} unverändert, ` +
        `${waiting.length} mit eigener Änderung unterwegs (nicht übernommen), ${kept.length} von neuerer Fassung` +
        `${unread.length ? `; Gruppenordner nicht lesbar: ${unread.map((id) => kurz(id)).join(', ')}` : ''}`);
      if (read.length || waiting.length || kept.length) listLines('info', 'datei', `projekt.json ${place} neu gelesen (Ordner@ETag:übernommene Schlüssel)`, [...read, ...waiting, ...kept], 40);
      const stand = (before ? withFile.filter((p) => !pending.has(p.id) && !newer.has(folderOf(p)!) && earlier.get(p.id)?.graph?.etag !== p.graph?.etag) : withFile.filter((p) => !newer.has(folderOf(p)!)))
        .map((p) => `${kurz(folderOf(p))}@${etagKurz(p.graph?.etag)}`);
      if (stand.length) listLines('info', 'datei', `projekt.json ${place} ${before ? 'Stand geändert' : 'Stand'} (Ordner@ETag)`, stand, 40);
    }
    if (drive?.main) {
      logLinkFile(before, after, drive.read, place, 'termine.json', 'eventLinks');
      logLinkFile(before, after, drive.read, place, 'mails.json', 'mailLinks');
      logSharedMailLists(drive.read, place);
    }
  }
}

type LinkKey = 'eventLinks' | 'mailLinks';
const linkEtag = (s: AppState | null, key: LinkKey, projectId: string | undefined) =>
  projectId ? ((s?.[key] ?? {}) as Record<string, { etag?: string } | undefined>)[projectId]?.etag : undefined;

/** A link file over the storage's project folders: how many were read, how many are missing, their state or its change. */
function logLinkFile(before: AppState | null, after: AppState, drive: ProjectsDriveRead, place: string, file: string, key: LinkKey): void {
  const reads = (key === 'eventLinks' ? drive.links : drive.mailLinks) ?? {};
  const projectOf = (folder: string) => after.projects.find((p) => folderOf(p) === folder)?.id;
  let read = 0;
  let missing = 0;
  const stand: string[] = [];
  for (const [folder, found] of Object.entries(reads)) {
    if (!found?.item) missing += 1;
    else if (found.json !== null && found.json !== undefined) read += 1;
    const project = projectOf(folder);
    if (!before) {
      if (found?.item) stand.push(`${kurz(folder)}@${etagKurz(found.item.eTag)}`);
      continue;
    }
    const now = linkEtag(after, key, project);
    if (now !== linkEtag(before, key, project)) stand.push(`${kurz(folder)}@${etagKurz(now)}`);
  }
  if (!Object.keys(reads).length || (before && !stand.length)) return;
  appLog('info', 'datei', `${file} ${place}: ${read} gelesen, ${missing} gibt es nicht, ${stand.length}${before ? ' geändert' : ' Stand'}`);
  if (stand.length) listLines('info', 'datei', `${file} ${place} ${before ? 'Stand geändert' : 'Stand'} (Ordner@ETag)`, stand, 40);
}

/** The shared mail lists of the storage's projects that came with a new eTag. */
function logSharedMailLists(drive: ProjectsDriveRead, place: string): void {
  const fresh: string[] = [];
  for (const [folder, mails] of Object.entries(drive.mails ?? {})) {
    const item = mails?.index?.item;
    if (!item || mails.index.json === null || mails.index.json === undefined) continue;
    const etag = item.eTag ?? '';
    if (lastIndex.get(folder) === etag) continue;
    lastIndex.set(folder, etag);
    fresh.push(`${kurz(folder)}@${etagKurz(etag)}`);
  }
  if (fresh.length) appLog('info', 'datei', `index.json ${place}: ${fresh.length} geteilte Mail-Listen neu gelesen (${fresh.slice(0, 40).join(' ')})`);
}

/** What the engine knows of a pull beside the state tree. */
export interface PullFacts {
  /** The areas the pull could read only in part. */
  limited?: readonly string[];
  /** The setup, personal and time documents as the pull read them. */
  docs?: Partial<Record<'setup' | 'personal' | 'time', DocRead | null>>;
  /** The setup was not found where it was remembered: only its file is gone, or the folder too. */
  setupLost?: 'file' | 'folder';
  /** How many proposals of colleagues lie next to the setup, when they could be read. */
  proposals?: number;
  /** The project storages as the readers handed them over (`drivesOf`). */
  drives?: readonly DriveFacts[];
}

/** What a pull read beside the state tree, from its snapshot. */
export function pullFacts(snapshot: Snapshot): PullFacts {
  const { setup, personal, time } = snapshot.docs;
  const lost = snapshot.setupLost === 'file' || snapshot.setupLost === 'folder' ? snapshot.setupLost : undefined;
  return {
    limited: snapshot.limited, docs: { setup: setup as DocRead | undefined, personal, time }, drives: drivesOf(snapshot),
    ...(lost ? { setupLost: lost } : {}), ...(Array.isArray(snapshot.proposals) ? { proposals: snapshot.proposals.length } : {}),
  };
}

const TEAM_ROLES = ['team-owner', 'team-member'];

/** The team line: the shared team, my membership, the plans and To Do lists read, the plans out of reach. */
function teamPicture(s: AppState, facts: PullFacts): { line: string; warn: boolean; unreadable: string[] } {
  const team = s.graph?.docs?.team as GraphRef | undefined;
  const source = team?.extra?.source;
  let line = team?.id ? `Team ${kurz(team.id)} (${typeof source === 'string' ? source : '–'})` : 'kein gemeinsames Team';
  const members = s.people.filter((p) => p.msRoles?.some((r) => TEAM_ROLES.includes(r))).length;
  const listRead = !!s.graph?.teamRolesAt && s.graph.teamRolesAt === s.graph.lastSync;
  const roles = s.people.find((p) => p.id === s.me)?.msRoles ?? [];
  if (!listRead) line += ', Mitgliederliste nicht gelesen';
  else if (roles.some((r) => TEAM_ROLES.includes(r))) line += `, Mitglied ja (${roles.includes('team-owner') ? 'Besitzer' : 'Mitglied'}), ${members} Mitglieder`;
  else line += `, Mitglied NEIN laut Mitgliederliste (${members} Mitglieder)`;
  const access = s.graph?.tasksAccess;
  const live = s.tasks.filter((t) => !t.deleted);
  const missing = new Set(Array.isArray(access?.missingPlans) ? (access.missingPlans as string[]) : []);
  if (access?.read === 'ok') {
    const plans = new Set(s.projects.filter((p) => typeof p.graph?.extra?.planId === 'string' && !missing.has(p.id)).map((p) => p.graph!.extra!.planId));
    const buckets = s.buckets.filter((b) => b.graph?.id).length;
    const tasks = live.filter((t) => t.graph?.id && !t.graph.extra?.listId).length;
    line += `; Pläne ${plans.size} gelesen (${buckets} Buckets, ${tasks} Aufgaben)`;
  } else line += '; Pläne nicht gelesen';
  const lists = s.projects.filter((p) => typeof p.graph?.extra?.todoListId === 'string').length;
  line += `; To-Do-Listen ${lists || live.some((t) => t.graph?.extra?.listId) ? lists : 'nicht gelesen'}`;
  if (missing.size) line += `; ${missing.size} Projekte mit Plan, der nicht unter den lesbaren ist (kein Mitglied der Gruppe/anderes Team?)`;
  if (facts.limited?.length) line += `; eingeschränkt: ${facts.limited.join(', ')}`;
  const unreadable = [...missing].map((id) => `${kurz(id)}→${kurz(s.projects.find((p) => p.id === id)?.graph?.extra?.planId as string | undefined)}`);
  return { line, warn: missing.size > 0, unreadable };
}

// The eTag of each document as last written: a document of a newer version is read again by
// every pull, and says so once.
const lastDoc = new Map<string, string>();

/** The setup, personal and time documents: the eTag, whether new content came, what became of it, who wrote it last. */
function logDocs(before: AppState | null, after: AppState, pending: ReadonlySet<string>, facts: PullFacts): void {
  if (!before) lastDoc.clear();
  for (const [key, file] of DOC_LINES) {
    const was = before?.graph?.docs?.[key] as GraphRef | undefined;
    const now = after.graph?.docs?.[key] as GraphRef | undefined;
    const read = facts.docs?.[key] ?? undefined;
    const item = read?.item as { eTag?: string; lastModifiedBy?: { user?: { id?: string } } } | undefined;
    const etag = item?.eTag ?? now?.etag;
    const json = read?.json;
    const fresh = isObject(json);
    if (!etag || (before && (lastDoc.get(key) === etag || (etag === was?.etag && !fresh)))) continue;
    lastDoc.set(key, etag);
    const place = key === 'setup' ? anchorLabel(now?.extra?.anchor as string | undefined) : 'app-ordner';
    const content = fresh ? `, Inhalt neu (Format ${clean(json.format === undefined ? undefined : String(json.format))}, minApp ${clean(typeof json.minApp === 'string' ? json.minApp : undefined)})` : ', unverändert';
    const check = fresh ? checkFormat(json, file) : undefined;
    const what = check ? `, neuere Fassung: ${check.unreadable ? 'nicht übernommen' : 'nur gelesen'}` : `; ${pending.has(key) ? 'eigene Änderung wartet – nicht übernommen' : APPLIED[key]}`;
    appLog('info', 'datei', `${file} ${place} gelesen ETag ${etagWechsel(was?.etag, etag)}${content}${what}; zuletzt von ${kurz(item?.lastModifiedBy?.user?.id)}`);
  }
  const lost = facts.setupLost ?? '';
  if (lost && (!before || lastDoc.get('lost') !== lost)) {
    const storage = (before ?? after).setup?.projectsStorage as { driveId?: string; itemId?: string } | undefined;
    const label = storage?.driveId && storage.itemId ? anchorLabel(`${storage.driveId}/${storage.itemId}`) : '–';
    appLog('warn', 'datei', `einrichtung.json am gemerkten Ort ${label} fehlt: ${lost === 'file' ? 'nur die Datei' : 'der Ordner'}`);
  }
  lastDoc.set('lost', lost);
  const proposals = (s: AppState | null) => (Array.isArray(s?.graph?.proposals) ? (s!.graph!.proposals as unknown[]).length : undefined);
  if (facts.proposals !== undefined && (!before || proposals(before) !== facts.proposals)) appLog('info', 'datei', `vorschlaege gelesen: ${facts.proposals}`);
}

/** What a pull read of the shared documents, the team and the tasks, as far as it changed since the state before it. */
export function logPullReads(before: AppState | null, after: AppState, pending: ReadonlySet<string> = new Set(), facts: PullFacts = {}): void {
  try {
    logDocs(before, after, pending, facts);
    logProjectDocs(before, after, pending, facts.drives ?? []);
    const team = teamPicture(after, facts);
    if (!before || teamPicture(before, facts).line !== team.line) {
      appLog(team.warn ? 'warn' : 'info', 'mitglied', team.line);
      if (team.unreadable.length) listLines('warn', 'mitglied', 'Plan nicht lesbar (Projekt→Plan)', team.unreadable, 60);
    }
    const summary = (s: AppState) => {
      const live = s.tasks.filter((t) => !t.deleted);
      const open = live.filter((t) => isTaskOpen(s, t));
      const todo = live.filter((t) => t.graph?.extra?.listId).length;
      const local = live.filter((t) => !t.graph).length;
      const mine = live.filter((t) => t.assigneeIds.includes(s.me)).length;
      return `in Projekten ${live.length} (offen ${open.length}; Planner ${live.length - todo - local}, To Do ${todo}, noch lokal ${local}); mir zugewiesen ${mine}, anderen/niemandem ${live.length - mine}`;
    };
    const line = summary(after);
    if (!before || before.tasks !== after.tasks) {
      if (!before || summary(before) !== line) appLog('info', 'aufgaben', line);
    }
  } catch (e) {
    appLog('warn', 'datei', `Protokoll des Abgleichs gescheitert: ${String(e instanceof Error ? e.message : e).split('\n')[0]}`);
  }
}
