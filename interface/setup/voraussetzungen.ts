// The people and devices of a setup (personen.json) and the facts about the company team that the
// prerequisite list is built from. Everything here is pure: the sync engine reads and writes the
// document with these operations. The module brings its own message table (the prerequisites'
// texts), added to the lookup when it loads.
import { registerMessages } from '../shell/lang';
import type { AppState, Person } from '../state/core/records';
import { stewardOf } from '../state/domain/setup/einrichtung';
import { hasDirectoryRole, isSteward, samePerson } from '../state/domain/setup/rights';
import { getPlatform } from '../state/platform/platform';
import { vorDe } from './voraussetzungen.de';
import { vorEn } from './voraussetzungen.en';

let registered = false;

export function registerPrereqMessages(): void {
  if (registered) return;
  registered = true;
  registerMessages(vorDe, vorEn);
}

registerPrereqMessages();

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

// ---------------------------------------------------------------- the list

const THIRTY_DAYS = 30 * 24 * 3600 * 1000;

const meOf = (s: AppState): Person | undefined => s.people.find((p) => p.id === s.me);

/** Whether the user may look after the team: owns one, is Global Administrator, the steward or may change the setup. */
export function mayManageTeam(s: AppState): boolean {
  const me = meOf(s);
  if (hasDirectoryRole(me, 'team-owner', 'global-admin')) return true;
  if (me && samePerson(me, stewardOf(s))) return true;
  return isSteward(me, s);
}

function peopleDocOf(s: AppState): Record<string, PeopleEntry> {
  const people = (s.graph?.personen as { people?: unknown } | undefined)?.people;
  return isObj(people) ? (people as Record<string, PeopleEntry>) : {};
}

/** When the user asked to join the company team and the request is still open. */
export function teamRequestedAt(s: AppState): string | undefined {
  const team = teamInfo(s);
  const own = s.graph?.teamRequest as { teamId?: string; at?: string } | undefined;
  if (own?.at && (!team.id || own.teamId === team.id)) return own.at;
  const me = myEntraId(s);
  return (me && openTeamRequest(peopleDocOf(s)[me], team.id)?.at) || undefined;
}

interface Colleague {
  aad: string;
  person?: Person;
  entry?: PeopleEntry;
  name: string;
  email?: string;
}

/** Everyone who joined the setup, from the engine's join marks and the people document, without the user. */
function joinedColleagues(s: AppState): Colleague[] {
  const doc = peopleDocOf(s);
  const joined = (s.graph?.joined as { ids?: unknown } | undefined)?.ids;
  const me = myEntraId(s);
  const ids = new Set<string>([...(Array.isArray(joined) ? joined.filter((x): x is string => typeof x === 'string' && !!x) : []), ...Object.keys(doc)]);
  const out: Colleague[] = [];
  for (const aad of ids) {
    if (aad === me) continue;
    const person = s.people.find((p) => p.graph?.id === aad);
    if (person && person.id === s.me) continue;
    const entry = doc[aad];
    const email = person?.email || entry?.email || undefined;
    out.push({ aad, person, entry, name: person?.name || entry?.name || entry?.email || '', ...(email ? { email } : {}) });
  }
  return out;
}

const recentDevices = (c: Colleague, now: Date) =>
  Object.values(c.entry?.devices ?? {}).filter((d) => {
    const seen = Date.parse(d.seen);
    return Number.isFinite(seen) && now.getTime() - seen <= THIRTY_DAYS;
  });

const versionsOf = (devices: PeopleDevice[]) => devices.map((d) => d.app).filter((v): v is string => typeof v === 'string' && !!v);
const highest = (vs: string[]) => vs.reduce<string | undefined>((top, v) => (top === undefined || compareVersions(v, top) > 0 ? v : top), undefined);
const lowest = (vs: string[]) => vs.reduce<string | undefined>((low, v) => (low === undefined || compareVersions(v, low) < 0 ? v : low), undefined);

const subject = (c: Colleague) => ({ aad: c.aad, ...(c.person ? { personId: c.person.id } : {}), name: c.name, ...(c.email ? { email: c.email } : {}) });

/**
 * The prerequisites that need the signed-in user's attention, in a fixed order: the user's own
 * membership and waiting changes, a colleague on a newer version, then (for whoever looks after
 * the team) the team's state per colleague and the places that lie in another team.
 */
export function prerequisites(s: AppState, now: Date = new Date(), running: string = getPlatform()?.info.version ?? ''): PrerequisiteItem[] {
  if (!s.signedIn || !s.graph?.account) return [];
  const items: PrerequisiteItem[] = [];
  const team = teamInfo(s);
  const waits = (s.graph.waits ?? {}) as { member?: number; team?: number };
  const colleagues = joinedColleagues(s);

  if (inCompanyTeam(s) === false) {
    const requested = teamRequestedAt(s);
    items.push({ id: `notInTeam:${team.id ?? ''}`, kind: 'notInTeam', activity: true, team: team.name, ...(team.id ? { teamId: team.id } : {}), ...(waits.member ? { count: waits.member } : {}), ...(requested ? { requested } : {}) });
  }
  if (waits.team) items.push({ id: 'noTeam', kind: 'noTeam', activity: true, count: waits.team, self: isSteward(meOf(s), s) });

  if (running) {
    let newest: { c: Colleague; app: string } | undefined;
    for (const c of colleagues) {
      if (!recentDevices(c, now).length) continue;
      const app = highest(versionsOf(Object.values(c.entry?.devices ?? {})));
      if (!app || compareVersions(app, running) <= 0) continue;
      if (!newest || compareVersions(app, newest.app) > 0) newest = { c, app };
    }
    if (newest) items.push({ id: `newerApp:${newest.app}`, kind: 'newerApp', activity: true, aad: newest.c.aad, name: newest.c.name, app: newest.app });
  }

  if (!mayManageTeam(s) || team.none) return items;
  const roles = teamRoleMap(s);

  if (team.id && !roles && inCompanyTeam(s) !== false) items.push({ id: 'teamUnknown', kind: 'teamUnknown', activity: false });

  const network = s.setup?.projectsStorage?.kind === 'network';
  for (const c of colleagues) {
    const request = team.id ? openTeamRequest(c.entry, team.id) : undefined;
    if (team.id && (roles ? !roles[c.aad] : !!request)) {
      items.push({ id: `memberMissing:${c.aad}`, kind: 'memberMissing', activity: true, ...subject(c), ...(request ? { requested: request.at } : {}) });
    }
    const recent = recentDevices(c, now);
    const oldest = lowest(versionsOf(recent));
    if (running && oldest && compareVersions(oldest, running) < 0) {
      items.push({ id: `olderApp:${c.aad}:${oldest}`, kind: 'olderApp', activity: true, ...subject(c), app: oldest });
    } else if (!Object.keys(c.entry?.devices ?? {}).length) {
      items.push({ id: `olderApp:${c.aad}:?`, kind: 'olderApp', activity: false, ...subject(c), app: '' });
    }
    const unsynced = recent.filter((d) => d.synced === false).length;
    if (unsynced && !network) items.push({ id: `notSynced:${c.aad}`, kind: 'notSynced', activity: false, ...subject(c), count: unsynced });
  }

  if (roles && team.id) {
    if (Object.values(roles).filter((r) => r === 'owner').length === 1) items.push({ id: 'ownerSingle', kind: 'ownerSingle', activity: false });
    const steward = stewardOf(s);
    if (steward) {
      const person = s.people.find((p) => samePerson(p, steward));
      const aad = steward.aad || person?.graph?.id;
      if (aad && roles[aad] !== 'owner') {
        const email = steward.email || person?.email;
        items.push({ id: `stewardNotOwner:${aad}`, kind: 'stewardNotOwner', activity: false, aad, ...(person ? { personId: person.id } : {}), name: steward.name || person?.name || '', ...(email ? { email } : {}) });
      }
    }
  }

  const driveId = (s.setup?.projectsStorage as { driveId?: string } | undefined)?.driveId;
  const joinedTeams = (s.graph.joinedTeams ?? []) as { id?: string; name: string; driveId?: string }[];
  const storageTeam = driveId ? joinedTeams.find((x) => x.driveId === driveId && x.id && x.id !== team.id) : undefined;
  if (storageTeam?.id) items.push({ id: `storageTeam:${storageTeam.id}`, kind: 'storageTeam', activity: false, team: storageTeam.name, teamId: storageTeam.id });

  const live = new Set(s.projects.filter((p) => !p.archived).map((p) => p.id));
  const elsewhere = s.channels.filter((c) => {
    const at = c.graph?.extra?.teamId;
    return c.kind === 'channel' && !!c.projectId && live.has(c.projectId) && typeof at === 'string' && !!at && at !== team.id;
  });
  if (elsewhere.length) items.push({ id: 'channelTeam', kind: 'channelTeam', activity: false, count: elsewhere.length, projects: [...new Set(elsewhere.map((c) => c.projectId!))] });

  return items;
}

export function activityPrerequisites(s: AppState, now: Date = new Date(), running?: string): PrerequisiteItem[] {
  return prerequisites(s, now, running).filter((i) => i.activity);
}

export interface TeamSummary {
  team: string;
  /** Null while the team roles were never read. */
  owners: number | null;
  members: number | null;
  /** Whether every joined colleague has a team role; null while the roles are unknown. */
  allIn: boolean | null;
}

export function teamSummary(s: AppState): TeamSummary {
  const roles = teamRoleMap(s);
  const team = teamInfo(s).name;
  if (!roles) return { team, owners: null, members: null, allIn: null };
  const values = Object.values(roles);
  return { team, owners: values.filter((r) => r === 'owner').length, members: values.length, allIn: joinedColleagues(s).every((c) => !!roles[c.aad]) };
}

/** The kinds the team summary counts as issues of the team. */
export const TEAM_ISSUE_KINDS: ReadonlySet<PrerequisiteKind> = new Set<PrerequisiteKind>([
  'memberMissing', 'teamUnknown', 'olderApp', 'ownerSingle', 'stewardNotOwner', 'storageTeam', 'channelTeam', 'notSynced', 'notInTeam', 'noTeam',
]);
