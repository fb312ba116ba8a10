// The toast stack: on a phone a few toasts at once span the width above the bottom bar, only the
// two newest show, and the list above them stays usable; on a wide window the stack stays
// centred with all three. Both themes and languages; axe on the stack.
import { axe, expect, expectEqual, onEachLook, test } from './harness.mjs';

const UNDONE = { de: 'Rückgängig: ', en: 'Undone: ' };

/** Three undone changes, as a user makes them with Ctrl+Z: three toasts at once, the last undone newest. */
async function threeToasts(page) {
  await page.evaluate(() => {
    const { store } = window.__drovantaTest;
    const id = store.getState().projects[0].id;
    for (const name of ['Eins', 'Zwei', 'Drei']) store.mutate(`${name}: ein Projekt mit einem längeren Namen umbenannt`, (d) => void (d.projects.find((p) => p.id === id).name = name));
  });
  for (let i = 0; i < 3; i++) await page.keyboard.press('Control+z');
  await page.waitForFunction(() => document.querySelectorAll('.app-toast').length === 3);
}

async function stack(page) {
  return page.evaluate(() => {
    const shown = [...document.querySelectorAll('.app-toast')].filter((t) => t.getClientRects().length);
    const boxes = shown.map((t) => t.getBoundingClientRect());
    const top = Math.min(...boxes.map((b) => b.top));
    // What a tap just above the stack reaches: the page, not a toast.
    const above = document.elementFromPoint(window.innerWidth / 2, top - 8);
    return {
      texts: shown.map((t) => t.querySelector('.app-toast-text').textContent),
      widths: boxes.map((b) => Math.round(b.width)),
      lefts: boxes.map((b) => Math.round(b.left)),
      top: Math.round(top),
      bottom: Math.round(Math.max(...boxes.map((b) => b.bottom))),
      aboveIsToast: !!above?.closest('.app-toasts'),
    };
  });
}

for (const lang of ['de', 'en']) {
  test(`three toasts at once on a phone and on a wide window (${lang})`, async ({ page, baseURL, screenshot }) => {
    await page.goto(`${baseURL}?seed=gross&e2e=1&lang=${lang}#/personal/mail`);
    await page.waitForSelector('#app-ready', { state: 'attached', timeout: 30000 });
    await onEachLook(page, lang, async ({ tag, where, width, height }) => {
      await threeToasts(page);
      const s = await stack(page);
      if (width < 760) {
        // The two newest, the last one at the bottom; each across the width but for the margins.
        expectEqual(s.texts.map((x) => x.startsWith(UNDONE[lang])), [true, true], `${where}: two toasts shown`);
        expect(s.texts[0].includes('Zwei') && s.texts[1].includes('Eins'), `${where}: the newest two, the newest last: ${s.texts}`);
        expect(s.widths.every((w) => w === width - 24) && s.lefts.every((l) => l === 12), `${where}: across the width (${s.widths}, ${s.lefts})`);
        // Above the bottom bar, at most a third of the window high, and the page above it reachable.
        expect(s.bottom <= height - 72, `${where}: above the bottom bar (${s.bottom})`);
        expect(s.bottom - s.top <= height / 3, `${where}: the stack is ${s.bottom - s.top} px high`);
      } else {
        expectEqual(s.texts.length, 3, `${where}: three toasts shown`);
        const centre = s.lefts[0] + s.widths[0] / 2;
        expect(Math.abs(centre - width / 2) <= 1, `${where}: centred (${centre})`);
      }
      expect(!s.aboveIsToast, `${where}: the page above the stack takes the tap`);
      await screenshot(`toasts-${tag}`);
      await axe(page, `toasts ${where}`, ['.app-toasts']);
      // Let them go before the next look.
      await page.evaluate(() => document.querySelectorAll('.app-toast-close').forEach((b) => b.click()));
      await page.waitForFunction(() => !document.querySelector('.app-toast'));
    });
  });
}
