import { test, expect } from './harness.mjs';

test('the page loads and shows the heading', async ({ page, baseURL, screenshot }) => {
  await page.goto(baseURL);
  await page.waitForSelector('#app-ready', { state: 'attached', timeout: 15000 });
  const heading = await page.textContent('.brand');
  expect(heading?.includes('drov:anta Zivevuve'), `heading was ${JSON.stringify(heading)}`);
  await screenshot('loaded');
});
