// Starts the fake as a child process for a test (browser and desktop harnesses alike) and steers
// it: control changes, the request log, the sign-in counts.
import { spawn } from 'node:child_process';
import { fileURLToPath } from 'node:url';

const ENTRY = fileURLToPath(new URL('../fake_identity.mjs', import.meta.url));

/** The first line a child process prints. */
export function firstLine(child) {
  return new Promise((resolve, reject) => {
    let buf = '';
    child.stdout.on('data', (d) => {
      buf += d;
      const i = buf.indexOf('\n');
      if (i >= 0) resolve(buf.slice(0, i));
    });
    child.once('exit', (code) => reject(new Error(`exited with ${code} before its first line`)));
  });
}

/** {base, org, control(change), log(since?), stats(), stop()} of a fresh fake. */
export async function startFake({ seed } = {}) {
  const child = spawn(process.execPath, [ENTRY, ...(seed ? ['--seed', seed] : [])], { stdio: ['pipe', 'pipe', 'inherit'] });
  const { port, org } = JSON.parse(await firstLine(child));
  const base = `http://127.0.0.1:${port}`;
  const json = async (r) => {
    if (!r.ok) throw new Error(`fake control: ${r.status} ${await r.text()}`);
    return r.json();
  };
  return {
    base,
    org,
    control: (change) => fetch(`${base}/_control`, { method: 'POST', body: JSON.stringify(change) }).then(json),
    log: (since = 0) => fetch(`${base}/_log?since=${since}`).then(json),
    stats: () => fetch(`${base}/_stats`).then(json),
    stop: () => {
      child.stdin.end();
      child.kill();
    },
  };
}
