// The page at rest on the demo data (clocked in, an activity running): which timers still wake
// it, and that every endless animation the interface has stands still while the page is hidden.
// The timers are counted by wrappers around setTimeout, setInterval, requestAnimationFrame and
// requestIdleCallback, installed before any of the page's scripts.
import { readFileSync } from 'node:fs';
import { expect, expectEqual, test } from './harness.mjs';

const reviewed = JSON.parse(readFileSync(new URL('../endlessAnimations.json', import.meta.url), 'utf8'));
const ready = (page) => page.waitForSelector('#app-ready', { state: 'attached', timeout: 30000 });

function countTimers() {
  const fired = new Map();
  const note = (kind, ms, stack) => {
    // The first frame of the caller that is not this wrapper names the place.
    const from = (stack ?? '').split('\n').slice(2, 3).join('').trim().replace(/\?[^:]*/, '').replace(/^at /, '');
    const key = `${kind} ${kind.endsWith('Timeout') || kind === 'setInterval' ? Math.round(ms ?? 0) : ''} ${from}`;
    fired.set(key, (fired.get(key) ?? 0) + 1);
  };
  const wrap = (name, delayArg) => {
    const real = window[name].bind(window);
    window[name] = (fn, ...rest) => {
      const stack = new Error().stack;
      const ms = delayArg ? rest[0] : undefined;
      return real(typeof fn === 'function' ? (...a) => (note(name, ms, stack), fn(...a)) : fn, ...rest);
    };
  };
  wrap('setTimeout', true);
  wrap('setInterval', true);
  wrap('requestAnimationFrame', false);
  if (window.requestIdleCallback) wrap('requestIdleCallback', false);
  window.__restTimers = {
    reset: () => fired.clear(),
    list: () => [...fired].map(([key, count]) => ({ key, count })).sort((a, b) => b.count - a.count),
  };
}

test('at rest only the clocks of the time bar wake the page, once a second on the second', async ({ page, baseURL }) => {
  await page.addInitScript(countTimers);
  await page.setViewportSize({ width: 1440, height: 900 });
  await page.goto(`${baseURL}#/personal/mail`);
  await ready(page);
  await page.locator('.timebar-work.is-working').waitFor();
  // The start's own work (idle-time loading, preloading, warm-ups) is over by then.
  await page.waitForTimeout(10000);
  await page.evaluate(() => window.__restTimers.reset());
  const ticks = [];
  const t0 = Date.now();
  while (Date.now() - t0 < 6000) {
    const text = await page.locator('.timebar-worked').textContent();
    if (ticks.at(-1)?.text !== text) ticks.push({ text, at: await page.evaluate(() => Date.now() % 1000) });
    await page.waitForTimeout(40);
  }
  await page.waitForTimeout(4000);
  const fired = await page.evaluate(() => window.__restTimers.list());
  const seconds = 10;
  const wakes = fired.reduce((n, f) => n + f.count, 0);
  const listing = fired.map((f) => `${f.count}× ${f.key}`).join('\n');
  // Two clocks show seconds (the worked time and the running activity's time): two wake-ups a
  // second, and a few to spare for the odd one-off (a flush of the log, the storage's idle save).
  expect(wakes <= 2 * seconds + 4, `${wakes} wake-ups in ${seconds} s at rest:\n${listing}`);
  expect(fired.every((f) => !f.key.startsWith('requestAnimationFrame') || f.count <= 2), `animation frames at rest:\n${listing}`);
  expect(fired.every((f) => f.count <= seconds + 1), `something wakes more often than once a second:\n${listing}`);
  // The digits change on the second: every change seen lies in the first part of a second.
  expect(ticks.length >= 4, `the worked time changed ${ticks.length} times in 6 s`);
  expect(ticks.slice(1).every((t) => t.at < 300), `the worked time changed off the second: ${JSON.stringify(ticks)}`);
});

test('every endless animation is a reviewed one and stands still while the page is hidden or long unfocused', async ({ page, baseURL }) => {
  await page.setViewportSize({ width: 1440, height: 900 });
  await page.goto(`${baseURL}#/personal/mail`);
  await ready(page);
  // Each reviewed animation on an element of its own, as its markup shows it, with the sheets of
  // the views that are not loaded yet.
  for (const file of new Set(reviewed.filter((a) => a.markup && !a.file.startsWith('kit/')).map((a) => a.file))) {
    await page.addStyleTag({ content: readFileSync(new URL(`../${file}`, import.meta.url), 'utf8') });
  }
  await page.evaluate((list) => {
    const host = document.createElement('div');
    host.id = 'endless-probes';
    host.innerHTML = list.map((a) => a.markup).join('');
    document.body.append(host);
  }, reviewed);
  const endless = () =>
    page.evaluate(() =>
      document
        .getAnimations()
        .filter((a) => a.effect?.getComputedTiming().iterations === Infinity)
        .map((a) => ({ name: a.animationName ?? '', state: a.playState })),
    );
  const names = reviewed.filter((a) => a.markup).map((a) => a.keyframes);
  const running = await endless();
  expectEqual([...new Set(running.map((a) => a.name))].sort(), [...new Set(names)].sort(), 'endless animations on the page');
  expect(running.every((a) => a.state === 'running'), `not all run while shown: ${JSON.stringify(running)}`);

  const setHidden = (hidden) =>
    page.evaluate((hidden) => {
      Object.defineProperty(document, 'visibilityState', { configurable: true, get: () => (hidden ? 'hidden' : 'visible') });
      Object.defineProperty(document, 'hidden', { configurable: true, get: () => hidden });
      document.dispatchEvent(new Event('visibilitychange'));
    }, hidden);
  await setHidden(true);
  const hidden = await endless();
  expect(hidden.length === running.length && hidden.every((a) => a.state === 'paused'), `still running while hidden: ${JSON.stringify(hidden)}`);
  await setHidden(false);
  // Shown again, they move at once (the page's window has the focus in the test browser).
  const shown = await endless();
  expect(shown.every((a) => a.state === 'running'), `not running again once shown: ${JSON.stringify(shown)}`);

  // Out of focus: still after a few seconds, moving again at once when focused.
  await page.evaluate(() => {
    Object.defineProperty(document, 'hasFocus', { configurable: true, value: () => false });
    window.dispatchEvent(new Event('blur'));
  });
  const soon = await endless();
  expect(soon.every((a) => a.state === 'running'), `stopped at once when the window lost the focus: ${JSON.stringify(soon)}`);
  await page.waitForFunction(() => document.documentElement.getAttribute('data-motion') === 'still', null, { timeout: 6000 });
  const away = await endless();
  expect(away.every((a) => a.state === 'paused'), `still running long unfocused: ${JSON.stringify(away)}`);
  // An animation that ends still runs to its end: a dialog opened meanwhile (the project drop of
  // files dragged from a file manager, which keeps the focus) comes fully into view.
  const entrance = await page.evaluate(async () => {
    const dialog = document.createElement('div');
    dialog.className = 'app-dialog';
    dialog.textContent = 'Probe';
    document.body.append(dialog);
    const [rise] = dialog.getAnimations();
    // A paused entrance never finishes: a second is ample for one of 160 ms.
    await Promise.race([rise?.finished, new Promise((r) => setTimeout(r, 1000))]);
    const shown = { animation: rise?.animationName, state: rise?.playState, opacity: getComputedStyle(dialog).opacity };
    dialog.remove();
    return shown;
  });
  expectEqual(entrance, { animation: 'ui-rise', state: 'finished', opacity: '1' }, 'a dialog\'s entrance while the page is long unfocused');
  await page.evaluate(() => {
    Object.defineProperty(document, 'hasFocus', { configurable: true, value: () => true });
    window.dispatchEvent(new Event('focus'));
  });
  const back = await endless();
  expect(back.every((a) => a.state === 'running'), `not running again once focused: ${JSON.stringify(back)}`);
});
