import { describe, expect, it } from 'vitest';
import { strFromU8, unzipSync, zipSync, strToU8 } from 'fflate';
import { buildDocx } from '../../content/docx';
import { docxText, docxTokens, fillDocx } from './docxFill';

const values: Record<string, string> = { 'Projekt.Name': 'Neubau Halle 3', Kunde: 'Müller & <Söhne>', Adresse: 'Hauptstr. 1\n80331 München' };
const resolve = (token: string) => values[token] ?? null;
const documentXml = (bytes: Uint8Array) => strFromU8(unzipSync(bytes)['word/document.xml']);

describe('filling Word templates', () => {
  it('fills a placeholder split over three runs into the first run', () => {
    const bytes = buildDocx([{ runs: ['Projekt: f', '{Projekt.', 'Name}', ' Ende'] }]);
    const filled = fillDocx(bytes, resolve);
    const xml = documentXml(filled.bytes);
    expect(xml).toMatch(/<w:t xml:space="preserve">Projekt: Neubau Halle 3<\/w:t>/);
    expect(docxText(filled.bytes)).toBe('Projekt: Neubau Halle 3 Ende');
    expect(filled.tokens).toEqual(['Projekt.Name']);
  });

  it('keeps escaped placeholders literal, records missing tokens and escapes values', () => {
    const bytes = buildDocx(['An f{Kunde}', 'Wörtlich \\f{Kunde}', 'Offen: f{ Unbekannt }', 'f{Adresse}']);
    expect(docxTokens(bytes)).toEqual(['Kunde', 'Unbekannt', 'Adresse']);
    const filled = fillDocx(bytes, resolve);
    expect(filled.missing).toEqual(['Unbekannt']);
    const xml = documentXml(filled.bytes);
    expect(xml).toContain('Müller &amp; &lt;Söhne&gt;');
    expect(xml).toContain('Hauptstr. 1</w:t><w:br/><w:t xml:space="preserve">80331 München');
    expect(docxText(filled.bytes).split('\n')).toEqual(['An Müller & <Söhne>', 'Wörtlich f{Kunde}', 'Offen: f{ Unbekannt }', 'Hauptstr. 1', '80331 München']);
  });

  it('turns a template package into a document package and fills headers', () => {
    const tpl = unzipSync(buildDocx(['x']));
    const types = strFromU8(tpl['[Content_Types].xml']).replace('wordprocessingml.document.main+xml', 'wordprocessingml.template.main+xml');
    const header = '<w:hdr xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"><w:p><w:r><w:t>f{Kunde}</w:t></w:r></w:p></w:hdr>';
    const bytes = zipSync({ ...tpl, '[Content_Types].xml': strToU8(types), 'word/header1.xml': strToU8(header) });
    const out = unzipSync(fillDocx(bytes, resolve).bytes);
    expect(strFromU8(out['[Content_Types].xml'])).toContain('wordprocessingml.document.main+xml');
    expect(strFromU8(out['[Content_Types].xml'])).not.toContain('template.main');
    expect(strFromU8(out['word/header1.xml'])).toContain('Müller &amp; &lt;Söhne&gt;');
  });
});
