// What the tests that drive the desktop window like a user share: the X tools
// they need, xdotool itself, and a window manager, without which maximising,
// moving by the title bar and dragging between windows do not happen.
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { mkdtempSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { after } from 'node:test';
import { setTimeout as sleep } from 'node:timers/promises';

import { until } from './wait.mjs';
import { launch } from './webdriver.mjs';

export function have(tool) {
  try {
    execFileSync('which', [tool], { stdio: 'ignore' });
    return true;
  } catch {
    return false;
  }
}

export const xdo = (...args) => execFileSync('xdotool', args.map(String), { encoding: 'utf8' }).trim();

/** Starts openbox on the test's display; the caller kills it when done. */
export async function startWindowManager() {
  const wm = spawn('openbox', ['--sm-disable'], { stdio: 'ignore' });
  await sleep(800);
  return wm;
}

/** A window manager and the program on its demo data, once the page and the test hooks `needs` are up. */
export async function demoUnderWindowManager(needs = []) {
  const wm = await startWindowManager();
  const app = await launch();
  const up = ['window.__drovantaTest?.store', ...needs.map((n) => `window.__drovantaTest?.${n}`), 'document.querySelector("#app-ready")'];
  await app.waitFor(`return !!(${up.join(' && ')})`, 30000);
  return { wm, app };
}

/** The first demo task that has a project, with that project's id and name. */
export async function projectWithTask(app) {
  await app.waitFor('return window.__drovantaTest.store.getState().tasks.some((t) => t.projectId)', 20000);
  return app.exec(`const s = window.__drovantaTest.store.getState();
    const t = s.tasks.find((t) => t.projectId);
    return { id: t.projectId, task: t.id, title: t.title, name: s.projects.find((p) => p.id === t.projectId)?.name ?? '' };`);
}

/**
 * The set-up of a test file that drives the program's windows on its demo data under a window
 * manager: without one of `tools` every test of the file is skipped with that reason (`skip`).
 * The file's `before` awaits `start()`, which starts the window manager and the program (with the
 * test hooks `needs` up) and answers `{ app, main }`, main being the main window's driver handle;
 * both end after the file's last test, also the program a test put in `session.app` instead.
 */
export function windowSession({ tools = ['openbox'], needs = [] } = {}) {
  const session = {
    skip: tools.every(have) ? false : `${tools.join(' and ')} ${tools.length > 1 ? 'are' : 'is'} not installed`,
    wm: null,
    app: null,
    main: null,
    async start() {
      ({ wm: session.wm, app: session.app } = await demoUnderWindowManager(needs));
      session.main = await session.app.call('GET', '/window');
      return { app: session.app, main: session.main };
    },
  };
  after(async () => {
    await session.app?.close();
    session.wm?.kill('SIGTERM');
  });
  return session;
}

/** Asks the host for the window of a place (`ort`), as the interface does; the answer is the host's. */
export const openPlace = (app, args) => app.invoke('fenster_oeffnen', { hash: '', geometry: null, at: null, ...args });

/**
 * Opens the window of a place and moves the driver into it once its page is up: the new window is
 * the one beside `main` whose address carries `marker`. Answers its driver handle.
 */
export async function intoPlaceWindow(app, main, args, marker = 'fenster=') {
  const opened = await openPlace(app, args);
  assert.equal(opened.ok, true, JSON.stringify(opened));
  const handle = await until('the place window', async () => {
    for (const h of await app.call('GET', '/window/handles')) {
      if (h === main) continue;
      await app.call('POST', '/window', { handle: h });
      if ((await app.exec('return location.href')).includes(marker)) return h;
    }
    await app.call('POST', '/window', { handle: main });
    return null;
  });
  await app.waitFor('return !!(window.__drovantaTest?.store && document.querySelector("#app-ready"))', 30000);
  return handle;
}

/** Whether a file manager's stand-in can be built and driven here (`dragSource`). */
export const canDragFiles = () => have('openbox') && have('xdotool') && have('cc') && have('pkg-config');

/**
 * A file manager's stand-in: a window whose whole area drags `paths` as a text/uri-list over the
 * X drag-and-drop protocol, moved to the lower right, clear of the program's sidebar. Answers the
 * point to press on, what it printed so far (`said()`, "drag-end" once a drag ended) and `kill()`.
 */
export async function dragSource(paths) {
  const program = join(mkdtempSync(join(tmpdir(), 'drovanta-drag-')), 'drag_source');
  const flags = execFileSync('pkg-config', ['--cflags', '--libs', 'gtk+-3.0'], { encoding: 'utf8' }).trim().split(/\s+/);
  execFileSync('cc', ['-o', program, join(dirname(fileURLToPath(import.meta.url)), 'tools/drag_source.c'), ...flags]);
  const child = spawn(program, paths, { stdio: ['ignore', 'pipe', 'inherit'] });
  let said = '';
  child.stdout.on('data', (b) => { said += String(b); });
  await until('the drag source is up', () => said.includes('ready'), 10000, 50);
  await sleep(500);
  const win = xdo('search', '--sync', '--name', '^Ziehquelle$').split('\n')[0];
  xdo('windowmove', '--sync', win, 1700, 980);
  await sleep(300);
  const g = Object.fromEntries(xdo('getwindowgeometry', '--shell', win).split('\n').map((l) => l.split('=')));
  return { from: { x: Number(g.X) + Number(g.WIDTH) / 2, y: Number(g.Y) + Number(g.HEIGHT) / 2 }, said: () => said, kill: () => child.kill('SIGTERM') };
}

/** Presses at `from` and moves the pointer to `to` in steps, as a hand would; the button stays down until `xdo('mouseup', 1)`. */
export async function dragTo(from, to) {
  xdo('mousemove', from.x, from.y);
  await sleep(300);
  xdo('mousedown', 1);
  await sleep(200);
  // Past the drag threshold, then across the screen in steps.
  for (let i = 1; i <= 25; i++) {
    xdo('mousemove', Math.round(from.x + ((to.x - from.x) * i) / 25), Math.round(from.y + ((to.y - from.y) * i) / 25));
    await sleep(40);
  }
  await sleep(200);
  xdo('mousemove', to.x + 2, to.y);
  await sleep(400);
}
