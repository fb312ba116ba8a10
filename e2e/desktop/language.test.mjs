// An English start on an empty workspace shows no German text of the domain
// library in any place the interface has.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { after, before, test } from 'node:test';

import { launch } from './webdriver.mjs';

/** The texts of one side table of the domain library (a plain key → text module). */
function table(lang) {
  const text = readFileSync(new URL(`../../interface/state/domain/shared/messages.${lang}.ts`, import.meta.url), 'utf8');
  const out = {};
  for (const m of text.matchAll(/^ {2}("(?:[^"\\]|\\.)*"): ("(?:[^"\\]|\\.)*"),$/gm)) out[JSON.parse(m[1])] = JSON.parse(m[2]);
  return out;
}

const de = table('de');
const en = table('en');
// German texts that differ from their English ones; placeholders cut off, so a filled text is found too.
const german = Object.keys(de)
  .filter((k) => de[k] !== en[k])
  .map((k) => de[k].split(/\{\w+\}/).sort((a, b) => b.length - a.length)[0].trim())
  .filter((t) => t.length >= 5);

const PLACES = [
  ...['files', 'mail', 'tasks', 'chat', 'calendar', 'contacts', 'notes', 'insights'].map((t) => `#/personal/${t}`),
  ...['projects', 'files', 'mail', 'tasks', 'chat', 'calendar', 'contacts', 'notes', 'people', 'templates', 'insights'].map((t) => `#/company/${t}`),
];

let app;
before(async () => {
  app = await launch({ env: { LANGUAGE: 'en', LANG: 'en_US.UTF-8', LC_ALL: 'en_US.UTF-8' } });
  await app.waitFor('return !!document.querySelector("#app-ready")');
});
after(async () => {
  await app?.close();
});

test('the domain tables give the scan something to look for', () => {
  assert.ok(german.length > 100, String(german.length));
});

test('an English start shows no German domain text in any place', async () => {
  assert.equal(await app.exec('return document.documentElement.lang'), 'en');
  const found = [];
  for (const place of PLACES) {
    await app.exec(`location.hash = ${JSON.stringify(place)}; return true`);
    await app.exec('return new Promise((r) => setTimeout(() => r(true), 250))');
    const shown = await app.exec('return document.body.innerText');
    for (const text of german) if (shown.includes(text)) found.push(`${place}: ${text}`);
  }
  assert.deepEqual(found, []);
});
