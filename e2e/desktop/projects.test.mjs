// A project created in the new-project dialog of the real program gets its folder and the
// template's folders on disk, inside the main storage on this computer, through the file mirror.
// Run with: e2e/desktop/run.sh e2e/desktop/projects.test.mjs
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, readdirSync, statSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';

import { freshProfile, launch, startMirror } from './webdriver.mjs';

describe('a new project from the dialog', () => {
  const profile = freshProfile();
  const storage = join(profile.dirs.home, 'Firma', 'Projekte');
  let app;

  before(async () => {
    mkdirSync(storage, { recursive: true });
    app = await launch({ profile });
    await startMirror(app);
    // The main storage is a folder of this computer (a local or network drive).
    await app.exec(
      `const [path] = arguments; const t = window.__drovantaTest;
       t.store.applyExternal((d) => {
         d.setup = { ...(d.setup || {}), projectsStorage: { kind: 'network', site: '/', library: 'Projekte', path: '', url: path } };
       });
       location.hash = '#/company/projects';
       return true;`,
      storage,
    );
  });
  after(async () => {
    await app?.close();
  });

  test('gets its folders on disk in the main storage', async () => {
    await app.waitFor('return !!document.querySelector(".pv-toolbar .app-btn.is-primary")', 20000);
    await app.exec('document.querySelector(".pv-toolbar .app-btn.is-primary").click(); return true;');
    await app.waitFor('return !!document.querySelector(".np-dialog .ob-nav-item")', 10000);
    const template = await app.exec(`
      const t = window.__drovantaTest.store.getState().templates.find((x) => x.active !== false);
      return t ? { name: t.name, folders: t.folders.map((f) => f.name) } : null;`);
    assert.ok(template, 'the demo data has a template');
    // To the project step, type the name as a user does, create.
    await app.exec('[...document.querySelectorAll(".np-dialog .ob-nav-item")][1].click(); return true;');
    await app.waitFor('return !!document.querySelector(".np-dialog input[data-autofocus]")', 5000);
    await app.exec(`
      const input = document.querySelector('.np-dialog input[data-autofocus]');
      const set = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set;
      set.call(input, 'Hafenkante Nord');
      input.dispatchEvent(new Event('input', { bubbles: true }));
      return true;`);
    await app.waitFor('return document.querySelector(".np-live .np-preview-head")?.textContent.includes("Hafenkante Nord")', 5000);
    await app.exec('document.querySelector(".np-dialog .app-dialog-foot .app-btn.is-primary").click(); return true;');
    await app.waitFor('return /#\\/project\\/[^/]+\\/files/.test(location.hash)', 10000);
    await app.screenshot('projects-created');

    const folder = join(storage, 'Hafenkante Nord');
    const deadline = Date.now() + 20000;
    while (Date.now() < deadline && !(existsSync(folder) && template.folders.every((f) => existsSync(join(folder, f))))) {
      await new Promise((r) => setTimeout(r, 200));
    }
    assert.ok(existsSync(folder) && statSync(folder).isDirectory(), `project folder ${folder}`);
    assert.deepEqual(readdirSync(folder).sort(), [...template.folders].sort(), 'the template folders, nothing else');
    // Nothing else appeared in the main storage.
    assert.deepEqual(readdirSync(storage), ['Hafenkante Nord']);
  });
});
