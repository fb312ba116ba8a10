// A mail draft survives the program being killed while it is typed: the real program, real
// key presses into the composer, SIGKILL, a new start. Once with a working state save, and once
// with a data folder that turned read-only, so every save of the state fails and only the draft
// journal in the web view's storage still holds the draft.
// Run with: e2e/desktop/run.sh e2e/desktop/drafts.test.mjs
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { chmodSync, mkdtempSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, test } from 'node:test';
import { setTimeout as sleep } from 'node:timers/promises';

import { binary, freshProfile, launch } from './webdriver.mjs';

const ELEMENT = 'element-6066-11e4-a52e-4f735466cecf';
const profile = freshProfile();
let app;

after(async () => {
  await app?.close();
});

async function start(options = {}) {
  await app?.close();
  app = await launch({ profile, ...options });
  await app.waitFor('return !!(window.__drovantaTest?.store && window.__drovantaTest.drafts && document.querySelector("#app-ready"))', 30000);
  await app.waitFor('return window.__drovantaTest.store.getState().projects.length > 0', 20000);
}

// The program is the driver's child; SIGKILL gives it no chance to save or flush anything.
async function kill() {
  const pid = Number(execFileSync('pgrep', ['-P', String(app.driver.pid)], { encoding: 'utf8' }).trim().split('\n')[0]);
  assert.ok(pid > 0, 'the program runs under the driver');
  process.kill(pid, 'SIGKILL');
  await app.close();
  app = null;
}

async function element(css) {
  const found = await app.call('POST', '/element', { using: 'css selector', value: css });
  return found[ELEMENT];
}
const typeInto = async (css, text) => app.call('POST', `/element/${await element(css)}/value`, { text });
const click = async (css) => app.call('POST', `/element/${await element(css)}/click`, {});

// Opens the mail tab of the first project and a new mail in it.
async function newMail() {
  await app.exec(`const s = window.__drovantaTest.store.getState();
    location.hash = '#/project/' + encodeURIComponent(s.projects[0].id) + '/mail'; return true;`);
  await app.waitFor('return !!document.querySelector(".mailtab-bar button:not(:disabled)")');
  await click('.mailtab-bar button');
  await app.waitFor('return !!document.querySelector(".composer-body")');
}

const journalHolds = (text) => app.exec(`return (localStorage.getItem('dv.mail.draftJournal') ?? '').includes(${JSON.stringify(text)});`);
const draftIn = (text) =>
  app.exec(`const m = window.__drovantaTest.store.getState().mails.find((x) => x.isDraft && (x.body ?? '').includes(${JSON.stringify(text)}));
    return m ? { subject: m.subject, body: m.body } : null;`);

test('a draft typed into the composer is there after the program was killed', { timeout: 180000 }, async () => {
  await start();
  await newMail();
  await typeInto('.composer-fields label:nth-child(3) input', 'Kill-Test');
  const body = 'Die Pläne kommen morgen.';
  await typeInto('.composer-body', body);
  await app.waitFor(`return (localStorage.getItem('dv.mail.draftJournal') ?? '').includes(${JSON.stringify(body)})`, 5000);
  await sleep(200);
  await kill();

  await start();
  await app.waitFor(`return window.__drovantaTest.store.getState().mails.some((m) => m.isDraft && m.body === ${JSON.stringify(body)})`, 10000);
  assert.deepEqual(await draftIn(body), { subject: 'Kill-Test', body });
  // The user finds it in the mail tab's drafts and can go on writing.
  await app.exec(`const s = window.__drovantaTest.store.getState();
    location.hash = '#/project/' + encodeURIComponent(s.projects[0].id) + '/mail'; return true;`);
  await app.waitFor('return [...document.querySelectorAll(".mailtab-draft")].some((b) => b.textContent.includes("Kill-Test"))');
  await app.exec('[...document.querySelectorAll(".mailtab-draft")].find((b) => b.textContent.includes("Kill-Test")).click(); return true;');
  await app.waitFor(`return document.querySelector('.composer-body')?.value === ${JSON.stringify(body)}`);
  await app.screenshot('drafts-after-kill');
  await app.exec('document.querySelector(".composer-head button").click(); return true;');
  // Closing hands the draft to the state; its journal entry goes once that is saved.
  await app.waitFor('return !localStorage.getItem("dv.mail.draftJournal")', 10000);
});

// A copy of the program's start that sees the data folder read-only, as after the disk or the
// share holding it went read-only: every write of the state file fails, reading still works.
function readOnlyDataProgram() {
  const dir = mkdtempSync(join(tmpdir(), 'drovanta-ro-'));
  const wrapper = join(dir, 'program');
  writeFileSync(
    wrapper,
    `#!/bin/sh\nexec unshare -m --propagation private sh -c 'mount --bind "$0" "$0" && mount -o remount,bind,ro "$0" && exec "$@"' ${JSON.stringify(profile.dirs.data)} ${JSON.stringify(binary)} "$@"\n`,
  );
  chmodSync(wrapper, 0o755);
  return wrapper;
}

test('a draft is kept through a failing state save, a close of the composer and a kill', { timeout: 180000 }, async () => {
  await start({ program: readOnlyDataProgram() });
  await newMail();
  await typeInto('.composer-fields label:nth-child(3) input', 'Schreibschutz');
  const body = 'Geschrieben, als nichts gespeichert werden konnte.';
  await typeInto('.composer-body', body);
  await app.waitFor(`return (localStorage.getItem('dv.mail.draftJournal') ?? '').includes(${JSON.stringify(body)})`, 5000);
  // Closing the composer asks to drop the entry once the state is saved; the save fails.
  await app.exec('document.querySelector(".composer-head button").click(); return true;');
  await app.waitFor('return window.__drovantaTest.store.saveInfo().failing === true', 15000);
  await sleep(1500);
  assert.equal(await journalHolds(body), true, 'the entry outlives the failed save');
  await kill();

  await start();
  await app.waitFor(`return window.__drovantaTest.store.getState().mails.some((m) => m.isDraft && m.body === ${JSON.stringify(body)})`, 10000);
  assert.deepEqual(await draftIn(body), { subject: 'Schreibschutz', body });
  const toast = await app.waitFor('return [...document.querySelectorAll(".app-toast-text")].map((e) => e.textContent).find((x) => /Schreibschutz/.test(x))', 10000);
  assert.match(toast, /Entwurf „Schreibschutz“ wiederhergestellt|Draft “Schreibschutz” restored/);
  await app.screenshot('drafts-restored-after-failed-save');
  // Now the save works: the entry goes.
  await app.waitFor('return !localStorage.getItem("dv.mail.draftJournal")', 15000);
});
