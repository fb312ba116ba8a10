// The people and devices of a setup (personen.json) and the facts about the company team that the
// prerequisite list is built from. Everything here is pure: the sync engine reads and writes the
// document with these operations.
import type { AppState } from '../state/core/records';

export const PEOPLE_DOC = 'personen.json';

/** The lowest app version that may write the document; this version raises it to that. */
export const PEOPLE_MIN_APP = '0.1.20';

export type PrerequisiteKind =
  | 'notInTeam' | 'noTeam' | 'newerApp' | 'teamUnknown' | 'memberMissing' | 'olderApp'
  | 'notSynced' | 'ownerSingle' | 'stewardNotOwner' | 'storageTeam' | 'channelTeam';

export interface PrerequisiteItem {
  id: string;
  kind: PrerequisiteKind;
  /** Blocks or delays work; false for advice. */
  activity: boolean;
  team?: string;
  teamId?: string;
  count?: number;
  requested?: string;
  self?: boolean;
  aad?: string;
  personId?: string;
  name?: string;
  email?: string;
  app?: string;
  projects?: string[];
}

export interface PeopleDevice {
  name?: string;
  app?: string;
  seen: string;
  synced?: boolean;
}

export interface TeamRequest {
  kind: 'team';
  teamId: string;
  team?: string;
  at: string;
  done?: { at: string; by: string };
}

export interface PeopleEntry {
  name?: string;
  email?: string;
  devices: Record<string, PeopleDevice>;
  request?: TeamRequest;
  [kept: string]: unknown;
}

export interface PeopleDoc {
  format: 1;
  minApp: string;
  people: Record<string, PeopleEntry>;
}

const isObj = (v: unknown): v is Record<string, unknown> => !!v && typeof v === 'object' && !Array.isArray(v);

/** Compares app versions by their dot-separated numbers, ignoring anything from the first "-". */
export function compareVersions(a: string, b: string): number {
  const parts = (v: string) => (v ?? '').split('-')[0].split('.').map((x) => (/^\d+$/.test(x) ? Number(x) : 0));
  const pa = parts(a);
  const pb = parts(b);
  for (let i = 0; i < Math.max(pa.length, pb.length); i++) {
    const d = (pa[i] ?? 0) - (pb[i] ?? 0);
    if (d) return d < 0 ? -1 : 1;
  }
  return 0;
}

/** The document cleaned, or null when it is no people document of this format. */
export function parsePeopleDoc(doc: unknown): PeopleDoc | null {
  if (!isObj(doc) || doc.format !== 1 || !isObj(doc.people)) return null;
  const people: Record<string, PeopleEntry> = {};
  for (const [key, raw] of Object.entries(doc.people)) {
    if (!isObj(raw)) continue;
    const { devices: rawDevices, request: rawRequest, ...rest } = raw;
    const devices: Record<string, PeopleDevice> = {};
    if (isObj(rawDevices)) {
      for (const [id, d] of Object.entries(rawDevices)) if (isObj(d) && typeof d.seen === 'string') devices[id] = d as unknown as PeopleDevice;
    }
    const entry: PeopleEntry = { ...rest, devices };
    if (isObj(rawRequest) && rawRequest.kind === 'team' && typeof rawRequest.teamId === 'string' && typeof rawRequest.at === 'string') entry.request = rawRequest as unknown as TeamRequest;
    people[key] = entry;
  }
  return { format: 1, minApp: typeof doc.minApp === 'string' ? doc.minApp : PEOPLE_MIN_APP, people };
}

/**
 * A copy with minApp raised and one person's entry changed (created when missing); null when the
 * change answers false or changes nothing.
 */
export function updatePeopleDoc(doc: PeopleDoc | null, key: string, change: (entry: PeopleEntry) => boolean | void): PeopleDoc | null {
  const before = doc ? JSON.stringify(doc) : null;
  const next: PeopleDoc = doc ? (JSON.parse(before!) as PeopleDoc) : { format: 1, minApp: PEOPLE_MIN_APP, people: {} };
  if (compareVersions(next.minApp, PEOPLE_MIN_APP) < 0) next.minApp = PEOPLE_MIN_APP;
  const entry = next.people[key] ?? { devices: {} };
  if (change(entry) === false) return null;
  next.people[key] = entry;
  return before !== null && JSON.stringify(next) === before ? null : next;
}

const SIX_HOURS = 6 * 3600 * 1000;

export function deviceNeedsUpdate(entry: PeopleEntry | undefined, device: { id: string; name?: string; app?: string; synced?: boolean }, now: Date = new Date()): boolean {
  const record = entry?.devices?.[device.id];
  if (!record) return true;
  if (record.app !== device.app || record.synced !== device.synced) return true;
  if (device.name !== undefined && record.name !== device.name) return true;
  const seen = Date.parse(record.seen);
  return !Number.isFinite(seen) || now.getTime() - seen > SIX_HOURS;
}

export function writeDevice(entry: PeopleEntry, person: { name?: string; email?: string }, device: { id: string; name?: string; app?: string; synced?: boolean }, now: Date = new Date()): void {
  if (person.name) entry.name = person.name;
  if (person.email) entry.email = person.email.toLowerCase();
  const record: PeopleDevice = { ...(entry.devices[device.id] ?? {}), seen: now.toISOString() };
  if (device.name !== undefined) record.name = device.name;
  if (device.app !== undefined) record.app = device.app;
  if (device.synced !== undefined) record.synced = device.synced;
  else delete record.synced;
  entry.devices = { ...entry.devices, [device.id]: record };
}

export function openTeamRequest(entry: PeopleEntry | undefined, teamId?: string): TeamRequest | undefined {
  const r = entry?.request;
  if (!r || r.done) return undefined;
  return !teamId || r.teamId === teamId ? r : undefined;
}

/** The user's Entra object id: from the person record, else the signed-in account. */
export function myEntraId(s: AppState): string | undefined {
  return s.people.find((p) => p.id === s.me)?.graph?.id ?? ((s.graph?.account as { id?: string; userId?: string } | undefined)?.userId || undefined);
}

export interface TeamInfo {
  id?: string;
  name: string;
  none: boolean;
}

export function teamInfo(s: AppState): TeamInfo {
  if (s.setup?.teamSource === 'none') return { name: '', none: true };
  const found = s.graph?.docs?.team as { id?: string } | undefined;
  const id = s.setup?.teamId || found?.id || undefined;
  const joined = (s.graph?.joinedTeams ?? []) as { id?: string; name: string }[];
  const accessTeam = (s.graph?.tasksAccess?.team as { id?: string; name?: string } | undefined)?.name;
  const name = (id && joined.find((t) => t.id === id)?.name) || accessTeam || s.company.teamName || '';
  return { ...(id ? { id } : {}), name, none: false };
}

/** Whether the user is in the company team; null when there is none or it is unknown. */
export function inCompanyTeam(s: AppState): boolean | null {
  const team = teamInfo(s);
  if (team.none || !team.id) return null;
  if (s.graph?.tasksAccess?.read === 'notMember') return false;
  const joined = s.graph?.joinedTeams as { id?: string }[] | undefined;
  if (!joined) return null;
  return joined.some((t) => t.id === team.id);
}

/** Entra id → "owner" or "member"; null until the team roles were read. */
export function teamRoleMap(s: AppState): Record<string, 'owner' | 'member'> | null {
  if (!s.graph?.teamRolesAt) return null;
  const out: Record<string, 'owner' | 'member'> = {};
  for (const p of s.people) {
    if (!p.graph?.id) continue;
    if (p.msRoles?.includes('team-owner')) out[p.graph.id] = 'owner';
    else if (p.msRoles?.includes('team-member')) out[p.graph.id] = 'member';
  }
  return out;
}
