// The preference documents (ansichten.json, chat.json) in my OneDrive app folder: the preference
// groups that travel between my devices, last writer wins per key by time stamp. Written with
// If-Match and merged again on a conflict; entries deleted 60 days ago are dropped.
import { appFolderPath } from './docs';
import { checkFormat } from './docFormat';
import type { GraphAnswer, GraphRequest } from './http';
import { prefGroup, prefScope, prefSyncDoc, type DevicePrefs, type PrefDoc, type PrefEntry, type PrefScope } from './outside';

export type PrefPrefs = Pick<DevicePrefs, 'deviceClass' | 'fields' | 'localOnly' | 'adopt' | 'stamp' | 'clean' | 'setEtag'>;

/** The push runtime's call: a 2xx answer or one of `accepted` comes back, any other ends the operation. */
export type PushCall = (request: GraphRequest, accepted?: readonly number[]) => Promise<GraphAnswer>;

type Entries = Record<string, PrefEntry>;
export interface PrefDocument {
  format: number;
  all?: Entries;
  desktop?: Entries;
  phone?: Entries;
  [extra: string]: unknown;
}

const CLASSES: readonly PrefScope[] = ['all', 'desktop', 'phone'];
const PRUNE_MS = 60 * 86400000;
const TRIES = 4;

const travels = (prefs: Pick<DevicePrefs, 'localOnly'>, name: PrefDoc, key: string) => {
  const group = prefGroup(key);
  return prefSyncDoc(group) === name && !prefs.localOnly(group);
};

/** The local part of a document: per class the entries whose group travels in it. */
export function prefDocFields(prefs: Pick<DevicePrefs, 'fields' | 'localOnly'>, name: PrefDoc): PrefDocument {
  const doc: PrefDocument = { format: 1 };
  const fields = prefs.fields();
  for (const cls of CLASSES) {
    const entries = Object.entries(fields[cls] ?? {}).filter(([k]) => travels(prefs, name, k));
    if (entries.length) doc[cls] = Object.fromEntries(entries);
  }
  return doc;
}

const isObject = (v: unknown): v is Record<string, unknown> => !!v && typeof v === 'object' && !Array.isArray(v);

/** The remote document with every local entry that is newer (or missing there). */
export function mergePrefDocs(remote: unknown, local: PrefDocument): PrefDocument {
  const base = isObject(remote) ? remote : {};
  const out: PrefDocument = { ...base, format: 1 };
  for (const cls of CLASSES) {
    const theirs = isObject(base[cls]) ? (base[cls] as Entries) : {};
    const merged: Entries = { ...theirs };
    for (const [k, e] of Object.entries(local[cls] ?? {})) if (!theirs[k] || e.at > theirs[k].at) merged[k] = e;
    if (Object.keys(merged).length) out[cls] = merged;
    else delete out[cls];
  }
  return out;
}

/** Drops entries marked deleted 60 days or more before now. */
export function prunePrefDoc(doc: PrefDocument, now: number): PrefDocument {
  const out: PrefDocument = { ...doc };
  for (const cls of CLASSES) {
    const entries = doc[cls];
    if (!entries) continue;
    out[cls] = Object.fromEntries(Object.entries(entries).filter(([, e]) => !(e.del && now - Date.parse(e.at) >= PRUNE_MS)));
  }
  return out;
}

/** Hands the document's newer entries of the classes "all" and this device's to the store; answers whether any were. */
export function adoptPrefs(prefs: PrefPrefs, name: PrefDoc, doc: unknown): boolean {
  if (!isObject(doc)) return false;
  const device = prefs.deviceClass();
  const fields = prefs.fields();
  const taken: [PrefScope, string, PrefEntry][] = [];
  for (const cls of ['all', device] as PrefScope[]) {
    const entries = doc[cls];
    if (!isObject(entries)) continue;
    for (const [k, e] of Object.entries(entries as Entries)) {
      if (!isObject(e) || typeof e.at !== 'string' || !travels(prefs, name, k) || prefScope(k, device) !== cls) continue;
      const mine = fields[cls]?.[k];
      if (!mine || e.at > mine.at) taken.push([cls, k, e]);
    }
  }
  if (taken.length) prefs.adopt(taken);
  return taken.length > 0;
}

interface DocItem {
  id?: string;
  eTag?: string;
  lastModifiedBy?: unknown;
}

/**
 * Writes one preference document: read with its eTag, merge, PUT with If-Match, at most 4 tries.
 * Answers "done", "busy" (it changed at every try) or {newer, by} for a document of a newer format.
 */
export async function writePrefDoc(call: PushCall, name: PrefDoc, prefs: PrefPrefs, now: number): Promise<'done' | 'busy' | { newer: unknown; by: unknown }> {
  let byPath = false;
  for (let tries = 0; tries < TRIES; ) {
    const stamp = prefs.stamp(name);
    const path = appFolderPath(`${name}.json`, byPath);
    const head = await call({ method: 'GET', path: `${path}?$select=id,eTag,lastModifiedBy` }, [404, 400]);
    if (head.status === 400) {
      if (byPath) return 'busy';
      byPath = true;
      continue;
    }
    tries += 1;
    const item = head.status === 404 ? null : (head.body as DocItem);
    let stored: unknown = null;
    if (item) {
      const content = await call({ method: 'GET', path: `${path}:/content`, responseType: 'text' });
      try {
        stored = typeof content.body === 'string' ? JSON.parse(content.body) : content.body;
      } catch {
        stored = null;
      }
      if (checkFormat(stored, `${name}.json`)) return { newer: stored, by: item.lastModifiedBy };
    }
    const merged = prunePrefDoc(mergePrefDocs(stored, prefDocFields(prefs, name)), now);
    const put = await call(
      {
        method: 'PUT',
        path: item ? `${path}:/content` : `${path}:/content?@microsoft.graph.conflictBehavior=fail`,
        bodyText: JSON.stringify(merged),
        contentType: 'application/json',
        headers: item?.eTag ? { 'if-match': item.eTag } : undefined,
      },
      [412, 409],
    );
    if (put.status === 412 || put.status === 409) continue;
    adoptPrefs(prefs, name, merged);
    const etag = (put.body as DocItem | null)?.eTag ?? put.headers.etag;
    if (etag) prefs.setEtag(name, etag);
    prefs.clean(name, stamp);
    return 'done';
  }
  return 'busy';
}

/** After a pull: adopts a downloaded document and remembers its eTag. */
export function applyPrefDoc(prefs: PrefPrefs, name: PrefDoc, read: { etag?: string; json?: unknown } | null | undefined): void {
  if (!read) return;
  if (read.json) adoptPrefs(prefs, name, read.json);
  if (read.etag) prefs.setEtag(name, read.etag);
}

interface GraphChat {
  id: string;
  viewpoint?: { lastMessageReadDateTime?: string | null } | null;
}

/**
 * Read marks of Graph chats as entries of the chat document: chat.read.{channel id} = the time
 * Teams last saw me read the chat; handed to the store where newer than what it has.
 */
export function chatReadMarks(prefs: PrefPrefs, state: { channels: { id: string; kind: string; graph?: { id: string } }[] }, chats: readonly GraphChat[]): boolean {
  const all: Entries = {};
  for (const chat of chats) {
    const at = chat.viewpoint?.lastMessageReadDateTime;
    if (typeof at !== 'string' || at < '2000') continue;
    const channel = state.channels.find((c) => c.kind === 'chat' && c.graph?.id === chat.id);
    if (channel) all[`chat.read.${channel.id}`] = { v: at, at };
  }
  return Object.keys(all).length ? adoptPrefs(prefs, 'chat', { format: 1, all }) : false;
}

/** The time the pull gives a chat it found without a read mark of mine: never sent back. */
export const READ_MARK_SENTINEL = '2000-01-01T00:00:00.000Z';

export interface ChatReadUpdate {
  /** The chat's channel id. */
  id: string;
  at: string;
  /** Whether the mark reaches the newest top-level message from someone else (read to the end). */
  all: boolean;
}

type ReadMarkState = {
  me: string;
  channels: readonly { id: string; kind: string; graph?: { id: string } }[];
  chat: readonly { channelId: string; authorId: string; at: string; parentId?: string }[];
};

/** The read marks of Graph chats that changed to a time between two pictures of the marks (channel id → time). */
export function chatReadUpdates(state: ReadMarkState, before: Readonly<Record<string, unknown>>, after: Readonly<Record<string, unknown>>): ChatReadUpdate[] {
  const out: ChatReadUpdate[] = [];
  for (const [id, at] of Object.entries(after)) {
    if (typeof at !== 'string' || before[id] === at) continue;
    const channel = state.channels.find((c) => c.id === id);
    if (channel?.kind !== 'chat' || !channel.graph?.id) continue;
    let newest = '';
    for (const m of state.chat) if (m.channelId === id && !m.parentId && m.authorId !== state.me && m.at > newest) newest = m.at;
    out.push({ id, at, all: !newest || Date.parse(at) >= Date.parse(newest) });
  }
  return out;
}
