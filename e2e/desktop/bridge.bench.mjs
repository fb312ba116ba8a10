// Bridge benchmark (run by `make bench`, not by the tests): round trips of a small JSON command
// and of a 5 MB raw body, each against a bare fetch of the application's own scheme in the same
// page, interleaved call by call, with p50 and p99 of both and their ratio.
import { loadavg } from 'node:os';
import { test } from 'node:test';

import { freshProfile, launch } from './webdriver.mjs';

test('bridge round trips against bare custom-scheme fetches', async () => {
  const app = await launch({ profile: freshProfile() });
  try {
    // Measure a settled page: while the interface boots, every task of the page waits.
    await app.waitFor('return !!document.querySelector("#app-ready")');
    await new Promise((r) => setTimeout(r, 3000));
    await app.call('POST', '/timeouts', { script: 600000 });
    const result = await app.exec(`return (async () => {
      const shell = window.__drovantaShell;
      // Alternates peer and program sample by sample, so that both see the same machine. The
      // page's clock ticks in whole milliseconds: a sample of small calls is a batch of 50, so
      // that a tick is 0.02 ms of a call (with 20, one tick was a tenth of the peer's 0.4 ms).
      const pair = async (n, batch, bare, bridge) => {
        for (let i = 0; i < 5; i++) { await bare(); await bridge(); }
        const sample = async (fn) => {
          const t = performance.now();
          for (let k = 0; k < batch; k++) await fn();
          return (performance.now() - t) / batch;
        };
        const a = [], b = [];
        for (let i = 0; i < n; i++) {
          a.push(await sample(bare));
          b.push(await sample(bridge));
        }
        const q = (xs, p) => { const s = [...xs].sort((x, y) => x - y); return s[Math.min(s.length - 1, Math.floor(p * s.length))]; };
        return { bare: { p50: q(a, 0.5), p99: q(a, 0.99) }, bridge: { p50: q(b, 0.5), p99: q(b, 0.99) } };
      };
      const big = new Uint8Array(5 * 1024 * 1024).map((_, i) => i & 255);
      const small = await pair(100, 50,
        () => fetch('/projects-mark.svg').then((r) => r.arrayBuffer()),
        () => shell.invoke('app_test_fault'));
      const large = await pair(30, 1,
        () => fetch('/projects-mark.svg', { method: 'POST', body: big }).then((r) => r.arrayBuffer()),
        // state_append reads the whole body and refuses it (no journal line): a pure transport cost.
        () => shell.invoke('state_append', big).catch(() => null));
      return { small, large };
    })();`);
    const ms = (v) => `${v.toFixed(3)} ms`;
    console.log(`load average: ${loadavg().map((v) => v.toFixed(1)).join(' ')}`);
    for (const [label, r] of [['small JSON', result.small], ['5 MB body ', result.large]]) {
      console.log(`${label}: bridge p50 ${ms(r.bridge.p50)} p99 ${ms(r.bridge.p99)} | bare fetch p50 ${ms(r.bare.p50)} ` +
        `p99 ${ms(r.bare.p99)} | ratio p50 ${(r.bridge.p50 / r.bare.p50).toFixed(2)} p99 ${(r.bridge.p99 / r.bare.p99).toFixed(2)}`);
    }
  } finally {
    await app.close();
  }
});
