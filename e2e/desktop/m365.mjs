// What the desktop tests of sign-in and sync share: the loopback stand-in for Microsoft 365, the
// environment that points the program at it, a private session bus with an unlocked
// gnome-keyring, and killing the program without a chance to save.
import assert from 'node:assert/strict';
import { execFileSync, spawn, spawnSync } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

import { firstLine, startFake } from '../../host/tests/tools/fake-m365/start.mjs';
import { freshProfile, launch } from './webdriver.mjs';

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

/**
 * A private session bus with gnome-keyring and a stand-in prompter (tools/test_prompter.c) that
 * declines every password prompt and records it. `state`: 'none' (no keyring yet) or 'locked'
 * (a login keyring that exists but is locked). `unlock()` makes the login keyring (creating it
 * when missing) as a user's desktop log-in would, `lock()` locks it; `prompts()` lists the prompts so far.
 */
export async function keyringWithPrompter(profile, state) {
  const dir = mkdtempSync(join(tmpdir(), 'drovanta-keyring-'));
  const prompter = join(dir, 'test_prompter');
  const flags = execFileSync('pkg-config', ['--cflags', '--libs', 'gio-2.0'], { encoding: 'utf8' }).trim().split(/\s+/);
  execFileSync('cc', ['-o', prompter, join(dirname(fileURLToPath(import.meta.url)), 'tools/test_prompter.c'), ...flags]);
  const bus = spawn('dbus-daemon', ['--session', '--nofork', '--print-address=1'], { stdio: ['ignore', 'pipe', 'ignore'] });
  const address = (await firstLine(bus)).trim();
  const env = { ...process.env, HOME: profile.dirs.home, XDG_DATA_HOME: profile.env.XDG_DATA_HOME,
    XDG_RUNTIME_DIR: dir, DBUS_SESSION_BUS_ADDRESS: address };
  const password = 'e2e-keyring';
  const lines = [];
  const watcher = spawn(prompter, [], { env, stdio: ['ignore', 'pipe', 'inherit'] });
  let buffered = '';
  watcher.stdout.on('data', (d) => {
    buffered += d;
    for (let nl = buffered.indexOf('\n'); nl >= 0; nl = buffered.indexOf('\n')) {
      lines.push(buffered.slice(0, nl));
      buffered = buffered.slice(nl + 1);
    }
  });
  for (const end = Date.now() + 10000; !lines.includes('ready'); await new Promise((r) => setTimeout(r, 20)))
    assert.ok(Date.now() < end, 'the test prompter took its names');
  const started = spawnSync('gnome-keyring-daemon', ['--start', '--components=secrets'], { env });
  assert.equal(started.status, 0, String(started.stderr));
  const unlock = () => {
    const r = spawnSync(prompter, ['unlock', password], { env });
    assert.equal(r.status, 0, String(r.stderr));
  };
  // Locked as after a screen lock (locking asks nothing).
  const lock = () => {
    const r = spawnSync(prompter, ['lock'], { env });
    assert.equal(r.status, 0, String(r.stderr));
  };
  if (state === 'locked') {
    // Made and unlocked as at a log-in, then locked.
    unlock();
    lock();
  }
  return {
    address,
    env,
    prompts: () => lines.filter((l) => l.startsWith('prompt ')),
    unlock,
    lock,
    stop: () => {
      watcher.kill();
      bus.kill();
    },
  };
}

/**
 * A private session bus whose Secret Service is the stand-in tools/prompting_keyring.c: every
 * write needs a prompt, and the prompt ends dismissed with an answer of a type libsecret rejects,
 * after which libsecret never completes the write by itself. `prompts()` counts the prompts shown.
 */
export async function promptingKeyring(profile) {
  const dir = mkdtempSync(join(tmpdir(), 'drovanta-keyring-'));
  const service = join(dir, 'prompting_keyring');
  const flags = execFileSync('pkg-config', ['--cflags', '--libs', 'gio-2.0'], { encoding: 'utf8' }).trim().split(/\s+/);
  execFileSync('cc', ['-o', service, join(dirname(fileURLToPath(import.meta.url)), 'tools/prompting_keyring.c'), ...flags]);
  const bus = spawn('dbus-daemon', ['--session', '--nofork', '--print-address=1'], { stdio: ['ignore', 'pipe', 'ignore'] });
  const address = (await firstLine(bus)).trim();
  const env = { ...process.env, HOME: profile.dirs.home, XDG_RUNTIME_DIR: dir, DBUS_SESSION_BUS_ADDRESS: address };
  const child = spawn(service, [], { env, stdio: ['ignore', 'pipe', 'inherit'] });
  let out = '';
  child.stdout.on('data', (d) => { out += d; });
  for (const end = Date.now() + 10000; !out.includes('ready\n'); await new Promise((r) => setTimeout(r, 20)))
    assert.ok(Date.now() < end, 'the stand-in keyring took its name');
  return {
    env,
    prompts: () => out.split('\n').filter((l) => l === 'prompt').length,
    stop: () => {
      child.kill();
      bus.kill();
    },
  };
}

/** From the welcome page to the choice, then the Microsoft button, as a user clicks. */
export async function signInWithMicrosoft(app) {
  await app.waitFor('return !!document.querySelector("#si-start, [data-way=microsoft]")', 30000);
  await app.exec('document.querySelector("#si-start")?.click(); return true');
  await app.waitFor('return !!document.querySelector("[data-way=microsoft]:not([disabled])")');
  await app.exec('document.querySelector("[data-way=microsoft]").click(); return true');
}

/** The lines of the profile's app.log so far. */
export const appLog = (profile) => {
  const file = join(profile.dirs.data, 'app.log');
  return existsSync(file) ? readFileSync(file, 'utf8').split('\n') : [];
};

/** A fresh fake (with `seed`, else its default tenant), profile and private keyring for one test. */
export async function withFake(body, { seed } = {}) {
  const fake = await startFake(seed ? { seed } : undefined);
  const profile = freshProfile();
  const keyring = await privateKeyring(profile);
  try {
    await body(fake, profile, keyring);
  } finally {
    keyring.stop();
    fake.stop();
  }
}

/** The program with the private keyring, pointed at the fake and signed in. */
export async function signedIn(fake, profile, keyring) {
  const app = await launch({ profile, env: mockEnv(fake, { DBUS_SESSION_BUS_ADDRESS: keyring.address, DROVANTA_AUTH_MEMORY_ONLY: undefined }) });
  const r = await app.invoke('graph_auth_login', {});
  assert.equal(r.ok, true, JSON.stringify(r.error));
  return app;
}
