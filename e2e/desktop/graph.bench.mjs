// Graph benchmark (run by `make bench`, not by the tests), in the desktop web view against the
// loopback stand-in for Microsoft 365, each measurement beside its peer in the same run:
// - a small GET through the Graph client (the token from the host per request, the retry and
//   time-out wrapping) against a bare fetch of the same answer with the same headers, 500 pairs
//   of samples interleaved, and the host's token call alone;
// - 10,000 queued entries drained by a push that posts each through the client, against the
//   same 10,000 posts sent back to back, two rounds of each, alternating;
// - one queue step (a due entry run and removed) beside 10,000 waiting entries against beside 10,
//   500 pairs interleaved.
import { loadavg } from 'node:os';
import { test } from 'node:test';

import { waitForGraph } from '../../interface/e2e/graphTransport.mjs';
import { mockEnv, privateKeyring, startFake } from './m365.mjs';
import { freshProfile, launch } from './webdriver.mjs';

test('Graph client, queue drain and queue step against their peers', async () => {
  const fake = await startFake();
  const profile = freshProfile();
  const keyring = await privateKeyring(profile);
  const app = await launch({ profile, env: mockEnv(fake, { DBUS_SESSION_BUS_ADDRESS: keyring.address, DROVANTA_AUTH_MEMORY_ONLY: undefined }) });
  try {
    const signed = await app.invoke('graph_auth_login', {});
    if (!signed.ok) throw new Error(JSON.stringify(signed.error));
    await waitForGraph((b, ...a) => app.exec(b, ...a));
    await app.waitFor('return !!document.querySelector("#app-ready")', 30000);
    // Measure a settled page: while the interface boots, every task of the page waits.
    await new Promise((r) => setTimeout(r, 3000));
    // The run outlasts one WebDriver call: it starts in the page and is polled for its end.
    await app.exec(`window.__graphBench = (async () => {
      const G = window.__drovantaTest.graph;
      const http = G.engine.transport;
      const q = (xs, p) => { const s = [...xs].sort((x, y) => x - y); return s[Math.min(s.length - 1, Math.floor(p * s.length))]; };
      const stats = (xs) => ({ p50: q(xs, 0.5), p99: q(xs, 0.99) });
      const timed = async (fn) => { const t = performance.now(); await fn(); return performance.now() - t; };
      // The page's clock ticks in whole milliseconds: a sample is the mean of a batch of calls.
      const batched = (batch, fn) => timed(async () => { for (let k = 0; k < batch; k++) await fn(k); }).then((ms) => ms / batch);

      // A small GET: the client against a bare fetch with the bearer and the client's headers.
      const token = await G.auth.token(false);
      const headers = { authorization: 'Bearer ' + token, prefer: 'IdType="ImmutableId", outlook.body-content-type="text"', accept: 'application/json' };
      const bare = () => fetch(http.baseUrl + '/me', { headers }).then((r) => r.json());
      const client = () => http.request({ method: 'GET', path: '/me' });
      for (let i = 0; i < 20; i++) { await bare(); await client(); }
      const token1 = () => G.auth.token(false);
      const getBare = [], getClient = [], getToken = [];
      for (let i = 0; i < 500; i++) {
        getBare.push(await batched(5, bare));
        getClient.push(await batched(5, client));
        getToken.push(await batched(5, token1));
      }

      // Queues of their own under a name each, beside the engine's.
      const kvUnder = (name) => ({
        get: (k) => G.kv.get(name + k),
        set: (k, v) => G.kv.set(name + k, v),
        keys: (p) => G.kv.keys(name + p).map((k) => k.slice(name.length)),
      });
      const items = (n, tag) => Array.from({ length: n }, (_, i) => ({ key: 'task.patch:' + tag + i, kind: 'task.patch', ref: tag + i, fields: { title: 'Neu ' + i } }));
      const post = (i) => http.request({ method: 'POST', path: '/me/messages', body: { subject: 'Eintrag ' + i } });

      // Draining: each entry's push posts once; the peer posts the same bodies back to back.
      const N = 10000;
      const drainQueue = [], drainBare = [], stepQueue = [], stepBare = [];
      for (let round = 0; round < 2; round++) {
        let last = performance.now();
        const totalBare = await timed(async () => {
          for (let i = 0; i < N; i++) {
            await post(i);
            const now = performance.now(); stepBare.push(now - last); last = now;
          }
        });
        drainBare.push(totalBare);
        const queue = G.createSyncQueue({ kv: kvUnder('bench-drain/') });
        queue.enqueue(items(N, 'd' + round + '-'), Date.now() - 1000);
        let n = 0;
        last = performance.now();
        const hooks = {
          context: () => ({}),
          push: async () => {
            await post(n++);
            const now = performance.now(); stepQueue.push(now - last); last = now;
            return { status: 'done' };
          },
          apply: () => {},
        };
        drainQueue.push(await timed(() => queue.run(hooks)));
        if (queue.size !== 0 || n !== N) throw new Error('the drain left ' + queue.size + ' entries after ' + n + ' pushes');
      }

      // One step beside many waiting entries and beside few.
      const later = Date.now() + 3600000;
      const beside = (n, name) => {
        const queue = G.createSyncQueue({ kv: kvUnder(name) });
        queue.enqueue(items(n, 'w-'), later);
        return queue;
      };
      const many = beside(10000, 'bench-many/');
      const few = beside(10, 'bench-few/');
      const done = { context: () => ({}), push: async () => ({ status: 'done' }), apply: () => {} };
      const step = (queue, i) => batched(50, async (k) => {
        queue.enqueue([{ key: 'task.patch:s' + i + '-' + k, kind: 'task.patch', ref: 's' + i + '-' + k, fields: { title: 'Schritt' } }], Date.now() - 1000);
        await queue.run(done);
      });
      for (let i = 0; i < 5; i++) { await step(few, 'warm' + i); await step(many, 'warm' + i); }
      const stepFew = [], stepMany = [];
      for (let i = 0; i < 500; i++) {
        stepFew.push(await step(few, i));
        stepMany.push(await step(many, i));
      }
      many.clear();
      few.clear();
      return {
        get: { client: stats(getClient), bare: stats(getBare), token: stats(getToken) },
        drain: { queue: drainQueue, bare: drainBare, perQueue: stats(stepQueue), perBare: stats(stepBare) },
        step: { many: stats(stepMany), few: stats(stepFew) },
      };
    })().then((value) => ({ value }), (error) => ({ error: String(error) }));
    return true;`);
    const end = await app.waitFor('return window.__graphBench && Promise.race([window.__graphBench, new Promise((r) => setTimeout(() => r(null), 1000))]);', 1800000);
    if (end.error) throw new Error(end.error);
    const result = end.value;
    const ms = (v) => `${v.toFixed(3)} ms`;
    const ratio = (a, b) => (a / b).toFixed(2);
    console.log(`load average: ${loadavg().map((v) => v.toFixed(1)).join(' ')}`);
    const { get, drain, step } = result;
    console.log(`small GET: client p50 ${ms(get.client.p50)} p99 ${ms(get.client.p99)} | bare fetch p50 ${ms(get.bare.p50)} ` +
      `p99 ${ms(get.bare.p99)} | ratio p50 ${ratio(get.client.p50, get.bare.p50)} p99 ${ratio(get.client.p99, get.bare.p99)} | ` +
      `of it the host's token alone p50 ${ms(get.token.p50)} p99 ${ms(get.token.p99)}`);
    const s = (xs) => xs.map((v) => `${(v / 1000).toFixed(2)} s`).join(', ');
    const best = (xs) => Math.min(...xs);
    console.log(`drain of 10,000: queue ${s(drain.queue)} | back-to-back posts ${s(drain.bare)} | ratio (best of each) ${ratio(best(drain.queue), best(drain.bare))}; ` +
      `per entry: queue p50 ${ms(drain.perQueue.p50)} p99 ${ms(drain.perQueue.p99)} | posts p50 ${ms(drain.perBare.p50)} p99 ${ms(drain.perBare.p99)} | ` +
      `ratio p50 ${ratio(drain.perQueue.p50, drain.perBare.p50)} p99 ${ratio(drain.perQueue.p99, drain.perBare.p99)}`);
    console.log(`queue step: beside 10,000 p50 ${ms(step.many.p50)} p99 ${ms(step.many.p99)} | beside 10 p50 ${ms(step.few.p50)} ` +
      `p99 ${ms(step.few.p99)} | ratio p50 ${ratio(step.many.p50, step.few.p50)} p99 ${ratio(step.many.p99, step.few.p99)}`);
  } finally {
    await app.close();
    keyring.stop();
    fake.stop();
  }
});
