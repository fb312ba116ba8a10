import { test, expect, expectEqual } from './harness.mjs';
import { storedState } from './storedState.mjs';

// A signed-out set ("neu", "beitritt") opens on the sign-in screen instead of the main window.
const ready = (page) => page.waitForSelector('#app-ready, [data-signin-state]', { state: 'attached', timeout: 30000 });

test('a fresh profile starts on the surveying office with its projects', async ({ page, baseURL, screenshot }) => {
  await page.goto(baseURL);
  await ready(page);
  const s = await storedState(page);
  expectEqual(s.company.id, 'co', 'company');
  expect(s.people.length === 5, `${s.people.length} people`);
  expectEqual(s.projects.filter((p) => !p.folderOnly).map((p) => p.number), ['26-014', '26-021', '26-009', '26-027', '26-018', '26-003'], 'numbered projects');
  expectEqual(s.projects.filter((p) => p.folderOnly).length, 3, 'folder-only projects');
  expect(s.mails.length >= 25 && s.chat.length === 23 && s.events.length === 18, 'mail, chat and calendar are there');
  await screenshot('standard');
});

test('seed=allgemein&lang=en: a UK company in pounds without surveying files', async ({ page, baseURL }) => {
  await page.goto(`${baseURL}?seed=allgemein&lang=en`);
  await ready(page);
  const s = await storedState(page);
  expectEqual(s.demoFlavor, 'allgemein', 'flavour');
  expectEqual(s.demoLang, 'en', 'language');
  expectEqual(s.company.address.country, 'GB', 'country');
  expectEqual(s.setup.currency, 'GBP', 'currency');
  const names = [...s.files.map((f) => f.name), ...s.mails.flatMap((m) => m.attachments.map((a) => a.name))];
  expectEqual(names.filter((n) => /\.(dwg|dxf|las|xml)$/i.test(n)), [], 'surveying files');
});

const VARIANTS = {
  agentur: (s) => s.demoFlavor === 'agentur' && s.projects.some((p) => p.number === 'NL-2026-041'),
  edge: (s) => s.projects.length === 200 && s.projects.some((p) => p.id === 'p-edge-long'),
  empty: (s) => s.projects.length === 0 && s.people.length === 5,
  neu: (s) => s.signedIn === false && !s.setup && s.me === 'u-martin' && s.folderCandidates.length === 8,
  beitritt: (s) => s.signedIn === false && s.me === 'u-lea',
};

for (const [name, check] of Object.entries(VARIANTS)) {
  test(`seed=${name} starts on its set, also over a saved one`, async ({ page, baseURL }) => {
    await page.goto(baseURL);
    await ready(page);
    await storedState(page);
    await page.goto(`${baseURL}?seed=${name}`);
    await ready(page);
    // The store saves the variant at once; wait for that generation.
    const until = Date.now() + 30000;
    let s = await storedState(page);
    while (!check(s) && Date.now() < until) {
      await page.waitForTimeout(250);
      s = await storedState(page);
    }
    expect(check(s), `${name}: ${s.projects.length} projects, me ${s.me}, flavour ${s.demoFlavor}`);
  });
}
