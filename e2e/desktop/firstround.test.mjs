// The first whole round in the desktop program: a fresh data folder, the program pointed at the
// loopback stand-in carrying a whole company (tenant-full.json) and a private gnome-keyring.
// Signing in pulls the company; the sidebar lists its 5 projects, the projects view shows them and
// the plan's project with its 12 tasks (8 open, a third done); app.log has the session start and the first round's counts;
// nothing of the company's data was written. After a restart the first round downloads no document it
// already has and reads mail by its delta links only.
// Run with: e2e/desktop/run.sh e2e/desktop/firstround.test.mjs
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { fileURLToPath } from 'node:url';

import { appLog, mockEnv, privateKeyring, signInWithMicrosoft, startFake } from './m365.mjs';
import { freshProfile, launch } from './webdriver.mjs';
import { until as waitUntil } from './wait.mjs';

const SEED = fileURLToPath(new URL('../../host/tests/tools/fake-m365/tenant-full.json', import.meta.url));
const COUNTS = /erster Abgleich übernommen in \d+ ms \(gesamt \d+ ms\): 200 Mails, 20 Termine, 2 Personen, 5 Projekte, 12 Aufgaben, 10 Kontakte/;
const WRITES = new Set(['PUT', 'PATCH', 'DELETE']);
// A batch and Microsoft Search are reads sent as POST.
const isWrite = (e) => e.path.startsWith('/v1.0') && (WRITES.has(e.method) || (e.method === 'POST' && !e.path.includes('$batch') && !e.path.endsWith('/search/query')));

const isOwnSettings = (e) => e.method === 'PUT' && e.path.startsWith('/v1.0/me/drive/special/approot:/einstellungen.json:/content');
// The round's upkeep beside the setup: the steward's staff roster, my join mark and this device's
// record in the people file, each written once.
const UPKEEP = ['/.drovanta/mitarbeiter.json:/content', '/.drovanta/verbunden/', '/.drovanta/personen.json:/content'];
const isUpkeep = (e) => e.method === 'PUT' && UPKEEP.some((part) => e.path.includes(part));

const until = (what, check, timeoutMs = 60000) => waitUntil(what, check, timeoutMs, 250);

test('signing in pulls the whole company into the views, writes nothing, and a restart reads only what changed', async () => {
  const fake = await startFake({ seed: SEED });
  const profile = freshProfile();
  const keyring = await privateKeyring(profile);
  const env = mockEnv(fake, { DBUS_SESSION_BUS_ADDRESS: keyring.address, DROVANTA_AUTH_MEMORY_ONLY: undefined });
  try {
    let app = await launch({ profile, env, signIn: false });
    try {
      await signInWithMicrosoft(app);
      const line = await until('the first round', () => appLog(profile).find((l) => l.includes('erster Abgleich übernommen')), 90000);
      assert.match(line, COUNTS);
      assert.ok(appLog(profile).some((l) => l.includes('[sitzung] Start: version=')), 'the session picture is logged');

      // Signing in writes nothing to the company's data. The one write is my own settings document
      // in my app folder: the sign-in begins the first-run record there, which follows me to my
      // other devices.
      await new Promise((r) => setTimeout(r, 1500));
      assert.deepEqual((await fake.log()).filter(isWrite).filter((e) => !isOwnSettings(e) && !isUpkeep(e)).map((e) => `${e.method} ${e.path}`), []);
      const upkeep = (await fake.log()).filter(isUpkeep).map((e) => e.path);
      assert.deepEqual([...new Set(upkeep)], upkeep);
      await until('the own settings carry the first-run record', () => appLog(profile).some((l) => /einstellungen\.json app-ordner: .*Schlüssel format,setup\.firstRun/.test(l)), 20000);
      // The first start offers the setup for the company found; the views below it are filled already.
      // Anna leads none of the projects yet: the sidebar's "All" lists them.
      await app.waitFor('return [...document.querySelectorAll("button")].some((b) => /^(All|Alle)$/.test(b.textContent.trim()))', 10000);
      await app.exec('[...document.querySelectorAll("button")].find((b) => /^(All|Alle)$/.test(b.textContent.trim())).click(); return true');
      await app.waitFor('return document.querySelectorAll(".project-row[data-project]").length === 5', 20000);
      const names = await app.exec('return [...document.querySelectorAll(".project-row[data-project]")].map((r) => r.textContent)');
      for (const name of ['Neubau Nord', 'Sanierung Altbau', 'Halle Süd', 'Kita Am Park', 'Bürohaus West']) assert.ok(names.some((n) => n.includes(name)), `${name} in ${names}`);

      await app.exec('location.hash = "#/company/projects"; return true');
      await app.waitFor('return document.querySelectorAll(".pv-tr[data-project-id]").length === 5', 20000);
      // The plan's project: 12 tasks, of them 8 open and 4 done (a third).
      const plan = await app.exec('return [...document.querySelectorAll(".project-row[data-project]")].find((r) => r.textContent.includes("Neubau Nord")).getAttribute("data-project")');
      const row = await app.exec(`const r = document.querySelector('.pv-tr[data-project-id="${plan}"]');
        return { open: r.querySelector('.pv-open [data-tip]')?.getAttribute('data-tip') ?? '', progress: r.querySelector('.pv-progress')?.textContent ?? '' }`);
      assert.match(row.open, /(^|\D)8 (tasks|Aufgaben)/, row.open);
      assert.match(row.progress, /33 %/, row.progress);

      assert.deepEqual((await fake.log()).filter(isWrite).filter((e) => !isOwnSettings(e) && !isUpkeep(e)).map((e) => `${e.method} ${e.path}`), []);
    } finally {
      await app.close();
    }

    const from = (await fake.log()).length;
    const before = appLog(profile).length;
    app = await launch({ profile, env, signIn: false });
    try {
      const line = await until('the first round after the restart', () => appLog(profile).slice(before).find((l) => l.includes('erster Abgleich übernommen')), 90000);
      assert.match(line, COUNTS);
      const since = (await fake.log()).slice(from);
      // Documents are read by their eTags. A signpost is no document of the state: the steward's
      // look for a second setup follows the signposts of the team libraries once per session.
      const downloads = since.filter((e) => e.status === 200 && /\/content$/.test(e.path.split('?')[0]) && !/\/wegweiser\.json:\/content$/.test(e.path));
      assert.deepEqual(downloads.map((e) => e.path), [], 'no unchanged document is downloaded again');
      const listed = since.filter((e) => /\/(mailFolders\/[^/]+|me)\/messages(\?|$)/.test(e.path) && !e.path.includes('delta'));
      assert.deepEqual(listed.map((e) => e.path), [], 'mail is read by its delta links only');
      assert.ok(since.some((e) => /\/messages\/delta/.test(e.path)), 'mail was read by delta');
      assert.deepEqual(since.filter(isWrite).filter((e) => !isOwnSettings(e)).map((e) => `${e.method} ${e.path}`), []);
    } finally {
      await app.close();
    }
  } finally {
    keyring.stop();
    fake.stop();
  }
});
