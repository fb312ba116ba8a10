// REST benchmark of the catalog (run by `make bench`, not by the tests): GET
// /api/v1/projects/26-014, which goes through the host to the interface, the catalog and back,
// against GET /api/v1/health, which the host answers itself, in the same program and run,
// interleaved: serial (one after the other, alternating) and 64 at once (waves, alternating).
// Prints p50 and p99 of both and the difference; the goal is p50 within health's + 3 ms.
import { loadavg } from 'node:os';
import { test } from 'node:test';

import { launchWithApi } from './apiProgram.mjs';

const N = Number(process.env.DROVANTA_BENCH_REQUESTS ?? 2000);
const WAVE = 64;
const load = () => loadavg().map((v) => v.toFixed(1)).join(' ');
const pct = (list, p) => {
  const s = [...list].sort((a, b) => a - b);
  return s[Math.min(s.length - 1, Math.floor((p / 100) * s.length))];
};

test('catalog REST against the host-only health answer', async () => {
  const { app, port } = await launchWithApi();
  try {
    await app.waitFor('return window.__drovantaShell.invoke("api_status").then((s) => s.attached)', 30000);
    const token = (await app.invoke('api_client_create', { name: 'Bench', scopes: ['read'] })).value.token;
    const base = `http://127.0.0.1:${port}`;
    const headers = { Authorization: `Bearer ${token}` };
    const one = async (path) => {
      const t0 = performance.now();
      const r = await fetch(`${base}${path}`, { headers });
      await r.arrayBuffer();
      if (r.status !== 200) throw new Error(`${path}: ${r.status}`);
      return performance.now() - t0;
    };
    const program = '/api/v1/projects/26-014';
    const peer = '/api/v1/health';
    for (let i = 0; i < 50; i++) await one(i % 2 ? peer : program); // warm-up
    console.log(`load average before: ${load()}`);
    const serial = { program: [], peer: [] };
    for (let i = 0; i < N; i++) {
      serial.program.push(await one(program));
      serial.peer.push(await one(peer));
    }
    const parallel = { program: [], peer: [] };
    for (let done = 0; done < N; done += WAVE) {
      const n = Math.min(WAVE, N - done);
      parallel.program.push(...(await Promise.all(Array.from({ length: n }, () => one(program)))));
      parallel.peer.push(...(await Promise.all(Array.from({ length: n }, () => one(peer)))));
    }
    console.log(`load average after: ${load()}`);
    for (const [name, m] of [['serial', serial], [`${WAVE} at once`, parallel]]) {
      const [a50, a99, b50, b99] = [pct(m.program, 50), pct(m.program, 99), pct(m.peer, 50), pct(m.peer, 99)];
      console.log(
        `${name}: project_get p50 ${a50.toFixed(2)} ms, p99 ${a99.toFixed(2)} ms; health p50 ${b50.toFixed(2)} ms, p99 ${b99.toFixed(2)} ms; ` +
          `ratio p50 ${(a50 / b50).toFixed(2)}, p99 ${(a99 / b99).toFixed(2)}; p50 over health ${(a50 - b50).toFixed(2)} ms (goal ≤ 3 ms)`,
      );
    }
    // tools/list and the API description, round trips through the program.
    const trip = async (path, init) => {
      const t0 = performance.now();
      await fetch(`${base}${path}`, { ...init, headers: { ...headers, 'Content-Type': 'application/json' } }).then((r) => r.text());
      return performance.now() - t0;
    };
    const list = [], doc = [];
    for (let i = 0; i < 200; i++) {
      list.push(await trip('/mcp', { method: 'POST', body: '{"jsonrpc":"2.0","id":1,"method":"tools/list"}' }));
      doc.push(await trip('/api/v1/openapi.json'));
    }
    console.log(`tools/list round trip p50 ${pct(list, 50).toFixed(2)} ms, p99 ${pct(list, 99).toFixed(2)} ms; openapi.json p50 ${pct(doc, 50).toFixed(2)} ms, p99 ${pct(doc, 99).toFixed(2)} ms`);
  } finally {
    await app.close();
  }
});
