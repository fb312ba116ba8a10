// The way in, as a new user meets it in a plain browser: the sign-in screen
// with its page switches, a local start through the first run, the sample
// data, and screenshots of every state in both themes, both languages and
// both widths with an axe-core scan and a walk with Tab.
import { fileURLToPath } from 'node:url';
import { startFake } from '../../host/tests/tools/fake-m365/start.mjs';
import { axe, expect, expectEqual, inEachLook, lightAtStart, screenshotter, test } from './harness.mjs';

const resultsDir = fileURLToPath(new URL('../../test-results/', import.meta.url));

const TEXT = {
  en: { start: 'Get started', microsoft: 'Sign in with Microsoft 365', local: 'Start locally', localLink: 'Start locally without Microsoft 365', demo: 'Explore sample data', next: 'Next', skip: 'Skip', later: 'Set up later' },
  de: { start: 'Los geht’s', microsoft: 'Mit Microsoft 365 anmelden', local: 'Lokal starten', localLink: 'Ohne Microsoft 365 lokal starten', demo: 'Beispieldaten ansehen', next: 'Weiter', skip: 'Überspringen', later: 'Später einrichten' },
};

/** Opens the page as a first start (nothing stored, nobody signed in) with the given switches. */
async function open(page, baseURL, { query = '', lang = 'en', theme = 'dark', width = 1440, seed = 'neu' } = {}) {
  await page.setViewportSize({ width, height: width < 760 ? 800 : 900 });
  await lightAtStart(page, theme);
  await page.goto(`${baseURL}?seed=${seed}&lang=${lang}${query}`);
  await page.waitForSelector('[data-signin-state]', { timeout: 30000 });
  await page.evaluate(() => document.fonts.ready);
}

const screenState = (page) => page.locator('[data-signin-state]').getAttribute('data-signin-state');
const button = (page, name) => page.getByRole('button', { name, exact: true });

async function toChoose(page, lang = 'en') {
  await button(page, TEXT[lang].start).click();
  await page.waitForSelector('[data-signin-state="choose"]');
}

/** Walks the page with Tab: every enabled visible button is reached once, in document order, and looks different with the focus. */
async function tabWalk(page, what, scope = 'body') {
  await page.evaluate(() => document.activeElement?.blur());
  const expected = await page.evaluate((scope) => {
    const look = (el) => {
      const cs = getComputedStyle(el);
      return `${cs.outlineStyle} ${cs.outlineWidth} ${cs.boxShadow}`;
    };
    return [...document.querySelector(scope).querySelectorAll('button:not([disabled])')]
      .filter((b) => b.getClientRects().length && !b.closest('[aria-hidden="true"]'))
      .map((b, i) => {
        b.dataset.walk = String(i);
        return { text: b.textContent.trim() || b.getAttribute('aria-label'), look: look(b) };
      });
  }, scope);
  const reached = [];
  for (let i = 0; i < expected.length + 4; i++) {
    await page.keyboard.press('Tab');
    const info = await page.evaluate(() => {
      const el = document.activeElement;
      if (!el || el.tagName !== 'BUTTON' || el.dataset.walk === undefined) return null;
      const cs = getComputedStyle(el);
      return { index: Number(el.dataset.walk), look: `${cs.outlineStyle} ${cs.outlineWidth} ${cs.boxShadow}` };
    });
    if (!info) continue;
    if (reached.length && info.index === reached[0]) break;
    expect(info.look !== expected[info.index].look, `${what}: "${expected[info.index].text}" shows no focus mark`);
    reached.push(info.index);
  }
  expectEqual(reached.map((i) => expected[i].text), expected.map((e) => e.text), `${what}: buttons reached by Tab`);
}

test('without an application id the Microsoft button opens the connect page without signing in, and choose offers the local link', async ({ page, baseURL }) => {
  await open(page, baseURL, { query: '&noClientId' });
  await toChoose(page);
  expect((await button(page, TEXT.en.local).count()) === 0, 'no local option without an application id');
  expect((await button(page, TEXT.en.localLink).count()) === 1, 'the local link instead');
  await page.getByRole('button', { name: new RegExp(TEXT.en.microsoft) }).click();
  await page.waitForSelector('[data-signin-state="connect"]');
  expect(await page.getByRole('heading', { name: 'Connect to Microsoft 365' }).isVisible(), 'the connect page');
  await button(page, 'Back').click();
  expectEqual(await screenState(page), 'choose', 'back leads to choose');
});

test('a blocked consent leads to the consent page with problem declined', async ({ page, baseURL }) => {
  await open(page, baseURL, { query: '&consentRequired=blocked' });
  await toChoose(page);
  await page.getByRole('button', { name: new RegExp(TEXT.en.microsoft) }).click();
  await page.waitForSelector('[data-signin-state="consent"]');
  expectEqual(await page.locator('[data-signin-state]').getAttribute('data-problem'), 'declined', 'consent problem');
});

test('a sign-in error stays in choose with its text', async ({ page, baseURL }) => {
  await open(page, baseURL, { query: '&signInError=Boom' });
  await toChoose(page);
  await page.getByRole('button', { name: new RegExp(TEXT.en.microsoft) }).click();
  const alert = page.getByRole('alert');
  await alert.waitFor();
  const text = await alert.innerText();
  expect(text.includes('Sign-in failed') && text.includes('Boom'), `error box: ${text}`);
  expectEqual(await screenState(page), 'choose', 'state after the failure');
});

test('a local start walks the first run to the summary; a preset is applied once; set up later and reopen', async ({ page, baseURL }) => {
  await open(page, baseURL, { query: '&consentRequired=blocked' });
  await toChoose(page);
  await page.getByRole('button', { name: new RegExp(`^${TEXT.en.local}`) }).click();
  const wizard = page.locator('[data-first-run]');
  await wizard.waitFor();
  expectEqual(await wizard.getAttribute('data-first-run'), 'local', 'path');
  expect(await page.getByText('Step 1 of 5').isVisible(), 'Step 1 of 5');
  await button(page, 'Next').click();
  await page.getByRole('radio', { name: /^General/ }).click();
  await button(page, 'Next').click();
  await page.locator('.app-toast', { hasText: 'Applied template “General”' }).waitFor();
  await button(page, 'Back').click();
  await button(page, 'Next').click();
  await page.waitForTimeout(400);
  expectEqual(await page.locator('.app-toast', { hasText: 'Applied template' }).count(), 1, 'toasts of the applied preset');
  expectEqual(await wizard.getAttribute('data-step'), 'modules', 'step after the preset');
  await button(page, 'Skip').click();
  expectEqual(await wizard.getAttribute('data-step'), 'personal', 'step after skipping the apps');
  await button(page, 'Next').click();
  expectEqual(await wizard.getAttribute('data-step'), 'summary', 'the summary');
  const summary = await page.locator('.fr-summary').innerText();
  expect(summary.includes('General'), `the applied template in the summary: ${summary}`);
  expectEqual(await page.locator('.fr-sum-row', { hasText: 'Apps' }).locator('[data-open]').count(), 1, 'the skipped apps show open');
  await button(page, TEXT.en.later).click();
  await page.locator('.app-toast', { hasText: 'Setup postponed' }).waitFor();
  expectEqual(await wizard.count(), 0, 'the wizard is gone');
  await page.click('.titlebar-account');
  await page.getByRole('menuitem', { name: 'Open setup again' }).click();
  await wizard.waitFor();
  expectEqual(await wizard.getAttribute('data-step'), 'role', 'reopened at the start');
});

test('the sample data opens the main window without a first run', async ({ page, baseURL }) => {
  await open(page, baseURL);
  await toChoose(page);
  await page.getByRole('button', { name: new RegExp(`^${TEXT.en.demo}`) }).click();
  await page.waitForSelector('#app-ready', { state: 'attached', timeout: 30000 });
  await page.waitForTimeout(500);
  expectEqual(await page.locator('[data-first-run]').count(), 0, 'no first run on the sample data');
  expectEqual(await page.locator('[data-signin-state]').count(), 0, 'no sign-in screen');
});

test('a deep link given to the sign-in screen opens its view once signed in', async ({ page, baseURL }) => {
  // The areas are wired only after the sign-in screen is up: their views must still be there
  // for the link.
  await page.setViewportSize({ width: 1440, height: 900 });
  for (const [hash, tab] of [['#/personal/files', 'files'], ['#/company/templates', 'templates']]) {
    await page.goto(`${baseURL}?seed=neu&lang=de&link=${tab}${hash}`);
    await page.waitForSelector('[data-signin-state]', { timeout: 30000 });
    await toChoose(page, 'de');
    await page.getByRole('button', { name: new RegExp(`^${TEXT.de.demo}`) }).click();
    await page.waitForSelector('#app-ready', { state: 'attached', timeout: 30000 });
    await page.waitForSelector(`main[data-tab="${tab}"] .view[data-tab="${tab}"]`, { timeout: 15000 });
    expectEqual(await page.evaluate(() => location.hash), hash, 'the link stays');
    await page.evaluate(() => localStorage.clear());
  }
});

test('screenshots of every state in both themes, both languages and both widths; axe and a Tab walk', async ({ baseURL, newContext }) => {
  // Each pass starts as a first start: a fresh profile with nothing stored.
  await inEachLook(newContext, async (page, look) => {
    const { lang, tag } = look;
    const screenshot = await screenshotter(resultsDir, page, 'signin');
    await open(page, baseURL, { ...look, query: '&consentRequired=blocked' });
    await screenshot(`welcome-${tag}`);
    await axe(page, `welcome ${tag}`);
    await tabWalk(page, `welcome ${tag}`);
    await toChoose(page, lang);
    await screenshot(`choose-${tag}`);
    await axe(page, `choose ${tag}`);
    await tabWalk(page, `choose ${tag}`);
    await page.getByRole('button', { name: new RegExp(TEXT[lang].microsoft) }).click();
    await page.waitForSelector('[data-signin-state="consent"]');
    await screenshot(`consent-${tag}`);
    await axe(page, `consent ${tag}`);
    await tabWalk(page, `consent ${tag}`);
  });
  await inEachLook(newContext, async (page, look) => {
    const { lang, tag } = look;
    const screenshot = await screenshotter(resultsDir, page, 'signin');
    await open(page, baseURL, { ...look, query: '&noClientId' });
    await toChoose(page, lang);
    await page.getByRole('button', { name: new RegExp(TEXT[lang].microsoft) }).click();
    await page.waitForSelector('[data-signin-state="connect"]');
    await screenshot(`connect-${tag}`);
    await axe(page, `connect ${tag}`);
    await page.getByRole('button', { name: new RegExp(`^${TEXT[lang].local}`) }).click();
    const wizard = page.locator('[data-first-run]');
    await wizard.waitFor();
    for (let i = 0; i < 5; i++) {
      const step = await wizard.getAttribute('data-step');
      // Some steps are the setup area's views, loaded on demand: the picture waits for their heading.
      await wizard.locator('h2').first().waitFor();
      await screenshot(`firstrun-${step}-${tag}`);
      await axe(page, `first run ${step} ${tag}`);
      if (i === 0) await tabWalk(page, `first run ${step} ${tag}`, '[data-first-run]');
      if (step !== 'summary') await button(page, TEXT[lang].next).click();
    }
  });
});

test('signing in against the stand-in for Microsoft 365 adopts the account and waits for the first sync in the connecting view', async ({ page, baseURL, screenshot }) => {
  const fake = await startFake();
  try {
    await open(page, baseURL, { query: `&graphMock=${encodeURIComponent(fake.base)}&graphUser=anna` });
    await toChoose(page);
    await page.waitForFunction(() => !!window.__drovantaTest?.graph?.engine, null, { timeout: 30000 });
    await page.getByRole('button', { name: new RegExp(TEXT.en.microsoft) }).click();
    await page.waitForSelector('[data-signin-state="connecting"]', { timeout: 30000 });
    expect(await page.getByRole('heading', { name: 'Connecting to Microsoft 365 …' }).isVisible(), 'the connecting view');
    const account = await page.evaluate(() => window.__drovantaTest.graph.engine.status().account?.email ?? null);
    expectEqual(account, 'anna@contoso.example', 'the engine holds the account');
    const logins = (await fake.log()).filter((e) => e.path === '/mock/login' && e.method === 'POST');
    expectEqual(logins.length, 1, 'one sign-in at the stand-in');
    await screenshot('connecting-en-dark-1440');
    await axe(page, 'connecting');
  } finally {
    fake.stop();
  }
});

test('a Microsoft sign-in begins the first run as owner without a company setup and as member with one', async ({ baseURL, newContext }) => {
  for (const [seed, path, count] of [['neu', 'owner', 10], ['beitritt', 'member', 4]]) {
    const context = await newContext();
    const page = await context.newPage();
    try {
      await open(page, baseURL, { seed });
      await toChoose(page);
      await page.getByRole('button', { name: new RegExp(TEXT.en.microsoft) }).click();
      const wizard = page.locator('[data-first-run]');
      await wizard.waitFor({ timeout: 30000 });
      expectEqual(await wizard.getAttribute('data-first-run'), path, `${seed}: path`);
      expect(await page.getByText(`Step 1 of ${count}`).isVisible(), `${seed}: Step 1 of ${count}`);
      for (let i = 1; i < count; i++) await button(page, 'Next').click();
      expectEqual(await wizard.getAttribute('data-step'), 'summary', `${seed}: the last step`);
      expect(await page.getByText(`Step ${count} of ${count}`).isVisible(), `${seed}: Step ${count} of ${count}`);
      expectEqual(await button(page, 'Next').count(), 0, `${seed}: no Next on the last step`);
    } finally {
      await context.close();
    }
  }
});
