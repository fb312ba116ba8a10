// @vitest-environment jsdom
import { describe, expect, it } from 'vitest';
import { sanitizePastedHtml, transferHtml } from './sanitize';

describe('pasted HTML', () => {
  it.each([
    ['<img src=x onerror="alert(1)">hi', 'hi'],
    ['<script>alert(1)</script><b>bold</b>', '<b>bold</b>'],
    ['<a href="javascript:alert(1)">x</a>', '<a>x</a>'],
    ['<a href="data:text/html,<script>1</script>">x</a>', '<a>x</a>'],
    ['<a href="https://example.com/a" onclick="x()">ok</a>', '<a href="https://example.com/a">ok</a>'],
    ['<a href="#/project/p1/files">p</a>', '<a href="#/project/p1/files">p</a>'],
    ['<p style="background:url(http://x)">t</p><iframe src="https://e"></iframe>', '<p>t</p>'],
    ['<span data-drovanta-clip="clip1">c</span>', '<span data-drovanta-clip="clip1">c</span>'],
    ['<svg><a xlink:href="javascript:1">s</a></svg>', ''],
  ])('%s', (input, output) => {
    expect(sanitizePastedHtml(input)).toBe(output);
  });
});

describe('dropped HTML', () => {
  it('is read only sanitised', () => {
    expect(transferHtml({ getData: (t: string) => (t === 'text/html' ? '<i onmouseover="x()">i</i><object data="x"></object>' : '') })).toBe('<i>i</i>');
    expect(transferHtml(null)).toBe('');
  });
});
