// Archives that must not wedge the page: members whose names no disk takes
// are named and left out while the rest is extracted, and a bomb is refused
// from its central directory at once, before anything is inflated.
import { strToU8, zipSync } from 'fflate';
import { zipBomb } from './zipBomb.mjs';
import { test, expect, expectEqual } from './harness.mjs';
import { storedState, saveTree } from './storedState.mjs';

const ready = (page) => page.waitForSelector('#app-ready', { state: 'attached', timeout: 30000 });
const row = (page, name) => page.locator('.fv-row', { has: page.locator('.fv-label', { hasText: new RegExp(`^${name.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')}$`) }) });
const menuItem = (page, name) => page.locator('.ui-menu [role^="menuitem"]', { hasText: name });

async function emptyProjectFiles(page, baseURL) {
  await page.setViewportSize({ width: 1440, height: 900 });
  await page.goto(`${baseURL}#/company/projects`);
  await ready(page);
  const s = await storedState(page);
  const project = s.projects.find((p) => !p.archived && s.fileRoots.some((r) => r.id === `root:${p.id}`));
  const root = `root:${project.id}`;
  s.files = s.files.filter((f) => f.rootId !== root);
  await saveTree(page, s);
  await ready(page);
  await page.goto(`${baseURL}#/project/${project.id}/files`);
  await page.waitForSelector('.fv-items, .fv-empty', { timeout: 15000 });
  return root;
}

async function upload(page, name, bytes) {
  await page.locator('.fv-file-input').setInputFiles({ name, mimeType: 'application/zip', buffer: Buffer.from(bytes) });
  await row(page, name).waitFor();
}

async function extractHere(page, name) {
  await row(page, name).click({ button: 'right' });
  await menuItem(page, 'Hier entpacken').click();
}

test('an archive with names too long for a disk names them and extracts the rest; the next archive extracts in full', async ({ page, baseURL, screenshot }) => {
  const root = await emptyProjectFiles(page, baseURL);
  const long256 = `${'a'.repeat(252)}.txt`;
  const long364 = `${'b'.repeat(360)}.txt`;
  await upload(page, 'Lang.zip', zipSync({ [long256]: strToU8('256'), [long364]: strToU8('364'), 'Kurz.txt': strToU8('kurz') }));
  await extractHere(page, 'Lang.zip');
  const refused = page.locator('.app-toast', { hasText: 'nicht entpackt' });
  await refused.waitFor();
  const text = await refused.textContent();
  expect(text.includes('2 Einträge') && text.includes('„aaaa') && text.includes('„bbbb'), `both long names are reported (${text})`);
  await screenshot('long-names-reported');
  await upload(page, 'Normal.zip', zipSync({ 'Normal/Plan.txt': strToU8('Plan') }));
  await extractHere(page, 'Normal.zip');
  await page.waitForSelector('.app-toast:has-text("„Plan.txt“ entpackt nach")');
  // The saved tree follows the page a moment later: ask again until it holds.
  const wanted = ['Kurz.txt', 'Lang.zip', 'Normal', 'Normal.zip', 'Plan.txt'];
  let live = [];
  for (const until = Date.now() + 10000; Date.now() < until; await page.waitForTimeout(200)) {
    const s = await storedState(page);
    live = s.files.filter((f) => f.rootId === root && !f.trashedAt).map((f) => f.name).sort();
    if (JSON.stringify(live) === JSON.stringify(wanted)) break;
  }
  expectEqual(live, wanted, 'what the two archives left in the folder');
});

test('a 1 GiB bomb of 1 MB is refused at once and the page stays small', async ({ page, baseURL, screenshot }) => {
  await emptyProjectFiles(page, baseURL);
  const bytes = zipBomb();
  expect(bytes.length < 1_200_000, `the bomb is about 1 MB (${bytes.length})`);
  await upload(page, 'Bombe.zip', bytes);
  const started = Date.now();
  await extractHere(page, 'Bombe.zip');
  await page.locator('.app-toast', { hasText: 'wird nicht entpackt' }).waitFor({ timeout: 2000 });
  const took = Date.now() - started;
  const heap = await page.evaluate(() => performance.memory?.usedJSHeapSize ?? 0);
  expect(took < 2000, `refused within 2 s (${took} ms)`);
  expect(heap < 300 * 1024 * 1024, `the page's heap stays under 300 MB (${Math.round(heap / 1048576)} MB)`);
  await screenshot('bomb-refused');
  console.log(`bomb refused after ${took} ms, heap ${Math.round(heap / 1048576)} MB`);
});
