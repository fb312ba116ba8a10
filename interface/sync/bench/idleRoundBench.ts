// An idle round of the sync engine over a whole company (nothing changed since the round before),
// beside its peer in the same run: the round as the engine runs it (account check, push, the pull
// by delta links and fixed reads, the apply, the log) against the very requests it sent replayed
// back to back by a bare fetch (rounds interleaved); and the requests it sends against the
// minimum: every read once, nothing written.
import { fileURLToPath } from 'node:url';
// @ts-expect-error a plain module of the test tools
import { startFake } from '../../../host/tests/tools/fake-m365/start.mjs';
import { setLanguage } from '../../shell/lang';
import { mockAuth, type AuthAccount, type GraphAuth } from '../auth';
import { capabilitiesOf, registerSyncParts, startGraphSync } from '../graphSync';
import { createGraphHttp } from '../http';
import { createGraphKv } from '../kv';
import { emptyState } from '../map';
import { registerSyncMessages } from '../messages';
import type { GraphRequest } from '../records';
import { memStore } from '../testing/memStore';
import { ms, q, type Fake } from './benchSupport';

const ROUNDS = Number(process.env.IDLE_BENCH_ROUNDS) || 15;
const SEED = fileURLToPath(new URL('../../../host/tests/tools/fake-m365/tenant-full.json', import.meta.url));
const ANNA: AuthAccount = { tenantId: '7f4c3b2a-1d9e-4c8b-a6f5-0e1d2c3b4a59', userId: 'a1b2c3d4-0000-4000-8000-00000000a001', name: 'Anna Berg', email: 'anna@contoso.example', scopes: [] };
const WORK = capabilitiesOf({ tenantId: ANNA.tenantId, scopes: ['Mail.ReadWrite', 'Calendars.ReadWrite', 'Contacts.ReadWrite', 'Files.ReadWrite.All', 'Sites.ReadWrite.All', 'Tasks.ReadWrite', 'Team.ReadBasic.All', 'Chat.ReadWrite', 'TeamMember.Read.All'] });

/** Batches and Microsoft Search are reads sent as POST. */
const isWrite = (r: GraphRequest) => r.method !== 'GET' && !(r.method === 'POST' && (r.path.includes('$batch') || r.path.endsWith('/search/query')));
const sameRequest = (r: GraphRequest) => `${r.method} ${r.path} ${r.bodyText ?? (r.body === undefined ? '' : JSON.stringify(r.body))}`;

export async function run(): Promise<void> {
  registerSyncMessages();
  setLanguage('de');
  registerSyncParts();
  const fake = (await startFake({ seed: SEED })) as Fake;
  try {
    const signIn = mockAuth(fake.base, ANNA.email);
    await signIn.login(null);
    const token = await signIn.token(false);
    let capture: GraphRequest[] | null = null;
    const http = createGraphHttp({ baseUrl: `${fake.base}/v1.0`, getToken: (force) => signIn.token(force), onRequest: (req) => void capture?.push(req) });
    const auth = { kind: 'mock', getConfig: async () => ({}), account: async () => ANNA, token: async () => token, login: async () => ANNA, logout: async () => {}, refreshScopes: async () => ANNA } as unknown as GraphAuth;
    const store = memStore(emptyState());
    const engine = startGraphSync(store, { auth, kv: createGraphKv(null), http, capabilities: WORK, manual: true, events: null });
    await engine.login();
    await engine.syncNow();
    const s = store.getState();
    console.log(`company read once: ${s.mails.length} mails, ${s.events.length} events, ${s.projects.length} projects, ${s.tasks.length} tasks, ${s.contacts.length} contacts`);

    /** The same requests, one after another, straight from fetch with the same token. */
    const replay = async (requests: GraphRequest[]) => {
      for (const r of requests) {
        const url = /^https?:/.test(r.path) ? r.path : `${fake.base}/v1.0${r.path}`;
        const body = r.bodyText ?? (r.body === undefined ? undefined : JSON.stringify(r.body));
        const headers: Record<string, string> = { authorization: `Bearer ${token}`, ...(r.headers ?? {}), ...(body === undefined ? {} : { 'content-type': r.contentType ?? 'application/json' }) };
        const answer = await fetch(url, { method: r.method, headers, body });
        await answer.arrayBuffer();
      }
    };

    const program: number[] = [];
    const peer: number[] = [];
    let sent: GraphRequest[] = [];
    for (let round = 0; round < ROUNDS; round++) {
      const programFirst = round % 2 === 0;
      for (const side of programFirst ? ['program', 'peer'] : ['peer', 'program']) {
        if (side === 'program') {
          capture = [];
          const t0 = performance.now();
          await engine.syncNow();
          program.push(performance.now() - t0);
          sent = capture;
          capture = null;
        } else if (sent.length) {
          const t0 = performance.now();
          await replay(sent);
          peer.push(performance.now() - t0);
        }
      }
    }
    const distinct = new Set(sent.map(sameRequest)).size;
    const writes = sent.filter(isWrite);
    console.log(`idle round: ${sent.length} requests, ${distinct} distinct, ${writes.length} writes${writes.length ? ` (${writes.map((w) => `${w.method} ${w.path}`).join(', ')})` : ''}; against the minimum (each read once, nothing written) ${(sent.length / Math.max(1, distinct)).toFixed(2)}×`);
    const ratio = (p: number) => q(program, p) / q(peer, p);
    console.log(`idle round time: program p50 ${ms(q(program, 0.5))} p99 ${ms(q(program, 0.99))}; the same requests replayed back to back by fetch p50 ${ms(q(peer, 0.5))} p99 ${ms(q(peer, 0.99))}; ratio p50 ${ratio(0.5).toFixed(2)}× p99 ${ratio(0.99).toFixed(2)}× (target ≤ 1.3×)`);
    engine.stop();
  } finally {
    fake.stop();
  }
}
