// Microsoft sign-in in the running program against the stand-in for Microsoft 365
// (host/tests/tools/fake-m365): the real loopback receiver, the mock follower in place of
// the browser, both consent stages, account switch, cancel, the one refresh for a burst of token
// calls, and the refresh token in a real gnome-keyring on a private session bus.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { connect } from 'node:net';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';

import { keyringWithPrompter, mockEnv, privateKeyring, promptingKeyring, startFake } from './m365.mjs';
import { freshProfile, launch } from './webdriver.mjs';

const ADMIN = 'TeamMember.Read.All, Channel.Create, ChannelMessage.Read.All, ChannelMessage.ReadWrite';

const authLog = (app) => readFileSync(join(app.profile.dirs.data, 'auth.log'), 'utf8')
  .split('\n').filter(Boolean).map((l) => l.slice(21));
const readOr = (file) => { try { return readFileSync(file, 'utf8'); } catch { return ''; } };

// Nothing the identity service handed out reaches the sign-in log or the application log.
async function assertNoSecretsLogged(app, fake) {
  const logs = readOr(join(app.profile.dirs.data, 'auth.log')) + readOr(join(app.profile.dirs.data, 'app.log'));
  const { issued } = await fake.stats();
  assert.ok(issued.length > 0);
  for (const secret of issued) assert.ok(!logs.includes(secret), `a token or code reached a log: ${secret.slice(0, 8)}…`);
}

// Several calls at once from the page.
function invokeAll(app, calls) {
  return app.exec(
    `const [calls] = arguments;
     return Promise.all(calls.map(([n, p]) => window.__drovantaShell.invoke(n, p).then(
       (value) => ({ ok: true, value }), (error) => ({ ok: false, error }))));`,
    calls,
  );
}

test('organisational sign-in with both consent stages, its log lines, and one refresh for a burst', async () => {
  const fake = await startFake();
  const app = await launch({ env: mockEnv(fake) });
  try {
    const r = await app.invoke('graph_auth_login', {});
    assert.equal(r.ok, true, r.error);
    assert.equal(r.value.email, 'anna@contoso.example');
    assert.equal(r.value.scopes.length, 23);
    const granted = r.value.scopes.join(' ');
    assert.deepEqual(authLog(app), [
      '[login] Start',
      '[browser] Code erhalten, tausche gegen Token',
      `[login] Stufe 1 ok (Mandant ${fake.org}, Refresh-Token 1400 Zeichen)`,
      `[login] still: frage alle 23 Berechtigungen an (inkl. Admin: ${ADMIN})`,
      `[login] still: erteilt 23 Berechtigungen: ${granted}; Admin fehlt: nichts`,
      '[login] ok',
    ]);
    const cfg = await app.invoke('graph_auth_get_config');
    assert.deepEqual(cfg.value, { clientId: cfg.value.clientId, tenantId: 'common', authorityHost: fake.base,
      graphBaseUrl: `${fake.base}/v1.0`, persistent: false, mock: true, builtIn: true });

    await fake.control({ tokenDelayMs: 300 });
    const before = (await fake.stats()).refreshRequests;
    const answers = await invokeAll(app, Array.from({ length: 8 }, () => ['graph_auth_token', { forceRefresh: true }]));
    assert.ok(answers.every((a) => a.ok && a.value === answers[0].value), JSON.stringify(answers));
    assert.equal((await fake.stats()).refreshRequests, before + 1);
    await assertNoSecretsLogged(app, fake);
  } finally {
    await app.close();
    fake.stop();
  }
});

test('consent refused at stage 3 signs in with 19 scopes', async () => {
  const fake = await startFake();
  await fake.control({ policy: { [fake.org]: 'tiers12' } });
  const app = await launch({ env: mockEnv(fake) });
  try {
    const r = await app.invoke('graph_auth_login', {});
    assert.equal(r.ok, true, r.error);
    assert.equal(r.value.scopes.length, 19);
    const lines = authLog(app);
    assert.match(lines[4], /^\[login\] still: Admin-Berechtigungen nicht erteilt \(admin_consent_required: invalid_grant: AADSTS65001: .* – frage ohne sie an \(19 Berechtigungen\)$/);
    assert.match(lines[5], new RegExp(`^\\[login\\] still: erteilt 19 Berechtigungen: User\\.Read .*; Admin fehlt: ${ADMIN.replaceAll('.', '\\.')}$`));
    assert.equal(lines[6], '[login] ok');
  } finally {
    await app.close();
    fake.stop();
  }
});

test('both stages refused: the account waits, and the consent check signs it in once granted', async () => {
  const fake = await startFake();
  await fake.control({ policy: { [fake.org]: 'basic' } });
  const app = await launch({ env: mockEnv(fake) });
  try {
    const r = await app.invoke('graph_auth_login', {});
    assert.equal(r.ok, false);
    assert.match(r.error, /^admin_consent_required: /);
    assert.equal((await app.invoke('graph_auth_pending')).value.email, 'anna@contoso.example');
    assert.equal((await app.invoke('graph_auth_account')).value, null);
    assert.deepEqual(await app.invoke('graph_auth_check_consent'), { ok: true, value: null });

    // The administrator approves through the consent page; the next check finds it.
    const consent = await app.invoke('graph_auth_admin_consent', {});
    assert.deepEqual(consent.value, { ok: true, tenant: fake.org });
    const now = await app.invoke('graph_auth_check_consent');
    assert.equal(now.value.email, 'anna@contoso.example');
    assert.equal(now.value.scopes.length, 23);
    assert.equal((await app.invoke('graph_auth_pending')).value, null);
    assert.equal(authLog(app).at(-1), '[check_consent] ok');
    assert.equal((await app.invoke('graph_auth_token')).ok, true);
  } finally {
    await app.close();
    fake.stop();
  }
});

test('a personal account under "common" takes its second browser pass', async () => {
  const fake = await startFake();
  await fake.control({ defaultUser: 'max@outlook.example' });
  const app = await launch({ env: mockEnv(fake) });
  try {
    const r = await app.invoke('graph_auth_login', {});
    assert.equal(r.ok, true, r.error);
    assert.equal(r.value.tenantId, '9188040d-6c67-4c5b-b112-36a304b66dad');
    assert.equal(r.value.scopes.length, 9);
    const { authorizes } = await fake.stats();
    assert.equal(authorizes.length, 2);
    assert.equal(authorizes[1].login_hint, 'max@outlook.example');
    assert.equal(authorizes[1].domain_hint, 'consumers');
  } finally {
    await app.close();
    fake.stop();
  }
});

test('account switch: go back, go back with nowhere to go (signs out), keep', async () => {
  const fake = await startFake();
  const app = await launch({ env: mockEnv(fake) });
  try {
    assert.equal((await app.invoke('graph_auth_login', {})).value.email, 'anna@contoso.example');
    await fake.control({ defaultUser: 'ben@contoso.example' });
    assert.equal((await app.invoke('graph_auth_login', {})).value.email, 'ben@contoso.example');
    assert.equal((await app.invoke('graph_auth_decide_switch', { keepNew: false })).value.email, 'anna@contoso.example');
    assert.equal((await app.invoke('graph_auth_token', {})).ok, true);
    // Nothing to go back to: Anna gives up her sign-in too.
    assert.equal((await app.invoke('graph_auth_decide_switch', { keepNew: false })).value, null);
    assert.equal((await app.invoke('graph_auth_account')).value, null);
    assert.match((await app.invoke('graph_auth_token', { forceRefresh: true })).error, /^interaction_required: /);
    await fake.control({ defaultUser: 'anna@contoso.example' });
    assert.equal((await app.invoke('graph_auth_login', {})).value.email, 'anna@contoso.example');
    await fake.control({ defaultUser: 'ben@contoso.example' });
    assert.equal((await app.invoke('graph_auth_login', {})).value.email, 'ben@contoso.example');
    assert.equal((await app.invoke('graph_auth_decide_switch', { keepNew: true })).value.email, 'ben@contoso.example');
    assert.equal(authLog(app).at(-1), '[switch] neues Konto bleibt angemeldet');
  } finally {
    await app.close();
    fake.stop();
  }
});

test('cancel ends a waiting sign-in, and of two concurrent sign-ins the newer one completes', async () => {
  const fake = await startFake();
  const app = await launch({ env: mockEnv(fake) });
  try {
    // A browser that never comes back, then the user's cancel.
    await fake.control({ strandNext: 1 });
    const [waited, cancelled] = await app.exec(
      `const s = window.__drovantaShell;
       const settle = (p) => p.then((value) => ({ ok: true, value }), (error) => ({ ok: false, error }));
       const login = settle(s.invoke('graph_auth_login', {}));
       await new Promise((r) => setTimeout(r, 500));
       const cancel = await settle(s.invoke('graph_auth_cancel', {}));
       return [await login, cancel];`,
    );
    assert.deepEqual(cancelled, { ok: true, value: null });
    assert.equal(waited.ok, false);
    assert.match(waited.error, /^cancelled: (Sign-in cancelled|Anmeldung abgebrochen)$/);
    assert.equal((await app.invoke('graph_auth_account')).value, null);

    await fake.control({ strandNext: 1 });
    const [older, newer] = await app.exec(
      `const s = window.__drovantaShell;
       const settle = (p) => p.then((value) => ({ ok: true, value }), (error) => ({ ok: false, error }));
       const first = settle(s.invoke('graph_auth_login', {}));
       await new Promise((r) => setTimeout(r, 500));
       const second = settle(s.invoke('graph_auth_login', {}));
       return [await first, await second];`,
    );
    assert.match(older.error ?? '', /^cancelled: /);
    assert.equal(newer.value?.email, 'anna@contoso.example');
  } finally {
    await app.close();
    fake.stop();
  }
});

// While the browser is on its way back, 50 connections that are no redirect hold the receiver:
// idle ones, bytes of another protocol, a request line without its end, headers without end.
// The real return still signs in.
test('50 junk connections to the redirect receiver during a sign-in: the sign-in succeeds', async () => {
  const fake = await startFake();
  const app = await launch({ env: mockEnv(fake) });
  const sockets = [];
  try {
    await fake.control({ faults: [{ method: 'GET', path: '/common/oauth2/v2.0/authorize', hold: 'gate' }] });
    await app.exec(
      `window.__login = window.__drovantaShell.invoke('graph_auth_login', {}).then(
         (value) => ({ ok: true, value }), (error) => ({ ok: false, error: String(error) }));
       return true;`,
    );
    let port;
    for (const end = Date.now() + 10000; !port; await new Promise((r) => setTimeout(r, 50))) {
      assert.ok(Date.now() < end, 'the program asked the authorize address');
      const held = (await fake.log()).find((e) => e.held && e.path.includes('/authorize'));
      if (held) port = Number(new URL(new URL(held.path, fake.base).searchParams.get('redirect_uri')).port);
    }
    const junk = ['', '\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03', 'GET /?co', 'X-Junk: 1\r\n'.repeat(200)];
    await Promise.all(Array.from({ length: 50 }, (_, i) => new Promise((resolve) => {
      const s = connect(port, '127.0.0.1', () => {
        if (junk[i % junk.length]) s.write(Buffer.from(junk[i % junk.length], 'latin1'));
        resolve();
      });
      s.on('error', () => resolve());
      sockets.push(s);
    })));
    await fake.control({ release: 'gate' });
    const r = await app.exec('return window.__login;');
    assert.equal(r.ok, true, r.error);
    assert.equal(r.value.email, 'anna@contoso.example');
  } finally {
    for (const s of sockets) s.destroy();
    await app.close();
    fake.stop();
  }
});

test('a refresh token longer than 1000 characters lies in chunks in gnome-keyring and survives a restart', async () => {
  const fake = await startFake();
  const profile = freshProfile();
  const keyring = await privateKeyring(profile);
  const env = mockEnv(fake, { DBUS_SESSION_BUS_ADDRESS: keyring.address, DROVANTA_AUTH_MEMORY_ONLY: undefined });
  try {
    let app = await launch({ env, profile });
    try {
      assert.equal((await app.invoke('graph_auth_get_config')).value.persistent, true);
      const r = await app.invoke('graph_auth_login', {});
      assert.equal(r.ok, true, r.error);
    } finally {
      await app.close();
    }
    const found = spawnSync('secret-tool', ['search', '--all', 'service', 'app.drovanta.projects'], { env: keyring.env });
    const out = `${found.stdout}${found.stderr}`;
    const users = [...out.matchAll(/attribute\.username = (.*)/g)].map((m) => m[1]);
    const main = users.find((u) => u.startsWith('refresh:') && !u.includes('#'));
    assert.ok(main, out);
    assert.ok(users.includes(`${main}#1`) && users.includes(`${main}#2`), out);
    assert.match(out, /secret = #chunks 2/);
    assert.ok(!users.includes('probe'));

    app = await launch({ env, profile });
    try {
      assert.equal((await app.invoke('graph_auth_account')).value.email, 'anna@contoso.example');
      const before = (await fake.stats()).refreshRequests;
      const t = await app.invoke('graph_auth_token', { forceRefresh: true });
      assert.equal(t.ok, true, t.error);
      assert.equal((await fake.stats()).refreshRequests, before + 1);
    } finally {
      await app.close();
    }
  } finally {
    keyring.stop();
    fake.stop();
  }
});

// A desktop whose keyring would have to ask for a password: none exists yet ("Choose password
// for new keyring"), or the login keyring is locked. The start asks for nothing (the prompter
// on the bus counts every request); once the keyring is there, a sign-in stores its token in it
// without a restart.
for (const state of ['none', 'locked']) {
  test(`start with ${state === 'none' ? 'no keyring yet' : 'a locked keyring'}: no prompt, then a sign-in stores its token`, async () => {
    const fake = await startFake();
    const profile = freshProfile();
    const keyring = await keyringWithPrompter(profile, state);
    const env = mockEnv(fake, { ...keyring.env, DROVANTA_AUTH_MEMORY_ONLY: undefined });
    try {
      const app = await launch({ env, profile });
      try {
        assert.equal((await app.invoke('graph_auth_account')).value, null);
        assert.equal((await app.invoke('graph_auth_get_config')).value.persistent, true);
        assert.equal((await app.invoke('graph_auth_token')).ok, false);
        await new Promise((r) => setTimeout(r, 500));
        assert.deepEqual(keyring.prompts(), [], 'the start asked the keyring for a password');

        keyring.unlock();
        const r = await app.invoke('graph_auth_login', {});
        assert.equal(r.ok, true, r.error);
        const found = spawnSync('secret-tool', ['search', '--all', 'service', 'app.drovanta.projects'], { env: keyring.env });
        const out = `${found.stdout}${found.stderr}`;
        const users = [...out.matchAll(/attribute\.username = (.*)/g)].map((m) => m[1]);
        assert.ok(users.some((u) => u.startsWith('refresh:') && !u.includes('#')), out);
        assert.ok(!users.includes('probe'));
        assert.deepEqual(keyring.prompts(), []);
      } finally {
        await app.close();
      }
      // The token is in the keyring: a new start refreshes with it.
      const again = await launch({ env, profile });
      try {
        assert.equal((await again.invoke('graph_auth_token', { forceRefresh: true })).ok, true);
      } finally {
        await again.close();
      }
    } finally {
      keyring.stop();
      fake.stop();
    }
  });
}

// The user dismisses the password prompt that a sign-in's token write raises (the stand-in
// prompter declines every prompt): "create keyring" when none exists yet, "unlock" when the
// keyring was locked after an earlier sign-in. The sign-in answers at once with the keyring's
// failure instead of waiting on the prompt; an account signed in before stays signed in.
for (const state of ['none', 'locked']) {
  test(`a dismissed ${state === 'none' ? '"create keyring"' : 'unlock'} prompt ends the sign-in at once`, async () => {
    const fake = await startFake();
    const profile = freshProfile();
    const keyring = await keyringWithPrompter(profile, 'none');
    const env = mockEnv(fake, { ...keyring.env, DROVANTA_AUTH_MEMORY_ONLY: undefined });
    try {
      const app = await launch({ env, profile });
      try {
        if (state === 'locked') {
          keyring.unlock();
          assert.equal((await app.invoke('graph_auth_login', {})).ok, true);
          keyring.lock();
        }
        const started = Date.now();
        const r = await app.invoke('graph_auth_login', {});
        const took = Date.now() - started;
        assert.ok(took < 5000, `the sign-in took ${took} ms`);
        assert.deepEqual(r, { ok: false, error: "Keychain: the keyring's password prompt was dismissed" });
        assert.ok(keyring.prompts().some((p) => p.startsWith('prompt PerformPrompt')), 'no prompt was raised');
        const account = (await app.invoke('graph_auth_account')).value;
        if (state === 'none') {
          assert.equal(account, null);
        } else {
          assert.equal(account.email, 'anna@contoso.example');
          const t = await app.invoke('graph_auth_token');
          assert.equal(t.ok, true, t.error);
        }
      } finally {
        await app.close();
      }
    } finally {
      keyring.stop();
      fake.stop();
    }
  });
}

// A desktop whose keyring answers a dismissed prompt in a form libsecret rejects, and then never
// completes the write: the sign-in still answers at once, with the dismissal.
test('a dismissed prompt that libsecret never completes still ends the sign-in at once', async () => {
  const fake = await startFake();
  const profile = freshProfile();
  const keyring = await promptingKeyring(profile);
  const env = mockEnv(fake, { ...keyring.env, DROVANTA_AUTH_MEMORY_ONLY: undefined });
  try {
    const app = await launch({ env, profile });
    try {
      assert.equal((await app.invoke('graph_auth_get_config')).value.persistent, true);
      const started = Date.now();
      const r = await app.invoke('graph_auth_login', {});
      const took = Date.now() - started;
      assert.ok(took < 5000, `the sign-in took ${took} ms`);
      assert.deepEqual(r, { ok: false, error: "Keychain: the keyring's password prompt was dismissed" });
      assert.ok(keyring.prompts() > 0, 'the write raised no prompt');
      assert.equal((await app.invoke('graph_auth_account')).value, null);
    } finally {
      await app.close();
    }
  } finally {
    keyring.stop();
    fake.stop();
  }
});
