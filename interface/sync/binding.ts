// The state tree on a device belongs to one Microsoft 365 account. This module binds the engine
// to the account that signs in: it finds whether the state fits it, asks before switching, keeps
// the old state through the host, sets the old account's waiting changes aside (parks them), and
// offers them back with the kept state when that account returns. Also the account's
// capabilities after a probe, the account check of each round, and signing out and reloading.
import type { AppState } from '../state/core/records';
import { accountKey, dropParked, limitedAreas, parkedFor, parkQueue, sameAccount, type AccountLike, type ParkedEntry } from './account';
import type { AuthAccount, GraphAuth } from './auth';
import type { GraphHttp } from './http';
import type { GraphKv } from './kv';
import { emptyState } from './map';
import { appLog, melde, t } from './outside';
import { planChanges } from './plan';
import type { QueueItem, SyncOp, SyncQueue } from './queueTypes';

/** The Microsoft consumer tenant: accounts in it are personal accounts. */
export const CONSUMER_TENANT = '9188040d-6c67-4c5b-b112-36a304b66dad';

export interface Capabilities {
  account: 'personal' | 'work';
  mail: boolean;
  calendar: boolean;
  contacts: boolean;
  onenote: boolean;
  onedrive: boolean;
  teams: boolean;
  channelMessages: boolean;
  chats: boolean;
  tasks: 'planner' | 'todo' | null;
  sharepoint: boolean;
  sharedMailbox: boolean;
  adminConsent: boolean;
  teamMembers: boolean;
  teamMembersWrite?: boolean;
  [area: string]: unknown;
}

export interface SyncStatus {
  account: AuthAccount | null;
  capabilities: Capabilities | null;
  syncing: boolean;
  pending: number;
  limited: string[];
  error?: string;
  paused?: 'offline' | 'auth';
  lastSync?: string;
}

const has = (scopes: Set<string>, ...names: string[]) => names.some((n) => scopes.has(n.toLowerCase()));

/** What an account can use, from its granted scopes (before the probe). */
export function capabilitiesOf(account: Pick<AuthAccount, 'tenantId' | 'scopes'>): Capabilities {
  const s = new Set((account.scopes ?? []).map((x) => x.toLowerCase()));
  const personal = (account.tenantId ?? '').toLowerCase() === CONSUMER_TENANT;
  const base = {
    mail: has(s, 'Mail.ReadWrite'),
    calendar: has(s, 'Calendars.ReadWrite'),
    contacts: has(s, 'Contacts.ReadWrite'),
    onenote: has(s, 'Notes.ReadWrite', 'Notes.ReadWrite.All'),
    onedrive: has(s, 'Files.ReadWrite', 'Files.ReadWrite.All'),
  };
  if (personal) {
    return { account: 'personal', ...base, teams: false, channelMessages: false, chats: false, tasks: has(s, 'Tasks.ReadWrite') ? 'todo' : null,
      sharepoint: false, sharedMailbox: false, adminConsent: false, teamMembers: false };
  }
  return {
    account: 'work',
    ...base,
    teams: has(s, 'Team.ReadBasic.All'),
    channelMessages: has(s, 'ChannelMessage.Read.All'),
    chats: has(s, 'Chat.ReadWrite'),
    tasks: has(s, 'Tasks.ReadWrite') ? 'planner' : null,
    sharepoint: has(s, 'Sites.Read.All', 'Sites.ReadWrite.All') && has(s, 'Files.ReadWrite.All'),
    sharedMailbox: has(s, 'Mail.ReadWrite.Shared'),
    adminConsent: true,
    teamMembers: has(s, 'TeamMember.Read.All', 'TeamMember.ReadWrite.All'),
    teamMembersWrite: has(s, 'TeamMember.ReadWrite.All'),
  };
}

/** The text shown for a failed sign-in: company policy, a blocked account, or a new sign-in. */
export function signinText(error: string): string {
  const policy = /AADSTS(53\d{3}|530\d{3})(?!\d)/.exec(error);
  if (policy) return t('sync.signinBlockedByPolicy', { code: `AADSTS${policy[1]}` });
  const blocked = /AADSTS(50057|50053|50034)(?!\d)/.exec(error);
  if (blocked) return t('sync.signinAccountBlocked', { code: `AADSTS${blocked[1]}` });
  return t('sync.microsoftSigninRequired');
}

export type BindingProblem = 'aus-demo' | 'ohne-konto' | 'leer' | 'anderer-mandant' | 'anderes-konto' | 'andere-person';

/** The device backups of the desktop host (Part of the store facade there). */
export interface DeviceBackups {
  keepBeforeReset(reason: string, account: string | null): Promise<unknown>;
  keptFor(account: string): Promise<{ at: string } | null>;
  restoreKept(account: string): Promise<'reload' | false>;
  reload(): void;
  forgetAccount(account: string): Promise<void>;
}

export interface SwitchQuestion {
  from: string;
  to: string;
  pending: number;
}

export interface RestoreQuestion {
  email: string;
  at: string;
  pending: number;
}

/** The user's answers; a restore question closed without an answer gives null. */
export type DecideSwitch = (q: SwitchQuestion) => Promise<'stay' | 'switch'>;
export type DecideRestore = (q: RestoreQuestion) => Promise<'restore' | 'fresh' | null>;

/** Thrown when the user keeps the old account and it cannot come back. */
export class AccountSwitchDeclined extends Error {
  readonly keep: string;
  constructor(email: string) {
    super(t('einr.switch.stayed', { email }));
    this.name = 'AccountSwitchDeclined';
    this.keep = email;
  }
}

const lower = (s: unknown) => (typeof s === 'string' ? s.toLowerCase() : '');
const errText = (e: unknown) => (e instanceof Error ? e.message : String(e));

interface StateAccount {
  email?: string;
  tenantId?: string;
  userId?: string;
}

const stateAccount = (state: AppState): StateAccount | null => {
  const a = state.graph?.account as StateAccount | undefined;
  return a && (a.email || a.userId) ? a : null;
};

/** Whether the state belongs to the account, and if not, why not. */
export function bindingProblem(state: AppState, mode: string, account: AccountLike): BindingProblem | null {
  if (mode === 'demo') return 'aus-demo';
  const mine = stateAccount(state);
  if (!mine) return state.me || state.people.length ? 'ohne-konto' : 'leer';
  if (mine.tenantId && account.tenantId && lower(mine.tenantId) !== lower(account.tenantId)) return 'anderer-mandant';
  if (mine.userId && account.userId) {
    if (lower(mine.userId) !== lower(account.userId)) return 'anderes-konto';
  } else if (lower(mine.email) !== lower(account.email)) return 'anderes-konto';
  const me = state.people.find((p) => p.id === state.me);
  if (me) {
    const withIds = !!(mine.userId && account.userId);
    if (withIds ? me.graph?.id && lower(me.graph.id) !== lower(account.userId) : me.email && lower(me.email) !== lower(account.email)) return 'andere-person';
  }
  return null;
}

/** The capabilities after the probe: a 401, 403 or 404 that is not a sign-in failure switches an area off. */
export async function probeCapabilities(http: GraphHttp, caps: Capabilities): Promise<Capabilities> {
  if (caps.account !== 'work') return caps;
  const out = { ...caps };
  const probe = async (name: string, path: string): Promise<boolean> => {
    const a = await http.request({ method: 'GET', path });
    if (a.status >= 200 && a.status < 300) return false;
    const code = String((a.body as { error?: { code?: unknown } } | null)?.error?.code ?? '');
    const off = (a.status === 401 || a.status === 403 || a.status === 404) && code !== 'signin';
    appLog(off ? 'info' : 'warn', 'konto', `Probe ${name}: HTTP ${a.status} ${code} → ${off ? 'aus' : 'bleibt an'}`);
    return off;
  };
  if (out.teams && (await probe('teams', '/me/joinedTeams'))) {
    out.teams = false;
    out.channelMessages = false;
    out.teamMembers = false;
    out.teamMembersWrite = false;
    if (out.tasks === 'planner') out.tasks = 'todo';
  }
  if (out.mail && (await probe('mail', '/me/mailFolders/inbox?$select=id'))) out.mail = false;
  return out;
}

/** The host's device backups over its state commands. */
export function deviceBackups(parts: {
  invoke: (name: string, args?: Record<string, unknown>) => Promise<unknown>;
  flush?: () => Promise<unknown>;
  getState: () => AppState;
  deleteBlobs?: (keys: string[]) => Promise<unknown>;
  reload?: () => void;
}): DeviceBackups {
  const { invoke } = parts;
  return {
    keepBeforeReset: async (reason, account) => {
      await parts.flush?.();
      return invoke('state_keep', { reason, account: account ?? null });
    },
    keptFor: async (account) => {
      const at = await invoke('state_kept', { account });
      return typeof at === 'number' && Number.isFinite(at) ? { at: new Date(at * 1000).toISOString() } : null;
    },
    restoreKept: async (account) => ((await invoke('state_restore_kept', { account })) === true ? 'reload' : false),
    reload: () => (parts.reload ?? (() => location.reload()))(),
    forgetAccount: async (account) => {
      await invoke('state_forget', { account });
      const s = parts.getState();
      const keys = blobKeysOf(JSON.stringify([s.files, s.mails]));
      if (keys.length) await parts.deleteBlobs?.(keys);
    },
  };
}

/** The blob keys a JSON text references as content, without the demo's documents. */
export function blobKeysOf(json: string): string[] {
  const keys = new Set<string>();
  for (const m of json.matchAll(/"type":"blob","key":"((?:[^"\\]|\\.)*)"/g)) {
    const key = JSON.parse(`"${m[1]}"`) as string;
    if (!key.startsWith('sample:')) keys.add(key);
  }
  return [...keys];
}

/** What the binding reaches of the engine. */
export interface BindingParts {
  store: {
    getState(): AppState;
    getMode(): string;
    applyExternal(change: (draft: AppState) => unknown): void;
    startReal?(state: AppState): void;
  } & Partial<DeviceBackups>;
  auth: GraphAuth;
  kv: GraphKv;
  queue: SyncQueue;
  status: SyncStatus;
  now: () => number;
  online: () => boolean;
  capabilities?: Capabilities;
  decideSwitch?: DecideSwitch;
  decideRestore?: DecideRestore;
  transport(): GraphHttp;
  /** Reads the sign-in configuration and makes the Graph client anew on its address. */
  renewTransport(): Promise<void>;
  isActive(): boolean;
  /** Active: the current state becomes the planning baseline. */
  setActive(on: boolean): void;
  enqueue(items: readonly QueueItem[]): void;
  mirror(): void;
  tell(): void;
  syncNow(): Promise<void>;
  flush(): Promise<unknown>;
  /** Waits for the running round, if any, to end. */
  settle(): Promise<void>;
}

/** The team scopes whose absence makes a work account ask for its scopes again. */
export const TEAM_SCOPES = ['TeamMember.Read.All', 'Channel.Create', 'ChannelMessage.Read.All', 'ChannelMessage.ReadWrite'];
/** Whether a team scope of the third access group is missing. */
export const lacksTeamScope = (account: Pick<AuthAccount, 'scopes'>): boolean =>
  TEAM_SCOPES.some((x) => !account.scopes.some((y) => y.toLowerCase() === x.toLowerCase()));
const CREATING = /\.(create|folder|plan|draft|send|post|upload)$/;
const REBUILT = ['mails', 'events', 'tasks', 'contacts', 'chat', 'pages'] as const;

export function createBinding(p: BindingParts) {
  const { store, kv, queue, status } = p;
  const info = (text: string) => appLog('info', 'konto', text);
  const warn = (text: string) => appLog('warn', 'konto', text);
  // The account the engine is bound to, and when access was last read again.
  let bound: AuthAccount | null = null;

  const capsFor = async (account: AuthAccount) => p.capabilities ?? (await probeCapabilities(p.transport(), capabilitiesOf(account)));

  function forgetPullState(email: string): void {
    const e = email.toLowerCase();
    kv.set(`delta:${e}`, null);
    kv.set(`mailWindow:${e}`, null);
  }

  /** Sets the old account's waiting entries aside under a key of their own. */
  function park(account: AccountLike): void {
    const entries = queue.ops().map((op) => ({ ...op }));
    if (!entries.length) return;
    const key = `queue:parked:${accountKey(account)}:${p.now()}`;
    kv.set(key, entries);
    parkQueue(kv, [{ key, account: accountKey(account), email: account.email ?? '', count: entries.length, at: new Date(p.now()).toISOString() }]);
    queue.clear();
    info(`${entries.length} ausstehende Änderungen beiseitegelegt`);
  }

  /** Sets one account notice of its kind into the state's `graph` part. */
  function notice(kind: string, items: string[]): void {
    const at = new Date(p.now()).toISOString();
    store.applyExternal((d) => {
      const g = (d.graph ??= {});
      const list = (Array.isArray(g.notices) ? g.notices : []) as { kind: string }[];
      g.notices = [...list.filter((n) => n.kind !== kind), { id: `${kind}-${p.now()}`, kind, items, at }];
    });
  }

  /** Offers a kept state with its parked changes: "reload", "restored" or nothing. */
  async function restoreDecision(account: AuthAccount): Promise<'reload' | null> {
    const parked = parkedFor(kv, account);
    if (!parked.length || !store.keptFor || !store.restoreKept) return null;
    const key = accountKey(account);
    const kept = await store.keptFor(key).catch(() => null);
    if (!kept) return null;
    const count = parked.reduce((n, e) => n + (Number(e.count) || 0), 0);
    const answer = p.decideRestore ? await p.decideRestore({ email: account.email, at: kept.at, pending: count }) : 'fresh';
    info(`gesicherter Stand mit ${count} ausstehenden Änderungen – Entscheidung: ${answer === 'restore' ? 'wiederherstellen' : answer === 'fresh' ? 'neu beginnen' : 'offen gelassen'}`);
    // A question closed without an answer decides nothing: the changes stay parked for next time.
    if (answer !== 'restore') {
      if (answer === 'fresh' && p.decideRestore) dropParked(kv, parked);
      return null;
    }
    const entries = parked.flatMap((e: ParkedEntry) => kv.get<SyncOp[]>(e.key) ?? []);
    const restored = await store.restoreKept(key);
    if (!restored) return null;
    queue.restore(entries, p.now());
    dropParked(kv, parked);
    info(`Stand wiederhergestellt, ${entries.length} Änderungen wieder eingereiht – lade neu`);
    p.setActive(false);
    store.reload?.();
    return 'reload';
  }

  /** Adopts the account after a switch or a fresh start, or directly when the state fits it. */
  async function adopt(account: AuthAccount | null): Promise<AuthAccount | null> {
    if (!account) return null;
    if (bound && !sameAccount(bound, account)) {
      // A round of the old account ends first (its pull is dropped), so that nothing it read
      // reaches the old state or the new one.
      p.setActive(false);
      await p.settle();
    }
    await p.renewTransport();
    status.capabilities = null;
    const caps = await capsFor(account);
    const state = store.getState();
    const problem = bindingProblem(state, store.getMode(), account);
    const old = stateAccount(state);
    if (problem) {
      const other = problem === 'anderes-konto' || problem === 'anderer-mandant';
      if (other && old?.email) {
        const answer = p.decideSwitch ? await p.decideSwitch({ from: old.email, to: account.email, pending: queue.size }) : 'switch';
        info(`anderes Konto angemeldet (${problem}), ${queue.size} ausstehende Änderungen – Entscheidung: ${answer === 'stay' ? 'beim bisherigen Konto bleiben' : 'wechseln'}`);
        if (answer === 'stay') return stay(old as StateAccount & { email: string });
        await p.auth.decideSwitch(true).catch(() => null);
      }
      info(`Neubeginn: ${problem}`);
      const oldKey = old ? accountKey(old) : null;
      if (store.keepBeforeReset) {
        try {
          await store.keepBeforeReset(problem, oldKey);
        } catch (e) {
          warn(`Sichern vor Neubeginn: ${errText(e)}`);
          // Without a backup nothing is reset: the old state and its waiting changes stay. An
          // empty state or the sample data hold nothing to lose.
          if (problem !== 'leer' && problem !== 'aus-demo') return keepFailed(account, e);
        }
      }
      if (other && old) park(old);
      queue.clear();
      forgetPullState(account.email);
      if ((await restoreDecision(account)) === 'reload') return account;
      // The new state has not been synchronised yet, whatever the old one had.
      status.lastSync = undefined;
      store.startReal?.(emptyState());
    } else {
      info(`angemeldet, Zustand passt (${state.graph?.lastSync ? 'schon abgeglichen' : 'erster Abgleich noch offen'}), ${queue.size} ausstehende Änderungen`);
      // The state's last round stays its own until the next one ends: the mirror would drop it.
      status.lastSync ??= state.graph?.lastSync;
    }
    bound = account;
    status.account = account;
    status.capabilities = caps;
    status.error = undefined;
    p.setActive(true);
    p.mirror();
    p.tell();
    missingCreations();
    void p.syncNow().catch(() => {});
    return account;
  }

  /** The user keeps the old account: it comes back when the adapter can, else the engine stops. */
  async function stay(old: StateAccount & { email: string }): Promise<AuthAccount | null> {
    p.setActive(false);
    let back: AuthAccount | null = null;
    if (typeof p.auth.decideSwitch === 'function') {
      back = await p.auth.decideSwitch(false).catch((e: unknown) => (warn(`zum bisherigen Konto zurück: ${errText(e)}`), null));
    } else {
      await Promise.resolve(p.auth.logout()).catch((e: unknown) => warn(`neue Anmeldung verwerfen: ${errText(e)}`));
    }
    if (back && !bindingProblem(store.getState(), store.getMode(), back)) {
      info('beim bisherigen Konto geblieben, es ist weiter angemeldet');
      return adopt(back);
    }
    bound = null;
    status.account = null;
    status.capabilities = null;
    status.error = t('einr.switch.stayed', { email: old.email });
    p.mirror();
    p.tell();
    throw new AccountSwitchDeclined(old.email);
  }

  function keepFailed(account: AuthAccount, error: unknown): null {
    bound = null;
    status.account = null;
    status.capabilities = null;
    const text = t('sync.keepFailed', { email: account.email });
    status.error = text;
    melde({ key: 'konto:sichern', bereich: 'abgleich', was: text, warum: errText(error), wer: 'du' });
    p.mirror();
    p.tell();
    return null;
  }

  /**
   * Creations the queue lost (a killed page, a parked queue): planned from an empty state. A
   * project that lives in Microsoft 365 already without a plan was read that way, not made here:
   * giving it one would write to the company's data on every start but the first.
   */
  function missingCreations(): void {
    const state = store.getState();
    const inMicrosoft365 = new Set(state.projects.filter((x) => x.graph?.id).map((x) => x.id));
    const items = planChanges(emptyState(), state, { onlineRoots: [], timeSync: null })
      .filter((x): x is QueueItem => typeof (x as QueueItem).kind === 'string' && CREATING.test((x as QueueItem).kind))
      .filter((x) => !(x.kind === 'project.plan' && inMicrosoft365.has(x.ref)))
      .map((x) => (x.kind === 'segment.create' || x.kind === 'workSegment.create' ? { ...x, data: { ...x.data, check: true } } : x));
    if (items.length) p.enqueue(items);
  }

  /** Scopes, address and roles of the signed-in account compared with those the engine holds. */
  async function accountCheck(): Promise<void> {
    const held = status.account;
    if (!held) return;
    const now = await p.auth.account().catch(() => null);
    if (!now || !sameAccount(now, held)) return;
    const scopesNow = new Set(now.scopes.map((s) => s.toLowerCase()));
    const withdrawn = held.scopes.filter((s) => !scopesNow.has(s.toLowerCase()));
    const changed = withdrawn.length > 0 || lower(now.email) !== lower(held.email) ||
      JSON.stringify(now.directoryRoles ?? []) !== JSON.stringify(held.directoryRoles ?? []) || now.scopes.length !== held.scopes.length;
    if (!changed) return;
    if (withdrawn.length) info(`Berechtigungen zurückgenommen: ${withdrawn.join(', ')}`);
    status.capabilities = await capsFor(now);
    if (withdrawn.length) notice('revoked', withdrawn);
    bound = now;
    status.account = now;
    p.tell();
  }

  /** A work account without the team scopes reads its access again, at most every 15 minutes. */
  /** Reads the account's scopes again without a sign-in page. */
  async function refreshAccess(): Promise<AuthAccount | null> {
    if (typeof p.auth.refreshScopes !== 'function') return status.account;
    let account: AuthAccount | null;
    try {
      account = await p.auth.refreshScopes();
    } catch (e) {
      warn(`Berechtigungen still neu lesen gescheitert: ${errText(e)}`);
      throw e;
    }
    if (!account) return null;
    if (!p.isActive()) return adopt(account);
    const before = status.account?.scopes ?? [];
    const had = new Set(before.map((s) => s.toLowerCase()));
    const has = new Set(account.scopes.map((s) => s.toLowerCase()));
    const added = account.scopes.filter((s) => !had.has(s.toLowerCase()));
    const withdrawn = before.filter((s) => !has.has(s.toLowerCase()));
    info(`Berechtigungen neu gelesen: ${before.length} → ${account.scopes.length}${added.length ? `, neu: ${added.join(', ')}` : ''}${withdrawn.length ? `, zurückgenommen: ${withdrawn.join(', ')}` : ''}`);
    status.capabilities = await capsFor(account);
    if (withdrawn.length) notice('revoked', withdrawn);
    bound = account;
    status.account = account;
    status.error = undefined;
    p.mirror();
    p.tell();
    if (added.length) void p.syncNow().catch(() => {});
    return account;
  }

  /** After a round: areas the pull could not read, told once until they change. */
  function limitedNotice(areas: readonly string[]): void {
    const labels = limitedAreas(areas);
    if (!labels.length) {
      kv.set('limitedNoticed', []);
      return;
    }
    const noticed = kv.get<string[]>('limitedNoticed') ?? [];
    if (labels.every((l) => noticed.includes(l))) return;
    kv.set('limitedNoticed', labels);
    info(`kein Zugriff (403/404): ${areas.filter((a) => !/\s/.test(a)).join(', ')}`);
    notice('limited', labels);
  }

  async function logout(options: { wipe?: boolean } = {}): Promise<void> {
    const account = status.account ?? bound;
    p.setActive(false);
    if (account) {
      const key = accountKey(account);
      if (!options.wipe) {
        park(account);
        if (store.getMode() === 'real' && store.keepBeforeReset) {
          await store.keepBeforeReset('abmelden', key).catch((e: unknown) => warn(`Sichern beim Abmelden: ${errText(e)}`));
        }
      } else {
        dropParked(kv, parkedFor(kv, account));
        forgetPullState(account.email);
        if (store.forgetAccount) await store.forgetAccount(key).catch((e: unknown) => warn(`Daten löschen: ${errText(e)}`));
        info('abgemeldet, Daten dieses Kontos auf dem Gerät gelöscht');
      }
    }
    await p.auth.logout();
    queue.clear();
    bound = null;
    status.account = null;
    status.capabilities = null;
    status.error = undefined;
    status.paused = undefined;
    p.mirror();
    p.tell();
  }

  /** Reads everything from Microsoft 365 again; records with a waiting change stay. */
  async function rebuild(): Promise<'offline' | 'done'> {
    const account = status.account;
    if (!p.isActive() || !account || store.getMode() !== 'real' || !p.online()) return 'offline';
    await p.flush().catch(() => null);
    if (store.keepBeforeReset) await store.keepBeforeReset('neu-laden', accountKey(account)).catch((e: unknown) => warn(`Sichern vor Neu laden: ${errText(e)}`));
    const waiting = queue.pendingRefs();
    const removed: Record<string, number> = {};
    let kept = 0;
    store.applyExternal((d) => {
      const lists = d as unknown as Record<string, { id: string; graph?: { id?: string } }[]>;
      for (const name of REBUILT) {
        const list = lists[name];
        if (!Array.isArray(list)) continue;
        const stays = list.filter((r) => !r.graph?.id || waiting.has(r.id));
        kept += list.filter((r) => r.graph?.id && waiting.has(r.id)).length;
        removed[name] = list.length - stays.length;
        lists[name] = stays;
      }
      if (d.graph && status.paused === undefined) delete d.graph.error;
    });
    forgetPullState(account.email);
    info(`Neu aus Microsoft 365 laden: verworfen ${JSON.stringify(removed)}, ${kept} Einträge mit wartendem Auftrag behalten, ${queue.size} Aufträge warten`);
    await p.syncNow();
    return 'done';
  }

  return { adopt, accountCheck, refreshAccess, limitedNotice, logout, rebuild, bound: () => bound };
}
