// @vitest-environment jsdom
import { describe, expect, it } from 'vitest';
import { renderMarkdown } from './markdown';

function dom(html: string): HTMLElement {
  const div = document.createElement('div');
  div.innerHTML = html;
  return div;
}

describe('markdown rendering', () => {
  it('keeps local images and strips remote sources', async () => {
    const d = dom(await renderMarkdown('![a](https://evil.example/t.png) ![b](//cdn.example/x.png) ![c](plan.png)'));
    const srcs = [...d.querySelectorAll('img')].map((i) => i.getAttribute('src'));
    expect(srcs).toEqual([null, null, 'plan.png']);
  });

  it('removes scripts, styles, forms and embedded frames; links open apart', async () => {
    const d = dom(
      await renderMarkdown(
        '# Titel\n\n<script>alert(1)</script><style>p{}</style><form><input><button>x</button></form><iframe src="x"></iframe><object></object><embed>\n\n<p style="color:red" onclick="x()">rot</p>\n\n[Link](https://example.org)',
      ),
    );
    expect(d.querySelector('h1')?.textContent).toBe('Titel');
    for (const tag of ['script', 'style', 'form', 'input', 'button', 'iframe', 'object', 'embed']) expect(d.querySelector(tag), tag).toBeNull();
    const p = [...d.querySelectorAll('p')].find((x) => x.textContent === 'rot');
    expect(p?.getAttribute('style')).toBeNull();
    expect(p?.getAttribute('onclick')).toBeNull();
    const a = d.querySelector('a');
    expect(a?.getAttribute('target')).toBe('_blank');
    expect(a?.getAttribute('rel')).toBe('noopener noreferrer');
  });

  it('keeps single line breaks as text and renders tables', async () => {
    const d = dom(await renderMarkdown('eins\nzwei\n\n| a | b |\n|---|---|\n| 1 | 2 |'));
    expect(d.querySelector('br')).toBeNull();
    expect(d.querySelectorAll('td').length).toBe(2);
  });
});
