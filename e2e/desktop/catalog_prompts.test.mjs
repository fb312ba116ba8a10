// The local API's prompts and connection settings in the running program: both themes, German
// and English, wide and narrow, keyboard only, and axe-core without serious violations.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { serious, theme } from './looks.mjs';
import { launch } from './webdriver.mjs';

const ESC = '\uE00C';
const press = (app, key) => app.call('POST', '/actions', {
  actions: [{ type: 'key', id: 'kbd', actions: [{ type: 'keyDown', value: key }, { type: 'keyUp', value: key }] }],
});

test('approval, pairing and the connections section look right and work by keyboard', async () => {
  const app = await launch({ env: { LANGUAGE: 'en' } });
  try {
    await app.waitFor('return !!window.__drovantaTest?.api', 30000);
    const client = { id: 'c1', name: 'Claude Code', scopes: ['read', 'write'], confirm: 'all' };
    for (const lang of ['de', 'en']) {
      await app.exec('return window.__drovantaTest.api.setLanguage(arguments[0]).then(() => true)', lang);
      for (const [w, h] of [[1440, 900], [375, 800]]) {
        await app.call('POST', '/window/rect', { width: w, height: h }).catch(() => null);
        // Two approvals: the first counts the second.
        await app.exec(`const a = window.__drovantaTest.api; const r = { client: arguments[0], title: 'Delete task', detail: 'Delete task: Abstimmung Lageplan', destructive: true, always: false, operation: 'task_delete' };
          window.__answers = [a.requestConfirm(r), a.requestConfirm({ ...r, destructive: false, detail: 'Create task: Pläne prüfen' })]; return true;`, client);
        await app.waitFor('return !!document.querySelector(".api-prompt[role=dialog]")');
        const text = await app.exec('return document.querySelector(".api-prompt[role=dialog]").textContent');
        assert.match(text, lang === 'de' ? /\+ 1 weitere/ : /\+ 1 more/);
        assert.deepEqual(await serious(app), []);
        for (const name of ['dark', 'light']) {
          await theme(app, name);
          await app.screenshot(`api-approval-${lang}-${name}-${w}`);
        }
        await press(app, ESC);
        await app.waitFor('return window.__answers[0].then((v) => v === false)');
        await press(app, ESC);
        await app.waitFor('return !document.querySelector(".api-prompt[role=dialog]")');
        // The pairing prompt.
        await app.exec(`window.__drovantaTest.api.showPairRequest({ id: 99, name: 'Claude Desktop', scopes: ['read', 'write'], program: '/opt/drovanta/drovanta-projects' }); return true;`);
        await app.waitFor('return !!document.querySelector(".api-prompt[role=dialog]")');
        assert.deepEqual(await serious(app), []);
        for (const name of ['dark', 'light']) {
          await theme(app, name);
          await app.screenshot(`api-pairing-${lang}-${name}-${w}`);
        }
        await press(app, ESC);
        await app.waitFor('return !document.querySelector(".api-prompt[role=dialog]")');
        // The connections section, opened from the account menu's dialog type.
        if (lang === 'de' && w === 1440) await app.invoke('api_client_create', { name: 'Codex', scopes: ['read', 'write'], confirm: 'delete' });
        await app.exec('window.__drovantaTest.api.openConnections(); return true;');
        await app.waitFor('return !!document.querySelector(".api-settings .api-clients")');
        assert.deepEqual(await serious(app), []);
        for (const name of ['dark', 'light']) {
          await theme(app, name);
          await app.screenshot(`api-connections-${lang}-${name}-${w}`);
        }
        await press(app, ESC);
        await app.waitFor('return !document.querySelector(".api-settings")');
      }
    }
  } finally {
    await app.close();
  }
});
