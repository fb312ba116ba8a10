// The five phone-only commands on the desktop: three answer "Mobile only" in the host's language,
// two answer null, a missing argument is the argument error before any of that, and the desktop
// platform object offers the page no notification members; the page's own count of the commands
// it sends sees none of the five while the theme is switched back and forth.
// Run with: e2e/desktop/run.sh e2e/desktop/phone_only.test.mjs
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { launch } from './webdriver.mjs';

test('phone-only commands on the desktop', async () => {
  const app = await launch({ env: { LANG: 'en_US.UTF-8', LANGUAGE: 'en' } });
  try {
    await app.waitFor('return !!document.querySelector("#app-ready")');
    assert.deepEqual(await app.invoke('set_locale', { lang: 'en' }), { ok: true, value: null });
    const cases = [
      ['reminders_schedule', { items: [] }, { ok: false, error: 'Mobile only' }],
      ['notify_show', { id: 1, title: 't', body: 'b' }, { ok: false, error: 'Mobile only' }],
      ['notify_permission', { request: true }, { ok: false, error: 'Mobile only' }],
      ['notify_take', {}, { ok: true, value: null }],
      ['system_bars', { light: true, color: '#ffffff' }, { ok: true, value: null }],
    ];
    for (const [name, args, answer] of cases) assert.deepEqual(await app.invoke(name, args), answer, name);

    // A missing argument fails with the argument error, not with "Mobile only".
    for (const [name, args] of [
      ['reminders_schedule', { items: [{ id: 1, at: 0, title: 't' }] }],
      ['system_bars', { light: true }],
    ]) {
      const r = await app.invoke(name, args);
      assert.equal(r.ok, false, name);
      assert.notEqual(r.error, 'Mobile only', name);
      assert.match(r.error, /body|color/, name);
    }

    await app.invoke('set_locale', { lang: 'de' });
    assert.deepEqual(await app.invoke('reminders_schedule', { items: [] }), { ok: false, error: 'Nur auf dem Handy' });
    await app.invoke('set_locale', { lang: 'en' });

    // The desktop platform carries no notification members: the page has no way to the three.
    assert.equal(await app.exec('return window.__drovantaTest.platform.notifications === undefined'), true);

    // Switching the theme as a user does, through the account menu, a few times over: on a phone
    // host this is what sends system_bars; the desktop page sends none of the five.
    const phoneOnly = ['reminders_schedule', 'notify_show', 'notify_permission', 'notify_take', 'system_bars'];
    // The count sees what the page sends: one call of the platform's own adds one.
    const before = await app.exec('return window.__drovantaTest.bridgeCalls()');
    await app.exec('return window.__drovantaTest.platform.drives.list().then(() => true)');
    const once = await app.exec('return window.__drovantaTest.bridgeCalls()');
    assert.equal((once.drives_list ?? 0) - (before.drives_list ?? 0), 1, `the count is live: ${JSON.stringify(once)}`);
    const labels = { light: ['Light theme', 'Helles Design'], dark: ['Dark theme', 'Dunkles Design'] };
    for (let i = 0; i < 4; i++) {
      const theme = (await app.exec('return document.documentElement.classList.contains("hc-theme-dark")')) ? 'light' : 'dark';
      const entry = `[...document.querySelectorAll(".ui-menu [role=menuitem]")].find((e) => ${JSON.stringify(labels[theme])}.includes(e.textContent.trim()))`;
      await app.exec('document.querySelector(".titlebar-account").click(); return true;');
      await app.waitFor(`return !!${entry}`);
      await app.exec(`${entry}.click(); return true;`);
      await app.waitFor(`return document.documentElement.classList.contains(${JSON.stringify(`hc-theme-${theme}`)})`);
    }
    // The theme watcher of a phone host waits 250 ms after a change; give it well past that.
    await new Promise((r) => setTimeout(r, 1000));
    const after = await app.exec('return window.__drovantaTest.bridgeCalls()');
    assert.deepEqual(phoneOnly.filter((name) => after[name]), [], `sent: ${JSON.stringify(after)}`);
  } finally {
    await app.close();
  }
});
