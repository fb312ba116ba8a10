// The interface start inside the real desktop host (WebKitGTK under Xvfb).
// Run with: e2e/desktop/run.sh e2e/desktop/boot.test.mjs
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, test } from 'node:test';

import { launch } from './webdriver.mjs';

const readLog = (app) => readFileSync(join(app.profile.dirs.data, 'app.log'), 'utf8');

async function logMatches(app, pattern, timeoutMs = 5000) {
  const end = Date.now() + timeoutMs;
  for (;;) {
    const log = readLog(app);
    if (pattern.test(log)) return log;
    if (Date.now() > end) assert.fail(`app.log has no line matching ${pattern}:\n${log}`);
    await new Promise((r) => setTimeout(r, 100));
  }
}

let app;
before(async () => {
  app = await launch();
  await app.waitFor('return !!document.querySelector("#app-ready")');
});
after(async () => {
  await app?.close();
});

test('the start stages reach app.log', async () => {
  await logMatches(app, /info  \[start\] Plattform nach \d+ ms Version 0\.1\.21 desktop/);
  await logMatches(app, /info  \[start\] Erstes Bild nach \d+ ms/);
  // The first start shows the sign-in screen: its content is the first view's and is logged once;
  // the view shown after going on to the sample data logs no second line.
  const log = await logMatches(app, /info  \[start\] Erste Ansicht nach \d+ ms um \d+/);
  assert.equal(log.match(/\[start\] Erste Ansicht /g).length, 1);
});

test("the page's own script draws the first frame under the host's content policy", async () => {
  // The entry module fetches its own frame painter only when the page's script drew no frame, as
  // when the policy refused that script; the module loader announces the fetch with a preload.
  const entryPainted = await app.exec('return !!document.querySelector(\'link[rel="modulepreload"][href*="/paintEntry-"]\')');
  assert.equal(entryPainted, false);
  assert.equal(await app.exec('return Promise.resolve(window.__drovantaFirstFrame?.shown).then((at) => typeof at)'), 'number');
});

test('a console warning reaches app.log masked within about a second', async () => {
  await app.exec("console.warn('x an max@firma.de'); return true;");
  await logMatches(app, /warn  \[console\] x an \[mail\]$/m, 3000);
});

test('Ctrl+R does not reload the page', async () => {
  await app.exec('window.__stillHere = true; return true;');
  const prevented = await app.exec(`
    const e = new KeyboardEvent('keydown', { key: 'r', ctrlKey: true, bubbles: true, cancelable: true });
    document.body.dispatchEvent(e);
    return e.defaultPrevented;`);
  assert.equal(prevented, true);
  await app.call('POST', '/actions', {
    actions: [
      {
        type: 'key',
        id: 'kb',
        actions: [
          { type: 'keyDown', value: '\uE009' },
          { type: 'keyDown', value: 'r' },
          { type: 'keyUp', value: 'r' },
          { type: 'keyUp', value: '\uE009' },
        ],
      },
    ],
  });
  await new Promise((r) => setTimeout(r, 1000));
  assert.equal(await app.exec('return window.__stillHere === true'), true);
});

test('with DROVANTA_TEST_FAULT=1 the page shows the fault screen with its buttons', async () => {
  const faulty = await launch({ env: { DROVANTA_TEST_FAULT: '1', LANGUAGE: 'de', LANG: 'de_DE.UTF-8' } });
  try {
    await faulty.waitFor('return !!document.querySelector(".dv-fault")');
    const texts = await faulty.exec(`return {
      title: document.querySelector('.dv-fault-title').textContent,
      buttons: [...document.querySelectorAll('.dv-fault-actions button')].map((b) => b.textContent),
      hint: document.querySelector('.dv-fault-hint').textContent,
    };`);
    assert.equal(texts.title, 'Hier ist etwas schiefgegangen');
    assert.deepEqual(texts.buttons, [
      'Neu laden',
      'Abmelden',
      'Protokoll als ZIP speichern',
      'Protokoll-Ordner öffnen',
      'Fehlerbericht kopieren',
    ]);
    assert.match(texts.hint, /Protokolle: ~\/\.local\/share\/app\.drovanta\.projects\//);
    await faulty.screenshot('fault-screen');
    await logMatches(faulty, /error \[fehlergrenze\] wurzel: Error: Prüfauslöser: absichtlicher Renderfehler \(DROVANTA_TEST_FAULT\)/);
  } finally {
    await faulty.close();
  }
});
