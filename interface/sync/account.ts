// Who is signed in, as the engine compares and files it: account keys, the queues parked for
// accounts that signed out, directory roles, and the areas an account can or cannot reach.
import type { GraphKv } from './kv';
import { t } from './outside';

export interface AccountLike {
  tenantId?: string | null;
  userId?: string | null;
  email?: string | null;
}

/** "{tenantId}:{userId}", else "mail:{email}", in lower case. */
export function accountKey(account: AccountLike): string {
  return (account.userId ? `${account.tenantId ?? ''}:${account.userId}` : `mail:${account.email ?? ''}`).toLowerCase();
}

const same = (a?: string | null, b?: string | null) => !!a && !!b && a.toLowerCase() === b.toLowerCase();

/** The same person: equal user and tenant ids when both have a user id, else the same address. */
export function sameAccount(a: AccountLike | null | undefined, b: AccountLike | null | undefined): boolean {
  if (!a || !b) return false;
  if (a.userId && b.userId) return same(a.userId, b.userId) && same(a.tenantId, b.tenantId);
  return same(a.email, b.email);
}

export interface ParkedEntry {
  account: string;
  /** The key-value key that holds the parked operations. */
  key: string;
  [field: string]: unknown;
}

const PARKED = 'queue:parked';

export function parkedEntries(kv: GraphKv): ParkedEntry[] {
  const list = kv.get<ParkedEntry[]>(PARKED);
  return Array.isArray(list) ? list : [];
}

export function parkQueue(kv: GraphKv, entries: readonly ParkedEntry[]): void {
  kv.set(PARKED, [...parkedEntries(kv), ...entries]);
}

export function parkedFor(kv: GraphKv, account: AccountLike): ParkedEntry[] {
  const keys = new Set([accountKey(account), `mail:${account.email ?? ''}`.toLowerCase()]);
  return parkedEntries(kv).filter((e) => keys.has(e.account));
}

/** Forgets parked entries with their operations. */
export function dropParked(kv: GraphKv, entries: readonly ParkedEntry[]): void {
  for (const e of entries) kv.set(e.key, null);
  const gone = new Set(entries.map((e) => e.key));
  kv.set(PARKED, parkedEntries(kv).filter((e) => !gone.has(e.key)));
}

/** Microsoft's built-in role templates and the names the state uses for them. */
export const DIRECTORY_ROLE_NAMES: Readonly<Record<string, string>> = {
  '62e90394-69f5-4237-9190-012177145e10': 'global-admin',
  'e8611ab8-c189-46e8-94e1-60213ab1f814': 'privileged-role-admin',
  '9b895d92-2cd3-44c7-9d02-a6ac2d5ea5c3': 'app-admin',
  '29232cdf-9323-42fd-ade2-1d097af3e4de': 'exchange-admin',
  'f28a1f50-f6e7-4571-818b-6a12f2af6b6c': 'sharepoint-admin',
  '69091246-20e8-4a56-aa4d-066075b2a7a8': 'teams-admin',
};

export function directoryRoleNames(templateIds: readonly string[] | null | undefined): string[] | undefined {
  if (!templateIds) return undefined;
  const names = templateIds.map((id) => DIRECTORY_ROLE_NAMES[id.toLowerCase()]).filter((n): n is string => !!n);
  return [...new Set(names)];
}

const READER_AREAS: Readonly<Record<string, string>> = {
  mail: 'anm.area.mail',
  sharedMailbox: 'anm.area.sharedMailbox',
  calendar: 'anm.area.calendar',
  contacts: 'anm.area.contacts',
  sharedContacts: 'anm.area.contacts',
  planner: 'anm.area.tasks',
  todo: 'anm.area.tasks',
  onenote: 'anm.area.notes',
  projectsDrive: 'anm.area.files',
  setup: 'anm.area.files',
};

/** The area texts of readers that could read only part of their data, unique and sorted. */
export function limitedAreas(names: readonly string[]): string[] {
  const texts = names
    .map((n) => (n.startsWith('files:') || n.startsWith('projectFolder:') ? 'projectsDrive' : n))
    .map((n) => READER_AREAS[n])
    .filter((k): k is string => !!k)
    .map((k) => t(k));
  return [...new Set(texts)].sort((a, b) => a.localeCompare(b));
}

/** The area texts of granted or missing scopes, unique, in the scopes' order. */
export function scopeAreas(scopes: readonly string[]): string[] {
  const keyOf = (scope: string) => {
    const s = scope.toLowerCase();
    if (s.startsWith('mail')) return 'anm.area.mail';
    if (s.startsWith('calendars')) return 'anm.area.calendar';
    if (s.startsWith('contacts')) return 'anm.area.contacts';
    if (s.startsWith('tasks')) return 'anm.area.tasks';
    if (s.startsWith('notes')) return 'anm.area.notes';
    if (s.startsWith('files') || s.startsWith('sites')) return 'anm.area.files';
    if (s.startsWith('team') || s.startsWith('channel') || s.startsWith('chat')) return 'anm.area.teams';
    return 'anm.area.other';
  };
  return [...new Set(scopes.map((s) => t(keyOf(s))))];
}
