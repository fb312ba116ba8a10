// The people file personen.json in the setup's ".drovanta" folder: every colleague's app records
// its devices and app versions there and, while the colleague is not in the company's Teams team,
// a request to be added; the apps of the team's owners see the requests, and an owner adds the
// colleague (or makes someone an owner) through Graph. Graph failures are answered as
// {ok: false, status} and logged; nothing here throws to its caller, and a file of another
// format is never written.
import type { AppState } from '../state/core/records';
import { isSteward } from '../state/domain/setup/rights';
import type { GraphHttp } from './http';
import type { GraphKv } from './kv';
import { appLog, kurz } from './outside';
import type { Roster } from './setupFind';
import type { StateChange } from './queueTypes';
import { escapeHtml } from './util';

type Obj = Record<string, unknown>;
const isObject = (v: unknown): v is Obj => !!v && typeof v === 'object' && !Array.isArray(v);

export const PEOPLE_FILE = 'personen.json';
export const PEOPLE_MIN_APP = '0.1.20';
export const SEEN_AGAIN_MS = 6 * 3600_000;
const TRIES = 4;

export interface PeopleDevice {
  name: string;
  app: string;
  synced: boolean;
  seen: string;
}

export interface TeamRequest {
  kind: 'team';
  teamId: string;
  team?: string;
  at: string;
  notified?: { to: string[]; at: string };
  done?: { at: string; by: string };
}

export interface PeopleEntry {
  name?: string;
  email?: string;
  devices?: Record<string, PeopleDevice>;
  request?: TeamRequest;
}

export interface PeopleDoc {
  format: 1;
  minApp: string;
  people: Record<string, PeopleEntry>;
  [kept: string]: unknown;
}

/** A read file in its form; another format is unknown (null). */
function normalize(json: unknown): PeopleDoc | null {
  if (!isObject(json) || json.format !== 1) return null;
  const people = isObject(json.people) ? (json.people as Record<string, PeopleEntry>) : {};
  return { ...json, format: 1, minApp: typeof json.minApp === 'string' ? json.minApp : PEOPLE_MIN_APP, people };
}

const fresh = (): PeopleDoc => ({ format: 1, minApp: PEOPLE_MIN_APP, people: {} });
const raiseMinApp = (v: string) => (v.localeCompare(PEOPLE_MIN_APP, undefined, { numeric: true }) < 0 ? PEOPLE_MIN_APP : v);

const folderOf = (anchor: string | undefined) => {
  const m = anchor ? /^([^/:]+)\/([^/]+)$/.exec(anchor) : null;
  return m ? { drive: m[1], item: m[2] } : undefined;
};
const pathOf = (anchor: string) => {
  const f = folderOf(anchor)!;
  return `/drives/${f.drive}/items/${f.item}:/.drovanta/${PEOPLE_FILE}`;
};

export type PeopleRead = { doc: null; missing: true } | { denied: number } | { etag: string } | { etag: string; doc: PeopleDoc | null };

/** Reads personen.json of the anchor folder; an unchanged eTag answers only the eTag. */
export async function readPeopleFile(http: GraphHttp, anchor: string, etag?: string): Promise<PeopleRead> {
  const head = await http.request({ method: 'GET', path: `${pathOf(anchor)}?$select=id,eTag,parentReference` });
  if (head.status === 404) return { doc: null, missing: true };
  if (head.status >= 300) return { denied: head.status };
  const item = head.body as { id: string; eTag: string; parentReference?: { driveId?: string } };
  if (etag && item.eTag === etag) return { etag };
  const drive = item.parentReference?.driveId ?? folderOf(anchor)!.drive;
  const content = await http.request({ method: 'GET', path: `/drives/${drive}/items/${item.id}/content`, responseType: 'text' });
  if (content.status >= 300) return { denied: content.status };
  let json: unknown;
  try {
    json = typeof content.body === 'string' ? JSON.parse(content.body) : content.body;
  } catch {
    json = undefined;
  }
  return { etag: item.eTag, doc: normalize(json) };
}

export interface PeopleWrite {
  ok: boolean;
  status: number;
  etag?: string;
  doc?: PeopleDoc;
}

/** Changes the entry under `key` (a changed copy, or nothing when unchanged) and writes it, at most 4 tries. */
export async function writePeopleFile(http: GraphHttp, anchor: string, key: string, change: (entry: PeopleEntry | undefined) => PeopleEntry | null): Promise<PeopleWrite> {
  const path = pathOf(anchor);
  for (let tries = 1; tries <= TRIES; tries++) {
    const read = await readPeopleFile(http, anchor);
    if ('denied' in read) return { ok: false, status: read.denied };
    const missing = 'missing' in read;
    const stored = missing ? fresh() : (read as { doc: PeopleDoc | null }).doc;
    if (!stored) {
      appLog('warn', 'datei', 'personen.json: unbekannte Bauart (neuere App) – nicht geschrieben');
      return { ok: false, status: 0 };
    }
    const etag = missing ? undefined : (read as { etag: string }).etag;
    const entry = change(stored.people[key] ? JSON.parse(JSON.stringify(stored.people[key])) : undefined);
    if (!entry) return { ok: true, status: 200, doc: stored, etag };
    const doc: PeopleDoc = { ...stored, minApp: raiseMinApp(stored.minApp), people: { ...stored.people, [key]: entry } };
    const put = await http.request({
      method: 'PUT',
      path: missing ? `${path}:/content?@microsoft.graph.conflictBehavior=fail` : `${path}:/content`,
      bodyText: JSON.stringify(doc, null, 2),
      contentType: 'application/json',
      headers: missing ? undefined : { 'if-match': etag ?? '*' },
    });
    if (put.status === 409 || put.status === 412) continue;
    const ok = put.status >= 200 && put.status < 300;
    const more = tries > 1 ? `, ${tries} Versuche` : '';
    if (ok) appLog('info', 'datei', `personen.json geschrieben (Eintrag ${kurz(key)}${more})`);
    else appLog('warn', 'datei', `personen.json nicht geschrieben: HTTP ${put.status} (Eintrag ${kurz(key)}${more})`);
    return { ok, status: put.status, etag: (put.body as { eTag?: string } | null)?.eTag, doc };
  }
  appLog('warn', 'datei', 'personen.json ändert sich gerade (4× 409/412) – nächster Abgleich');
  return { ok: false, status: 412 };
}

/** This installation's key in the file: the given one, else the stored one, else a new one that is stored. */
export function deviceKey(kv: GraphKv, given?: string, now = Date.now()): string {
  if (given) return given;
  const stored = kv.get<string>('personen.device');
  if (typeof stored === 'string' && stored) return stored;
  const random = Array.from(crypto.getRandomValues(new Uint8Array(8)), (b) => (b % 36).toString(36)).join('');
  const key = `g-${random}${now.toString(36).slice(-4)}`;
  kv.set('personen.device', key);
  return key;
}

// ---------------------------------------------------------------- the flow

export interface PeopleContext {
  http: GraphHttp;
  getState: () => AppState;
  apply: (change: StateChange) => void;
  now?: () => number;
  /** The account's Graph user id when my person has none. */
  userId?: string;
  /** The Graph address the bind keys name users under. */
  base?: string;
}

const GRAPH_V1 = 'https://graph.microsoft.com/v1.0';
const userAddress = (context: PeopleContext, entraId: string) => `${context.base ?? GRAPH_V1}/users('${entraId}')`;
const nowOf = (context: PeopleContext) => context.now?.() ?? Date.now();
const myEntra = (state: AppState, context: PeopleContext) => state.people.find((p) => p.id === state.me)?.graph?.id ?? context.userId;
const myPerson = (state: AppState) => state.people.find((p) => p.id === state.me);
const inTeam = (state: AppState, entraId?: string) => {
  const roles = myPerson(state)?.msRoles ?? [];
  if (roles.includes('team-member') || roles.includes('team-owner')) return true;
  const roster = state.graph?.roster as Roster | undefined;
  return !!entraId && roster?.source === 'team' && roster.members.some((m) => m.aad === entraId);
};
const teamOf = (state: AppState) => state.setup?.teamId as string | undefined;
const mainAnchor = (state: AppState) => {
  const s = state.setup?.projectsStorage as { driveId?: string; itemId?: string } | undefined;
  return s?.driveId && s.itemId ? `${s.driveId}/${s.itemId}` : undefined;
};

export interface ThisDevice {
  id: string;
  name: string;
  app: string;
  synced: boolean;
}

/** Records my device, my team request and the requests the team now answers; answers whether my done request still waits. */
export async function personenTick(context: PeopleContext, device: ThisDevice, anchor?: string): Promise<{ doneButWaiting: boolean }> {
  const state = context.getState();
  const at = anchor ?? mainAnchor(state);
  const me = myEntra(state, context);
  if (!folderOf(at) || !me) return { doneButWaiting: false };
  const known = (state.graph?.personen as { etag?: string; people?: Record<string, PeopleEntry> } | undefined);
  const read = await readPeopleFile(context.http, at!, known?.etag);
  if ('denied' in read) {
    appLog('warn', 'datei', `personen.json nicht lesbar: HTTP ${read.denied} – letzter Stand bleibt`);
    return { doneButWaiting: false };
  }
  const now = nowOf(context);
  const iso = new Date(now).toISOString();
  let people = known?.people ?? {};
  if ('missing' in read) {
    people = {};
    context.apply((d) => {
      if (d.graph) delete d.graph.personen;
    });
  } else if ('doc' in read && read.doc) {
    people = read.doc.people;
    const doc = read.doc;
    context.apply((d) => void ((d.graph ??= {}).personen = { etag: read.etag, at: iso, people: doc.people }));
  }
  const person = myPerson(state);
  const mine = people[me];
  const record = mine?.devices?.[device.id];
  const stale = !record || record.app !== device.app || record.synced !== device.synced || record.name !== device.name || now - Date.parse(record.seen) > SEEN_AGAIN_MS;
  // What a write put into the file is its content under the new eTag: the next round's look
  // finds it unchanged instead of reading it again.
  const keep = (w: PeopleWrite) => {
    if (!w.ok || !w.etag || !w.doc) return;
    const doc = w.doc;
    context.apply((d) => void ((d.graph ??= {}).personen = { etag: w.etag, at: iso, people: doc.people }));
  };
  let written: PeopleWrite | undefined;
  if (stale) {
    written = await writePeopleFile(context.http, at!, me, (entry) => ({
      ...(entry ?? {}),
      name: person?.name ?? entry?.name,
      email: (person?.email ?? entry?.email ?? '').toLowerCase(),
      devices: { ...(entry?.devices ?? {}), [device.id]: { name: device.name, app: device.app, synced: device.synced, seen: iso } },
    }));
    if (written.doc) people = written.doc.people;
    keep(written);
  }
  const team = teamOf(state);
  const local = state.graph?.teamRequest as { teamId?: string; at?: string } | undefined;
  const fileRequest = people[me]?.request;
  const member = inTeam(state, me);
  if (member && ((fileRequest && !fileRequest.done) || local)) {
    if (fileRequest && !fileRequest.done) {
      const w = await writePeopleFile(context.http, at!, me, (entry) => (entry?.request && !entry.request.done ? { ...entry, request: { ...entry.request, done: { at: iso, by: me } } } : null));
      if (w.doc) people = w.doc.people;
      keep(w);
    }
    context.apply((d) => {
      if (d.graph) delete d.graph.teamRequest;
    });
    appLog('info', 'team', 'im Firmenteam – eigene Anfrage erledigt');
  } else if (!member && local && team && !fileRequest) {
    const w = await writePeopleFile(context.http, at!, me, (entry) => ({ ...(entry ?? {}), request: { kind: 'team', teamId: team, team: state.company.teamName || undefined, at: local.at ?? iso } }));
    if (w.doc) people = w.doc.people;
    keep(w);
  }
  const manager = person && (person.msRoles?.includes('team-owner') || person.msRoles?.includes('global-admin') || isSteward(person, state));
  if (manager && team && state.graph?.teamRolesAt) {
    const members = new Set([
      ...state.people.filter((p) => p.msRoles?.includes('team-member') || p.msRoles?.includes('team-owner')).map((p) => p.graph?.id).filter(Boolean),
      ...(((state.graph?.roster as Roster | undefined)?.members ?? []).map((m) => m.aad)),
    ]);
    for (const [id, entry] of Object.entries(people)) {
      if (id === me || !entry.request || entry.request.done || entry.request.teamId !== team || !members.has(id)) continue;
      const w = await writePeopleFile(context.http, at!, id, (e) => (e?.request && !e.request.done ? { ...e, request: { ...e.request, done: { at: iso, by: me } } } : null));
      if (w.ok) appLog('info', 'team', `Anfrage von ${kurz(id)} erledigt (inzwischen im Firmenteam)`);
      keep(w);
    }
  }
  const after = people[me]?.request;
  return { doneButWaiting: !!after?.done && !member };
}

/** Who can add me to the company team: the team's owners but me, else the steward (or originator). */
export function teamOwnersFor(state: AppState): { aad: string; name: string }[] {
  const me = myPerson(state);
  const myAad = me?.graph?.id;
  const roster = state.graph?.roster as Roster | undefined;
  if (roster?.source === 'team') {
    const owners = roster.members.filter((m) => m.role === 'owner' && m.aad !== myAad).map((m) => ({ aad: m.aad, name: m.name || m.email }));
    if (owners.length) return owners;
  }
  const lead = (isObject(state.setup?.steward) ? state.setup!.steward : isObject(state.setup?.origin) ? state.setup!.origin : undefined) as { id?: string; aad?: string; email?: string; name?: string } | undefined;
  if (!lead) return [];
  const person = state.people.find((p) => (lead.id && p.id === lead.id) || (lead.email && p.email.toLowerCase() === lead.email.toLowerCase()));
  if (person && person.id === state.me) return [];
  const aad = lead.aad ?? person?.graph?.id;
  return aad && aad !== myAad ? [{ aad, name: lead.name || person?.name || lead.email || '' }] : [];
}

/** A one-to-one chat message from one user to another. */
export async function chatMessage(http: GraphHttp, fromId: string, toId: string, text: string, base = GRAPH_V1): Promise<boolean> {
  const member = (id: string) => ({ '@odata.type': '#microsoft.graph.aadUserConversationMember', roles: ['owner'], 'user@odata.bind': `${base}/users('${id}')` });
  const chat = await http.request({ method: 'POST', path: '/chats', body: { chatType: 'oneOnOne', members: [member(fromId), member(toId)] } });
  let status = chat.status;
  if (status >= 200 && status < 300) {
    const id = (chat.body as { id: string }).id;
    const content = text.split('\n').map((line) => `<p>${escapeHtml(line)}</p>`).join('');
    status = (await http.request({ method: 'POST', path: `/chats/${encodeURIComponent(id)}/messages`, body: { body: { contentType: 'html', content } } })).status;
  }
  appLog(status < 300 ? 'info' : 'warn', 'team', `Nachricht an ${kurz(toId)}: HTTP ${status}`);
  return status >= 200 && status < 300;
}

/** Asks the team's owners to add me; answers how many were told and who they are. */
export async function requestTeam(context: PeopleContext, messageFor: (ownerName: string) => string, sendChat = true): Promise<{ notified: number; owners: { aad: string; name: string }[] }> {
  const state = context.getState();
  const team = teamOf(state);
  if (!team) return { notified: 0, owners: [] };
  const me = myEntra(state, context);
  const owners = teamOwnersFor(state);
  const iso = new Date(nowOf(context)).toISOString();
  const earlier = state.graph?.teamRequest as { teamId?: string; at?: string; notified?: boolean } | undefined;
  const same = earlier?.teamId === team;
  const at = same && earlier?.at ? earlier.at : iso;
  const already = same && !!earlier?.notified;
  const anchor = mainAnchor(state);
  const fileRequest = anchor && me ? ((state.graph?.personen as { people?: Record<string, PeopleEntry> } | undefined)?.people?.[me]?.request) : undefined;
  const toldBefore = fileRequest && fileRequest.teamId === team && !fileRequest.done ? fileRequest.notified?.to ?? [] : [];
  const told: string[] = [];
  if (sendChat && !already && me) {
    for (const owner of owners) {
      if (toldBefore.includes(owner.aad)) continue;
      if (await chatMessage(context.http, me, owner.aad, messageFor(owner.name), context.base)) told.push(owner.aad);
    }
  }
  const all = [...new Set([...toldBefore, ...told])];
  context.apply((d) => void ((d.graph ??= {}).teamRequest = { teamId: team, at, notified: already || all.length > 0 }));
  if (anchor && me) {
    await writePeopleFile(context.http, anchor, me, (entry) => {
      const open = entry?.request && entry.request.teamId === team && !entry.request.done ? entry.request : undefined;
      const request: TeamRequest = { ...(open ?? {}), kind: 'team', teamId: team, team: state.company.teamName || undefined, at: open?.at ?? at };
      if (all.length) request.notified = { to: all, at: iso };
      return { ...(entry ?? {}), request };
    });
  }
  return { notified: told.length || (already ? owners.length : toldBefore.length), owners };
}

/** Adds a person to the company team; an existing membership (409) counts as success. */
export async function addToTeam(context: PeopleContext, entraId: string): Promise<boolean> {
  const state = context.getState();
  const team = teamOf(state);
  if (!team) return false;
  const answer = await context.http.request({
    method: 'POST',
    path: `/teams/${encodeURIComponent(team)}/members`,
    body: { '@odata.type': '#microsoft.graph.aadUserConversationMember', roles: [], 'user@odata.bind': userAddress(context, entraId) },
  });
  const ok = (answer.status >= 200 && answer.status < 300) || answer.status === 409;
  appLog(ok ? 'info' : 'warn', 'team', `Aufnahme ins Firmenteam ${kurz(entraId)}: HTTP ${answer.status}`);
  const anchor = mainAnchor(state);
  const me = myEntra(state, context);
  if (ok && anchor && me) {
    const iso = new Date(nowOf(context)).toISOString();
    await writePeopleFile(context.http, anchor, entraId, (e) => (e?.request && !e.request.done ? { ...e, request: { ...e.request, done: { at: iso, by: me } } } : null));
  }
  return ok;
}

/** Makes a person an owner of the company team (a non-member is added as owner). */
export async function promoteOwner(context: PeopleContext, entraId: string): Promise<boolean> {
  const team = teamOf(context.getState());
  if (!team) return false;
  const list = await context.http.request({ method: 'GET', path: `/teams/${encodeURIComponent(team)}/members` });
  const membership = ((list.body as { value?: { id: string; userId?: string }[] } | null)?.value ?? []).find((m) => m.userId === entraId);
  if (membership) {
    const answer = await context.http.request({ method: 'PATCH', path: `/teams/${encodeURIComponent(team)}/members/${encodeURIComponent(membership.id)}`, body: { '@odata.type': '#microsoft.graph.aadUserConversationMember', roles: ['owner'] } });
    appLog(answer.status < 300 ? 'info' : 'warn', 'team', `Zum Teambesitzer ${kurz(entraId)}: HTTP ${answer.status}`);
    return answer.status >= 200 && answer.status < 300;
  }
  const answer = await context.http.request({
    method: 'POST',
    path: `/teams/${encodeURIComponent(team)}/members`,
    body: { '@odata.type': '#microsoft.graph.aadUserConversationMember', roles: ['owner'], 'user@odata.bind': userAddress(context, entraId) },
  });
  appLog(answer.status < 300 ? 'info' : 'warn', 'team', `Aufnahme ins Firmenteam ${kurz(entraId)} als Besitzer: HTTP ${answer.status}`);
  return answer.status >= 200 && answer.status < 300;
}
