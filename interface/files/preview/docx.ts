// Word documents as one self-contained HTML page: rendered by docx-preview into
// a detached element, cleaned by DOMPurify (only data images and fragment
// links survive), its style sheets stripped of imports and outside addresses,
// and wrapped in a page whose content-security policy allows nothing else.
import createDOMPurify from 'dompurify';
import { wholeReader, zipDirectory } from './embedded';

/** A document whose parts claim to unpack to more than this is refused before it is read. */
export const DOCX_UNPACKED_MAX = 300_000_000;

export const DOCX_CSP = "default-src 'none'; img-src data:; style-src 'unsafe-inline'; font-src data:";

const OUTSIDE_URL = /url\(\s*(?!['"]?data:)[^)]*\)/gi;

/** Style text without @import rules and with every address that is not data replaced by none. */
export function cleanCss(css: string): string {
  return css.replace(/@import[^;]*;?/gi, '').replace(OUTSIDE_URL, 'none');
}

function purifier() {
  const purify = createDOMPurify(window);
  // Style attributes may name outside pictures and fonts as well.
  purify.addHook('uponSanitizeAttribute', (_node, data) => {
    if (data.attrName === 'style') data.attrValue = cleanCss(data.attrValue);
  });
  return purify;
}

const PAGE_CSS = `html, body { margin: 0; background: #e9e8e4; }
.docx-wrapper { background: #e9e8e4 !important; padding: 16px !important; display: flex; flex-direction: column; align-items: center; gap: 16px; }
.docx-wrapper > section.docx { margin: 0 !important; box-shadow: 0 1px 4px rgba(0, 0, 0, 0.16) !important; }`;

export async function docxDocument(bytes: Uint8Array): Promise<string> {
  if (bytes[0] !== 0x50 || bytes[1] !== 0x4b) throw new Error('not a Word document');
  const dir = await zipDirectory(wholeReader(bytes), bytes.length);
  if (!dir?.some((e) => e.name === 'word/document.xml')) throw new Error('not a Word document');
  if (dir.reduce((sum, e) => sum + e.size, 0) > DOCX_UNPACKED_MAX) throw new Error('document too large');
  const { renderAsync } = await import('docx-preview');
  const doc = window.document;
  const body = doc.createElement('div');
  const styles = doc.createElement('div');
  await renderAsync(bytes, body, styles, {
    inWrapper: true,
    breakPages: true,
    ignoreWidth: false,
    ignoreHeight: false,
    renderHeaders: true,
    renderFooters: true,
    renderFootnotes: true,
    renderEndnotes: true,
    useBase64URL: true,
    // Embedded HTML chunks would come as frames; the cleaning drops them anyway.
    renderAltChunks: false,
    renderComments: false,
    experimental: false,
  });
  const clean = purifier().sanitize(body.innerHTML, {
    ADD_TAGS: ['style', 'section', 'article', 'header', 'footer'],
    ADD_ATTR: ['style', 'class'],
    FORBID_TAGS: ['script', 'iframe', 'object', 'embed', 'form', 'link', 'meta', 'base'],
    ALLOWED_URI_REGEXP: /^(data:image\/|#)/i,
  });
  const css = [...styles.querySelectorAll('style')].map((s) => cleanCss(s.textContent ?? '')).join('\n');
  return `<!doctype html><html><head><meta charset="utf-8"><meta http-equiv="Content-Security-Policy" content="${DOCX_CSP}"><style>${css.replace(/<\//g, '<\\/')}</style><style>${PAGE_CSS}</style></head><body>${clean}</body></html>`;
}
