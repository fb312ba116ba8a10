// The full access dialog in the running program on the sample data: its guide PDF goes through
// the host into the downloads folder, whole and readable.
// Run with: e2e/desktop/run.sh e2e/desktop/fullaccess.test.mjs
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, readdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';

import { freshProfile, launch } from './webdriver.mjs';

const clickText = (app, selector, texts) =>
  app.exec(
    `const [sel, texts] = arguments;
     const el = [...document.querySelectorAll(sel)].find((e) => texts.includes(e.textContent.trim()));
     if (!el) return false;
     el.click();
     return true;`,
    selector,
    texts,
  );

test('the guide PDF of the full access dialog lands in the downloads folder', async () => {
  const profile = freshProfile();
  const { home } = profile.dirs;
  mkdirSync(join(home, '.config'), { recursive: true });
  writeFileSync(join(home, '.config', 'user-dirs.dirs'), 'XDG_DOWNLOAD_DIR="$HOME/Downloads"\n');
  const downloads = join(home, 'Downloads');
  mkdirSync(downloads);
  const app = await launch({ profile });
  try {
    await app.waitFor('return !!document.querySelector(".titlebar-account")', 30000);
    await app.exec('document.querySelector(".titlebar-account").click(); return true');
    await app.waitFor('return !!document.querySelector("[role=menuitem]")');
    const items = await app.exec('return [...document.querySelectorAll("[role=menuitem]")].map((e) => e.textContent.trim())');
    assert.ok(await clickText(app, '[role=menuitem]', ['Unlock full access…', 'Vollen Umfang freischalten…']), `the menu entry among ${items.join(' | ')}`);
    await app.waitFor('return !!document.querySelector("[data-full-access] [data-mailbox]")', 15000);
    assert.ok(await clickText(app, '[data-full-access] button', ['Save PDF', 'PDF speichern']), 'the PDF button');
    let name;
    const end = Date.now() + 15000;
    while (!(name = readdirSync(downloads).find((f) => f.endsWith('.pdf'))) && Date.now() < end) await new Promise((r) => setTimeout(r, 100));
    assert.ok(name, `a PDF in ${downloads}: ${readdirSync(downloads).join(', ')}`);
    const file = join(downloads, name);
    assert.equal(readFileSync(file).subarray(0, 8).toString('latin1'), '%PDF-1.4');
    execFileSync('qpdf', ['--check', file]);
    assert.match(execFileSync('pdfinfo', [file], { encoding: 'utf8' }), /Page size:\s+595\.28 x 842\.03 pts \(A4\)/);
    await app.screenshot('fullaccess-saved');
  } finally {
    await app.close();
  }
});
