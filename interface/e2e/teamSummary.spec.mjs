// The team in one line in the company settings' team section: with the sample company turned
// into a signed-in setup whose team has an issue or more, the line names the team, its owners and
// the issues, and opens their list. Both languages and themes, wide and narrow, checked by axe.
import { test, expect, expectEqual, axe, onEachLook } from './harness.mjs';

const TEXT = {
  de: { entry: 'Unternehmenseinstellungen', section: 'Team und Verwaltung', line: /^.+ · \d+ Besitzer · \d+ Abweichungen?$/ },
  en: { entry: 'Company settings', section: 'Team and management', line: /^.+ · \d+ owners? · \d+ issues?$/ },
};

/** The sample company as a signed-in setup: me the only owner, one colleague outside the team, one whose devices do not sync. */
async function withTeamIssues(page) {
  await page.evaluate(() => {
    const { store } = window.__drovantaTest;
    const now = new Date().toISOString();
    store.applyExternal((d) => {
      d.signedIn = true;
      const me = d.people.find((p) => p.id === d.me);
      const others = d.people.filter((p) => p.id !== d.me && p.email).slice(0, 3);
      for (const p of d.people) p.msRoles = (p.msRoles ?? []).filter((r) => r !== 'team-owner' && r !== 'team-member');
      [me, ...others].forEach((p, i) => void (p.graph = { ...(p.graph ?? {}), id: `aad-e2e-${i}` }));
      me.msRoles = [...me.msRoles, 'team-owner'];
      others[0].msRoles.push('team-member');
      others[2].msRoles.push('team-member');
      d.setup = { ...(d.setup ?? {}), teamId: 't-e2e' };
      delete d.setup.teamSource;
      const device = (synced) => ({ pc: { seen: now, synced } });
      d.graph = {
        ...(d.graph ?? {}),
        account: { userId: 'aad-e2e-0' },
        lastSync: now,
        joinedTeams: [{ id: 't-e2e', name: 'Büro Nord', driveUrl: '', driveName: '' }],
        teamRolesAt: now,
        joined: { ids: ['aad-e2e-1', 'aad-e2e-2', 'aad-e2e-3'], at: now },
        personen: { people: { 'aad-e2e-1': { devices: device(true) }, 'aad-e2e-2': { devices: device(true) }, 'aad-e2e-3': { devices: device(false) } } },
      };
    });
  });
}

async function openTeam(page, lang) {
  await page.click('.titlebar-account');
  await page.getByRole('menuitem', { name: TEXT[lang].entry }).click();
  await page.locator('.su-nav').getByRole('button', { name: TEXT[lang].section }).click();
  await page.waitForSelector('[data-settings-section="team"] [data-team-summary]');
}

test('the team summary line in both languages, themes and widths, opening the team issues', async ({ page, baseURL, screenshot }) => {
  for (const lang of ['de', 'en']) {
    await page.setViewportSize({ width: 1440, height: 900 });
    await page.goto(`${baseURL}?seed=gross&e2e=1&lang=${lang}`);
    await page.waitForSelector('#app-ready', { state: 'attached', timeout: 30000 });
    await withTeamIssues(page);
    await onEachLook(page, lang, async ({ tag, where }) => {
      await openTeam(page, lang);
      const line = page.locator('[data-team-summary] > button');
      const text = (await line.textContent()) ?? '';
      expect(TEXT[lang].line.test(text) && text.startsWith('Büro Nord · 1 '), `the summary line (${text})`);
      expectEqual(await line.getAttribute('aria-expanded'), 'false', 'the list closed at first');
      await line.focus();
      await page.keyboard.press('Enter');
      await page.waitForSelector('[data-team-summary] .hw-list');
      const issues = Number(/(\d+) (Abweichung|issue)/.exec(text)[1]);
      expectEqual(await page.locator('[data-team-summary] .hw-list > *').count(), issues, 'one row per issue');
      await line.scrollIntoViewIfNeeded();
      await screenshot(`team-summary-${tag}`);
      await axe(page, `team summary ${where}`, [['[role=dialog]']]);
      await page.keyboard.press('Escape');
      await page.waitForSelector('[data-settings-section]', { state: 'detached' });
    });
  }
});
