import { afterEach, describe, expect, it, vi } from 'vitest';
import { accessDe } from '../access/messages.de';
import { accessEn } from '../access/messages.en';
import { registerMessages, setLanguage } from '../shell/lang';
import { registerNoticeTexts } from '../shell/notices/hinweisMelden';
import type { AppState } from '../state/core/records';
import { accountKey, parkedEntries } from './account';
import { mockAuth, type AuthAccount, type GraphAuth } from './auth';
import { AccountSwitchDeclined, bindingProblem, blobKeysOf, deviceBackups, probeCapabilities, type DecideRestore } from './binding';
import { capabilitiesOf, registerSyncParts, startGraphSync, type GraphSyncEngine, type GraphSyncOptions } from './graphSync';
import type { GraphHttp } from './http';
import { createGraphKv, type GraphKv } from './kv';
import { emptyState, personId } from './map';
import { registerSyncMessages } from './messages';
import { getHinweise, recentLog } from './outside';
import { withSyncFake, type FakeGraph } from './testing/fakeGraph';
import { memStore } from './testing/memStore';

registerSyncMessages();
registerMessages(accessDe, accessEn);
registerNoticeTexts();
setLanguage('en');

const ANNA = 'anna@contoso.example';
const emailOf = (s: AppState | undefined) => (s?.graph?.account as { email?: string } | undefined)?.email;
const BEN = 'ben@contoso.example';

/** A store like the program's, with the host's device backups kept in memory. */
function backedStore(initial: AppState, backups: Backups) {
  const store = memStore(initial);
  return {
    ...store,
    keepBeforeReset: async (reason: string, account: string | null) => {
      backups.calls.push(`keep ${reason} ${account}`);
      if (backups.failKeep) throw new Error('Datenträger voll');
      if (account) backups.kept.set(account, store.getState());
    },
    keptFor: async (account: string) => (backups.kept.has(account) ? { at: '2026-03-01T10:00:00.000Z' } : null),
    restoreKept: async (account: string) => {
      backups.calls.push(`restore ${account}`);
      backups.restoring = backups.kept.get(account) ?? null;
      return backups.restoring ? ('reload' as const) : false;
    },
    reload: () => void backups.calls.push('reload'),
    forgetAccount: async (account: string) => {
      backups.calls.push(`forget ${account}`);
      backups.kept.delete(account);
    },
  };
}

interface Backups {
  calls: string[];
  kept: Map<string, AppState>;
  restoring: AppState | null;
  failKeep?: boolean;
}

const engines: GraphSyncEngine[] = [];
afterEach(async () => {
  const stopped = engines.splice(0);
  for (const e of stopped) e.stop();
  // A round still pulling would send its requests into the next test's log.
  await vi.waitFor(() => expect(stopped.filter((e) => e.status().syncing)).toEqual([]), { timeout: 15000 });
});

describe('account binding against the fake', () => {
  let g: FakeGraph;
  withSyncFake(ANNA, (x) => (g = x), registerSyncParts);

  interface Rig {
    store: ReturnType<typeof memStore>;
    engine: GraphSyncEngine;
    auth: GraphAuth;
    kv: GraphKv;
    backups: Backups;
  }

  /** The engine on its own adapter, signed in as `user`, after its first round. */
  async function signedIn(user: string | null, extra: Partial<GraphSyncOptions> & { kv?: GraphKv; backups?: Backups; state?: AppState } = {}): Promise<Rig> {
    const auth = extra.auth ?? mockAuth(g.fake.base, user);
    if (user) await auth.login(user);
    const kv = extra.kv ?? createGraphKv(null);
    const backups = extra.backups ?? { calls: [], kept: new Map(), restoring: null };
    const store = backedStore(extra.state ?? emptyState(), backups);
    const engine = startGraphSync(store, { manual: true, events: null, ...extra, auth, kv });
    engines.push(engine);
    if (user) await vi.waitFor(() => expect(store.getState().graph?.lastSync).toBeTruthy(), { timeout: 10000 });
    // the first adoption kept the empty start; the tests look at what follows
    if (!extra.backups) backups.calls.length = 0;
    return { store, engine, auth, kv, backups };
  }

  const waiting = (n: number) => Array.from({ length: n }, (_, i) => ({ key: `mail.patch:m${i}`, kind: 'mail.patch', ref: `m${i}`, fields: { isRead: true } }));

  /** Signs `user` in through the adapter and lets the engine adopt the account. */
  async function signIn(rig: Rig, user: string): Promise<AuthAccount | null> {
    const account = await rig.auth.login(user);
    return rig.engine.adopt(account);
  }

  const roundDone = async (rig: Rig, email: string) =>
    vi.waitFor(() => expect([emailOf(rig.store.getState()), !!rig.store.getState().graph?.lastSync]).toEqual([email, true]), { timeout: 10000 });

  it('ben signing in while 3 changes wait: anna’s state kept as "anderes-konto", her 3 entries parked, an empty state filled from ben', async () => {
    const rig = await signedIn(ANNA, { decideSwitch: async () => 'switch' });
    const anna = rig.engine.status().account!;
    rig.engine.queue.enqueue(waiting(3));
    await signIn(rig, BEN);
    expect(rig.backups.calls).toEqual([`keep anderes-konto ${accountKey(anna)}`]);
    expect(emailOf(rig.backups.kept.get(accountKey(anna)))).toBe(ANNA);
    const parked = parkedEntries(rig.kv);
    expect(parked.map((e) => [e.account, e.email, e.count])).toEqual([[accountKey(anna), ANNA, 3]]);
    expect((rig.kv.get<unknown[]>(parked[0].key) ?? []).length).toBe(3);
    expect(rig.engine.queue.ops().filter((o) => o.kind === 'mail.patch')).toEqual([]);
    await roundDone(rig, BEN);
    const s = rig.store.getState();
    expect(s.me).toBe(personId(rig.engine.status().account!.userId));
    expect(s.people.find((p) => p.id === s.me)?.email).toBe(BEN);
    // nothing of anna's mailbox came along
    expect(s.mails.some((m) => (m as { mailboxId?: string }).mailboxId?.includes('anna'))).toBe(false);
  });

  it('a round of anna still pulling when ben signs in is dropped: nothing of it reaches anna’s kept state or ben’s', async () => {
    const rig = await signedIn(ANNA, { decideSwitch: async () => 'switch' });
    const anna = rig.engine.status().account!;
    const before = rig.store.getState();
    await g.fake.control({ faults: { method: 'GET', path: '/v1.0/me/calendarView*', hold: 'kalender', count: 1 } });
    const from = (await g.fake.log()).length;
    const round = rig.engine.syncNow();
    await vi.waitFor(async () => expect((await g.fake.log()).slice(from).some((e) => e.path.startsWith('/v1.0/me/calendarView'))).toBe(true), { timeout: 5000 });
    const adopted = signIn(rig, BEN);
    await new Promise((r) => setTimeout(r, 100));
    // the switch waits for the round
    expect(rig.backups.calls).toEqual([]);
    await g.fake.control({ release: 'kalender' });
    await round;
    expect((await adopted)?.email).toBe(BEN);
    const kept = rig.backups.kept.get(accountKey(anna))!;
    expect([kept.people, kept.mails, kept.events, kept.me]).toEqual([before.people, before.mails, before.events, before.me]);
    expect(recentLog().some((l) => l.includes('Abgleich verworfen: anderes Konto angemeldet'))).toBe(true);
    await roundDone(rig, BEN);
    expect(rig.store.getState().people.find((p) => p.id === rig.store.getState().me)?.email).toBe(BEN);
  });

  type Answer = Awaited<ReturnType<DecideRestore>>;
  it.each<{ answer: Answer; reload: boolean; parkedLeft: number }>([
    { answer: 'restore', reload: true, parkedLeft: 0 },
    { answer: 'fresh', reload: false, parkedLeft: 0 },
    // a question closed without an answer decides nothing
    { answer: null, reload: false, parkedLeft: 1 },
  ])('anna again, restore answered $answer', async ({ answer, reload, parkedLeft }) => {
    const asked: unknown[] = [];
    const rig = await signedIn(ANNA, { decideSwitch: async () => 'switch', decideRestore: async (q) => (asked.push(q), answer) });
    rig.engine.queue.enqueue(waiting(3));
    await signIn(rig, BEN);
    await roundDone(rig, BEN);
    await signIn(rig, ANNA);
    expect(asked).toEqual([{ email: ANNA, at: '2026-03-01T10:00:00.000Z', pending: 3 }]);
    expect(rig.backups.calls.includes('reload')).toBe(reload);
    expect(parkedEntries(rig.kv).filter((e) => e.email === ANNA)).toHaveLength(parkedLeft);
    if (!reload) {
      await roundDone(rig, ANNA);
      expect(rig.engine.queue.ops().filter((o) => o.kind === 'mail.patch')).toEqual([]);
      return;
    }
    // The host applies the kept snapshot at the next start; the page starts again on the same storage.
    expect(rig.engine.status().syncing).toBe(false);
    rig.engine.stop();
    const again = await signedIn(ANNA, { kv: rig.kv, state: rig.backups.restoring!, auth: rig.auth });
    expect(emailOf(again.store.getState())).toBe(ANNA);
    const back = again.engine.queue.ops().filter((o) => o.kind === 'mail.patch');
    expect(back.map((o) => [o.ref, o.unknown])).toEqual([['m0', true], ['m1', true], ['m2', true]]);
  });

  it.each([
    { name: 'the adapter brings anna back: she stays bound', comesBack: true },
    { name: 'anna cannot come back: the switch is declined with its text', comesBack: false },
  ])('staying: $name', async ({ comesBack }) => {
    const base = mockAuth(g.fake.base, ANNA);
    const auth: GraphAuth = comesBack ? base : { ...base, decideSwitch: async () => null };
    const rig = await signedIn(ANNA, { auth, decideSwitch: async () => 'stay' });
    rig.engine.queue.enqueue(waiting(3));
    const before = rig.store.getState();
    const adopted = signIn(rig, BEN);
    if (comesBack) {
      expect((await adopted)?.email).toBe(ANNA);
      expect(rig.engine.status().account?.email).toBe(ANNA);
    } else {
      const error = await adopted.catch((e: unknown) => e);
      expect(error).toBeInstanceOf(AccountSwitchDeclined);
      expect((error as AccountSwitchDeclined).message).toBe('anna@contoso.example stays signed in. Please sign in as anna@contoso.example.');
      expect((error as AccountSwitchDeclined).keep).toBe(ANNA);
      expect(rig.engine.status()).toMatchObject({ account: null, error: 'anna@contoso.example stays signed in. Please sign in as anna@contoso.example.' });
    }
    // either way nothing was kept, parked or reset, and the state still names anna
    expect(rig.backups.calls).toEqual([]);
    expect(emailOf(rig.store.getState())).toBe(ANNA);
    expect(rig.store.getState().people).toBe(before.people);
    expect(rig.engine.queue.ops().filter((o) => o.kind === 'mail.patch')).toHaveLength(3);
  });

  it('a failing backup stops the switch: anna’s state and queue stay, the engine is inactive, a notice says why', async () => {
    const rig = await signedIn(ANNA, { decideSwitch: async () => 'switch' });
    rig.engine.queue.enqueue(waiting(3));
    rig.backups.failKeep = true;
    const before = rig.store.getState();
    expect(await signIn(rig, BEN)).toBeNull();
    const after = rig.store.getState();
    expect([after.people, after.mails, after.me]).toEqual([before.people, before.mails, before.me]);
    expect(rig.engine.queue.ops().filter((o) => o.kind === 'mail.patch')).toHaveLength(3);
    expect(parkedEntries(rig.kv)).toEqual([]);
    expect(rig.engine.status().account).toBeNull();
    // the state still names anna, so the next sign-in asks again
    expect(emailOf(after)).toBe(ANNA);
    expect(await rig.engine.flush()).toBeNull();
    const n = getHinweise().find((x) => x.key === 'konto:sichern');
    expect(n?.was).toBe('The data on this PC couldn’t be backed up before starting afresh for ben@contoso.example, so nothing was reset.');
  });

  it('an empty state is filled even when its backup fails', async () => {
    const backups: Backups = { calls: [], kept: new Map(), restoring: null, failKeep: true };
    const rig = await signedIn(ANNA, { backups });
    expect(backups.calls).toEqual(['keep leer null']);
    expect(rig.store.getState().people.length).toBeGreaterThan(0);
  });

  it('a restart over the account’s synced state keeps its last round until the next one ends', async () => {
    const first = await signedIn(ANNA, {});
    const saved = first.store.getState();
    const at = saved.graph!.lastSync!;
    first.engine.stop();
    const auth = mockAuth(g.fake.base, ANNA);
    const store = backedStore(saved, { calls: [], kept: new Map(), restoring: null });
    const engine = startGraphSync(store, { manual: true, events: null, auth, kv: first.kv });
    engines.push(engine);
    await engine.adopt(await auth.login(ANNA));
    expect([store.getState().graph?.lastSync, engine.status().lastSync]).toEqual([at, at]);
  });

  it.each([
    { name: 'the consumer account: personal, tasks in To Do, no Teams request', user: 'max@outlook.example', fault: null, want: { account: 'personal', tasks: 'todo', teams: false } },
    { name: 'a work account whose joined teams answer 403: no Teams, tasks in To Do', user: ANNA, fault: 403, want: { account: 'work', tasks: 'todo', teams: false, channelMessages: false, teamMembers: false } },
  ])('$name', async ({ user, fault, want }) => {
    if (fault) await g.fake.control({ faults: { method: 'GET', path: '/v1.0/me/joinedTeams', status: fault, count: null, body: { error: { code: fault === 403 ? 'Forbidden' : 'InternalServerError', message: 'x' } } } });
    const from = (await g.fake.log()).length;
    const rig = await signedIn(user, {});
    expect(rig.engine.status().capabilities).toMatchObject(want);
    const teamsAsked = (await g.fake.log()).slice(from).filter((e) => /\/(joinedTeams|teams)(\/|$|\?)/.test(e.path)).length;
    if (user !== ANNA) expect(teamsAsked).toBe(0);
    if (fault === 403) {
      expect(teamsAsked).toBe(1);
      expect(recentLog().some((l) => l.includes('Probe teams: HTTP 403 Forbidden → aus'))).toBe(true);
    }
  });

  it('rebuild keeps a mail with a waiting "mail.patch" and drops every other mail with a Graph id', async () => {
    const rig = await signedIn(ANNA, {});
    const mail = (id: string, graphId?: string) => ({ id, mailboxId: 'mb-x', folderId: 'mb-x:inbox', conversationId: `c-${id}`, direction: 'in' as const, from: { name: 'X', email: 'x@fabrikam.example' },
      to: [], cc: [], subject: id, body: '', date: '2026-03-01T09:00:00.000Z', read: false, done: false, flagged: false, attachments: [], ...(graphId ? { graph: { id: graphId } } : {}) });
    rig.store.applyExternal((d) => {
      d.mailboxes.push({ id: 'mb-x', kind: 'personal', name: 'Anna', address: ANNA, ownerId: d.me });
      d.mails.push(mail('m-wartet', 'AAMk-1'), mail('m-weg', 'AAMk-2'), mail('m-lokal') as never);
    });
    rig.engine.queue.enqueue([{ key: 'mail.patch:m-wartet', kind: 'mail.patch', ref: 'm-wartet', fields: { read: true } }]);
    // Outlook busy: the change still waits when the rebuild starts.
    await g.fake.control({ faults: { method: 'PATCH', path: '/v1.0/*', status: 503, count: null } });
    rig.kv.set(`delta:${ANNA}`, { stand: 1 });
    expect(await rig.engine.rebuild()).toBe('done');
    expect(rig.store.getState().mails.map((m) => m.id).filter((id) => id.startsWith('m-')).sort()).toEqual(['m-lokal', 'm-wartet']);
    expect(recentLog().reverse().find((l) => l.includes('Neu aus Microsoft 365 laden'))).toMatch(/"mails":1\b.*, 1 Einträge mit wartendem Auftrag behalten, 1 Aufträge warten/);
    expect(rig.backups.calls).toEqual([`keep neu-laden ${accountKey(rig.engine.status().account!)}`]);
  });

  it('areas without access are told once in a "limited" notice, and again when another area is added', async () => {
    const rig = await signedIn(ANNA, {});
    const notices = () => ((rig.store.getState().graph?.notices ?? []) as { kind: string; items: string[]; id: string }[]).filter((n) => n.kind === 'limited');
    expect(notices()).toEqual([]);
    await rig.engine.syncNow();
    const before = notices().map((n) => n.id);
    await g.fake.control({ faults: { method: 'GET', path: '/v1.0/me/calendarView*', status: 403, count: null, body: { error: { code: 'ErrorAccessDenied', message: 'x' } } } });
    vi.useFakeTimers({ toFake: ['Date'], now: Date.now() + 1000 });
    try {
      await rig.engine.syncNow();
      // one notice of the kind, now naming the calendar too
      expect(notices()).toHaveLength(1);
      expect(notices()[0].items).toContain('Calendar');
      expect(before).not.toContain(notices()[0].id);
      expect(rig.kv.get('limitedNoticed')).toEqual(notices()[0].items);
      const told = notices()[0].id;
      vi.setSystemTime(Date.now() + 1000);
      await rig.engine.syncNow();
      expect(notices().map((n) => n.id)).toEqual([told]);
    } finally {
      vi.useRealTimers();
    }
  });

  it('scopes withdrawn since the last round: logged, probed again and noticed as "revoked"', async () => {
    const base = mockAuth(g.fake.base, ANNA);
    let drop: string[] = [];
    const auth: GraphAuth = { ...base, account: async () => {
      const a = await base.account();
      return a && { ...a, scopes: a.scopes.filter((x) => !drop.includes(x)) };
    } };
    const rig = await signedIn(ANNA, { auth });
    expect(rig.engine.status().capabilities?.teams).toBe(true);
    drop = ['Team.ReadBasic.All', 'Chat.ReadWrite'];
    await rig.engine.syncNow();
    const revoked = ((rig.store.getState().graph?.notices ?? []) as { kind: string; items: string[] }[]).filter((n) => n.kind === 'revoked');
    expect(revoked.map((n) => n.items)).toEqual([drop]);
    expect(rig.engine.status().capabilities).toMatchObject({ teams: false, chats: false });
    expect(recentLog().some((l) => l.includes('Berechtigungen zurückgenommen: Team.ReadBasic.All, Chat.ReadWrite'))).toBe(true);
  });

  it.each([
    { name: 'new scopes: logged with the new ones, a round follows', refresh: 'more', log: /Berechtigungen neu gelesen: \d+ → \d+, neu: Extra\.Read$/, round: true },
    { name: 'a failure is logged and passed on', refresh: 'fail', log: /Berechtigungen still neu lesen gescheitert: consent_declined/, round: false },
  ])('refreshing access: $name', async ({ refresh, log, round }) => {
    const base = mockAuth(g.fake.base, ANNA);
    const auth: GraphAuth = { ...base, refreshScopes: async () => {
      if (refresh === 'fail') throw new Error('consent_declined: nein');
      const a = await base.refreshScopes();
      return a && { ...a, scopes: [...a.scopes, 'Extra.Read'] };
    } };
    const rig = await signedIn(ANNA, { auth });
    const rounds = () => g.fake.log().then((l) => l.filter((e) => e.path.startsWith('/v1.0/me?$select=id,displayName')).length);
    const before = await rounds();
    const answer = rig.engine.refreshAccess();
    if (refresh === 'fail') await expect(answer).rejects.toThrow('consent_declined');
    else expect((await answer)?.scopes).toContain('Extra.Read');
    await vi.waitFor(async () => expect((await rounds()) > before).toBe(round), { timeout: 5000 });
    expect(recentLog().some((l) => log.test(l))).toBe(true);
  });

  it.each([
    { wipe: false, calls: (key: string) => [`keep abmelden ${key}`], parked: 2 },
    { wipe: true, calls: (key: string) => [`forget ${key}`], parked: 0 },
  ])('logout with wipe $wipe', async ({ wipe, calls, parked }) => {
    const rig = await signedIn(ANNA, {});
    const key = accountKey(rig.engine.status().account!);
    rig.backups.calls.length = 0;
    rig.engine.queue.enqueue(waiting(2));
    rig.kv.set(`delta:${ANNA}`, { stand: 1 });
    await rig.engine.logout({ wipe });
    expect(rig.backups.calls).toEqual(calls(key));
    expect(parkedEntries(rig.kv).reduce((n, e) => n + Number(e.count), 0)).toBe(parked);
    expect(rig.engine.queue.size).toBe(0);
    expect(rig.engine.status()).toMatchObject({ account: null, capabilities: null });
    expect(rig.kv.get(`delta:${ANNA}`) === null).toBe(wipe);
  });
});

describe('which account a state belongs to', () => {
  const anna = { tenantId: 't1', userId: 'u-anna', email: 'anna@contoso.example' };
  const withAccount = (account: Record<string, string> | null, me?: { graphId?: string; email?: string }) => {
    const s = emptyState();
    if (account) s.graph = { account };
    if (me) {
      s.me = 'p-me';
      s.people = [{ id: 'p-me', name: 'A', initials: 'A', email: me.email ?? '', title: '', ...(me.graphId ? { graph: { id: me.graphId } } : {}) }];
    }
    return s;
  };
  it.each([
    { name: 'the sample data', state: withAccount(anna), mode: 'demo', want: 'aus-demo' },
    { name: 'empty', state: withAccount(null), mode: 'real', want: 'leer' },
    { name: 'people without an account', state: withAccount(null, { email: 'x@y' }), mode: 'real', want: 'ohne-konto' },
    { name: 'another tenant', state: withAccount({ ...anna, tenantId: 't2' }), mode: 'real', want: 'anderer-mandant' },
    { name: 'another user id', state: withAccount({ ...anna, userId: 'u-ben' }), mode: 'real', want: 'anderes-konto' },
    { name: 'no user ids, another address', state: withAccount({ email: 'ben@contoso.example' }), mode: 'real', want: 'anderes-konto' },
    { name: 'no user ids, the address in another case', state: withAccount({ email: 'ANNA@contoso.example' }), mode: 'real', want: null },
    { name: 'my person of someone else', state: withAccount(anna, { graphId: 'u-ben' }), mode: 'real', want: 'andere-person' },
    { name: 'mine', state: withAccount(anna, { graphId: 'u-anna' }), mode: 'real', want: null },
  ])('$name → $want', ({ state, mode, want }) => {
    const account = state.graph?.account && !(state.graph.account as { userId?: string }).userId ? { email: anna.email } : anna;
    expect(bindingProblem(state, mode, account)).toBe(want);
  });
});

describe('device backups over the host commands', () => {
  it('asks the host and turns its answers into the engine’s', async () => {
    const calls: string[] = [];
    const answers: Record<string, unknown> = { state_kept: 1772359200, state_restore_kept: true };
    const deleted: string[][] = [];
    const state = emptyState();
    state.files = [{ id: 'f1', content: { type: 'blob', key: 'b-1' } }, { id: 'f2', content: { type: 'blob', key: 'sample:plan.pdf' } }] as never;
    state.mails = [{ id: 'm1', attachments: [{ content: { type: 'blob', key: 'b-"2"' } }] }] as never;
    let reloaded = false;
    const b = deviceBackups({
      invoke: async (name, args) => (calls.push(`${name} ${JSON.stringify(args)}`), answers[name] ?? null),
      flush: async () => void calls.push('flush'),
      getState: () => state,
      deleteBlobs: async (keys) => void deleted.push(keys),
      reload: () => void (reloaded = true),
    });
    await b.keepBeforeReset('anderes-konto', null);
    expect(await b.keptFor('t:u')).toEqual({ at: '2026-03-01T10:00:00.000Z' });
    expect(await b.restoreKept('t:u')).toBe('reload');
    await b.forgetAccount('t:u');
    b.reload();
    expect(calls).toEqual(['flush', 'state_keep {"reason":"anderes-konto","account":null}', 'state_kept {"account":"t:u"}', 'state_restore_kept {"account":"t:u"}', 'state_forget {"account":"t:u"}']);
    expect(deleted).toEqual([['b-1', 'b-"2"']]);
    expect(reloaded).toBe(true);
    answers.state_kept = null;
    answers.state_restore_kept = false;
    expect([await b.keptFor('t:u'), await b.restoreKept('t:u')]).toEqual([null, false]);
  });

  it('the blob keys of a state’s JSON leave out the demo documents', () => {
    expect(blobKeysOf(JSON.stringify([{ content: { type: 'blob', key: 'a' } }, { content: { type: 'blob', key: 'sample:x' } }, { content: { type: 'blob', key: 'a' } }]))).toEqual(['a']);
  });
});

describe('the probe answers', () => {
  const answering = (status: number, code = 'Forbidden'): GraphHttp => ({
    baseUrl: 'http://x/v1.0',
    request: async () => ({ status, headers: {}, body: status === 200 ? { value: [] } : { error: { code, message: '' } } }),
    uploadChunk: async () => ({ status: 0, headers: {}, body: null }),
  });
  const work = capabilitiesOf({ tenantId: 't', scopes: ['Mail.ReadWrite', 'Tasks.ReadWrite', 'Team.ReadBasic.All', 'ChannelMessage.Read.All', 'TeamMember.ReadWrite.All'] });
  it.each([
    { status: 200, code: '', want: { teams: true, tasks: 'planner', mail: true } },
    { status: 404, code: 'NotFound', want: { teams: false, tasks: 'todo', mail: false, teamMembersWrite: false } },
    { status: 500, code: 'InternalServerError', want: { teams: true, tasks: 'planner', mail: true } },
    { status: 401, code: 'signin', want: { teams: true, tasks: 'planner', mail: true } },
    { status: 0, code: 'network', want: { teams: true, tasks: 'planner', mail: true } },
  ])('HTTP $status $code', async ({ status, code, want }) => {
    expect(await probeCapabilities(answering(status, code), work)).toMatchObject(want);
  });
});
