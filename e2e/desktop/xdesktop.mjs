// What the tests that drive the desktop window like a user share: the X tools
// they need, xdotool itself, and a window manager, without which maximising,
// moving by the title bar and dragging between windows do not happen.
import { execFileSync, spawn } from 'node:child_process';
import { setTimeout as sleep } from 'node:timers/promises';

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
