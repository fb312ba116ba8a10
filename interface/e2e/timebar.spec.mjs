// The time bar on the demo data (clocked in, an activity running): break and
// resume work, pause and resume the activity, choose another one through the
// project picker, stop it, clock out; its look in both themes, wide and in
// the phone drawer.
import { axe, test, expect, expectEqual, useTheme } from './harness.mjs';

const ready = (page) => page.waitForSelector('#app-ready', { state: 'attached', timeout: 30000 });
const bar = (page) => page.locator('footer.timebar');
// The demo lead clocked in 137 minutes before the page's clock; in the small
// hours that was yesterday, which turns the bar into the forgotten-clock-out
// prompt. Each test sets the page's clock to the hour it is about.
const clockAt = (page, hour, minute) => page.clock.install({ time: new Date(2026, 11, 16, hour, minute) });

test('break, resume, pause, choose, stop and clock out from the time bar', async ({ page, baseURL, screenshot }) => {
  await clockAt(page, 10, 30);
  await page.setViewportSize({ width: 1440, height: 900 });
  await page.goto(`${baseURL}#/personal/mail`);
  await ready(page);
  const tb = bar(page);
  await tb.waitFor();
  expect(await tb.locator('.timebar-work.is-working').count() === 1, 'working at start');
  const running = (await tb.locator('.activity-target').textContent()).trim();
  expect(await tb.locator('.timebar-activity.is-running').count() === 1, `an activity runs: ${running}`);
  // The running time ticks.
  const t0 = await tb.locator('.timebar-running').textContent();
  await page.waitForFunction((t0) => document.querySelector('.timebar-running')?.textContent !== t0, t0, { timeout: 3000 });
  await screenshot('running');

  // A break ends the segment and remembers the activity.
  await tb.getByRole('button', { name: 'Pause', exact: true }).click();
  await tb.locator('.timebar-work.is-paused').waitFor();
  expectEqual((await tb.locator('.activity-target').textContent()).trim(), running, 'remembered activity');
  await tb.getByRole('button', { name: 'Tätigkeit fortsetzen' }).click();
  await tb.locator('.timebar-activity.is-running').waitFor();
  await tb.locator('.timebar-work.is-working').waitFor();

  // Pausing the activity keeps it, stopping forgets it.
  await tb.getByRole('button', { name: 'Tätigkeit pausieren' }).click();
  await tb.getByRole('button', { name: 'Tätigkeit fortsetzen' }).waitFor();
  await tb.getByRole('button', { name: 'Tätigkeit beenden' }).click();
  await tb.locator('.timebar-none').waitFor();
  expectEqual((await tb.locator('.timebar-none').textContent()).trim(), 'Keine Tätigkeit', 'no activity');

  // Choosing: the picker, then "project in general" when the project has my tasks.
  await tb.getByRole('button', { name: /Tätigkeit wählen/ }).click();
  // Whichever project picker serves the request, its rows are the list's options.
  const row = page.locator('#project-pick-list [role="option"][data-project]').first();
  await row.waitFor();
  const name = (await row.locator('.dv-ellipsis').textContent()).trim();
  await row.click();
  // A project with my tasks asks first what to work on; its general entry is a radio item.
  const general = page.getByRole('menuitemradio', { name: 'Projekt allgemein' });
  await general.or(tb.locator('.timebar-activity.is-running')).first().waitFor();
  if (await general.isVisible()) await general.click();
  await tb.locator('.timebar-activity.is-running').waitFor();
  expectEqual((await tb.locator('.activity-target').textContent()).trim(), name, 'chosen project runs');

  // Clocking out ends everything; clocking out again is not offered.
  await tb.getByRole('button', { name: 'Ausstempeln' }).click();
  await tb.locator('.timebar-work.is-out').waitFor();
  expect((await page.locator('.app-toast').allTextContents()).some((x) => x.includes('Ausgestempelt – Zeiten stehen im Kalender')), 'clock-out toast');
  expect(await tb.getByRole('button', { name: 'Ausstempeln' }).isDisabled(), 'clock out disabled');
  expect(await tb.locator('.timebar-activity.is-running').count() === 0, 'activity ended with the clock');
  await screenshot('clocked-out');
});

for (const theme of ['dark', 'light']) {
  test(`screenshots of the time bar in the ${theme} theme at 1440×900 and in the phone drawer at 375×800, without serious axe findings`, async ({ page, baseURL, screenshot }) => {
    await clockAt(page, 10, 30);
    await page.setViewportSize({ width: 1440, height: 900 });
    await page.goto(`${baseURL}#/personal/mail`);
    await ready(page);
    await useTheme(page, theme);
    await bar(page).locator('.timebar-activity.is-running').waitFor();
    await screenshot(`${theme}-1440`);
    await axe(page, `time bar ${theme} 1440`);
    await page.setViewportSize({ width: 375, height: 800 });
    expect(!(await bar(page).isVisible()), 'hidden on the phone while the drawer is shut');
    await page.click('.titlebar-context');
    await page.locator('.mobile-drawer').waitFor();
    await bar(page).locator('.work-mobile').waitFor();
    const box = await bar(page).boundingBox();
    expect(box && box.y + box.height <= 800 && box.width <= 375, `the bar sits inside the drawer's foot: ${JSON.stringify(box)}`);
    await screenshot(`${theme}-375-drawer`);
    await axe(page, `time bar ${theme} 375`);
    await bar(page).locator('.work-mobile').click();
    await page.getByRole('menuitem', { name: 'Pause' }).waitFor();
    await screenshot(`${theme}-375-work-menu`);
    await page.keyboard.press('Escape');
  });
}

// Just after midnight the bar asks about the forgotten clock-out; the prompt
// must stay readable in both themes.
for (const theme of ['dark', 'light']) {
  test(`a clock-out forgotten yesterday is asked about in the ${theme} theme, without serious axe findings`, async ({ page, baseURL, screenshot }) => {
    await clockAt(page, 0, 20);
    await page.setViewportSize({ width: 1440, height: 900 });
    await page.goto(`${baseURL}#/personal/mail`);
    await ready(page);
    await useTheme(page, theme);
    const prompt = bar(page).locator('.timebar-forgot');
    await prompt.waitFor();
    expect((await prompt.textContent()).includes('Feierabend?'), `the prompt asks: ${await prompt.textContent()}`);
    await page.locator('.main-body > :first-child').getByText('Entwürfe').waitFor();
    await screenshot(`${theme}-forgotten`);
    await axe(page, `time bar forgotten ${theme}`);
    await prompt.click();
    await page.getByRole('menu', { name: 'Ausstempeln vergessen?' }).waitFor();
    await page.keyboard.press('Escape');
  });
}

// The status dot pulses with the clock while working: its ring shows on every other second, in the
// frame that changes the digits; the two shots lie one second, half a period, apart.
for (const theme of ['dark', 'light']) {
  test(`the status dot pulses while working in the ${theme} theme, with the clock's second`, async ({ page, baseURL }) => {
    await clockAt(page, 10, 30);
    await page.setViewportSize({ width: 1440, height: 900 });
    await page.goto(`${baseURL}#/personal/mail`);
    await ready(page);
    await useTheme(page, theme);
    const work = bar(page).locator('.timebar-work.is-working');
    await work.waitFor();
    // Beat, ring and digits are read together in the commit that changes the beat: read one by one,
    // a busy machine's next tick could fall between them.
    const beatOf = (beat) =>
      page.evaluate(
        (beat) =>
          new Promise((resolve) => {
            const work = document.querySelector('.timebar-work');
            const take = () => ({ beat, ring: getComputedStyle(work.querySelector('.time-dot'), '::after').opacity, worked: document.querySelector('.timebar .timebar-worked').textContent });
            if (work.getAttribute('data-beat') === beat) return resolve(take());
            const watch = new MutationObserver(() => {
              if (work.getAttribute('data-beat') !== beat) return;
              watch.disconnect();
              resolve(take());
            });
            watch.observe(work, { attributes: true, attributeFilter: ['data-beat'] });
          }),
        beat,
      );
    const shots = [];
    await beatOf('1');
    for (const beat of ['0', '1']) {
      shots.push(await beatOf(beat));
      await bar(page).screenshot({ path: `test-results/timebar-pulse-${theme}-beat${beat}.png` });
    }
    expectEqual(shots.map((s) => s.ring), ['0', '1'], 'the ring off, then on');
    expect(shots[0].worked !== shots[1].worked, `the digits changed with the beat: ${JSON.stringify(shots)}`);
  });
}
