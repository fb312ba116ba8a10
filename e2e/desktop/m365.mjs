// What the desktop tests of sign-in and sync share: the loopback stand-in for Microsoft 365, the
// environment that points the program at it, a private session bus with an unlocked
// gnome-keyring, and killing the program without a chance to save.
import assert from 'node:assert/strict';
import { execFileSync, spawn, spawnSync } from 'node:child_process';

import { firstLine } from '../../host/tests/tools/fake-m365/start.mjs';

export { startFake } from '../../host/tests/tools/fake-m365/start.mjs';

/** The program signs in against the fake, with the redirect followed in place of a browser. */
export const mockEnv = (fake, extra = {}) => ({ DROVANTA_GRAPH_MOCK: fake.base, DROVANTA_AUTH_AUTO_FOLLOW: '1', ...extra });

/** A private session bus with an unlocked gnome-keyring for one profile. */
export async function privateKeyring(profile) {
  const bus = spawn('dbus-daemon', ['--session', '--nofork', '--print-address=1'], { stdio: ['ignore', 'pipe', 'ignore'] });
  const address = (await firstLine(bus)).trim();
  const env = { ...process.env, HOME: profile.dirs.home, DBUS_SESSION_BUS_ADDRESS: address };
  const unlock = spawnSync('gnome-keyring-daemon', ['--unlock', '--components=secrets'], { input: 'e2e-keyring', env });
  assert.equal(unlock.status, 0, String(unlock.stderr));
  return { address, env, stop: () => bus.kill() };
}

/** SIGKILL of the program under the driver: it gets no chance to save or flush anything. */
export async function killProgram(app) {
  const pid = Number(execFileSync('pgrep', ['-P', String(app.driver.pid)], { encoding: 'utf8' }).trim().split('\n')[0]);
  assert.ok(pid > 0, 'the program runs under the driver');
  process.kill(pid, 'SIGKILL');
  await app.close();
}
