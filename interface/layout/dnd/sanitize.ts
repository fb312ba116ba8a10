// Pasted HTML comes from anywhere (another program, a web page, a mail).
// Before a view sees it, scripts, event handlers, styles that load things,
// frames and links with schemes the host would not open are taken out.
import DOMPurify from 'dompurify';
import { isAllowedExternal } from '../../shell/external';

const ALLOWED_TAGS = [
  'a', 'b', 'blockquote', 'br', 'code', 'del', 'div', 'em', 'h1', 'h2', 'h3', 'h4', 'h5', 'h6', 'hr', 'i', 'li', 'ol', 'p', 'pre', 's',
  'span', 'strong', 'sub', 'sup', 'table', 'tbody', 'td', 'th', 'thead', 'tr', 'u', 'ul',
];
const ALLOWED_ATTR = ['href', 'title', 'colspan', 'rowspan', 'data-drovanta-clip'];

let hooked = false;

function purifier(): typeof DOMPurify {
  if (!hooked) {
    hooked = true;
    // Links keep only the schemes the host opens; anything else loses its href.
    DOMPurify.addHook('afterSanitizeAttributes', (node) => {
      if (!(node instanceof Element) || !node.hasAttribute('href')) return;
      const href = node.getAttribute('href') ?? '';
      if (!(href.startsWith('#') || isAllowedExternal(href))) node.removeAttribute('href');
    });
  }
  return DOMPurify;
}

/** The pasted HTML with only harmless markup left; empty input stays empty. */
export function sanitizePastedHtml(html: string): string {
  if (!html) return '';
  return purifier().sanitize(html, { ALLOWED_TAGS, ALLOWED_ATTR, ALLOW_DATA_ATTR: false }) as string;
}

/** The HTML of a drop or paste, sanitised; views read dropped HTML only through this. */
export function transferHtml(data: Pick<DataTransfer, 'getData'> | null | undefined): string {
  return sanitizePastedHtml(data?.getData('text/html') ?? '');
}
