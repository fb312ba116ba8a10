// The parts of a full round around the pull and the apply: what the pull is asked to do beyond
// reading (sign, rival and site checks, proposals, the preference eTags), and the follow-ups of
// an applied snapshot: the device record, task attachments still to send, rewritten project
// documents, notices, preferences, time segments, project folders renamed in Explorer, new inbox
// mail of projects, shared mails marked done, mail attachments fetched again, and the wake of
// entries waiting for Planner. The engine calls these in its round's order.
import { lacksTeamScope } from './binding';
import type { AppState, FileNode, Mail, StorageLocation } from '../state/core/records';
import { recordOrigin } from '../state/domain/setup/einrichtung';
import { sameAddress } from '../state/domain/mail/mailBasics';
import { isSteward, samePerson } from '../state/domain/setup/rights';
import { ensurePersonalSetup } from '../state/domain/setup/setup';
import { setupGate, VERSION_WALK, type SetupDoc, type SetupVersion, type SetupWriter } from '../state/domain/setup/setupGate';
import { ensureProjectFolder, moveMailToFolder } from '../state/domain/mail/mailFolders';
import { fileAttachments } from '../state/domain/mail/mailRules';
import { syncSharedDone } from '../state/domain/mail/sharedMail';
import { objectName, projectObjectName } from '../state/domain/naming/naming';
import type { AuthAccount } from './auth';
import { setupDoc, timeDoc } from './docs';
import { joinMarkPath, rosterUpdate } from './setupFind';
import type { GraphHttp } from './http';
import type { ApplyResult } from './map';
import { appLog, melde, t } from './outside';
import { appVersion } from './docFormat';
import type { GraphKv } from './kv';
import { deviceKey, personenTick } from './personen';
import { applyPrefDoc, chatReadMarks, type PrefPrefs } from './prefDocs';
import { docDiff, needsTransfer } from './plan';
import { applyMailLinks, eventLinkCheck, eventLinkItems, mailLinkCheck, mailLinkItems, mailLinksToApply, movedConversations } from './linkCheck';
import type { DocRead, PullContext, Snapshot } from './pull';
import type { QueueItem, SyncQueue } from './queue';

const placeText = (text: string | undefined) => {
  let out = String(text ?? '');
  try {
    out = decodeURIComponent(out);
  } catch {
    // a URL with a stray percent sign compares as written
  }
  return out.replace(/^\/+|\/+$/g, '').toLowerCase();
};

/** Two storage places are one when kind, decoded URL and path agree, case aside. */
function sameStoragePlace(a: StorageLocation, b: StorageLocation): boolean {
  return a.kind === b.kind && placeText(a.url) === placeText(b.url) && placeText(a.path) === placeText(b.path);
}

/** Between two searches for a setup in SharePoint sites. */
export const SITE_SEARCH_MS = 10 * 60000;
/** Between two scope refreshes of a work account that lacks a team scope. */
export const SCOPE_REFRESH_MS = 15 * 60000;
/** Downloads of mail attachments for files without content, per round. */
export const BACKFILL_PER_ROUND = 20;
export const BACKFILL_MAX_BYTES = 25 * 1024 * 1024;
const DAY = 86400000;
export { TEAM_SCOPES } from './binding';
/** A request marked done in the people file while Teams does not list me yet: the next look. */
export const TEAM_WAIT_ROUND_MS = 20000;

/** This installation as the people file records it. */
export interface DeviceInfo {
  /** A key of the installation, when the platform has one; else one is kept in the engine's store. */
  id?: string;
  name: string;
  version: string;
  localFiles?: boolean;
}

type Change = (draft: AppState) => unknown;

/** What the round's steps reach of the engine. */
export interface RoundHost {
  getState(): AppState;
  /** A change from Microsoft 365: never planned back. */
  applyExternal(change: Change): void;
  /** An engine-made local change under a label, planned like a user change. */
  localChange(label: string, change: Change): void;
  queue: SyncQueue;
  http(): GraphHttp;
  now(): number;
  account(): AuthAccount | null;
  personal(): boolean;
  refreshAccess(): Promise<unknown>;
  syncNow(): Promise<void>;
  flush(): Promise<unknown>;
  /** Puts downloaded bytes into the blob store; answers the blob key. */
  storeBlob?: (base64: string, mime: string) => Promise<string>;
  prefs?: unknown;
  /** Where the device key is kept when the platform gives none. */
  kv?: GraphKv;
  device?: () => DeviceInfo;
  /** Addresses of the SharePoint libraries a sync client keeps on this device. */
  syncedLibraries?: () => readonly string[];
}

export interface RoundSteps {
  /** Step before the first push: the scope refresh of a work account without the team scopes. */
  checkScopes(): Promise<void>;
  /** What the pull is asked beyond its context. */
  pullOptions(state: AppState): Partial<PullContext>;
  /**
   * Before the apply: a setup document changed by someone who may not change those settings keeps
   * the accepted values of those keys; the rest applies.
   */
  gateSetup(snapshot: Snapshot): Promise<void>;
  /** Everything after the apply up to the read log. */
  afterApply(input: { snapshot: Snapshot; result: ApplyResult }): Promise<void>;
  /** Follow-ups after the round's log line, in their order. */
  afterLog(input: { before: AppState; result: ApplyResult; afterApply?: AppState }): Promise<void>;
  /** The round's end: entries that waited for Planner wake when it could be read. */
  finish(snapshot: Snapshot): void;
  /** Drops the follow-up round still to come. */
  stop(): void;
}

const libraryKey = (url: string) => {
  let u = url.trim();
  try {
    u = decodeURI(u);
  } catch {
    // an address with a stray percent sign is compared as written
  }
  return u.replace(/\/+$/, '').toLowerCase();
};

/** Whether a sync client keeps the main storage's library on this device. */
export function mainStorageSynced(state: AppState, libraries: readonly string[]): boolean {
  const url = state.setup?.projectsStorage?.url;
  if (!url || state.setup?.projectsStorage?.kind === 'network') return false;
  const own = libraryKey(url);
  return libraries.some((l) => {
    const k = libraryKey(l);
    return !!k && (own === k || own.startsWith(`${k}/`));
  });
}

/** The name of a file as Windows would accept it: forbidden characters become blanks. */
export function cleanFileName(name: string): string {
  return name.replace(/[\\/:*?<>|"]/g, ' ').replace(/\s+/g, ' ').trim();
}

/** Whether a file's name is the attachment's, also with a number in brackets before the extension. */
export function sameAttachmentName(fileName: string, attachmentName: string): boolean {
  const a = cleanFileName(fileName).toLowerCase();
  const b = cleanFileName(attachmentName).toLowerCase();
  if (a === b) return true;
  const dot = b.lastIndexOf('.');
  const stem = dot > 0 ? b.slice(0, dot) : b;
  const ext = dot > 0 ? b.slice(dot) : '';
  const m = /^(.*) ?\(\d+\)(\.[^.]*)?$/.exec(a);
  return !!m && m[1].trim() === stem && (m[2] ?? '') === ext;
}

/** Renames a project's Outlook folders that still carry the old folder name; answers the count. */
export function renameMailFoldersAfter(draft: AppState, projectId: string, oldName: string): number {
  const project = draft.projects.find((p) => p.id === projectId);
  if (!project) return 0;
  const old = objectName('folder', oldName);
  const target = projectObjectName(draft, 'outlook', project);
  const ids = new Set(project.outlookFolderIds ?? []);
  let n = 0;
  for (const f of draft.mailFolders) {
    if (!(ids.has(f.id) || (f.kind === 'project' && f.projectId === projectId))) continue;
    if (f.name === old && f.name !== target) {
      f.name = target;
      n += 1;
    }
  }
  return n;
}

/** The files made from mails that still lack their bytes. */
export function filesWithoutContent(state: AppState): FileNode[] {
  return (state.files as FileNode[]).filter((f) => {
    if (f.kind !== 'file' || !f.sourceMailId || f.trashedAt) return false;
    const c = f.content;
    if (!c) return true;
    return c.type === 'blob' && c.key.startsWith(`local:${f.id}@0-`);
  });
}

/** The writer Microsoft 365 names for a drive item or one of its versions. */
export function writerOf(item: unknown): SetupWriter | null {
  const user = (item as { lastModifiedBy?: { user?: { id?: string; email?: string; displayName?: string } } } | null)?.lastModifiedBy?.user;
  if (!user) return null;
  return { ...(user.id ? { id: user.id } : {}), ...(user.email ? { email: user.email } : {}), ...(user.displayName ? { name: user.displayName } : {}) };
}

const asSetupDoc = (json: unknown): SetupDoc | null => {
  const j = json as { setup?: unknown; templates?: unknown } | null;
  if (!j || typeof j !== 'object' || !j.setup || typeof j.setup !== 'object') return null;
  return { setup: j.setup as SetupDoc['setup'], ...(Array.isArray(j.templates) ? { templates: j.templates as SetupDoc['templates'] } : {}) };
};

export function createRoundSteps(host: RoundHost): RoundSteps {
  let lastScopeRefresh = -Infinity;
  let lastSiteSearch = -Infinity;
  let signChecked = false;
  let rivalChecked = false;
  let askedSign = false;
  let askedRival = false;
  // Files whose missing content was reported once this session.
  const warned = new Set<string>();
  let teamWait: ReturnType<typeof setTimeout> | null = null;
  let stopped = false;
  // The company teams recorded in the setup, and whether the roster's place refused it, this session.
  const recordedTeams = new Set<string>();
  const relocated = new Set<string>();
  let rosterRefused = false;
  let joinMarked = false;

  const amSteward = (state: AppState) => {
    const me = state.people.find((p) => p.id === state.me);
    return !!state.setup?.steward && !!me && isSteward(me, state);
  };

  async function checkScopes(): Promise<void> {
    const account = host.account();
    if (!account || host.personal()) return;
    if (!lacksTeamScope({ scopes: account.scopes ?? [] })) return;
    const t = host.now();
    if (t - lastScopeRefresh < SCOPE_REFRESH_MS) return;
    lastScopeRefresh = t;
    await host.refreshAccess().catch(() => {});
  }

  function pullOptions(state: AppState): Partial<PullContext> {
    const steward = amSteward(state);
    const hasSetup = !!(state.graph?.docs as Record<string, unknown> | undefined)?.setup;
    askedSign = !signChecked && steward;
    askedRival = !rivalChecked;
    const prefs = host.prefs as { etag?: (doc: 'ansichten' | 'chat') => string | undefined } | undefined;
    return {
      retry: () => void host.syncNow().catch(() => {}),
      checkSign: askedSign,
      checkRival: askedRival,
      readProposals: steward,
      searchSites: !hasSetup && host.now() - lastSiteSearch >= SITE_SEARCH_MS,
      prefEtags: prefs?.etag ? { ansichten: prefs.etag('ansichten'), chat: prefs.etag('chat') } : undefined,
    };
  }

  /** Up to the last 20 versions of the setup document, newest first, with their writers. */
  async function setupVersions(item: { id?: string; parentReference?: { driveId?: string } }): Promise<SetupVersion[]> {
    const drive = item.parentReference?.driveId;
    if (!drive || !item.id) return [];
    const base = `/drives/${encodeURIComponent(drive)}/items/${encodeURIComponent(item.id)}/versions`;
    const list = await host.http().request({ method: 'GET', path: `${base}?$top=${VERSION_WALK}` });
    if (list.status !== 200) return [];
    const out: SetupVersion[] = [];
    for (const v of ((list.body as { value?: { id?: string }[] } | null)?.value ?? []).slice(0, VERSION_WALK)) {
      if (!v.id) break;
      const content = await host.http().request({ method: 'GET', path: `${base}/${encodeURIComponent(v.id)}/content`, responseType: 'text' });
      let doc: SetupDoc | null = null;
      try {
        doc = content.status === 200 ? asSetupDoc(typeof content.body === 'string' ? JSON.parse(content.body) : content.body) : null;
      } catch {
        doc = null;
      }
      // A version that cannot be read ends the walk: who introduced a value stays unknown past it.
      if (!doc) break;
      out.push({ writer: writerOf(v), doc });
    }
    return out;
  }

  async function gateSetup(snapshot: Snapshot): Promise<void> {
    const read = snapshot.docs.setup as DocRead | undefined;
    const incoming = asSetupDoc(read?.json);
    if (!read || !incoming) return;
    const accepted = host.getState();
    if (!accepted.setup?.origin) return;
    const writer = writerOf(read.item);
    let gate = setupGate(accepted, incoming, writer);
    if (!gate.refused.length) return;
    // Only a refusal is worth the version history: a value may have come from someone allowed.
    const versions = await setupVersions(read.item as never).catch(() => []);
    if (versions.length) gate = setupGate(accepted, incoming, writer, versions);
    if (!gate.refused.length) return;
    const json: Record<string, unknown> = { ...(read.json as Record<string, unknown>), setup: gate.setup };
    if (gate.templates !== undefined) json.templates = gate.templates;
    else delete json.templates;
    read.json = json;
    const items = gate.refused.join(', ');
    appLog('warn', 'einrichtung', `einrichtung.json: Änderung von ${gate.writerName} an ${items} nicht übernommen (kein Recht dazu)`);
    melde({ key: 'einrichtung.refused', bereich: 'einrichtung', schwere: 'warnung', was: t('sync.setupNotApplied', { items, name: gate.writerName }) });
  }

  function noteChecks(snapshot: Snapshot): void {
    if (askedSign && snapshot.signProbed) signChecked = true;
    if (askedRival && snapshot.docs.setup && snapshot.setupAnchor) rivalChecked = true;
    if (snapshot.sitesSearched) lastSiteSearch = host.now();
  }

  function enqueue(items: QueueItem[]): void {
    if (items.length) host.queue.enqueue(items, host.now());
  }

  /** Task attachments that should reach Microsoft 365 and are not queued. */
  function attachmentItems(state: AppState): QueueItem[] {
    const queued = host.queue.pendingRefs();
    return state.tasks
      .filter((t) => !t.deleted && !!t.graph?.id && !queued.has(t.id) && (t.attachments ?? []).some((a) => needsTransfer(a as never)))
      .map((t) => ({ key: `task.attachments:${t.id}`, kind: 'task.attachments', ref: t.id }));
  }

  function notices(snapshot: Snapshot, result: ApplyResult, state: AppState): void {
    const t = host.now();
    const at = new Date(t).toISOString();
    const add: Record<string, unknown>[] = [];
    if (result.lostRoles?.length) add.push({ id: `role-${t}`, kind: 'role', items: result.lostRoles, at });
    if (result.teamLeft !== undefined) add.push({ id: `team-${t}`, kind: 'team', items: result.teamLeft ? [result.teamLeft] : [], at });
    if (result.takenOverBy !== undefined) add.push({ id: `takeover-${t}`, kind: 'takeover', by: result.takenOverBy, at });
    if (snapshot.setupLost === 'folder' && amSteward(state) && state.setup?.origin) add.push({ id: `setupGone-${t}`, kind: 'setupGone', at });
    if (!add.length) return;
    const kinds = new Set(add.map((n) => n.kind));
    host.applyExternal((d) => {
      const graph = (d.graph ??= {});
      const old = (Array.isArray(graph.notices) ? graph.notices : []) as Record<string, unknown>[];
      graph.notices = [...old.filter((n) => !kinds.has(n.kind)), ...add];
    });
  }

  function preferences(snapshot: Snapshot, state: AppState): void {
    const prefs = host.prefs as PrefPrefs | undefined;
    if (!prefs?.setEtag) return;
    applyPrefDoc(prefs, 'ansichten', snapshot.docs.prefs?.ansichten);
    applyPrefDoc(prefs, 'chat', snapshot.docs.prefs?.chat);
    if (Array.isArray(snapshot.chats)) chatReadMarks(prefs, state, snapshot.chats as never);
  }

  /**
   * The steward's upkeep of the setup after a pull: the company team the pull settled on goes
   * into the setup (and out to every device with a full write of the document), and the staff
   * roster into "mitarbeiter.json" beside it.
   */
  async function setupUpkeep(snapshot: Snapshot): Promise<void> {
    if (host.personal()) return;
    const setupWaits = () => host.queue.ops().some((o) => o.kind === 'doc.setup');
    // The setup file vanished from its folder: the steward's app writes it anew, whole.
    const now = host.getState();
    const known = (now.graph?.docs as Record<string, { etag?: string } | undefined> | undefined)?.setup?.etag;
    if (snapshot.setupLost === 'file' && now.setup?.origin && known && amSteward(now) && !setupWaits()) {
      const doc = setupDoc(now);
      if (doc) {
        enqueue([{ key: 'doc.setup:setup', kind: 'doc.setup', ref: 'setup', fields: JSON.parse(JSON.stringify(doc)), base: {} }]);
      }
    }
    relocation(snapshot);
    const update = rosterUpdate(host.getState(), snapshot, 'work');
    if (!update) return;
    if (update.teamId && !recordedTeams.has(update.teamId) && !setupWaits()) {
      recordedTeams.add(update.teamId);
      host.applyExternal((d) => {
        if (!d.setup) return;
        d.setup.teamId = update.teamId;
        d.setup.teamSource ??= 'storage';
        if (update.teamName) d.company.teamName = update.teamName;
      });
      appLog('info', 'einrichtung', 'gemeinsames Team in der Einrichtung festgehalten (alle Geräte lesen dasselbe Team)');
      const doc = setupDoc(host.getState());
      if (doc) enqueue([{ key: 'doc.setup:setup', kind: 'doc.setup', ref: 'setup', fields: JSON.parse(JSON.stringify(doc)), base: {} }]);
    }
    const anchor = /^([^/:]+)\/([^/]+)$/.exec(String(snapshot.setupAnchor ?? ''));
    if (!update.roster || rosterRefused || !anchor) return;
    const roster = update.roster;
    const put = await host.http().request({
      method: 'PUT',
      path: `/drives/${anchor[1]}/items/${anchor[2]}:/.drovanta/mitarbeiter.json:/content`,
      bodyText: JSON.stringify(roster, null, 2),
      contentType: 'application/json',
    });
    if (put.status >= 200 && put.status < 300) {
      appLog('info', 'einrichtung', `Mitarbeiterliste der Einrichtung geschrieben (${roster.members.length} Mitglieder des gemeinsamen Teams)`);
      const etag = (put.body as { eTag?: string } | null)?.eTag;
      host.applyExternal((d) => void ((d.graph ??= {}).roster = { ...roster, ...(etag ? { etag } : {}) }));
      return;
    }
    appLog('warn', 'einrichtung', `Mitarbeiterliste nicht geschrieben: HTTP ${put.status}`);
    if (put.status === 403 || put.status === 404 || put.status === 423) rosterRefused = true;
  }

  /**
   * A setup that colleagues cannot find: in my app folder or in the team's files, it goes into the
   * main storage (the writer leaves a forward at the old place); in the main storage without the
   * signpost at the library root, the signpost is written. Only the steward's app does this (or,
   * for a setup without steward, its last writer's), once per target and place in a session.
   */
  function relocation(snapshot: Snapshot): void {
    const state = host.getState();
    const storage = state.setup?.projectsStorage as (StorageLocation & { driveId?: string; itemId?: string }) | undefined;
    const anchor = typeof snapshot.setupAnchor === 'string' ? snapshot.setupAnchor : '';
    if (!storage || storage.kind === 'network' || !anchor || host.queue.ops().some((o) => o.kind === 'doc.setup')) return;
    const doc = snapshot.docs.setup as DocRead | undefined;
    const writer = (doc?.item.lastModifiedBy as { user?: { email?: string } } | undefined)?.user?.email ?? '';
    const myAddress = String(snapshot.me.mail ?? snapshot.me.userPrincipalName ?? '');
    if (!amSteward(state) && !(!state.setup?.steward && writer && sameAddress(writer, myAddress))) return;
    const drive = snapshot.projectsDrive as { driveId?: string; folderId?: string } | undefined;
    const read = snapshot.projectsDriveOf as StorageLocation | undefined;
    const ids = storage.driveId && storage.itemId
      ? { driveId: storage.driveId, itemId: storage.itemId }
      : drive?.driveId && drive.folderId && read && sameStoragePlace(read, storage) ? { driveId: drive.driveId, itemId: drive.folderId } : null;
    const target = anchor === 'approot' ? 'approot' : anchor.startsWith('team:') ? 'team' : ids && anchor === `${ids.driveId}/${ids.itemId}` && snapshot.signMissing ? 'sign' : null;
    if (!target || relocated.has(`${target}:${anchor}`)) return;
    relocated.add(`${target}:${anchor}`);
    if (!ids) {
      appLog('info', 'einrichtung', 'Einrichtung sollte in die Hauptablage, deren Ort ist aber nicht lesbar – bleibt vorerst, wo sie ist');
      return;
    }
    const created = typeof doc?.item.createdDateTime === 'string' ? doc.item.createdDateTime : undefined;
    host.applyExternal((d) => {
      if (!d.setup) return;
      d.setup.projectsStorage = { ...(d.setup.projectsStorage as StorageLocation), ...ids } as StorageLocation;
      // An app-folder or team setup without origin was made here: its file tells when.
      if (target !== 'sign' && !d.setup.origin && created) recordOrigin(d, created);
    });
    appLog('info', 'einrichtung', target === 'sign'
      ? 'Wegweiser an der Bibliothekswurzel fehlt – wird neu geschrieben, damit Kollegen die Einrichtung finden'
      : `Einrichtung lag ${target === 'approot' ? 'im eigenen App-Ordner' : 'in der Team-Ablage'} – wird in die Hauptablage gebracht (mit Wegweiser, alter Ort leitet weiter), damit Kollegen sie finden`);
    const whole = setupDoc(host.getState());
    if (whole) enqueue([{ key: 'doc.setup:setup', kind: 'doc.setup', ref: 'setup', fields: JSON.parse(JSON.stringify(whole)), base: {}, data: { move: true } }]);
  }

  /**
   * The setup in a storage folder that I joined, remembered in my personal settings so that all
   * my devices take it first: when the pull found it through that record, or someone else made it.
   */
  function rememberJoined(snapshot: Snapshot): void {
    const state = host.getState();
    const anchor = typeof snapshot.setupAnchor === 'string' && /^[^/:]+\/[^/]+$/.test(snapshot.setupAnchor) ? snapshot.setupAnchor : undefined;
    const origin = state.setup?.origin as { at?: string; name?: string; email?: string } | undefined;
    if (!anchor || !origin?.at || !state.me || host.queue.ops().some((o) => o.kind === 'doc.personal')) return;
    const known = state.personalSetup?.[state.me]?.joinedSetup as { anchor?: string; originAt?: string } | undefined;
    if (known?.anchor === anchor && known.originAt === origin.at) return;
    const me = state.people.find((p) => p.id === state.me);
    if (!snapshot.setupViaJoined && samePerson(me, origin as never)) return;
    const record = { anchor, originAt: origin.at, ...(origin.name || origin.email ? { by: origin.name || origin.email } : {}), at: new Date(host.now()).toISOString() };
    host.localChange('einr.joined.remember', (d) => void (ensurePersonalSetup(d).joinedSetup = record));
    appLog('info', 'einrichtung', 'verbundene Einrichtung in den persönlichen Einstellungen gemerkt (alle Geräte nehmen zuerst diese)');
  }

  /** My join mark in the setup's folder, so that the colleagues' list shows me as joined. */
  async function joinMark(snapshot: Snapshot): Promise<void> {
    const id = host.account()?.userId;
    const joined = snapshot.joined as string[] | undefined;
    if (host.personal() || joinMarked || !id || !Array.isArray(joined) || joined.includes(id)) return;
    const path = typeof snapshot.setupAnchor === 'string' ? joinMarkPath(snapshot.setupAnchor, id) : undefined;
    if (!path) return;
    const at = new Date(host.now()).toISOString();
    const put = await host.http().request({
      method: 'PUT',
      path: `${path}:/content?@microsoft.graph.conflictBehavior=fail`,
      bodyText: JSON.stringify({ format: 1, at }),
      contentType: 'application/json',
    });
    if (put.status >= 200 && put.status < 300) {
      joinMarked = true;
      appLog('info', 'einrichtung', 'Beitrittsmarke geschrieben (Kollegenliste zeigt mich als verbunden)');
      host.applyExternal((d) => void ((d.graph ??= {}).joined = { ids: [...joined, id], at }));
      return;
    }
    const final = [403, 404, 409, 423].includes(put.status);
    if (final) joinMarked = true;
    appLog('warn', 'einrichtung', `Beitrittsmarke nicht geschrieben: HTTP ${put.status}${final ? '' : ' – nächster Abgleich versucht es wieder'}`);
  }

  /** My device in the people file; it writes only when the record is missing, changed or old. */
  async function deviceRecord(): Promise<void> {
    if (host.personal() || !host.kv) return;
    const state = host.getState();
    const info = host.device?.() ?? { name: 'Browser', version: appVersion() };
    try {
      const device = { id: deviceKey(host.kv, info.id, host.now()), name: info.name, app: info.version, synced: mainStorageSynced(state, host.syncedLibraries?.() ?? []) };
      const context = { http: host.http(), getState: host.getState, apply: host.applyExternal, now: host.now, userId: host.account()?.userId };
      const { doneButWaiting } = await personenTick(context, device);
      if (doneButWaiting && !teamWait && !stopped) {
        teamWait = setTimeout(() => {
          teamWait = null;
          void host.syncNow().catch(() => {});
        }, TEAM_WAIT_ROUND_MS);
      }
    } catch (e) {
      appLog('warn', 'abgleich', `personen.json: ${(e instanceof Error ? e.message : String(e)).split('\n')[0]}`);
    }
  }

  /** The event link files against my calendar; what differs goes out at once. */
  async function eventLinks(snapshot: Snapshot): Promise<void> {
    const t = host.now();
    const calendarRead = Array.isArray(snapshot.calendars) && !snapshot.limited.includes('calendar');
    const repairs = eventLinkCheck(host.getState(), {
      pending: host.queue.pendingRefs(),
      now: t,
      window: calendarRead ? { from: new Date(t - 60 * DAY).toISOString(), to: new Date(t + 366 * DAY).toISOString() } : undefined,
    });
    if (!repairs.length) return;
    enqueue(eventLinkItems(repairs));
    await host.flush();
  }

  async function afterApply({ snapshot, result }: { snapshot: Snapshot; result: ApplyResult }): Promise<void> {
    const upkeepFailed = (e: unknown) => appLog('warn', 'einrichtung', `Einrichtung: ${e instanceof Error ? e.message.split('\n')[0] : String(e)}`);
    await setupUpkeep(snapshot).catch(upkeepFailed);
    rememberJoined(snapshot);
    await joinMark(snapshot).catch(upkeepFailed);
    await deviceRecord();
    noteChecks(snapshot);
    await eventLinks(snapshot);
    let state = host.getState();

    // Task attachments that never went out.
    const attachments = attachmentItems(state);
    if (attachments.length) {
      enqueue(attachments);
      appLog('info', 'abgleich', `Aufgaben-Anhänge nachgetragen: ${attachments.length} Aufgaben`);
    }

    // Project documents whose task attachments now live in Planner or To Do.
    const docs = (result.attachmentDocs ?? []).filter((d) => !!state.projects.find((p) => p.id === d.projectId)?.graph?.id);
    if (docs.length) {
      enqueue(docs.map((d) => ({ key: `project.doc:${d.projectId}:attachments`, kind: 'project.doc', ref: d.projectId, fields: { tasks: null }, base: { tasks: d.tasks } })));
      appLog('info', 'abgleich', `projekt.json: Aufgaben-Anhänge nach Planner/To Do bereinigt in ${docs.length} Projekten`);
    }

    notices(snapshot, result, state);
    state = host.getState();
    preferences(snapshot, state);
  }

  /**
   * The mail link files against my conversations (work accounts, once the files were read): what
   * differs is queued, and what the files assign to conversations of mine without project is
   * taken over as a change of mine.
   */
  function mailLinks(before: AppState, applied: AppState | undefined): void {
    if (host.personal()) return;
    const state = host.getState();
    const known = Object.values((state.mailLinks ?? {}) as Record<string, { known?: boolean } | undefined>).some((r) => r?.known);
    if (!known) return;
    const moved = before.graph?.lastSync && applied ? movedConversations(before, applied) : [];
    enqueue(mailLinkItems(mailLinkCheck(state, { pending: host.queue.pendingRefs(), moved, now: host.now() })));
    const links = mailLinksToApply(host.getState());
    if (links.length) host.localChange('sync.teamMailLinks', (d) => void applyMailLinks(d, links));
  }

  async function afterLog({ before, result, afterApply }: { before: AppState; result: ApplyResult; afterApply?: AppState }): Promise<void> {
    // Time segments that Outlook changed: my time document follows.
    if (result.changes.timeSegments) {
      const diff = docDiff(timeDoc(before), timeDoc(host.getState()));
      if (diff) enqueue([{ key: 'doc.time:time', kind: 'doc.time', ref: 'time', ...diff }]);
    }

    // Project folders renamed in Explorer or in the browser.
    const renamed = result.renamed ?? [];
    if (renamed.length) {
      appLog('info', 'abgleich', `${renamed.length} Projektordner von außen umbenannt`);
      host.localChange('bez.renamedInExplorer', (d) => {
        for (const r of renamed) renameMailFoldersAfter(d, r.projectId, r.from);
      });
      const state = host.getState();
      enqueue(renamed
        .filter((r) => {
          const extra = state.projects.find((p) => p.id === r.projectId)?.graph?.extra ?? {};
          return !!extra.planId || !!extra.todoListId;
        })
        .map((r) => ({ key: `project.rename:${r.projectId}`, kind: 'project.rename', ref: r.projectId })));
    }

    mailLinks(before, afterApply);

    // New inbox conversations of projects: their mails move to the project's folder and get filed.
    const inbox = projectInbox(host.getState(), result.newInbox);
    if (inbox.length) {
      host.localChange('sync.fileProjectEmail', (d) => {
        for (const id of inbox) {
          const mail = d.mails.find((m) => m.id === id);
          if (!mail) continue;
          const projectId = d.conversations[mail.conversationId];
          if (!projectId) continue;
          const folder = ensureProjectFolder(d, mail.mailboxId, projectId);
          moveMailToFolder(d, mail.id, folder, 'drovanta', new Date(host.now()));
          fileAttachments(d, mail);
        }
      });
    }

    // Shared copies of project mails take the done marks the team set.
    if (host.getState().mails.some((m) => !!m.shared)) {
      const done = result.sharedDone ?? [];
      host.localChange('sync.sharedProjectMails', (d) => syncSharedDone(d, done, new Date(host.now())));
    }

    await backfill();
  }

  /** Incoming mails of the new inbox conversations that belong to a project and still lie in the inbox. */
  function projectInbox(state: AppState, conversations: readonly string[]): string[] {
    if (!conversations.length) return [];
    const inboxes = new Set(state.mailFolders.filter((f) => f.kind === 'inbox').map((f) => f.id));
    const wanted = new Set(conversations.filter((c) => !!state.conversations[c]));
    return state.mails
      .filter((m) => wanted.has(m.conversationId) && m.direction === 'in' && !m.isDraft && !m.shared && inboxes.has(m.folderId))
      .map((m) => m.id);
  }

  function warnOnce(file: FileNode, text: string): void {
    if (warned.has(file.id)) return;
    warned.add(file.id);
    appLog('warn', 'anhang', text);
  }

  function mailboxBase(state: AppState, mail: Mail): string {
    const box = state.mailboxes.find((b) => b.id === mail.mailboxId);
    if (!box || (box.kind === 'personal' && (box.ownerId === state.me || !box.ownerId))) return '/me';
    return `/users/${encodeURIComponent(box.address)}`;
  }

  /** Files made from mails without their bytes: the message or the attachment is downloaded again. */
  async function backfill(): Promise<void> {
    if (!host.storeBlob) return;
    const state = host.getState();
    const files = filesWithoutContent(state);
    if (!files.length) return;
    const mails = new Map(state.mails.map((m) => [m.id, m]));
    const jobs: { file: FileNode; path: string; mime: string; copy: boolean }[] = [];
    for (const file of files) {
      if (jobs.length >= BACKFILL_PER_ROUND) break;
      const mail = mails.get(file.sourceMailId!);
      const short = file.name;
      if (file.mailCopy) {
        if (mail?.graph?.id && !mail.shared) jobs.push({ file, path: `${mailboxBase(state, mail)}/messages/${encodeURIComponent(mail.graph.id)}/$value`, mime: 'message/rfc822', copy: true });
        else warnOnce(file, `Mail ${short} ohne Inhalt: ${mail ? 'ohne Outlook-ID' : 'Quell-Mail nicht mehr da'} – nicht geschrieben`);
        continue;
      }
      if (!mail) {
        warnOnce(file, `${short}: Quell-Mail nicht mehr da`);
        continue;
      }
      const att = mail.attachments.find((a) => sameAttachmentName(file.name, a.name));
      if (!att) warnOnce(file, `${short}: kein Anhang dieses Namens in der Quell-Mail`);
      else if (!att.graph?.id || !mail.graph?.id) warnOnce(file, `${short}: ohne Outlook-ID`);
      else if (att.size > BACKFILL_MAX_BYTES) warnOnce(file, `${short}: größer als 25 MB, nicht nachgeladen`);
      else jobs.push({ file, path: `${mailboxBase(state, mail)}/messages/${encodeURIComponent(mail.graph.id)}/attachments/${encodeURIComponent(att.graph.id)}/$value`, mime: att.mime || file.mime || 'application/octet-stream', copy: false });
    }
    const got: { id: string; key: string; size?: number; wasEmpty: boolean }[] = [];
    for (const job of jobs) {
      try {
        const a = await host.http().request({ method: 'GET', path: job.path, responseType: 'base64' });
        const body = typeof a.body === 'string' ? a.body : '';
        if (a.status !== 200 || !body) {
          appLog('warn', 'anhang', `${job.file.name} nicht ladbar (HTTP ${a.status}${body ? '' : ', leer'})`);
          continue;
        }
        const key = await host.storeBlob(body, job.mime);
        const size = Math.floor((body.length * 3) / 4) - (body.endsWith('==') ? 2 : body.endsWith('=') ? 1 : 0);
        got.push({ id: job.file.id, key, ...(job.copy ? { size } : {}), wasEmpty: !!job.file.content });
      } catch (e) {
        appLog('warn', 'anhang', `${job.file.name} nicht ladbar (HTTP 0: ${e instanceof Error ? e.message : String(e)})`);
      }
    }
    if (!got.length) return;
    const zero = got.filter((g) => g.wasEmpty).length;
    appLog('info', 'anhang', `${got.length} Anhänge nachgeladen${zero ? `, davon ${zero} 0-Byte-Dateien überschrieben` : ''}`);
    host.localChange('sync.fileAttachments', (d) => {
      for (const g of got) {
        const f = (d.files as FileNode[]).find((x) => x.id === g.id);
        if (!f) continue;
        const c = f.content;
        if (c && !(c.type === 'blob' && c.key.startsWith(`local:${f.id}@0-`))) continue;
        f.content = { type: 'blob', key: g.key };
        if (g.size !== undefined) f.size = g.size;
      }
    });
  }

  function finish(snapshot: Snapshot): void {
    if (snapshot.plannerRead !== 'ok') return;
    const woken = host.queue.wakeMember(host.now());
    if (woken) appLog('info', 'abgleich', 'Planner lesbar: Wartendes wird nachgeholt');
  }

  function stop(): void {
    stopped = true;
    if (teamWait) clearTimeout(teamWait);
    teamWait = null;
  }

  return { checkScopes, pullOptions, gateSetup, afterApply, afterLog, finish, stop };
}

