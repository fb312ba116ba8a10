// The snapshot pull: one pass that reads, in a fixed order, everything the interface shows from
// Microsoft 365 and hands it to the mapper as one record. Mail is read per folder through Graph
// delta queries whose links stay in the key-value store, so later pulls move only changes; the
// first pull of a mailbox reads 30 days and the next one the whole window once. Every reader but
// the account's own record runs as a named step: a failure leaves its part of the snapshot out
// and names it in `limited` (a 401 ends the pull, so that the engine asks for sign-in).
import { laterJoinedSetup, type JoinedSetup } from '../state/domain/setup/joinedSetup';
import type { GraphHttp } from './http';
import type { GraphKv } from './kv';
import { appLog, heapMb, kurz, t } from './outside';
import { setProgress, type PullStep } from './progress';
import { appFolderPath } from './docs';
import { pullTimeCalendar, type PulledTimeCalendar } from './timecal';
import {
  graphBatch,
  graphDelta,
  graphGet,
  graphGetAll,
  graphGetOrNull,
  GraphError,
  MAIL_EXPAND,
  MAIL_PROPS_VERSION,
  registerDeltaKeys,
  type DeltaResult,
} from './util';

export const MSG_SELECT = 'id,conversationId,parentFolderId,subject,body,from,toRecipients,ccRecipients,bccRecipients,receivedDateTime,sentDateTime,isRead,isDraft,flag,categories,hasAttachments,changeKey,webLink,internetMessageId';
export const ITEM_FIELDS = 'id,name,eTag,webUrl,size,folder,file,createdDateTime,lastModifiedDateTime,lastModifiedBy,parentReference';
export const FIRST_MAIL_WINDOW_DAYS = 30;
const MAIL_PAGE = 100;
const TEAMS_ENRICHED = 20;
const FOLDER_LANES = 3;
const DAY_MS = 86400000;

const KEPT_FOLDERS = ['inbox', 'sentitems', 'drafts', 'archive', 'deleteditems'];
const SKIPPED_FOLDERS = ['junkemail', 'outbox', 'conversationhistory', 'syncissues', 'conflicts', 'localfailures', 'serverfailures', 'scheduled', 'searchfolders', 'clutter'];
const WELL_KNOWN = [...KEPT_FOLDERS, ...SKIPPED_FOLDERS];

const AREA = 'abgleich';
const log = (level: 'info' | 'warn' | 'error', message: string) => appLog(level, AREA, message);

// ---------------------------------------------------------------- records

export interface Capabilities {
  account?: 'personal' | 'work' | string;
  teams?: boolean;
  onedrive?: boolean;
  sharepoint?: boolean;
  mail?: boolean;
  sharedMailbox?: boolean;
  calendar?: boolean;
  contacts?: boolean;
  channelMessages?: boolean;
  teamMembers?: boolean;
  chats?: boolean;
  onenote?: boolean;
  tasks?: 'planner' | 'todo' | string;
  [other: string]: unknown;
}

export interface StorageLocation {
  kind?: 'onedrive' | 'sharepoint' | 'network' | string;
  driveId?: string;
  itemId?: string;
  url?: string;
  site?: string;
  library?: string;
  path?: string;
}

export interface PullContext {
  caps: Capabilities;
  teamId?: string;
  teamName?: string;
  teamSource?: string;
  steward?: { aad?: string; email?: string };
  joinedSetup?: unknown;
  sharedMailbox?: string;
  projectsStorage?: StorageLocation;
  projectDepth?: number;
  personalBases?: { id: string; storage: StorageLocation; depth?: number }[];
  calendars?: string[];
  onlineRoots?: { rootId: string; storage: StorageLocation }[];
  mailWindowDays: number;
  firstMailWindowDays?: number;
  calendarFrom?: string;
  calendarTo?: string;
  /** The time calendar's read: from the start of the mirror, with its calendar id and the Graph ids known. */
  timeCalendar?: { from: string; calendarId?: string; known?: (graphId: string) => boolean } | null;
  prefEtags?: Record<string, string | undefined>;
  known?: { docEtag?: (itemId: string) => string | undefined };
  now?: () => number;
  [more: string]: unknown;
}

export interface DocRead {
  item: Record<string, unknown>;
  json: unknown;
}

export interface MailFolderRead {
  id: string;
  displayName?: string;
  parentFolderId?: string;
  childFolderCount?: number;
  wellKnown?: string;
}

export interface GraphMessage {
  id: string;
  subject?: string;
  from?: unknown;
  receivedDateTime?: string;
  hasAttachments?: boolean;
  attachments?: unknown[];
  [field: string]: unknown;
}

export interface MailboxRead {
  kind: 'personal' | 'shared';
  address: string;
  userId?: string;
  displayName: string;
  folders: MailFolderRead[];
  messages: Record<string, DeltaResult<GraphMessage>>;
  windowStart: string;
  categories: unknown[];
  workingHours?: unknown;
}

export interface Snapshot {
  at: string;
  me: Record<string, unknown>;
  organization?: unknown;
  team?: { id: string; displayName?: string; webUrl?: string; source: string };
  joinedTeams?: JoinedTeam[];
  mailboxes: MailboxRead[];
  calendars?: unknown[];
  contacts?: { mailbox: string; items: unknown }[];
  docs: { setup?: unknown; personal?: DocRead | null; time?: DocRead | null; prefs?: Record<string, { etag?: string; json: unknown }> };
  limited: string[];
  stewardChecked?: boolean;
  stewardDeleted?: string;
  teamMissing?: { id: string; name?: string };
  timeCalendar?: PulledTimeCalendar | { missing: true };
  plannerRead?: string;
  ownedGroups?: string[];
  [reader: string]: unknown;
}

export interface JoinedTeam {
  id: string;
  displayName?: string;
  driveUrl?: string;
  driveId?: string;
  rootId?: string;
}

// ---------------------------------------------------------------- readers of other areas

/** What a reader registered from another area gets: the client, the context and the snapshot so far. */
export type PullReader = (http: GraphHttp, context: PullContext, snapshot: Snapshot, kv: GraphKv) => Promise<unknown>;

const readers = new Map<string, PullReader>();

/**
 * Installs a reader of another area under its step name (setup, setupRoster, calendar, contacts,
 * channels, teamMembers, planner, todo, chats, onenote, projectsDrive, …); answers a disposer. A
 * step whose reader is not installed is named in `limited`, so the mapper leaves its part alone.
 */
export function registerPullReader(name: string, reader: PullReader): () => void {
  readers.set(name, reader);
  return () => {
    if (readers.get(name) === reader) readers.delete(name);
  };
}

// ---------------------------------------------------------------- the step wrapper

function progressOf(name: string): PullStep {
  if (name === 'mail') return 'mail';
  if (name === 'sharedMailbox') return 'sharedMail';
  if (name.startsWith('calendar') || name === 'timeCalendar') return 'calendar';
  if (name === 'projectsDrive' || name.startsWith('projectFolder:')) return 'projects';
  if (name.includes('ontacts')) return 'contacts';
  if (['team', 'teamMembers', 'channels', 'chats'].includes(name)) return 'teams';
  if (name === 'planner' || name === 'todo') return 'tasks';
  if (name === 'onenote') return 'notes';
  if (name === 'organization') return 'account';
  return 'files';
}

function summary(value: unknown): string {
  if (value === null || value === undefined) return 'leer';
  if (Array.isArray(value)) return `${value.length} Einträge`;
  const v = value as Record<string, unknown>;
  if (v.messages && v.folders) {
    const n = Object.values(v.messages as Record<string, DeltaResult<unknown>>).reduce((sum, d) => sum + d.items.length, 0);
    return `${n} Mails in ${(v.folders as unknown[]).length} Ordnern`;
  }
  if (Array.isArray(v.events)) return `${v.events.length} Termine`;
  if (Array.isArray(v.items)) return `${v.items.length} Einträge`;
  return 'ok';
}

/** Graph's status of a failure, when it has one. */
const statusOf = (e: unknown): number | undefined => (e instanceof GraphError ? e.status : undefined);

interface Steps {
  limited: string[];
  failed: Map<string, number | undefined>;
  run<T>(name: string, work: () => Promise<T>): Promise<T | undefined>;
}

function steps(now: () => number): Steps {
  const limited: string[] = [];
  const failed = new Map<string, number | undefined>();
  return {
    limited,
    failed,
    async run<T>(name: string, work: () => Promise<T>): Promise<T | undefined> {
      setProgress(progressOf(name));
      const started = now();
      try {
        const value = await work();
        log('info', `${name}: ${summary(value)} in ${Math.round(now() - started)} ms`);
        return value;
      } catch (e) {
        const status = statusOf(e);
        if (status === 401) throw e;
        const ms = Math.round(now() - started);
        if (e instanceof GraphError) log('warn', `${name}: Fehler nach ${ms} ms – HTTP ${e.status} ${e.code} ${e.message}`);
        else log('error', `${name}: Fehler nach ${ms} ms – ${e instanceof Error ? e.message : String(e)}`);
        failed.set(name, status);
        limited.push(status === 403 || status === 404 ? name : t('sync.temporary', { name }));
        return undefined;
      }
    },
  };
}

// ---------------------------------------------------------------- addressing

/** Each segment URL-encoded, empty segments dropped. */
export const encodePath = (path: string): string => String(path ?? '').split('/').filter(Boolean).map(encodeURIComponent).join('/');

const cleanUrl = (url: string) => {
  let text = String(url ?? '');
  try {
    text = decodeURIComponent(text);
  } catch {
    // keep it as written
  }
  return text.toLowerCase().replace(/\/+$/, '');
};

interface GraphDrive {
  id: string;
  name?: string;
  webUrl?: string;
  driveType?: string;
}

/** The library of a SharePoint address and the path below it. */
export async function libraryOfUrl(http: GraphHttp, url: string, libraryName?: string): Promise<{ drive: GraphDrive; path: string }> {
  const parsed = new URL(url);
  const parts = parsed.pathname.split('/').filter(Boolean);
  const sitePath = ['sites', 'teams', 'personal'].includes((parts[0] ?? '').toLowerCase())
    ? `/sites/${parsed.host}:/${parts.slice(0, 2).join('/')}?$select=id`
    : '/sites/root?$select=id';
  const site = await graphGet<{ id: string }>(http, sitePath);
  const drives = await graphGetAll<GraphDrive>(http, `/sites/${site.id}/drives?$select=id,name,webUrl,driveType`);
  const wanted = cleanUrl(url);
  const exact = drives.find((d) => cleanUrl(d.webUrl ?? '') === wanted || (libraryName && d.name === libraryName));
  if (exact) return { drive: exact, path: '' };
  let best: GraphDrive | undefined;
  for (const d of drives) {
    const w = cleanUrl(d.webUrl ?? '');
    if (w && wanted.startsWith(`${w}/`) && (!best || w.length > cleanUrl(best.webUrl ?? '').length)) best = d;
  }
  if (best) return { drive: best, path: wanted.slice(cleanUrl(best.webUrl ?? '').length + 1) };
  throw new GraphError(404, 'itemNotFound', t('sync.libraryNotFound', { url }));
}

/** The library an address names exactly (a path below it does not count). */
export async function driveByUrl(http: GraphHttp, url: string, libraryName?: string): Promise<GraphDrive> {
  const found = await libraryOfUrl(http, url, libraryName);
  if (found.path) throw new GraphError(404, 'itemNotFound', t('sync.libraryNotFound', { url }));
  return found.drive;
}

/** {driveId, itemId, webUrl} of a storage location: by its fixed ids while they hold, else by address and path. */
export async function resolveStorage(http: GraphHttp, storage: StorageLocation): Promise<{ driveId: string; itemId: string; webUrl?: string }> {
  if (storage.driveId && storage.itemId) {
    const found = await graphGetOrNull<{ id: string; webUrl?: string }>(http, `/drives/${storage.driveId}/items/${storage.itemId}?$select=id,webUrl`);
    if (found) return { driveId: storage.driveId, itemId: found.id, webUrl: found.webUrl };
    appLog('info', 'hauptablage', 'fester Ort nicht mehr vorhanden (gelöscht/verschoben?) – versuche Adresse und Pfad');
  }
  const path = encodePath(storage.path ?? '');
  if (storage.kind === 'sharepoint') {
    const drive = await driveByUrl(http, storage.url ?? '', storage.library);
    const item = await graphGet<{ id: string; webUrl?: string }>(http, path ? `/drives/${drive.id}/root:/${path}?$select=id,webUrl` : `/drives/${drive.id}/root?$select=id,webUrl`);
    return { driveId: drive.id, itemId: item.id, webUrl: item.webUrl };
  }
  const drive = await graphGet<{ id: string }>(http, '/me/drive?$select=id');
  const item = await graphGet<{ id: string; webUrl?: string }>(http, path ? `/me/drive/root:/${path}` : '/me/drive/root');
  return { driveId: drive.id, itemId: item.id, webUrl: item.webUrl };
}

/** The company team among mine: the wanted one, the setup's, else the one whose library holds the SharePoint storage. */
export function pickTeam(
  context: Pick<PullContext, 'teamId' | 'teamSource' | 'projectsStorage'>,
  teams: readonly JoinedTeam[],
  wanted: string | undefined,
  setupTeamId: string | undefined,
): { team: JoinedTeam; source: string } | null {
  if (wanted) {
    const team = teams.find((x) => x.id === wanted);
    if (team) return { team, source: wanted === context.teamId ? context.teamSource || 'chosen' : 'setup' };
  } else if (setupTeamId) {
    const team = teams.find((x) => x.id === setupTeamId);
    if (team) return { team, source: 'setup' };
  }
  const storage = context.projectsStorage;
  if (storage?.kind === 'sharepoint' && storage.url) {
    const address = cleanUrl(storage.url);
    const holding = teams.filter((x) => x.driveUrl && (address === cleanUrl(x.driveUrl) || address.startsWith(`${cleanUrl(x.driveUrl)}/`)));
    if (holding.length === 1) return { team: holding[0], source: 'storage' };
  }
  log('info', `kein gemeinsames Team festgelegt (${teams.length} Teams des Kontos${wanted ? ', gewähltes Team nicht darunter' : ''}) – Wahl in der Chat-Ansicht`);
  return null;
}

// ---------------------------------------------------------------- documents

/** A document of the app folder with its item; the content only when its eTag is not the known one. */
export async function readAppDoc(http: GraphHttp, name: string, knownEtag?: (itemId: string) => string | undefined): Promise<DocRead | null> {
  let path = appFolderPath(name);
  let answer = await http.request({ method: 'GET', path: `${path}?$select=${ITEM_FIELDS}` });
  if (answer.status === 400) {
    path = appFolderPath(name, true);
    answer = await http.request({ method: 'GET', path: `${path}?$select=${ITEM_FIELDS}` });
  }
  if (answer.status === 404) return null;
  if (answer.status < 200 || answer.status >= 300) {
    const error = (answer.body as { error?: { code?: string; message?: string } } | null)?.error;
    throw new GraphError(answer.status, error?.code || String(answer.status), error?.message || `Graph ${answer.status}`, { method: 'GET', path });
  }
  const item = answer.body as Record<string, unknown> & { id: string; eTag?: string };
  if (item.eTag && knownEtag?.(item.id) === item.eTag) return { item, json: null };
  const content = await http.request({ method: 'GET', path: `${path}:/content`, responseType: 'text' });
  let json: unknown = null;
  try {
    json = typeof content.body === 'string' ? JSON.parse(content.body) : content.body ?? null;
  } catch {
    json = null;
  }
  return { item, json };
}

/**
 * The joined setup a personal settings document remembers ("setup.joinedSetup" of format 2,
 * personalSetup.joinedSetup of format 1): only with an anchor holding "/" and a time.
 */
export function joinedOf(personalDoc: unknown): JoinedSetup | undefined {
  const doc = personalDoc as Record<string, unknown> | null | undefined;
  if (!doc || typeof doc !== 'object') return undefined;
  const raw = (doc.format === 1 ? (doc.personalSetup as Record<string, unknown> | undefined)?.joinedSetup : doc['setup.joinedSetup']) as Record<string, unknown> | undefined;
  if (!raw || typeof raw.anchor !== 'string' || !raw.anchor.includes('/') || typeof raw.at !== 'string') return undefined;
  const out: JoinedSetup = { anchor: raw.anchor, at: raw.at };
  if (typeof raw.originAt === 'string') out.originAt = raw.originAt;
  if (typeof raw.by === 'string') out.by = raw.by;
  return out;
}

// ---------------------------------------------------------------- mail

const mailboxBase = (mailbox: string) => (mailbox === 'me' ? '/me' : `/users/${encodeURIComponent(mailbox)}`);

/** Messages a delta answered only in part are read again in one batch; the fields they lack are copied over. */
export async function fillPartialMessages(http: GraphHttp, base: string, messages: GraphMessage[]): Promise<void> {
  const partial = messages.filter((m) => m.subject === undefined || m.from === undefined || m.receivedDateTime === undefined);
  if (!partial.length) return;
  const read = await graphBatch<GraphMessage>(http, partial.map((m) => `${base}/messages/${encodeURIComponent(m.id)}?$select=${MSG_SELECT}`));
  let filled = 0;
  read.forEach((full, i) => {
    if (!full) return;
    filled += 1;
    const m = partial[i];
    for (const [k, v] of Object.entries(full)) if (m[k] === undefined) m[k] = v;
  });
  log('info', `Mails mit Teilantwort im Delta: ${partial.length}, nachgeladen: ${filled}`);
}

async function readAttachments(http: GraphHttp, base: string, messages: GraphMessage[]): Promise<void> {
  const withFiles = messages.filter((m) => m.hasAttachments);
  if (!withFiles.length) return;
  const read = await graphBatch<{ value?: unknown[] }>(http, withFiles.map((m) => `${base}/messages/${encodeURIComponent(m.id)}/attachments?$select=id,name,contentType,size,isInline`));
  read.forEach((page, i) => {
    if (page) withFiles[i].attachments = page.value ?? [];
  });
}

const FOLDER_QUERY = '?$top=100&$select=id,displayName,parentFolderId,childFolderCount';

async function mailFolders(http: GraphHttp, base: string): Promise<MailFolderRead[]> {
  const all = await graphGetAll<MailFolderRead>(http, `${base}/mailFolders${FOLDER_QUERY}`);
  for (let i = 0; i < all.length; i++) {
    const f = all[i];
    if ((f.childFolderCount ?? 0) > 0) all.push(...(await graphGetAll<MailFolderRead>(http, `${base}/mailFolders/${encodeURIComponent(f.id)}/childFolders${FOLDER_QUERY}`)));
  }
  const ids = await graphBatch<{ id: string }>(http, WELL_KNOWN.map((name) => `${base}/mailFolders/${name}?$select=id`));
  ids.forEach((found, i) => {
    const f = found && all.find((x) => x.id === found.id);
    if (f) f.wellKnown = WELL_KNOWN[i];
  });
  // Folders below a skipped well-known folder are skipped too, at any depth.
  const skipped = new Set(all.filter((f) => f.wellKnown && SKIPPED_FOLDERS.includes(f.wellKnown)).map((f) => f.id));
  for (let grew = true; grew; ) {
    grew = false;
    for (const f of all) {
      if (!skipped.has(f.id) && f.parentFolderId && skipped.has(f.parentFolderId)) {
        f.wellKnown = 'syncissues';
        skipped.add(f.id);
        grew = true;
      }
    }
  }
  return all;
}

export const mailKeys = (address: string) => {
  const a = address.toLowerCase();
  return { delta: `delta:${a}`, window: `mailWindow:${a}`, props: `mailProps:${a}` };
};

/** One mailbox: its folders, the messages of each folder through its delta, categories and working hours. */
export async function readMailbox(
  http: GraphHttp,
  kv: GraphKv,
  base: string,
  kind: 'personal' | 'shared',
  address: string,
  name: string,
  windowDays: number,
  userId?: string,
  onCount?: (count: number) => void,
  firstWindowDays = FIRST_MAIL_WINDOW_DAYS,
  now: number = Date.now(),
): Promise<MailboxRead> {
  const folders = await mailFolders(http, base);
  const keys = mailKeys(address);
  let deltas = kv.get<Record<string, string>>(keys.delta);
  const last = kv.get<number>(keys.window);
  let window = windowDays;
  if (deltas && Object.keys(deltas).length && kv.get<number>(keys.props) !== MAIL_PROPS_VERSION) {
    deltas = null;
    log('info', `Postfach ${kind}: Mail-Eigenschaften v${MAIL_PROPS_VERSION} – Fenster einmal neu gelesen`);
  } else if (deltas && Object.keys(deltas).length && (last ?? windowDays) < windowDays) {
    deltas = null;
  } else if (!deltas || !Object.keys(deltas).length) {
    deltas = null;
    if (firstWindowDays > 0) window = Math.min(windowDays, firstWindowDays);
  }
  const windowStart = new Date(now - window * DAY_MS).toISOString();
  const links: Record<string, string> = {};
  const messages: Record<string, DeltaResult<GraphMessage>> = {};
  const tried = folders.filter((f) => !(f.wellKnown && SKIPPED_FOLDERS.includes(f.wellKnown)));
  let failures = 0;
  let total = 0;
  const running = new Map<string, number>();
  const prefer = { prefer: `odata.maxpagesize=${MAIL_PAGE}` };
  const readFolder = async (folder: MailFolderRead, position: number) => {
    const path = (expand: boolean) =>
      `${base}/mailFolders/${encodeURIComponent(folder.id)}/messages/delta?$select=${MSG_SELECT}&$filter=receivedDateTime+ge+${windowStart}${expand ? `&$expand=${MAIL_EXPAND}` : ''}`;
    const counted = (n: number) => {
      running.set(folder.id, n);
      onCount?.(total + [...running.values()].reduce((a, b) => a + b, 0));
    };
    try {
      let delta: DeltaResult<GraphMessage>;
      try {
        delta = await graphDelta<GraphMessage>(http, path(true), deltas?.[folder.id], prefer, counted);
      } catch (e) {
        if (!(e instanceof GraphError) || e.status !== 400) throw e;
        log('warn', `Mailordner ${position}: HTTP 400 mit $expand (${e.code}), lese ohne`);
        delta = await graphDelta<GraphMessage>(http, path(false), null, prefer, counted);
      }
      await fillPartialMessages(http, base, delta.items);
      await readAttachments(http, base, delta.items);
      messages[folder.id] = delta;
      links[folder.id] = delta.deltaLink;
      total += delta.items.length;
    } catch (e) {
      if (statusOf(e) === 401) throw e;
      failures += 1;
      const reason = e instanceof GraphError ? `HTTP ${e.status} ${e.code}` : e instanceof Error ? e.message : String(e);
      log('warn', `Mailordner ${position} (${folder.wellKnown ?? 'eigener'}) übersprungen: ${reason}`);
    } finally {
      running.delete(folder.id);
    }
  };
  // A few folders at a time: Outlook serves at most four requests of one mailbox at once.
  let next = 0;
  const lane = async () => {
    while (next < tried.length) {
      const i = next++;
      await readFolder(tried[i], i + 1);
    }
  };
  await Promise.all(Array.from({ length: Math.min(FOLDER_LANES, tried.length) }, lane));
  if (tried.length && failures === tried.length) throw new Error(`Postfach: kein Ordner lesbar (${failures})`);
  kv.set(keys.delta, links);
  kv.set(keys.window, window);
  kv.set(keys.props, MAIL_PROPS_VERSION);
  registerDeltaKeys(kv, keys.delta, keys.window, keys.props);
  log('info', `Postfach ${kind}: ${total} Mails in ${tried.length - failures}/${folders.length} Ordnern, Fenster ${window} Tage${failures ? `, ${failures} Ordner übersprungen` : ''}`);
  const categories = await graphGetAll(http, `${base}/outlook/masterCategories`).catch(() => []);
  let workingHours: unknown;
  if (kind === 'personal') workingHours = (await graphGet<{ workingHours?: unknown }>(http, `${base}/mailboxSettings`).catch(() => null))?.workingHours;
  return { kind, address, userId, displayName: name, folders, messages, windowStart, categories, workingHours };
}

/** Older mails of one folder, loaded on demand: before a time, newest first, up to `max`. */
export async function pullOlderMessages(http: GraphHttp, mailbox: string, folderId: string, before: string, max = 1000): Promise<GraphMessage[]> {
  const base = mailboxBase(mailbox);
  const path = `${base}/mailFolders/${encodeURIComponent(folderId)}/messages?$select=${MSG_SELECT}&$filter=receivedDateTime+lt+${before}&$orderby=receivedDateTime+desc&$top=${Math.min(100, max)}`;
  const items = (await graphGetAll<GraphMessage>(http, path, undefined, max)).slice(0, max);
  await readAttachments(http, base, items);
  return items;
}

/** Outlook's search over a mailbox: {id, subject, from, date, webLink} of the hits. */
export async function searchMailbox(http: GraphHttp, mailbox: string, text: string, top = 25): Promise<{ id: string; subject: string; from: string; date: string; webLink?: string }[]> {
  const clean = String(text ?? '').replace(/["\\]/g, ' ').trim();
  if (!clean) return [];
  const page = await graphGet<{ value?: { id: string; subject?: string; from?: { emailAddress?: { name?: string; address?: string } }; receivedDateTime?: string; webLink?: string }[] }>(
    http,
    `${mailboxBase(mailbox)}/messages?$search=${encodeURIComponent(`"${clean}"`)}&$top=${top}&$select=id,subject,from,receivedDateTime,webLink`,
  );
  return (page.value ?? []).map((m) => ({
    id: m.id,
    subject: m.subject ?? '',
    from: m.from?.emailAddress?.name || m.from?.emailAddress?.address || '',
    date: m.receivedDateTime ?? '',
    webLink: m.webLink,
  }));
}

async function base64Of(http: GraphHttp, path: string, onProgress?: (received: number, total?: number) => void): Promise<string> {
  const request = { method: 'GET' as const, path, responseType: 'base64' as const, onProgress };
  const answer = await http.request(request);
  if (answer.status < 200 || answer.status >= 300) throw new GraphError(answer.status, String(answer.status), `Graph ${answer.status}`, request);
  return String(answer.body ?? '');
}

export const attachmentContent = (http: GraphHttp, mailbox: string, messageId: string, attachmentId: string, onProgress?: (received: number, total?: number) => void) =>
  base64Of(http, `${mailboxBase(mailbox)}/messages/${encodeURIComponent(messageId)}/attachments/${encodeURIComponent(attachmentId)}/$value`, onProgress);

export const driveItemContent = (http: GraphHttp, driveId: string, itemId: string) => base64Of(http, `/drives/${driveId}/items/${itemId}/content`);

// ---------------------------------------------------------------- the pull

interface Me {
  id: string;
  displayName?: string;
  mail?: string;
  userPrincipalName?: string;
}

function capabilityNames(caps: Capabilities): string {
  return Object.entries(caps).filter(([, v]) => v === true).map(([k]) => k).join(',');
}

/** Runs an installed reader of another area as a step; a missing one is named in `limited`. */
async function reader(run: Steps, name: string, http: GraphHttp, context: PullContext, snapshot: Snapshot, kv: GraphKv): Promise<unknown> {
  const read = readers.get(name.split(':')[0]) ?? readers.get(name);
  if (!read) {
    run.limited.push(name);
    return undefined;
  }
  return run.run(name, () => read(http, context, snapshot, kv));
}

export async function pullAll(http: GraphHttp, context: PullContext, kv: GraphKv): Promise<Snapshot> {
  const clock = context.now ?? (() => Date.now());
  const started = clock();
  const caps = context.caps;
  const work = caps.account !== 'personal';
  const run = steps(clock);

  setProgress('account');
  const me = await graphGet<Me>(http, '/me?$select=id,displayName,mail,userPrincipalName,jobTitle,mobilePhone,businessPhones');
  const myAddress = me.mail || me.userPrincipalName || '';
  log('info', `Start: Konto ${kurz(myAddress)}, Fähigkeiten ${capabilityNames(caps)}`);
  const snapshot: Snapshot = { at: new Date(started).toISOString(), me: me as unknown as Record<string, unknown>, mailboxes: [], docs: {}, limited: run.limited };

  if (work) {
    snapshot.organization = await run.run('organization', async () =>
      (await graphGet<{ value?: unknown[] }>(http, '/organization?$select=displayName,verifiedDomains,street,postalCode,city,state,countryLetterCode')).value?.[0] ?? null);
  }

  let teams: JoinedTeam[] | undefined;
  if (caps.teams) {
    teams = await run.run('team', async () => {
      const list = await graphGetAll<JoinedTeam>(http, '/me/joinedTeams');
      const first = list.slice(0, TEAMS_ENRICHED);
      try {
        const roots = await graphBatch<{ id: string; webUrl?: string; parentReference?: { driveId?: string } }>(http, first.map((x) => `/groups/${x.id}/drive/root?$select=id,webUrl,parentReference`));
        roots.forEach((root, i) => {
          if (root) Object.assign(first[i], { driveUrl: root.webUrl, driveId: root.parentReference?.driveId, rootId: root.id });
        });
      } catch {
        // a failed batch leaves the teams plain
      }
      return list;
    });
    if (teams) snapshot.joinedTeams = teams;
  }

  if (caps.onedrive) {
    const personal = await run.run('personal', () => readAppDoc(http, 'einstellungen.json', context.known?.docEtag));
    if (personal !== undefined) snapshot.docs.personal = personal;
    const joined = laterJoinedSetup(context.joinedSetup as JoinedSetup | undefined, joinedOf(personal?.json));
    if (joined) snapshot.joinedSetup = joined;
    await reader(run, 'setup', http, context, snapshot, kv);
    if (work && typeof snapshot.setupAnchor === 'string' && /^[^/:]+\/[^/]+$/.test(snapshot.setupAnchor)) await reader(run, 'setupRoster', http, context, snapshot, kv);
  }

  const setupTeamId = (snapshot.docs.setup as { json?: { setup?: { teamId?: string } } } | undefined)?.json?.setup?.teamId;
  const wanted = setupTeamId ?? context.teamId;
  let picked: { team: JoinedTeam; source: string } | null = null;
  if (caps.teams && teams) {
    picked = pickTeam(context, teams, wanted, setupTeamId);
    if (picked) snapshot.team = { id: picked.team.id, displayName: picked.team.displayName, webUrl: picked.team.driveUrl, source: picked.source };
  }

  if (caps.onedrive) {
    const time = await run.run('time', () => readAppDoc(http, 'zeiten.json', context.known?.docEtag));
    if (time !== undefined) snapshot.docs.time = time;
    const prefs: Record<string, { etag?: string; json: unknown }> = {};
    for (const name of ['ansichten', 'chat']) {
      const known = context.prefEtags?.[name];
      const read = await run.run('personal', () => readAppDoc(http, `${name}.json`, () => known));
      if (read) prefs[name] = { etag: read.item.eTag as string | undefined, json: read.json };
    }
    snapshot.docs.prefs = prefs;
  }

  const setupCompany = (snapshot.docs.setup as { json?: { company?: { sharedMailbox?: string } } } | undefined)?.json?.company;
  const sharedMailbox = context.sharedMailbox || setupCompany?.sharedMailbox || '';

  if (snapshot.docs.setup && snapshot.setupAnchor) {
    if (context.checkRival && work) await reader(run, 'setupRival', http, context, snapshot, kv);
    if (context.readProposals && context.projectsStorage?.driveId) await reader(run, 'setupProposals', http, context, snapshot, kv);
  }

  const steward = context.steward;
  if (work && caps.sharedMailbox && steward && (steward.aad || steward.email) && steward.aad !== me.id && (steward.email ?? '').toLowerCase() !== myAddress.toLowerCase()) {
    const id = steward.aad || steward.email!;
    const answer = await http.request({ method: 'GET', path: `/users/${encodeURIComponent(id)}/mailFolders/inbox?$select=id` }).catch(() => null);
    if (answer && answer.status !== 401 && answer.status !== 0 && answer.status < 500) {
      snapshot.stewardChecked = true;
      const code = (answer.body as { error?: { code?: string } } | null)?.error?.code ?? '';
      if (answer.status === 404 && /ErrorInvalidUser|Request_ResourceNotFound/.test(code)) snapshot.stewardDeleted = id;
    }
  }

  if (teams && wanted && !picked) snapshot.teamMissing = { id: wanted, name: context.teamName };

  if (caps.mail) {
    const mine = await run.run('mail', () => readMailbox(http, kv, '/me', 'personal', myAddress, me.displayName ?? myAddress, context.mailWindowDays, me.id,
      (n) => setProgress('mail', n), context.firstMailWindowDays ?? FIRST_MAIL_WINDOW_DAYS, clock()));
    if (mine) snapshot.mailboxes.push(mine);
    if (caps.sharedMailbox && sharedMailbox && sharedMailbox.toLowerCase() !== myAddress.toLowerCase()) {
      const shared = await run.run('sharedMailbox', () => readMailbox(http, kv, `/users/${encodeURIComponent(sharedMailbox)}`, 'shared', sharedMailbox, sharedMailbox,
        context.mailWindowDays, undefined, (n) => setProgress('sharedMail', n), context.firstMailWindowDays ?? FIRST_MAIL_WINDOW_DAYS, clock()));
      if (shared) snapshot.mailboxes.push(shared);
    }
  }

  if (caps.calendar) {
    snapshot.calendars = (await reader(run, 'calendar', http, context, snapshot, kv)) as unknown[] | undefined;
    if (context.timeCalendar) {
      const tc = context.timeCalendar;
      const read = await run.run('timeCalendar', () => pullTimeCalendar(http, kv, myAddress, tc.from, context.calendarTo ?? new Date(clock() + 366 * DAY_MS).toISOString(), { calendarId: tc.calendarId, known: tc.known }));
      if (read) snapshot.timeCalendar = read;
    }
  }
  if (caps.contacts) {
    await reader(run, 'contacts', http, context, snapshot, kv);
    if (caps.sharedMailbox && sharedMailbox && sharedMailbox.toLowerCase() !== myAddress.toLowerCase()) await reader(run, 'sharedContacts', http, context, snapshot, kv);
  }
  if (teams) await reader(run, 'channels', http, context, snapshot, kv);
  if (picked) {
    if (caps.teamMembers) await reader(run, 'teamMembers', http, context, snapshot, kv);
  } else if (work) {
    const owned = await run.run('ownedGroups', async () => (await graphGetAll<{ id: string }>(http, '/me/ownedObjects?$select=id')).map((x) => x.id));
    if (owned) snapshot.ownedGroups = owned;
  }
  if (caps.tasks === 'planner') {
    if (picked) {
      const plans = await reader(run, 'planner', http, context, snapshot, kv);
      const failed = run.failed.get('planner');
      snapshot.plannerRead = plans !== undefined ? 'ok' : failed === 403 || failed === 404 ? 'denied' : 'temporary';
    } else if (work) {
      snapshot.plannerRead = !caps.teams ? 'denied' : run.failed.has('team') ? 'temporary' : wanted ? 'notMember' : 'noTeam';
    }
  }
  if (caps.tasks === 'todo' || (caps.tasks === 'planner' && (!picked || context.personalBases?.length))) await reader(run, 'todo', http, context, snapshot, kv);
  if (caps.chats) await reader(run, 'chats', http, context, snapshot, kv);
  if (caps.onenote) await reader(run, 'onenote', http, context, snapshot, kv);
  if (caps.onedrive) {
    // The context's storage, else the one of the setup this pull found (a first round knows none yet).
    const found = (snapshot.docs.setup as { json?: { setup?: { projectsStorage?: StorageLocation; projectDepth?: number } } } | undefined)?.json?.setup;
    const storage = context.projectsStorage ?? found?.projectsStorage;
    const storageContext = context.projectsStorage ? context : { ...context, projectsStorage: storage, projectDepth: context.projectDepth ?? found?.projectDepth };
    if (storage && storage.kind !== 'network' && (storage.kind !== 'sharepoint' || caps.sharepoint)) await reader(run, 'projectsDrive', http, storageContext, snapshot, kv);
    for (const b of context.personalBases ?? []) {
      if (b.storage.kind === 'network' || (b.storage.kind === 'sharepoint' && !caps.sharepoint)) continue;
      await reader(run, `projectFolder:${b.id}`, http, context, snapshot, kv);
    }
    for (const root of context.onlineRoots ?? []) await reader(run, `files:${root.rootId}`, http, context, snapshot, kv);
  }

  const heap = heapMb();
  log('info', `gelesen in ${Math.round(clock() - started)} ms${heap !== null ? `, JS-Heap ${heap} MB` : ''}${run.limited.length ? `, eingeschränkt: ${run.limited.join(', ')}` : ''}`);
  setProgress(null);
  return snapshot;
}
