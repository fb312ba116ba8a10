// The five phone-only commands on the desktop: three answer "Mobile only" in the host's language,
// two answer null, a missing argument is the argument error before any of that, and the desktop
// platform object offers the page no notification members.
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
  } finally {
    await app.close();
  }
});
