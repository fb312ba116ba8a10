// The sign-in screen in the running program: against the stand-in for Microsoft 365 a refused
// administrator consent opens the consent page, a restart with a stored consent request opens it
// again, and a cancel during the browser step goes back to the choice without an error; against
// an independent OpenID provider (oidc-provider) the program's own sign-in runs the code round
// with PKCE through its real loopback receiver, the provider refuses the further Microsoft Graph
// scopes it does not know, the choice shows the host's error text and nothing is stored in the
// keyring.
// Run with: e2e/desktop/run.sh e2e/desktop/signin.test.mjs
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { test } from 'node:test';

import { firstLine } from '../../host/tests/tools/fake-m365/start.mjs';
import { mockEnv, privateKeyring, startFake } from './m365.mjs';
import { freshProfile, launch } from './webdriver.mjs';

const authLog = (app) => readFileSync(join(app.profile.dirs.data, 'auth.log'), 'utf8').split('\n').filter(Boolean).map((l) => l.slice(21));
const screenState = (app) => app.exec('return document.querySelector("[data-signin-state]")?.getAttribute("data-signin-state") ?? null');

/** From the welcome page to the choice, then the Microsoft button, as a user clicks. */
async function signInWithMicrosoft(app) {
  await app.waitFor('return !!document.querySelector("#si-start, [data-way=microsoft]")', 30000);
  await app.exec('document.querySelector("#si-start")?.click(); return true');
  await app.waitFor('return !!document.querySelector("[data-way=microsoft]:not([disabled])")');
  await app.exec('document.querySelector("[data-way=microsoft]").click(); return true');
}

test('a refused administrator consent opens the consent page with problem admin; a restart with the stored request opens it again', async () => {
  const fake = await startFake();
  // Both consent stages refused: the host answers admin_consent_required with AADSTS65001.
  await fake.control({ policy: { [fake.org]: 'basic' } });
  const profile = freshProfile();
  let app = await launch({ env: mockEnv(fake), profile, signIn: false });
  try {
    await signInWithMicrosoft(app);
    await app.waitFor('return document.querySelector("[data-signin-state]")?.getAttribute("data-signin-state") === "consent"', 30000);
    assert.equal(await app.exec('return document.querySelector("[data-signin-state]").getAttribute("data-problem")'), 'admin');
    const lines = authLog(app);
    assert.equal(lines[0], '[login] Start');
    assert.ok(lines.some((l) => /AADSTS65001/.test(l)), lines.join('\n'));
    await app.screenshot('signin-consent-admin');
    // The consent panel stores its request; a restart finds it and opens the consent page at once.
    await app.exec('localStorage.setItem("drovanta-projects:consent-request", JSON.stringify({ email: "anna@contoso.example" })); return true');
  } finally {
    await app.close();
  }
  app = await launch({ env: mockEnv(fake), profile, signIn: false });
  try {
    await app.waitFor('return !!document.querySelector("[data-signin-state]")', 30000);
    assert.equal(await screenState(app), 'consent');
  } finally {
    await app.close();
    fake.stop();
  }
});

test('Cancel while the browser step waits leads back to the choice without an error', async () => {
  const fake = await startFake();
  // A browser that never comes back.
  await fake.control({ strandNext: 1 });
  const app = await launch({ env: mockEnv(fake), signIn: false });
  try {
    await signInWithMicrosoft(app);
    await app.waitFor('return [...document.querySelectorAll(".si-hint button")].length === 1', 15000);
    await app.screenshot('signin-browser-wait');
    await app.exec('document.querySelector(".si-hint button").click(); return true');
    await app.waitFor('return !document.querySelector(".si-hint") && !!document.querySelector("[data-way=microsoft]:not([disabled])")', 15000);
    assert.equal(await screenState(app), 'choose');
    assert.equal(await app.exec('return document.querySelectorAll("[role=alert]").length'), 0);
    assert.equal((await app.invoke('graph_auth_account')).value, null);
    const lines = authLog(app);
    assert.equal(lines[0], '[login] Start');
    assert.ok(lines.some((l) => /abgebrochen|cancel/i.test(l)), lines.join('\n'));
  } finally {
    await app.close();
    fake.stop();
  }
});

async function startOidc() {
  const child = spawn(process.execPath, [resolve('host/tests/tools/oidc_provider.mjs')], { stdio: ['pipe', 'pipe', 'ignore'] });
  const { port } = JSON.parse(await firstLine(child));
  return { base: `http://127.0.0.1:${port}`, stop: () => child.stdin.end() };
}

test('an independent OpenID provider: PKCE through the loopback receiver, the Graph scopes it refuses show as the host error in choose, nothing in the keyring', async () => {
  const oidc = await startOidc();
  const profile = freshProfile();
  const keyring = await privateKeyring(profile);
  const env = { DROVANTA_GRAPH_MOCK: oidc.base, DROVANTA_AUTH_AUTO_FOLLOW: '1', DROVANTA_GRAPH_CLIENT_ID: '', DBUS_SESSION_BUS_ADDRESS: keyring.address, DROVANTA_AUTH_MEMORY_ONLY: undefined };
  const app = await launch({ env, profile, signIn: false });
  try {
    await signInWithMicrosoft(app);
    await app.waitFor('return !!document.querySelector(".si-error")', 40000);
    const text = await app.exec('return document.querySelector(".si-error").innerText');
    assert.equal(await screenState(app), 'choose');
    const lines = authLog(app);
    const all = lines.join('\n');
    assert.equal(lines[0], '[login] Start');
    // The provider took prompt=select_account and sent its code to the loopback receiver; the
    // exchange with the PKCE verifier gave the first stage's tokens, refresh token included.
    assert.ok(lines.includes('[browser] Code erhalten, tausche gegen Token'), all);
    const stage1 = lines.find((l) => l.startsWith('[login] Stufe 1 ok '));
    assert.match(stage1 ?? '', /^\[login\] Stufe 1 ok \(Mandant 3c1d2e4f-5a6b-4c7d-8e9f-0a1b2c3d4e5f, Refresh-Token [1-9]\d* Zeichen\)$/, all);
    // Then the request for all Graph scopes: the provider knows only User.Read of them and refuses the request.
    assert.ok(lines.some((l) => l.startsWith('[login] still: frage alle ')), all);
    assert.ok(lines.some((l) => /^\[login\] still: gescheitert: invalid_scope: /.test(l)), all);
    // The host's own error text, as its log names it, is what the screen shows.
    const shown = text.split('\n').map((l) => l.trim()).filter(Boolean);
    const logged = lines.find((l) => l.startsWith('[login] Fehler: '))?.slice('[login] Fehler: '.length);
    assert.match(logged ?? '', /^invalid_scope: /, all);
    assert.equal(shown[1], logged);
    assert.equal((await app.invoke('graph_auth_account')).value, null);
    await app.screenshot('signin-oidc-refused');
  } finally {
    await app.close();
    const found = spawnSync('secret-tool', ['search', '--all', 'service', 'app.drovanta.projects'], { env: keyring.env });
    keyring.stop();
    oidc.stop();
    // The search itself worked and found no item of the program: neither the account's refresh
    // token nor a waiting consent's.
    assert.equal(found.status, 0, `${found.stderr}`);
    assert.equal(`${found.stdout}`.trim(), '', 'nothing of the sign-in in the keyring');
  }
});
