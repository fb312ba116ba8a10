// @vitest-environment jsdom
// A Word document written by LibreOffice (scripts/make-office-fixtures.sh) as one self-contained page.
import { beforeAll, describe, expect, it } from 'vitest';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { zipSync } from 'fflate';
import { cleanCss, docxDocument, DOCX_CSP } from './docx';

let dir = '';
const file = (name: string) => new Uint8Array(readFileSync(join(dir, name)));

beforeAll(() => {
  dir = mkdtempSync(join(tmpdir(), 'dv-docx-'));
  execFileSync('bash', [join(__dirname, '../../../scripts/make-office-fixtures.sh'), dir], { stdio: 'ignore', timeout: 120_000 });
}, 150_000);

describe('docxDocument', () => {
  it('renders text, tables and the stored picture, and drops the picture linked from outside', async () => {
    const html = await docxDocument(file('bericht.docx'));
    const page = new DOMParser().parseFromString(html, 'text/html');
    expect(page.querySelector('meta[http-equiv="Content-Security-Policy"]')?.getAttribute('content')).toBe(DOCX_CSP);
    expect(page.body.textContent).toContain('Grenzpunkte Berger');
    expect(page.body.textContent).toContain('Aufmaß vom März');
    expect([...page.querySelectorAll('td')].map((td) => td.textContent?.trim())).toEqual(['Punkt', 'Ost', '1', '100,5']);
    const sources = [...page.querySelectorAll('img')].map((i) => i.getAttribute('src') ?? '');
    expect(sources.filter((s) => s.startsWith('data:image/'))).toHaveLength(1);
    expect(html).not.toContain('example.com');
    expect(page.querySelector('script, iframe, link, base')).toBeNull();
    expect(page.querySelector('section.docx')).not.toBeNull();
  });

  it.each([
    ['bytes that are no ZIP', new TextEncoder().encode('Bericht'), 'not a Word document'],
    ['a ZIP without a document part', zipSync({ 'a.txt': new Uint8Array([1]) }), 'not a Word document'],
  ])('fails for %s', async (_l, bytes, message) => {
    await expect(docxDocument(bytes)).rejects.toThrow(message);
  });

  it('refuses parts that claim to unpack to more than the limit', async () => {
    const zip = zipSync({ 'word/document.xml': new Uint8Array(100) });
    const view = new DataView(zip.buffer);
    let at = zip.length - 22;
    while (view.getUint32(at, true) !== 0x06054b50) at--;
    view.setUint32(view.getUint32(at + 16, true) + 24, 0xffff_fffe, true);
    await expect(docxDocument(zip)).rejects.toThrow('document too large');
  });
});

describe('cleanCss', () => {
  it.each([
    ['@import url("https://x.example/a.css"); p { color: red }', ' p { color: red }'],
    ['p { background: url(https://x.example/a.png) }', 'p { background: none }'],
    ["p { background: url( 'http://x/a.png' ) }", 'p { background: none }'],
    ['@font-face { src: url(data:font/woff;base64,AAAA) }', '@font-face { src: url(data:font/woff;base64,AAAA) }'],
    ['p { background: url("data:image/png;base64,AA") }', 'p { background: url("data:image/png;base64,AA") }'],
  ])('%s', (css, want) => expect(cleanCss(css)).toBe(want));
});
