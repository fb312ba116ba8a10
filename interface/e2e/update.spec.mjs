// The update dialog and the update client's toasts in the browser build, with the update state
// set as the host's answers would set it: screenshots in both themes, languages and widths, axe,
// and the dialog used by keyboard alone.
import { fileURLToPath } from 'node:url';
import { axe, expect, expectEqual, inEachLook, lightAtStart, lookAt, screenshotter, test } from './harness.mjs';

const resultsDir = fileURLToPath(new URL('../../test-results/update/', import.meta.url));

const NOTES = { de: 'Schnellerer Start\n- Vorschauen großer Punktwolken\n- weniger Klicks beim Ablegen', en: 'Faster start\n- previews of large point clouds\n- fewer clicks when filing' };
const INFO = { version: '0.1.22', currentVersion: '0.1.21', notes: NOTES };
const BASE = { loaded: true, supported: true, channel: 'stable', channelFixed: false, currentVersion: '0.1.21' };
const STATES = {
  downloading: { ...BASE, phase: 'downloading', progress: { downloaded: 48 * 1024 * 1024, total: 131 * 1024 * 1024 } },
  checking: { ...BASE, phase: 'checking' },
  ready: { ...BASE, phase: 'ready', info: INFO },
  error: { ...BASE, phase: 'error', error: 'Update manifest not trusted: signature by another key' },
  notice: { ...BASE, phase: 'idle', notice: { from: '0.1.20', to: '0.1.21', notes: NOTES } },
};

async function openApp(page, baseURL, { lang = 'en', theme = 'dark', width = 1440 } = {}) {
  await page.setViewportSize({ width, height: width < 760 ? 800 : 900 });
  await lightAtStart(page, theme);
  await page.goto(`${baseURL}?seed=gross&e2e=1&lang=${lang}#/personal/mail`);
  await page.waitForSelector('#app-ready', { state: 'attached', timeout: 30000 });
  await page.waitForFunction(() => !!window.__drovantaTest?.update && !!window.__drovantaTest?.access);
  await page.evaluate(() => document.fonts.ready);
}

async function showDialog(page, state, notice = false) {
  await page.evaluate(([s, notice]) => {
    window.__drovantaTest.update.setState({ info: undefined, progress: undefined, error: undefined, notice: undefined, ...s });
    window.__drovantaTest.access.openDialog({ type: 'update', ...(notice ? { notice: true } : {}) });
  }, [state, notice]);
  await page.waitForSelector('.up-body');
}

async function closeDialog(page) {
  await page.keyboard.press('Escape');
  await page.waitForSelector('.up-body', { state: 'detached' });
}

test('the dialog in every phase and the toasts, in both themes, languages and widths; axe', async ({ baseURL, newContext }) => {
  await inEachLook(newContext, async (page, look) => {
    const { tag } = look;
    await openApp(page, baseURL, look);
    const screenshot = await screenshotter(resultsDir, page, 'update');
    for (const [name, state] of Object.entries(STATES)) {
      await showDialog(page, state, name === 'notice');
      // The page behind the backdrop is dimmed on purpose: the dialog is what is judged.
      await lookAt(page, screenshot, name, look, ['[role=dialog]']);
      await closeDialog(page);
    }
    // With a release ready and no dialog open, the title bar offers the restart.
    await page.evaluate((s) => window.__drovantaTest.update.setState(s), STATES.ready);
    await page.waitForSelector('.titlebar-update');
    await screenshot(`titlebar-ready-${tag}`);
    await axe(page, `title bar ${look.where}`, ['.titlebar']);
    // The toast of a copy that does not update itself, with its way to the download page,
    // and the one of a check without a host to answer.
    await page.evaluate(() => window.__drovantaTest.update.setState({ loaded: true, supported: false, reason: 'package', phase: 'idle' }));
    await page.evaluate(() => window.__drovantaTest.update.check(false));
    await page.waitForSelector('.app-toast-action');
    await screenshot(`toast-not-available-${tag}`);
    await axe(page, `toast ${look.where}`, ['.app-toasts']);
  });
});

test('by keyboard alone: the restart button is reached and focused visibly, Later closes, the bar tells its value', async ({ page, baseURL }) => {
  await openApp(page, baseURL);
  await showDialog(page, STATES.downloading);
  const bar = await page.evaluate(() => {
    const b = document.querySelector('.up-body [role=progressbar]');
    return [b.getAttribute('aria-valuenow'), document.querySelector('.up-progress-text').textContent];
  });
  expectEqual(bar, ['37', '48.0 MB of 131.0 MB downloaded'], 'progress');
  await closeDialog(page);

  await showDialog(page, STATES.ready);
  const seen = [];
  for (let i = 0; i < 4; i++) {
    await page.keyboard.press('Tab');
    seen.push(
      await page.evaluate(() => {
        const el = document.activeElement;
        const cs = getComputedStyle(el);
        return { name: el.getAttribute('aria-label') || el.textContent.trim(), ring: `${cs.boxShadow}|${cs.outlineStyle}` !== 'none|none', inside: !!el.closest('[role=dialog]') };
      }),
    );
  }
  expect(seen.every((s) => s.inside), `focus stays in the dialog: ${JSON.stringify(seen)}`);
  expect(seen.every((s) => s.ring), `focus is visible: ${JSON.stringify(seen)}`);
  expect(seen.some((s) => s.name === 'Restart now'), `restart reached: ${JSON.stringify(seen)}`);
  while ((await page.evaluate(() => document.activeElement.textContent.trim())) !== 'Later') await page.keyboard.press('Tab');
  await page.keyboard.press('Enter');
  await page.waitForSelector('.up-body', { state: 'detached' });
});

// The about dialog's update part shows only in the desktop host: the page is told it runs there,
// and a stand-in of the window shell answers the update commands (every other command finds no
// host, as in the plain browser).
const PREVIOUS = { version: '0.1.20', currentVersion: '0.1.21', notes: { de: '', en: '' } };
const ABOUT_STATES = {
  channel: { ...BASE, phase: 'idle', skip: '0.1.22' },
  fixed: { ...BASE, phase: 'idle', channel: 'beta', channelFixed: true },
  unsupported: { ...BASE, phase: 'idle', supported: false, reason: 'package' },
};

async function asDesktop(page) {
  await page.evaluate((previous) => {
    window.__drovantaTest.platform.kind = 'desktop';
    window.__drovantaSeen = [];
    window.__drovantaShell = {
      label: 'main',
      invoke: async (name, args) => {
        window.__drovantaSeen.push({ name, args });
        if (name === 'update_previous') return previous;
        if (name === 'update_set_channel') return String(args.channel).trim();
        if (name === 'update_check') return null;
        throw new Error('no host');
      },
      listen: () => () => {},
      emit: async () => {},
      emitTo: async () => {},
    };
  }, PREVIOUS);
}

async function showAbout(page, state) {
  await page.evaluate((s) => {
    window.__drovantaTest.update.setState({ info: undefined, progress: undefined, error: undefined, notice: undefined, skip: undefined, reason: undefined, ...s });
    window.__drovantaTest.access.openDialog({ type: 'about' });
  }, state);
  await page.waitForSelector('.ab-body .ab-version');
}

async function closeAbout(page) {
  await page.keyboard.press('Escape');
  await page.waitForSelector('.ab-body', { state: 'detached' });
}

test('the about dialog’s channel choice, fixed channel, skip, way back and download page, in both themes, languages and widths; axe', async ({ baseURL, newContext }) => {
  const words = {
    en: { stable: 'Stable', test: 'Test', back: 'Back to 0.1.20', skipped: '0.1.22 skipped', fixed: 'beta – set by the administrator', not: "Doesn't update itself: installed through the package manager", set: 'Update channel: Test' },
    de: { stable: 'Stabil', test: 'Test', back: 'Zurück auf 0.1.20', skipped: '0.1.22 übersprungen', fixed: 'beta – vom Administrator vorgegeben', not: 'Aktualisiert sich nicht selbst: über die Paketverwaltung installiert', set: 'Update-Kanal: Test' },
  };
  await inEachLook(newContext, async (page, look) => {
    const w = words[look.lang];
    await openApp(page, baseURL, look);
    await asDesktop(page);
    const screenshot = await screenshotter(resultsDir, page, 'update');
    const { tag, where } = look;

    await showAbout(page, ABOUT_STATES.channel);
    await page.getByRole('button', { name: w.back }).waitFor();
    const shown = await page.evaluate(() => document.querySelector('.ab-body').innerText);
    expect(shown.includes(w.skipped), `${where}: the skipped version: ${shown}`);
    expect(await page.locator('.ab-body').getByRole('radio', { name: w.stable }).isChecked(), `${where}: stable is chosen`);
    await lookAt(page, screenshot, 'about-channel', look, ['[role=dialog]']);

    // The way back asks first; saying no leaves everything as it was.
    await page.getByRole('button', { name: w.back }).click();
    await page.waitForSelector('.app-confirm');
    await screenshot(`about-rollback-confirm-${tag}`);
    await axe(page, `about rollback confirm ${where}`, ['.app-confirm']);
    await page.keyboard.press('Escape');
    await page.waitForSelector('.app-confirm', { state: 'detached' });
    expect(!(await page.evaluate(() => window.__drovantaSeen.some((c) => c.name === 'update_rollback'))), `${where}: nothing rolled back`);
    await closeAbout(page);

    await showAbout(page, ABOUT_STATES.fixed);
    await page.getByText(w.fixed).waitFor();
    expectEqual(await page.locator('.ab-body').getByRole('radio').count(), 0, `${where}: a fixed channel is no choice`);
    await screenshot(`about-fixed-${tag}`);
    await axe(page, `about fixed ${where}`, ['[role=dialog]']);
    await closeAbout(page);

    await showAbout(page, ABOUT_STATES.unsupported);
    await page.getByText(w.not).waitFor();
    await screenshot(`about-unsupported-${tag}`);
    await axe(page, `about unsupported ${where}`, ['[role=dialog]']);
    await closeAbout(page);
  });
});

test('by keyboard alone: the channel is switched with the arrow keys and the host is told', async ({ page, baseURL }) => {
  await openApp(page, baseURL);
  await asDesktop(page);
  await showAbout(page, ABOUT_STATES.channel);
  await page.getByRole('button', { name: 'Back to 0.1.20' }).waitFor();
  let guard = 0;
  while (!(await page.evaluate(() => document.activeElement?.getAttribute('type') === 'radio'))) {
    await page.keyboard.press('Tab');
    if (++guard > 12) throw new Error('the channel choice is not reached by Tab');
  }
  const ring = await page.evaluate(() => {
    const cs = getComputedStyle(document.activeElement);
    return `${cs.boxShadow}|${cs.outlineStyle}` !== 'none|none';
  });
  expect(ring, 'the focused channel is marked');
  await page.keyboard.press('ArrowDown');
  await page.getByText('Update channel: Test').waitFor();
  const sent = await page.evaluate(() => window.__drovantaSeen.filter((c) => c.name === 'update_set_channel').map((c) => c.args));
  expectEqual(sent, [{ channel: 'test' }], 'the channel sent to the host');
  expect(await page.locator('.ab-body').getByRole('radio', { name: 'Test' }).isChecked(), 'test is chosen');
});
