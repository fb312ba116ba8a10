// How the engine rides out a Microsoft 365 that fails: an access token that runs out in the middle
// of a round, throttling, a service that answers 503, a browser that reports offline and a service
// that is gone. Every case runs the whole engine, with its own Graph client and retry budget,
// against the loopback stand-in; minutes pass on a faked clock.
import { afterEach, describe, expect, it, vi } from 'vitest';
import { accessDe } from '../access/messages.de';
import { accessEn } from '../access/messages.en';
import { registerMessages, setLanguage } from '../shell/lang';
import { registerNoticeTexts } from '../shell/notices/hinweisMelden';
import type { AppState } from '../state/core/records';
import { mockAuth, type GraphAuth } from './auth';
import { registerSyncParts, startGraphSync, type GraphSyncEngine, type GraphSyncOptions } from './graphSync';
import { createGraphHttp } from './http';
import { createGraphKv } from './kv';
import { emptyState } from './map';
import { registerSyncMessages } from './messages';
import { getHinweise, recentLog } from './outside';
import { memStore } from './testing/memStore';
import { startFakeGraph, withSyncFake, type FakeGraph, type FakeHandle } from './testing/fakeGraph';

registerSyncMessages();
registerMessages(accessDe, accessEn);
registerNoticeTexts();
setLanguage('en');

const ANNA = 'anna@contoso.example';
// Taken before any test fakes the timers: the stand-in is another process and answers in real time.
const realTimeout = globalThis.setTimeout;
const settle = () => new Promise<void>((r) => realTimeout(r, 2));

interface Rig {
  store: ReturnType<typeof memStore>;
  engine: GraphSyncEngine;
  /** The client's waits between two sends of one request. */
  waits: number[];
  /** When the client sent a write, on the engine's clock. */
  writes: number[];
  /** The engine's clock; it moves only with the client's waits unless the timers are faked. */
  clock: { now: number | null };
  /** Requests sent and not yet answered. */
  inFlight: () => number;
}

const engines: GraphSyncEngine[] = [];
afterEach(() => {
  for (const e of engines.splice(0)) e.stop();
  vi.useRealTimers();
});

/** The engine signed in to `fake` as anna, with the default retry budget, after its first round. */
async function signedIn(fake: FakeHandle, extra: Partial<GraphSyncOptions> = {}): Promise<Rig> {
  const auth: GraphAuth = mockAuth(fake.base, ANNA);
  await auth.login(ANNA);
  const waits: number[] = [];
  const writes: number[] = [];
  // A virtual clock for the cases without faked timers: a wait of the client moves it at once.
  const clock: { now: number | null } = { now: null };
  let inFlight = 0;
  const now = () => clock.now ?? Date.now();
  const http = createGraphHttp({
    baseUrl: `${fake.base}/v1.0`,
    getToken: (force) => auth.token(force),
    sleep: async (ms) => {
      waits.push(ms);
      if (clock.now !== null) clock.now += ms;
    },
    fetch: async (input, init) => {
      if (init?.method && init.method !== 'GET') writes.push(now());
      inFlight += 1;
      try {
        return await fetch(input, init);
      } finally {
        inFlight -= 1;
      }
    },
  });
  const store = memStore(emptyState());
  // the seeds' mails are older than the first round's usual window
  const engine = startGraphSync(store, { manual: true, events: null, auth, kv: createGraphKv(null), http, now, firstMailWindowDays: 3650, mailWindowDays: 3650, ...extra });
  engines.push(engine);
  await vi.waitFor(() => expect(store.getState().graph?.lastSync).toBeTruthy(), { timeout: 15000 });
  expect(engine.status().error).toBeUndefined();
  waits.length = 0;
  writes.length = 0;
  return { store, engine, waits, writes, clock, inFlight: () => inFlight };
}

const sinceSeq = async (fake: FakeHandle) => (await fake.log()).at(-1)?.seq ?? 0;

/** Turns the read mark of a pulled mail, as the user would in the mail view. */
function turnReadMark(store: Rig['store']): string {
  const mail = store.getState().mails.find((m) => !!m.graph?.id && !m.isDraft);
  expect(mail).toBeTruthy();
  store.change((d: AppState) => {
    const m = d.mails.find((x) => x.id === mail!.id)!;
    m.read = !m.read;
  });
  return mail!.graph!.id;
}

/**
 * Lets `ms` pass on the faked timers in steps; the clock stands still while a request is out, so
 * the stand-in's answer, however slow in real time, takes no time on it.
 */
async function pass(rig: Rig, ms: number, step = 500): Promise<void> {
  for (let done = 0; done < ms; done += step) {
    await settle();
    while (rig.inFlight() > 0) await settle();
    await vi.advanceTimersByTimeAsync(Math.min(step, ms - done));
  }
  await settle();
  while (rig.inFlight() > 0) await settle();
}

describe('faults of the service against the stand-in', () => {
  let g: FakeGraph;
  withSyncFake(ANNA, (x) => (g = x), registerSyncParts);

  const roundLine = (from: number) => recentLog().slice(from).find((l) => /(^|\W)Abgleich übernommen in/.test(l) && !l.includes('erster'));

  it('an access token that runs out in the middle of a round is renewed once and the round completes', async () => {
    const rig = await signedIn(g.fake);
    const lastSync = rig.engine.status().lastSync;
    const from = await sinceSeq(g.fake);
    const lines = recentLog().length;
    await g.fake.control({ faults: { method: 'GET', path: '/v1.0/me/calendarView*', hold: 'mitte', count: 1 } });
    const round = rig.engine.syncNow();
    await vi.waitFor(async () => expect((await g.fake.log(from)).some((e) => e.held)).toBe(true), { timeout: 10000 });
    await g.fake.control({ expireTokens: true, release: 'mitte' });
    await round;
    const log = await g.fake.log(from);
    expect(log.filter((e) => e.path.startsWith('/mock/login')).map((e) => e.method)).toEqual(['POST']);
    expect(log.filter((e) => e.status === 401).length).toBeGreaterThan(0);
    // after the renewal every request of the round was answered
    const renewed = log.findIndex((e) => e.path.startsWith('/mock/login'));
    expect(log.slice(renewed + 1).filter((e) => e.status === 401 || e.status === 403)).toEqual([]);
    expect(rig.engine.status()).toMatchObject({ error: undefined, paused: undefined });
    expect(rig.engine.status().lastSync).not.toBe(lastSync);
    expect(roundLine(lines)).toBeTruthy();
  });

  it('throttled with Retry-After 600: the round goes on after 120 s and completes', async () => {
    const rig = await signedIn(g.fake);
    rig.clock.now = Date.now();
    const lines = recentLog().length;
    const from = await sinceSeq(g.fake);
    await g.fake.control({ faults: { method: 'GET', path: '/v1.0/me/calendarView*', status: 429, retryAfter: 600, count: 1 } });
    await rig.engine.syncNow();
    expect(rig.waits).toEqual([120000]);
    const calendar = (await g.fake.log(from)).filter((e) => e.path.startsWith('/v1.0/me/calendarView')).map((e) => e.status);
    expect(calendar.slice(0, 2)).toEqual([429, 200]);
    expect(rig.engine.status().error).toBeUndefined();
    // the round's own clock: the whole round took the capped wait, not the 600 s asked for
    expect(roundLine(lines)).toMatch(/\(gesamt 120000 ms\)/);
  });

  it('Microsoft 365 answering 503 for two rounds: one "Sync with Microsoft 365 stopped", cleared by the next good round', async () => {
    const rig = await signedIn(g.fake);
    const notices = () => getHinweise().filter((n) => n.key === 'abgleich');
    await g.fake.control({ faults: { method: '*', path: '/v1.0/*', status: 503, count: null } });
    const from = await sinceSeq(g.fake);
    await rig.engine.syncNow();
    // the round's first read was sent five times with the client's back-off, then the round gave up
    const first = (await g.fake.log(from)).filter((e) => e.status === 503);
    expect(first.length).toBe(5);
    expect(new Set(first.map((e) => e.path)).size).toBe(1);
    expect(rig.waits).toEqual([500, 1000, 2000, 4000]);
    expect(notices()).toEqual([]);
    expect(rig.engine.status().error).toMatch(/503/);
    await rig.engine.syncNow();
    expect(notices().map((n) => [n.was, n.anzahl])).toEqual([['Sync with Microsoft 365 stopped', 1]]);
    await g.fake.control({ clearFaults: true });
    await rig.engine.syncNow();
    expect(notices()).toEqual([]);
    expect(rig.engine.status().error).toBeUndefined();
  });

  it('a browser offline for 12 minutes tries the waiting change twice; online again, a round runs at once', async () => {
    let online = true;
    const events = new EventTarget();
    const rig = await signedIn(g.fake, { online: () => online, manual: false, events, intervalMs: 24 * 3600000 });
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'setInterval', 'clearInterval', 'Date'] });
    online = false;
    // offline means the service cannot be reached either
    await g.fake.control({ faults: { method: '*', path: '/v1.0/*', drop: true, count: null } });
    const from = await sinceSeq(g.fake);
    const t0 = Date.now();
    const graphId = turnReadMark(rig.store);
    await pass(rig, 12 * 60000);
    const patches = (await g.fake.log(from)).filter((e) => e.method === 'PATCH');
    expect(patches.map((e) => e.path.split('?')[0])).toEqual([`/v1.0/me/messages/${graphId}`, `/v1.0/me/messages/${graphId}`]);
    // the first pass (after the 250 ms planning and 400 ms push delay) sends nothing
    expect(rig.writes.map((at) => at - t0)).toEqual([650 + 5 * 60000, 650 + 10 * 60000]);
    expect(rig.store.getState().graph?.paused).toBe('offline');

    vi.useRealTimers();
    await g.fake.control({ clearFaults: true });
    const back = await sinceSeq(g.fake);
    online = true;
    events.dispatchEvent(new Event('online'));
    await vi.waitFor(() => expect(rig.engine.status().syncing).toBe(true), { timeout: 1000 });
    await vi.waitFor(() => expect(rig.engine.status().syncing).toBe(false), { timeout: 15000 });
    const after = await g.fake.log(back);
    expect(after.some((e) => e.path.startsWith('/v1.0/me?'))).toBe(true);
    expect(after.filter((e) => e.method === 'PATCH').map((e) => e.status)).toEqual([200]);
    expect(rig.engine.queue.size).toBe(0);
    expect(rig.store.getState().graph?.paused).toBeUndefined();
  });
});

describe('the stand-in stopped while the browser is online', () => {
  let own: FakeGraph | null = null;
  afterEach(() => {
    own?.fake.stop();
    own = null;
  });

  it('the waiting change is tried again 5, 10, 20 … 300 s apart', async () => {
    own = await startFakeGraph(ANNA);
    const off = registerSyncParts();
    try {
      const rig = await signedIn(own.fake);
      own.fake.stop();
      const base = own.fake.base;
      await vi.waitFor(async () => expect(await fetch(`${base}/_stats`).then(() => 'up', () => 'gone')).toBe('gone'), { timeout: 5000 });
      vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'setInterval', 'clearInterval', 'Date'] });
      turnReadMark(rig.store);
      const t0 = Date.now();
      await pass(rig, 17 * 60000);
      const gaps = rig.writes.slice(1).map((at, i) => at - rig.writes[i]);
      // the first try after the 250 ms planning and 400 ms push delay, then the back-off
      expect(rig.writes[0] - t0).toBe(650);
      expect(gaps).toEqual([5, 10, 20, 40, 80, 160, 300, 300].map((s) => s * 1000));
      expect(rig.engine.status().paused).toBe('offline');
    } finally {
      off();
    }
  });
});
