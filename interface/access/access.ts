// The Microsoft Graph permissions the program asks for, in seven groups a
// person can understand, and the rules that turn the granted scopes of the
// signed-in account into a state per group. Three groups need a one-time
// consent of the tenant's administrator; this module also builds the address
// of that consent page.
import type { AppState } from '../state/core/records';
import { moduleOn } from '../state/domain/setup/setup';
import { t } from '../shell/lang';

export type AccessGroupId = 'basics' | 'files' | 'shared' | 'teams' | 'channelRead' | 'channelCreate' | 'teamRoles';
export type AccessState = 'off' | 'na' | 'ok' | 'user' | 'admin';
export type AccountKind = 'work' | 'personal' | 'none';

export interface AccessGroup {
  id: AccessGroupId;
  scopes: readonly string[];
  admin: boolean;
  workOnly: boolean;
  module?: string;
  /** Looked up when read, so they follow a change of language. */
  readonly label: string;
  readonly why: string;
  readonly without: string;
}

function group(id: AccessGroupId, scopes: string[], admin: boolean, workOnly: boolean, module?: string): AccessGroup {
  return {
    id,
    scopes,
    admin,
    workOnly,
    ...(module ? { module } : {}),
    get label() {
      return t(`access.${id}`);
    },
    get why() {
      return t(`access.${id}Why`);
    },
    get without() {
      return t(`access.${id}Without`);
    },
  };
}

export const ACCESS_GROUPS: readonly AccessGroup[] = [
  group('basics', ['User.Read', 'Mail.ReadWrite', 'Mail.Send', 'MailboxSettings.Read', 'Calendars.ReadWrite', 'Contacts.ReadWrite', 'Tasks.ReadWrite', 'Notes.ReadWrite'], false, false),
  group('files', ['Files.ReadWrite.All', 'Sites.Read.All'], false, false),
  group('shared', ['Mail.ReadWrite.Shared', 'Mail.Send.Shared', 'Calendars.ReadWrite.Shared', 'Contacts.ReadWrite.Shared'], false, true),
  group('teams', ['Team.ReadBasic.All', 'Channel.ReadBasic.All', 'ChannelMessage.Send', 'Chat.ReadWrite', 'Notes.ReadWrite.All'], false, true, 'chat'),
  group('channelRead', ['ChannelMessage.Read.All', 'ChannelMessage.ReadWrite'], true, true, 'chat'),
  group('channelCreate', ['Channel.Create'], true, true, 'chat'),
  group('teamRoles', ['TeamMember.Read.All'], true, true),
];

export interface AccessEntry {
  def: AccessGroup;
  state: AccessState;
  missing: string[];
}

export type AccessReport = AccessEntry[];

/** The tenant id Microsoft gives every personal account. */
export const PERSONAL_TENANT_ID = '9188040d-6c67-4c5b-b112-36a304b66dad';

/** The application id of the program's own registration. */
export const BUILT_IN_CLIENT_ID = '5f0c8a52-3d1e-4b7a-9c6f-2e8d1a4b7c90';
/** Where a consent for the built-in application leads back to. */
export const CONSENT_LANDING = 'https://drovanta.app/zustimmung';
export const DEFAULT_AUTHORITY_HOST = 'https://login.microsoftonline.com';
const GRAPH_DEFAULT_SCOPE = 'https://graph.microsoft.com/.default';

const GRAPH_PREFIX = /^https?:\/\/graph\.microsoft\.com\//i;

/** A scope name without the Graph resource address in front, in lower case. */
export function normalScope(scope: string): string {
  return scope.trim().replace(GRAPH_PREFIX, '').toLowerCase();
}

// A granted stronger form covers the weaker one.
const STRONGER: Readonly<Record<string, string>> = {
  'notes.readwrite': 'notes.readwrite.all',
  'files.readwrite': 'files.readwrite.all',
  'sites.read.all': 'sites.readwrite.all',
  'channelmessage.read.all': 'channelmessage.readwrite.all',
};

function grantedSet(granted: readonly string[]): Set<string> {
  return new Set(granted.map(normalScope));
}

function covers(set: Set<string>, scope: string): boolean {
  const n = normalScope(scope);
  if (set.has(n)) return true;
  const stronger = STRONGER[n];
  return stronger !== undefined && set.has(stronger);
}

/** Whether one required scope counts as granted among the given ones. */
export function scopeGranted(granted: readonly string[], scope: string): boolean {
  return covers(grantedSet(granted), scope);
}

export function accessReport(state: AppState, granted: readonly string[], kind: AccountKind): AccessReport {
  const set = grantedSet(granted);
  return ACCESS_GROUPS.map((def) => {
    if (def.module && !moduleOn(state, def.module)) return { def, state: 'off' as const, missing: [] };
    if (kind === 'personal' && def.workOnly) return { def, state: 'na' as const, missing: [] };
    const required = kind === 'personal' ? def.scopes.filter((s) => s !== 'Sites.Read.All') : def.scopes;
    const missing = required.filter((s) => !covers(set, s));
    const st: AccessState = !missing.length ? 'ok' : def.admin ? 'admin' : 'user';
    return { def, state: st, missing };
  });
}

export function fullAccess(report: AccessReport): boolean {
  return report.every((e) => e.state === 'ok' || e.state === 'na' || e.state === 'off');
}

export function adminMissing(report: AccessReport): AccessEntry[] {
  return report.filter((e) => e.state === 'admin');
}

/** The scopes the sample data behaves as if granted: the admin groups once the setup records a consent. */
export function simulatedScopes(state: AppState): string[] {
  const consented = !!state.setup?.consentAt;
  return ACCESS_GROUPS.filter((g) => !g.admin || consented).flatMap((g) => [...g.scopes]);
}

export interface ConsentUrlInput {
  clientId: string;
  tenant?: string | null;
  authorityHost?: string | null;
  redirectUri?: string | null;
}

export function adminConsentUrl({ clientId, tenant, authorityHost, redirectUri }: ConsentUrlInput): string {
  const tn = !tenant || tenant === 'common' || tenant === 'consumers' ? 'organizations' : tenant;
  const host = (authorityHost || DEFAULT_AUTHORITY_HOST).replace(/\/+$/, '');
  const redirect = redirectUri || (clientId.trim().toLowerCase() === BUILT_IN_CLIENT_ID ? CONSENT_LANDING : 'http://localhost');
  const query = new URLSearchParams({ client_id: clientId, scope: GRAPH_DEFAULT_SCOPE, redirect_uri: redirect });
  return `${host}/${encodeURIComponent(tn)}/v2.0/adminconsent?${query.toString()}`;
}

const GUID = /^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/i;

export function isClientId(text: string): boolean {
  return GUID.test(text.trim());
}
