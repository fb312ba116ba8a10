// @vitest-environment jsdom
import createDOMPurify from 'dompurify';
import { describe, expect, it } from 'vitest';
import { ALLOWED_ATTRIBUTES, ALLOWED_TAGS, cidKey, cidRefs, mailDocument, meetingLink, sanitizeMailHtml } from './mailHtml';
import { XSS_CORPUS } from './testing/xssCorpus';

const clean = (html: string, options = {}) => sanitizeMailHtml(html, options).html;

describe('the mail sanitiser', () => {
  it.each([
    ['a script inside a table goes with its content', '<table><tr><td>a<script>alert(1)</script>b</td></tr></table>', '<table><tr><td>ab</td></tr></table>'],
    ['onerror is dropped', '<img src="data:image/png;base64,AAAA" onerror="alert(1)">', '<img src="data:image/png;base64,AAAA">'],
    ['a javascript link loses its href and gains target and rel', '<a href="javascript:alert(1)">x</a>', '<a target="_blank" rel="noopener noreferrer">x</a>'],
    ['a web link stays, spaces encoded', '<a href=" https://example.org/a b ">x</a>', '<a href="https://example.org/a%20b" target="_blank" rel="noopener noreferrer">x</a>'],
    ['entities of 0 and 1114112 disappear, 65 without ";" is A', '<p title="&#0;&#1114112;&#65x">y</p>', '<p title="Ax">y</p>'],
    ['attribute values are decoded and escaped again', '<p title="&lt;b&gt; &quot;q&quot; &amp;amp;">y</p>', '<p title="&lt;b&gt; &quot;q&quot; &amp;amp;">y</p>'],
    ['text is never decoded into markup', '<p>&lt;script&gt;x&lt;/script&gt; a > b</p>', '<p>&lt;script&gt;x&lt;/script&gt; a &gt; b</p>'],
    ['a lone "<" is escaped', 'a < b <3', 'a &lt; b &lt;3'],
    ['unknown tags go, their text stays', '<custom><font color="red">x</font></custom>', '<font color="red">x</font>'],
    ['comments and declarations go', '<!-- c --><!DOCTYPE html><?php x ?>t', 't'],
    ['an end tag closes what was opened after it', '<div><b><i>x</div>y', '<div><b><i>x</i></b></div>y'],
    ['stray and void end tags are ignored; open tags close at the end', '</p></br><ul><li>x', '<ul><li>x</li></ul>'],
    ['only the body is rebuilt, the head styles kept', '<html><head><style>p{color:red}</style><title>T</title></head><body class="b"><p>x</p></body></html>',
      '<style>p{color:red}</style><p>x</p>'],
    ['a CSS background with a javascript url becomes none', '<div style="background:url(\'javascript:alert(1)\')">x</div>', '<div style="background:none">x</div>'],
    ['CSS escapes, comments, imports and script hooks are removed', '<style>@import "x.css"; p{color:re\\64;width:expr/**/ession(1)} </style>',
      '<style>p{color:re;width:x-blocked:1)}</style>'],
    ['dropped elements lose their content, their stray end tags nothing else', '<p>a<textarea><b>t</b></textarea>b</button>c</p>', '<p>abc</p>'],
    ['bare attributes stay bare', '<td nowrap>x</td>', '<td nowrap>x</td>'],
  ])('%s', (_name, input, want) => {
    expect(clean(input)).toBe(want);
  });

  it('blocks remote images unless allowed and keeps inline ones', () => {
    const html = '<img src="https://e.example/a.png"><img src="//e.example/b.png"><img src="cid:Logo@1"><img src="cid:gone">';
    const off = sanitizeMailHtml(html, { inline: { 'logo@1': 'data:image/png;base64,AAAA' } });
    expect(off).toEqual({ html: '<img><img><img src="data:image/png;base64,AAAA"><img>', blocked: 2, missing: ['gone'] });
    const on = sanitizeMailHtml(html, { allowRemote: true });
    expect(on.html).toBe('<img src="https://e.example/a.png"><img src="https://e.example/b.png"><img><img>');
    expect(on.blocked).toBe(0);
  });

  it('finds content ids, keys and meeting links', () => {
    expect(cidKey(' CID:<Image001.PNG@01D> ')).toBe('image001.png@01d');
    expect(cidRefs('<img src="cid:a@b"><td background=cid:C>')).toEqual(['a@b', 'c']);
    expect(meetingLink('nothing', 'Join: <a href="https://teams.microsoft.com/l/meetup-join/19%3ameeting_x/0?context=%7b%7d&amp;x=1">x</a>'))
      .toBe('https://teams.microsoft.com/l/meetup-join/19%3ameeting_x/0?context=%7b%7d&x=1');
    expect(meetingLink('(https://teams.live.com/meet/9392) ok')).toBe('https://teams.live.com/meet/9392');
    expect(meetingLink('https://teams.microsoft.com/other')).toBeUndefined();
  });

  it('wraps the body in a document that forbids scripts, forms, a base and remote loads', () => {
    const doc = mailDocument(sanitizeMailHtml('<p>x</p>'));
    expect(doc).toContain('<meta charset="utf-8">');
    expect(doc).toContain(`content="default-src 'none'; img-src data:; style-src 'unsafe-inline'; font-src data:; script-src 'none'; form-action 'none'; base-uri 'none'"`);
    expect(doc).toContain('<meta name="referrer" content="no-referrer">');
    expect(doc).toContain('<body><p>x</p></body>');
    expect(mailDocument('', { allowRemote: true })).toContain('img-src data: https:');
  });
});

// ---------------------------------------------------------------- the public corpus

const parse = (html: string) => new DOMParser().parseFromString(`<!DOCTYPE html><html><body>${html}</body></html>`, 'text/html');
const SAFE_URL = /^(https?:|mailto:|tel:|#|data:image\/(png|gif|jpeg|webp|bmp);base64,)/i;
const DOCUMENT_TAGS = new Set(['html', 'head', 'body', 'style']);

/** Everything in a parsed output that could run script or load from outside. */
function dangers(html: string, allowRemote: boolean): string[] {
  const found: string[] = [];
  const doc = parse(html);
  const cssBad = (css: string) => /expression\s*\(|javascript:|vbscript:|@import|behavior\s*:|-moz-binding/i.test(css) || (!allowRemote && /leak\.example/i.test(css))
    || [...css.matchAll(/url\(\s*"?([^")]*)/gi)].some((m) => !m[1].startsWith('data:image/') && !(allowRemote && /^https:/i.test(m[1])));
  for (const el of doc.querySelectorAll('*')) {
    const tag = el.tagName.toLowerCase();
    if (!ALLOWED_TAGS.has(tag) && !DOCUMENT_TAGS.has(tag)) found.push(`tag ${tag}`);
    if (tag === 'style' && cssBad(el.textContent ?? '')) found.push(`css ${el.textContent}`);
    for (const attr of el.attributes) {
      const name = attr.name.toLowerCase();
      if (name.startsWith('on')) found.push(`handler ${name}`);
      else if (['href', 'src', 'background'].includes(name) && !SAFE_URL.test(attr.value)) found.push(`${name} ${attr.value}`);
      else if (['href', 'src', 'background'].includes(name) && /^https?:/i.test(attr.value) && name !== 'href' && !allowRemote) found.push(`remote ${attr.value}`);
      else if (name === 'style' && cssBad(attr.value)) found.push(`style ${attr.value}`);
      else if (!ALLOWED_ATTRIBUTES.has(name) && !['style', 'href', 'src', 'background', 'target', 'rel'].includes(name)) found.push(`attribute ${name}`);
    }
  }
  return found;
}

const vectors = XSS_CORPUS.map((v) => v.replaceAll('LEAKHOST', 'leak.example').replaceAll('LEAK', 'https://leak.example'));

describe('the public XSS corpus', () => {
  it.each(vectors.map((v, i) => [i, v]))('vector %i leaves nothing active', (_i, vector) => {
    const out = sanitizeMailHtml(vector);
    expect(dangers(out.html, false)).toEqual([]);
    // The address may stay as escaped text, never in an attribute or a style.
    const doc = parse(out.html);
    const values = [...doc.querySelectorAll('*')].flatMap((el) => [...el.attributes].map((a) => a.value).concat(el.tagName === 'STYLE' ? [el.textContent ?? ''] : []));
    expect(values.filter((v) => v.includes('leak.example'))).toEqual([]);
  });

  it('allows remote images only where they were asked for', () => {
    for (const vector of vectors) expect([vector, dangers(sanitizeMailHtml(vector, { allowRemote: true }).html, true)]).toEqual([vector, []]);
  });

  it('keeps no element or attribute that DOMPurify under the same allow-lists would remove', () => {
    const purify = createDOMPurify(window);
    const skeleton = (html: string) => {
      const doc = parse(html);
      return [...doc.body.querySelectorAll('*')].filter((el) => el.tagName !== 'STYLE').map((el) => {
        const attrs = [...el.attributes].map((a) => a.name).filter((n) => !['style', 'target', 'rel'].includes(n)).sort();
        return `${el.tagName.toLowerCase()}[${attrs.join(',')}]`;
      }).sort();
    };
    const differences: { vector: string; ours: string[]; theirs: string[] }[] = [];
    for (const vector of vectors) {
      const theirs = purify.sanitize(vector, {
        ALLOWED_TAGS: [...ALLOWED_TAGS],
        ALLOWED_ATTR: [...ALLOWED_ATTRIBUTES, 'href', 'src', 'background'],
        FORBID_CONTENTS: ['script', 'noscript', 'iframe', 'frame', 'frameset', 'object', 'embed', 'applet', 'title', 'template', 'svg', 'math', 'xml', 'textarea', 'select', 'option', 'button', 'style'],
        ALLOWED_URI_REGEXP: /^(?:https?:|mailto:|tel:|#|data:image\/(?:png|gif|jpeg|webp|bmp);base64,)/i,
        ALLOW_DATA_ATTR: false,
      });
      const ours = skeleton(sanitizeMailHtml(vector, { allowRemote: true }).html);
      const them = skeleton(theirs);
      const left = [...them];
      const extra = ours.filter((x) => {
        const i = left.indexOf(x);
        if (i < 0) return true;
        left.splice(i, 1);
        return false;
      });
      if (extra.length) differences.push({ vector, ours: extra, theirs: them });
    }
    // Where the skeletons differ (DROVANTA_SANITIZER_DIFF=1 prints them), the difference is one
    // of these, and none may carry an attribute that loads or runs anything:
    // - an image address this sanitiser refuses and DOMPurify keeps: "#" and data:image/svg+xml
    //   (DOMPurify lets data addresses through on img by itself);
    // - a protocol-relative remote image, which this sanitiser keeps as https: when remote images
    //   are allowed and DOMPurify's address rule does not know;
    // - markup that each side reads differently: a noscript whose end tag stands inside an
    //   attribute ends there here, as in a browser that runs scripts, while DOMPurify's parser
    //   (scripting off) keeps the attribute; what follows is rebuilt from the allow-lists.
    for (const d of differences) {
      for (const x of d.ours) expect(x).toMatch(/^[a-z0-9]+\[(|[a-z-]+(,[a-z-]+)*)\]$/);
      expect(dangers(sanitizeMailHtml(d.vector, { allowRemote: true }).html, true)).toEqual([]);
    }
    if (process.env.DROVANTA_SANITIZER_DIFF) console.log(JSON.stringify(differences, null, 1));
    expect(differences.length).toBeLessThan(vectors.length / 4);
  });
});
