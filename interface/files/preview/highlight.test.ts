import { describe, expect, it } from 'vitest';
import { HIGHLIGHT_MAX, codeLanguage, highlightHtml } from './highlight';

describe('codeLanguage', () => {
  it.each([
    ['{"a": 1}', 'geojson', 'json'],
    ['<kml/>', 'kml', 'xml'],
    ['a = 1', 'toml', 'ini'],
    ['x', 'hpp', 'cpp'],
    ['x', 'h', 'c'],
    ['echo', 'cmd', 'dos'],
    ['all:', 'makefile', 'makefile'],
    // A screen script looks like code but is shown as it is.
    ['{ not json }', 'scr', null],
    // Without a known extension the first character decides.
    ['  \n [1, 2]', 'dat', 'json'],
    ['\t<?xml version="1.0"?>', 'out', 'xml'],
    ['plain words', 'txt', null],
    ['plain words', 'log', null],
  ])('%j named *.%s → %s', (text, ext, language) => {
    expect(codeLanguage(text, ext)).toBe(language);
  });

  it('shows texts over the limit as they are', () => {
    expect(codeLanguage(`[${'1,'.repeat(HIGHLIGHT_MAX / 2)}1]`, 'json')).toBeNull();
    expect(codeLanguage('['.padEnd(HIGHLIGHT_MAX, ' '), 'json')).toBe('json');
  });
});

describe('highlightHtml', () => {
  // The HTML goes into the page as it is: every character of a hostile file must arrive as text.
  it('escapes the text and adds only its own spans', async () => {
    const html = await highlightHtml('<svg onload="alert(1)"><script>alert(2)</script></svg> & "x"', 'xml');
    const tags = [...html.matchAll(/<\/?([a-z]+)/g)].map((m) => m[1]);
    expect(new Set(tags)).toEqual(new Set(['span']));
    expect(html.replace(/<[^>]+>/g, '')).toBe('&lt;svg onload=&quot;alert(1)&quot;&gt;&lt;script&gt;alert(2)&lt;/script&gt;&lt;/svg&gt; &amp; &quot;x&quot;');
  });

  it('highlights broken code as far as it goes and keeps the text whole', async () => {
    const text = 'def f(:\n  return "unclosed\n}}} 0x';
    const html = await highlightHtml(text, 'python');
    expect(html).toContain('hljs-keyword');
    const plain = html.replace(/<[^>]+>/g, '').replace(/&quot;/g, '"');
    expect(plain).toBe(text);
  });

  it('refuses a language it does not know', async () => {
    await expect(highlightHtml('x', 'cobol')).rejects.toThrow('cobol');
  });
});
