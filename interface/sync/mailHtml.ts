// Mail bodies arrive as HTML from strangers. The sanitiser rebuilds them from an allow-list of
// tags and attributes: scripts and other active content go with their content, links keep only
// web, mail and phone addresses, images stay inline (content ids, data addresses) or are blocked
// unless remote images are allowed for the sender, and CSS loses what can run code or load
// anything. The reader shows the result in an isolated frame whose document forbids everything
// by default (`mailDocument`).

export interface SanitizeOptions {
  /** Content-id key → data address of the image. */
  inline?: Record<string, string>;
  /** Remote images allowed for this sender. */
  allowRemote?: boolean;
}

export interface Sanitized {
  html: string;
  /** Remote images removed. */
  blocked: number;
  /** Content-id keys referenced but not available. */
  missing: string[];
}

const DROPPED = new Set(['script', 'noscript', 'iframe', 'frame', 'frameset', 'object', 'embed', 'applet', 'title', 'template', 'svg', 'math', 'xml',
  'textarea', 'select', 'option', 'button']);
export const ALLOWED_TAGS: ReadonlySet<string> = new Set(['a', 'abbr', 'address', 'b', 'big', 'blockquote', 'br', 'caption', 'center', 'cite', 'code', 'col',
  'colgroup', 'dd', 'del', 'dfn', 'div', 'dl', 'dt', 'em', 'font', 'h1', 'h2', 'h3', 'h4', 'h5', 'h6', 'hr', 'i', 'img', 'ins', 'kbd', 'li', 'mark', 'ol',
  'p', 'pre', 'q', 's', 'samp', 'small', 'span', 'strike', 'strong', 'sub', 'sup', 'table', 'tbody', 'td', 'tfoot', 'th', 'thead', 'tr', 'tt', 'u',
  'ul', 'wbr']);
const VOID = new Set(['br', 'hr', 'img', 'col', 'wbr']);
export const ALLOWED_ATTRIBUTES: ReadonlySet<string> = new Set(['align', 'valign', 'width', 'height', 'bgcolor', 'color', 'face', 'size', 'border',
  'cellpadding', 'cellspacing', 'colspan', 'rowspan', 'dir', 'lang', 'title', 'alt', 'start', 'type', 'span', 'nowrap', 'abbr', 'headers', 'scope',
  'summary', 'class', 'role', 'aria-label', 'aria-hidden']);

// ---------------------------------------------------------------- entities and escaping

const NAMED: Readonly<Record<string, string>> = { amp: '&', lt: '<', gt: '>', quot: '"', apos: "'", nbsp: '\u00a0', colon: ':', tab: '\t', newline: '\n' };

/** Numeric entities (";" optional) and a few names; a number outside 1…1114111 is dropped, other names stay. */
export function decodeEntities(text: string): string {
  return text.replace(/&(?:#(?:[xX]([0-9a-fA-F]+)|([0-9]+));?|([a-zA-Z]+);)/g, (whole, hex: string | undefined, dec: string | undefined, name: string | undefined) => {
    if (name !== undefined) return NAMED[name.toLowerCase()] ?? whole;
    const code = hex !== undefined ? parseInt(hex, 16) : parseInt(dec!, 10);
    return code >= 1 && code <= 0x10ffff ? String.fromCodePoint(code) : '';
  });
}

const escapeAttr = (text: string) => text.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;').replace(/"/g, '&quot;');
const CONTROL = /[\u0000-\u001f\u007f]/g;

/** The key under which a content-id reference is looked up. */
export function cidKey(text: string): string {
  return String(text ?? '').trim().replace(/^cid:/i, '').replace(/^<|>$/g, '').toLowerCase();
}

/** The content-id keys an HTML body references. */
export function cidRefs(html: string): string[] {
  const keys = new Set<string>();
  for (const m of String(html ?? '').matchAll(/cid:([^"'\s)>]+)/gi)) keys.add(cidKey(decodeEntities(m[1])));
  return [...keys];
}

// ---------------------------------------------------------------- links, images, CSS

/** A link target kept only for web, mail and phone addresses and in-page anchors. */
export function safeLink(value: string): string | null {
  const clean = decodeEntities(value).trim().replace(CONTROL, '').replace(/ /g, '%20').replace(/\s+/g, '');
  return /^(https?:|mailto:|tel:|#)/i.test(clean) ? clean : null;
}

const DATA_IMAGE = /^data:image\/(png|gif|jpeg|webp|bmp);base64,[a-z0-9+/=\s]*$/i;

interface ImageState {
  options: SanitizeOptions;
  blocked: number;
  missing: Set<string>;
}

/** An image address kept: inline content ids, data images, remote ones only when allowed. */
function safeImage(value: string, state: ImageState): string | null {
  const clean = decodeEntities(value).trim().replace(CONTROL, '');
  if (/^cid:/i.test(clean)) {
    const key = cidKey(clean);
    const found = state.options.inline?.[key];
    if (found) return found;
    state.missing.add(key);
    return null;
  }
  if (DATA_IMAGE.test(clean)) return clean;
  if (/^(https?:)?\/\//i.test(clean)) {
    if (!state.options.allowRemote) {
      state.blocked += 1;
      return null;
    }
    return clean.startsWith('//') ? `https:${clean}` : clean;
  }
  return null;
}

/** CSS without comments, escapes, imports, fonts, script hooks or unsafe addresses. */
function filterCss(css: string, state: ImageState): string {
  return css
    .replace(/\/\*[\s\S]*?(\*\/|$)/g, '')
    .replace(/\\[0-9a-fA-F]{1,6}\s?/g, '')
    .replace(/\\/g, '')
    .replace(/@import[^;]*(;|$)/gi, '')
    .replace(/@font-face\s*\{[^}]*\}?/gi, '')
    .replace(/expression\s*\(/gi, 'x-blocked:')
    .replace(/(behavior|-moz-binding|javascript|vbscript)\s*:/gi, 'x-blocked:')
    .replace(/url\s*\(\s*(?:"([^"]*)"|'([^']*)'|([^)]*))\s*\)?/gi, (_whole, dq?: string, sq?: string, bare?: string) => {
      const address = (dq ?? sq ?? bare ?? '').replace(/["'\\\r\n]/g, '');
      const kept = safeImage(address, state);
      return kept ? `url("${kept.replace(/["\\\r\n]/g, '')}")` : 'none';
    })
    .replace(/<\/?style/gi, '');
}

// ---------------------------------------------------------------- the rebuild

const TAG = /^<(\/?)([a-zA-Z][a-zA-Z0-9-]*)((?:\s+[^\s"'>/=]+(?:\s*=\s*(?:"[^"]*"|'[^']*'|[^\s"'=<>`]+))?|\s*\/(?!>))*)\s*(\/?)>/;
const ATTR = /([^\s"'>/=]+)(?:\s*=\s*(?:"([^"]*)"|'([^']*)'|([^\s"'=<>`]+)))?/g;

function attributes(tag: string, raw: string, state: ImageState): string {
  let out = '';
  for (const m of raw.matchAll(ATTR)) {
    const name = m[1].toLowerCase();
    const value = m[2] ?? m[3] ?? m[4];
    if (name.startsWith('on')) continue;
    if (name === 'style') {
      if (value === undefined) continue;
      const css = filterCss(decodeEntities(value), state).trim();
      if (css) out += ` style="${escapeAttr(css)}"`;
    } else if (name === 'href') {
      if (tag !== 'a' || value === undefined) continue;
      const link = safeLink(value);
      if (link) out += ` href="${escapeAttr(link)}"`;
    } else if (name === 'src' || name === 'background') {
      if ((name === 'src' && tag !== 'img') || value === undefined) continue;
      const image = safeImage(value, state);
      if (image) out += ` ${name}="${escapeAttr(image)}"`;
    } else if (ALLOWED_ATTRIBUTES.has(name)) {
      out += value === undefined ? ` ${name}` : ` ${name}="${escapeAttr(decodeEntities(value))}"`;
    }
  }
  if (tag === 'a') out += ' target="_blank" rel="noopener noreferrer"';
  return out;
}

/** The mail body rebuilt from the allow-lists. */
export function sanitizeMailHtml(html: string, options: SanitizeOptions = {}): Sanitized {
  const state: ImageState = { options, blocked: 0, missing: new Set() };
  let text = String(html ?? '');
  let head = '';
  const body = /<body\b[^>]*>/i.exec(text);
  if (body) {
    const before = text.slice(0, body.index);
    for (const m of before.matchAll(/<style\b[^>]*>([\s\S]*?)(<\/style\s*>|$)/gi)) {
      const css = filterCss(m[1], state).trim();
      if (css) head += `<style>${css}</style>`;
    }
    const start = body.index + body[0].length;
    const end = text.toLowerCase().indexOf('</body', start);
    text = text.slice(start, end < 0 ? undefined : end);
  }

  let out = head;
  const open: string[] = [];
  const lower = text.toLowerCase();
  let i = 0;
  while (i < text.length) {
    const lt = text.indexOf('<', i);
    if (lt < 0) {
      out += text.slice(i).replace(/>/g, '&gt;');
      break;
    }
    out += text.slice(i, lt).replace(/>/g, '&gt;');
    i = lt;
    if (text.startsWith('<!--', i)) {
      const close = text.indexOf('-->', i + 4);
      i = close < 0 ? text.length : close + 3;
      continue;
    }
    if (text.startsWith('<!', i) || text.startsWith('<?', i)) {
      const close = text.indexOf('>', i);
      i = close < 0 ? text.length : close + 1;
      continue;
    }
    const m = TAG.exec(text.slice(i));
    if (!m) {
      out += '&lt;';
      i += 1;
      continue;
    }
    i += m[0].length;
    const closing = m[1] === '/';
    const tag = m[2].toLowerCase();
    const selfClosing = m[4] === '/';
    if (closing) {
      if (!ALLOWED_TAGS.has(tag) || VOID.has(tag)) continue;
      const at = open.lastIndexOf(tag);
      if (at < 0) continue;
      while (open.length > at) out += `</${open.pop()}>`;
      continue;
    }
    if (tag === 'style') {
      const end = lower.indexOf('</style', i);
      const css = filterCss(text.slice(i, end < 0 ? undefined : end), state).trim();
      if (css) out += `<style>${css}</style>`;
      if (end < 0) break;
      const gt = text.indexOf('>', end);
      i = gt < 0 ? text.length : gt + 1;
      continue;
    }
    if (DROPPED.has(tag)) {
      if (selfClosing || VOID.has(tag)) continue;
      const end = new RegExp(`</${tag}(?=[\\s/>])[^>]*>`, 'ig');
      end.lastIndex = i;
      const found = end.exec(text);
      i = found ? found.index + found[0].length : text.length;
      continue;
    }
    if (!ALLOWED_TAGS.has(tag)) continue;
    out += `<${tag}${attributes(tag, m[3], state)}>`;
    if (!VOID.has(tag) && !selfClosing) open.push(tag);
    else if (!VOID.has(tag)) out += `</${tag}>`;
  }
  while (open.length) out += `</${open.pop()}>`;
  return { html: out, blocked: state.blocked, missing: [...state.missing] };
}

// ---------------------------------------------------------------- the document

const DOCUMENT_STYLE = [
  'html,body{margin:0;background:#fff}',
  'body{color:#1f1f1f;font:14px/1.5 system-ui,-apple-system,"Segoe UI",Roboto,"Helvetica Neue",Arial,sans-serif;padding:12px 16px 14px;overflow-wrap:anywhere;word-break:break-word}',
  'img{max-width:100%}img:not([height]){height:auto}',
  'table{max-width:100%}',
  'pre{white-space:pre-wrap}',
  'a{color:#0b5cad}',
].join('');

/** The content security policy of the mail frame. */
export function mailPolicy(allowRemote: boolean): string {
  return [
    "default-src 'none'",
    `img-src data:${allowRemote ? ' https:' : ''}`,
    "style-src 'unsafe-inline'",
    'font-src data:',
    "script-src 'none'",
    "form-action 'none'",
    "base-uri 'none'",
  ].join('; ');
}

/** A complete document for the mail frame around a sanitised body. */
export function mailDocument(sanitized: string | Pick<Sanitized, 'html'>, options: Pick<SanitizeOptions, 'allowRemote'> = {}): string {
  const html = typeof sanitized === 'string' ? sanitized : sanitized.html;
  return `<!DOCTYPE html><html><head><meta charset="utf-8">`
    + `<meta http-equiv="Content-Security-Policy" content="${mailPolicy(options.allowRemote === true)}">`
    + `<meta name="referrer" content="no-referrer"><style>${DOCUMENT_STYLE}</style></head><body>${html}</body></html>`;
}

/** A Teams meeting join address, on the business or the consumer host. */
export const TEAMS_MEETING_LINK = /https:\/\/teams\.(?:microsoft|live)\.com\/(?:l\/meetup-join\/|meet\/)[^\s"'<>)]*/i;

/** The first Teams meeting join address in the texts. */
export function meetingLink(...texts: (string | null | undefined)[]): string | undefined {
  for (const text of texts) {
    const m = TEAMS_MEETING_LINK.exec(decodeEntities(String(text ?? '')));
    if (m) return m[0];
  }
  return undefined;
}
