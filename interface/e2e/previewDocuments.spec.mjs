// Workbooks and other office documents in the preview pane, on files written
// by LibreOffice: the visible sheets as tabs, chosen by keyboard; both themes,
// both languages, wide and narrow; axe-core without a serious finding.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { test, expect, expectEqual, axe, useTheme } from './harness.mjs';
import { projectWithBlobFiles } from './storedState.mjs';

const row = (page, name) => page.locator('.fv-row', { has: page.locator('.fv-label', { hasText: new RegExp(`^${name.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')}$`) }) });

/** Workbooks from LibreOffice (scripts/make-office-fixtures.sh). */
function sheets() {
  const dir = mkdtempSync(join(tmpdir(), 'dv-docs-'));
  execFileSync('bash', [new URL('../../scripts/make-office-fixtures.sh', import.meta.url).pathname, dir]);
  execFileSync('/usr/bin/python3', [new URL('../../scripts/make-msg-fixture.py', import.meta.url).pathname, join(dir, 'gruss.msg')]);
  return { xlsx: readFileSync(join(dir, 'punkte.xlsx')), docx: readFileSync(join(dir, 'bericht.docx')), msg: readFileSync(join(dir, 'gruss.msg')) };
}

async function open(page, baseURL) {
  const made = sheets();
  const files = [
    ['e2e-xlsx', 'Punkte.xlsx', 'application/vnd.openxmlformats-officedocument.spreadsheetml.sheet', made.xlsx],
    ['e2e-msg', 'Gruss.msg', 'application/vnd.ms-outlook', made.msg],
    ['e2e-docx', 'Bericht.docx', 'application/vnd.openxmlformats-officedocument.wordprocessingml.document', made.docx],
  ];
  return projectWithBlobFiles(page, baseURL, files);
}

test('office documents: workbook tabs by keyboard, a Word document in its frame, an Outlook message; themes, languages, widths', async ({ page, baseURL, screenshot }) => {
  const projectId = await open(page, baseURL);
  for (const lang of ['de', 'en']) {
    await page.goto(`${baseURL}${lang === 'en' ? '?lang=en' : ''}#/project/${projectId}/files`);
    await page.waitForSelector('.fv-items', { timeout: 15000 });
    for (const look of ['light', 'dark']) {
      await useTheme(page, look, lang);
      await page.setViewportSize({ width: 1440, height: 900 });

      // The workbook: opens at the first visible sheet (the hidden one is no tab), the merged title spans.
      await row(page, 'Punkte.xlsx').click();
      await page.waitForSelector('.fvp .pv-sheet', { timeout: 20000 });
      expectEqual(await page.locator('.fvp [role="tab"]').allTextContents(), ['Punkte', 'Lang'], 'visible sheets');
      expectEqual(await page.locator('.fvp .pv-sheet td[colspan="3"]').textContent(), 'Grenzpunkte Berger', 'merged title');
      await screenshot(`docs-xlsx-${lang}-${look}`);
      await axe(page, `workbook ${lang} ${look}`, [['.fv']]);
      await page.locator('.fvp [role="tab"]').first().focus();
      await page.keyboard.press('ArrowRight');
      await page.keyboard.press('Enter');
      await page.waitForSelector('.fvp [role="tab"][aria-selected="true"]:has-text("Lang")');
      expectEqual(await page.locator('.fvp .pv-sheet tbody tr').count(), 300, 'first rows of the long sheet');
      expectEqual(await page.locator('.fvp .pv-sheet-size').textContent(), '2500 × 1', 'size of the long sheet');
      await page.locator('.fvp').getByRole('button', { name: lang === 'de' ? '900 weitere Zeilen zeigen' : 'Show 900 more rows' }).focus();
      await page.keyboard.press('Enter');
      await page.waitForFunction(() => document.querySelectorAll('.fvp .pv-sheet tbody tr').length === 1200);
      await screenshot(`docs-xlsx-long-${lang}-${look}`);
      await axe(page, `long sheet ${lang} ${look}`, [['.fv']]);

      // The Word document: pages in a frame without scripts, the stored picture shown, nothing loaded from outside.
      const outside = [];
      const watch = (req) => req.url().includes('example.com') && outside.push(req.url());
      page.on('request', watch);
      await row(page, 'Bericht.docx').click();
      await page.waitForSelector('.fvp .pv-doc-frame', { timeout: 20000 });
      expectEqual(await page.locator('.fvp .pv-doc-frame').getAttribute('sandbox'), 'allow-same-origin', 'frame without scripts');
      const doc = page.frameLocator('.fvp .pv-doc-frame');
      await doc.locator('section.docx').first().waitFor();
      expect((await doc.locator('body').textContent()).includes('Grenzpunkte Berger'), 'text of the document');
      await page.waitForFunction(() => {
        const d = document.querySelector('.fvp .pv-doc-frame')?.contentDocument;
        return !!d && Number(d.body.style.zoom) > 0 && Number(d.body.style.zoom) < 1 && [...d.images].some((i) => i.src.startsWith('data:image/') && i.naturalWidth === 40);
      });
      await page.waitForTimeout(300);
      // The first page fits the frame's width less 32 px.
      const fitted = await page.evaluate(() => { const f = document.querySelector('.fvp .pv-doc-frame'); const r = f.contentDocument.querySelector('section.docx').getBoundingClientRect(); return [r.left >= 0, r.width <= f.clientWidth - 31]; });
      expectEqual(fitted, [true, true], 'first page inside the frame');
      page.off('request', watch);
      expectEqual(outside, [], 'no request for the picture linked from outside');
      await screenshot(`docs-docx-${lang}-${look}`);
      await axe(page, `Word document ${lang} ${look}`, [['.fv']]);

      // The Outlook message: head, the HTML from its RTF body with the cid picture, only the PDF listed.
      await row(page, 'Gruss.msg').click();
      await page.waitForSelector('.fvp .pv-mail-frame', { timeout: 20000 });
      expectEqual(await page.locator('.fvp .pv-mail-subject').textContent(), 'Grüße zur Grenzmessung', 'subject in windows-1252');
      expectEqual(await page.locator('.fvp .pv-mail-to').allTextContents(), [`${lang === 'de' ? 'An:' : 'To:'} Ana Alt <ana@example.com>`, 'Cc: Bo Bau <bo@example.com>'], 'recipients by type');
      expectEqual(await page.locator('.fvp .pv-mail-files .pv-archive-path').allTextContents(), ['Angebot.pdf'], 'attachments without the picture the body shows');
      const body = page.frameLocator('.fvp .pv-mail-frame');
      await body.locator('img[alt="Plan"]').waitFor();
      expect((await body.locator('img[alt="Plan"]').getAttribute('src'))?.startsWith('data:image/png;base64,'), 'the cid picture as data address');
      await screenshot(`docs-msg-${lang}-${look}`);
      await axe(page, `Outlook message ${lang} ${look}`, [['.fv']]);

      // Narrow: quick look shows the same viewer in full.
      await page.setViewportSize({ width: 390, height: 844 });
      await page.waitForTimeout(300);
      await page.keyboard.press('Escape');
      await page.waitForFunction(() => !document.querySelector('.fv-row[aria-selected="true"]'));
      await row(page, 'Punkte.xlsx').click();
      await page.waitForSelector('.fv-look .pv-sheet', { timeout: 15000 });
      await screenshot(`docs-xlsx-narrow-${lang}-${look}`);
      await axe(page, `narrow workbook ${lang} ${look}`, [['.fv']]);
      await page.keyboard.press('Escape');
      await page.waitForSelector('.fv-look', { state: 'detached' });
      await page.keyboard.press('Escape');
      await page.waitForFunction(() => !document.querySelector('.fv-row[aria-selected="true"]'));
      await row(page, 'Bericht.docx').click();
      await page.waitForSelector('.fv-look .pv-doc-frame', { timeout: 15000 });
      await page.waitForTimeout(500);
      await screenshot(`docs-docx-narrow-${lang}-${look}`);
      await page.keyboard.press('Escape');
      await page.waitForSelector('.fv-look', { state: 'detached' });
    }
  }
});
