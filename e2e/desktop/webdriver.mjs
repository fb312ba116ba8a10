// A small client of the W3C WebDriver protocol as WebKitWebDriver speaks it, and the harness
// that starts the real executable through it with a private home and data folder.
import { spawn } from 'node:child_process';
import { mkdtempSync, mkdirSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';

export const binary = resolve(process.env.DROVANTA_BINARY ?? 'build/drovanta-projects');
export const resultsDir = resolve('test-results/desktop');

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

async function freePort() {
  return new Promise((ok, fail) => {
    const s = createServer();
    s.once('error', fail);
    s.listen(0, '127.0.0.1', () => {
      const { port } = s.address();
      s.close(() => ok(port));
    });
  });
}

// A fresh folder with home, data and XDG folders for one program run.
export function freshProfile() {
  const root = mkdtempSync(join(tmpdir(), 'drovanta-e2e-'));
  const dirs = { root, home: join(root, 'home'), data: join(root, 'data') };
  mkdirSync(dirs.home, { recursive: true });
  return {
    dirs,
    env: {
      HOME: dirs.home,
      XDG_DATA_HOME: join(dirs.home, '.local/share'),
      XDG_CACHE_HOME: join(dirs.home, '.cache'),
      XDG_CONFIG_HOME: join(dirs.home, '.config'),
      DROVANTA_DATA_DIR: dirs.data,
      // Sign-in keeps its tokens in memory unless a test brings its own keyring: the session
      // bus of the test run has no unlocked keyring, and one that asks for a password would
      // hold up every start.
      DROVANTA_AUTH_MEMORY_ONLY: '1',
    },
  };
}

class Session {
  constructor(base, id, driver, profile) {
    this.base = base;
    this.id = id;
    this.driver = driver;
    this.profile = profile;
  }

  async call(method, path, body) {
    const r = await fetch(`${this.base}/session/${this.id}${path}`, {
      method,
      headers: body ? { 'content-type': 'application/json' } : undefined,
      body: body ? JSON.stringify(body) : undefined,
    });
    const json = await r.json();
    if (!r.ok) throw new Error(`${method} ${path}: ${JSON.stringify(json.value)}`);
    return json.value;
  }

  // Runs `script` (a function body) in the page; a returned promise is awaited.
  exec(script, ...args) {
    return this.call('POST', '/execute/sync', { script, args });
  }

  // Calls a host command through the shell's bridge and settles with {ok, value} or {ok, error}.
  invoke(name, payload = {}, headers = undefined) {
    return this.exec(
      `const [name, payload, headers] = arguments;
       return window.__drovantaShell.invoke(name, payload, { headers })
         .then((value) => ({ ok: true, value: value instanceof ArrayBuffer ? { bytes: value.byteLength } : value }),
               (error) => ({ ok: false, error }));`,
      name, payload, headers ?? {},
    );
  }

  // Waits until `script` returns a truthy value.
  async waitFor(script, timeoutMs = 15000) {
    const end = Date.now() + timeoutMs;
    for (;;) {
      const v = await this.exec(script).catch(() => null);
      if (v) return v;
      if (Date.now() > end) throw new Error(`timed out waiting for: ${script}`);
      await sleep(100);
    }
  }

  // A screenshot after two animation frames, so it shows the latest DOM.
  async screenshot(name) {
    await this.exec('return new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(() => r(true))));');
    const png = Buffer.from(await this.call('GET', '/screenshot'), 'base64');
    mkdirSync(resultsDir, { recursive: true });
    const file = join(resultsDir, `${name}.png`);
    writeFileSync(file, png);
    return { file, png };
  }

  windowRect() {
    return this.call('GET', '/window/rect');
  }

  async close() {
    await fetch(`${this.base}/session/${this.id}`, { method: 'DELETE' }).catch(() => {});
    this.driver.kill('SIGTERM');
    await new Promise((r) => this.driver.once('exit', r));
  }
}

// Starts WebKitWebDriver and, through it, the executable with `args` in test mode (or `program`,
// a wrapper that starts the executable itself). A first start shows the sign-in screen; unless
// `signIn` is false the harness goes on to the sample data there as a user would ("Get started",
// "Explore sample data"), so that tests of the main window find it.
export async function launch({ args = [], env = {}, profile = freshProfile(), program = binary, signIn = true } = {}) {
  const port = await freePort();
  const driver = spawn('WebKitWebDriver', [`--port=${port}`], {
    env: { ...process.env, ...profile.env, DROVANTA_E2E: '1', ...env },
    stdio: ['ignore', 'ignore', 'inherit'],
  });
  const base = `http://127.0.0.1:${port}`;
  for (let i = 0; ; i++) {
    const up = await fetch(`${base}/status`).then((r) => r.ok, () => false);
    if (up) break;
    if (i > 100) throw new Error('WebKitWebDriver did not start');
    await sleep(100);
  }
  const r = await fetch(`${base}/session`, {
    method: 'POST',
    headers: { 'content-type': 'application/json' },
    body: JSON.stringify({
      capabilities: { alwaysMatch: { 'webkitgtk:browserOptions': { binary: program, args } } },
    }),
  });
  const json = await r.json();
  if (!r.ok) {
    driver.kill();
    throw new Error(`session: ${JSON.stringify(json.value)}`);
  }
  const session = new Session(base, json.value.sessionId, driver, profile);
  await session.waitFor('return document.readyState === "complete" && !!window.__drovantaShell');
  if (signIn) await exploreSampleData(session);
  return session;
}

// On the sign-in screen: "Get started", then "Explore sample data"; nothing when the main window is up.
export async function exploreSampleData(session, timeoutMs = 30000) {
  const shown = await session
    .waitFor('return !!document.querySelector("#app-ready, [data-signin-state], .dv-fault")', timeoutMs)
    .then(() => session.exec('return document.querySelector("[data-signin-state]")?.getAttribute("data-signin-state") ?? null'))
    .catch(() => null);
  if (!shown || shown === 'connecting') return;
  await session.exec('document.querySelector("#si-start")?.click(); return true');
  await session.waitFor('return !!document.querySelector("[data-way=demo]")', timeoutMs);
  await session.exec('document.querySelector("[data-way=demo]").click(); return true');
  await session.waitFor('return !!document.querySelector("#app-ready")', timeoutMs);
  // A newcomer on the sample data is offered the tour and shown tips beside the tab bar; the tests
  // of the main window click where those cards stand, so the harness puts them aside.
  await putTourAside(session);
}

// The tour's offer and the tips put aside as a person would with "Later" and "No more tips";
// with `flush`, once that is saved.
export async function putTourAside(session, { flush = false } = {}) {
  return session.exec(`const store = window.__drovantaTest?.store;
    if (!store) return false;
    store.mutate('e2e', (d) => {
      const record = d.personalSetup?.[d.me]?.firstRun;
      if (!record) return;
      record.tour = { ...(record.tour ?? { seen: [] }), skippedAt: new Date().toISOString() };
      record.tips = { ...(record.tips ?? { seen: [] }), off: true };
    }, { undoable: false });
    return ${flush ? 'store.flush().then(() => true)' : 'true'};`);
}

// Under the driver the file mirror waits for the test to start it: starts it and waits until it is up.
export async function startMirror(app) {
  await app.waitFor('return !!(window.__drovantaTest && window.__drovantaTest.store && window.__drovantaTest.startFileSync)', 30000);
  await app.exec('return window.__drovantaTest.startFileSync().then(() => true)');
  await app.waitFor('return !!window.__drovantaTest.mirror', 30000);
}

// The company storage on a scratch folder `firma`, mirrored, and the files view open on it in the
// details layout with the preview pane shown.
export async function filesViewOn(app, firma) {
  await startMirror(app);
  await app.exec(
    `const [firma] = arguments; const t = window.__drovantaTest; const dev = t.platform.info.deviceId;
     t.store.applyExternal((d) => {
       d.me = d.me || 'u1';
       d.fileRoots = [{ id: 'root:company', kind: 'company', label: 'Firma', location: firma, localPaths: { [dev]: firma } }];
       d.files = [];
     });
     return t.mirror.settled().then(() => true);`,
    firma,
  );
  await app.exec('localStorage.setItem("files:prefs", JSON.stringify({ view: "details", preview: true })); location.hash = "#/company/files"; return true;');
}
