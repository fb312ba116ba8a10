// What the tests that drive the desktop window like a user share: the X tools
// they need, xdotool itself, and a window manager, without which maximising,
// moving by the title bar and dragging between windows do not happen.
import { execFileSync, spawn } from 'node:child_process';
import { setTimeout as sleep } from 'node:timers/promises';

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
