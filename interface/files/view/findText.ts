// The find bar's context around one spot of a content hit: the spot's line
// with the lines before and after it, taken from the file's text, with the
// words that matched marked wherever they occur there.
import { fold, words, type Spot } from './contentSearch';

/** One page of a file's text as the host read it (no page number for plain text). */
export interface TextPage {
  page?: number;
  text: string;
  ocr?: boolean;
}

const LONGEST = 220;

/** Reads the host's answer of page texts; anything unexpected is no text. */
export function asPages(raw: unknown): TextPage[] {
  const list = Array.isArray(raw) ? raw : Array.isArray((raw as { pages?: unknown } | null)?.pages) ? (raw as { pages: unknown[] }).pages : [];
  return list
    .filter((p): p is Record<string, unknown> => !!p && typeof p === 'object' && typeof (p as { text?: unknown }).text === 'string')
    .map((p) => ({ text: p.text as string, ...(typeof p.page === 'number' ? { page: p.page } : {}), ...(p.ocr ? { ocr: true } : {}) }));
}

function cut(part: string, where: 'start' | 'middle' | 'end'): string {
  if (part.length <= LONGEST) return part;
  if (where === 'start') return `…${part.slice(part.length - LONGEST)}`;
  if (where === 'end') return `${part.slice(0, LONGEST)}…`;
  const half = LONGEST / 2;
  return `${part.slice(0, half)}…${part.slice(part.length - half)}`;
}

/** A line as parts alternating plain and marked (starting with plain): words whose folded form is one of the matched ones. */
function markLine(line: string, matched: ReadonlySet<string>): string[] {
  const text = line.replace(/\s+/g, ' ').trim();
  const parts: string[] = [];
  let plain = '';
  let at = 0;
  for (const w of words(text)) {
    if (!matched.has(w.folded)) continue;
    plain += text.slice(at, w.at);
    parts.push(plain, text.slice(w.at, w.end));
    plain = '';
    at = w.end;
  }
  parts.push(plain + text.slice(at));
  return parts.map((p, i) => (i % 2 ? p : cut(p, i === 0 ? (parts.length === 1 ? 'end' : 'start') : i === parts.length - 1 ? 'end' : 'middle')));
}

/**
 * The context of a spot: its line with the one before and after on the same page (the text of the spot's
 * recognition kind first), each as marked parts; the spot itself when the text does not hold that line.
 */
export function spotContext(pages: readonly TextPage[], spot: Spot): string[][] {
  const matched = new Set(spot.parts.filter((_, i) => i % 2).map((p) => fold(p).replace(/,/g, '.')));
  const samePage = pages.filter((p) => p.page === spot.page || (spot.page === undefined && pages.length === 1));
  const page = samePage.find((p) => !!p.ocr === !!spot.ocr) ?? samePage[0];
  const lines = page?.text.split('\n') ?? [];
  const at = (spot.line ?? 0) - 1;
  if (!page || at < 0 || at >= lines.length) return [spot.parts];
  const out: string[][] = [];
  for (let i = Math.max(0, at - 1); i <= Math.min(lines.length - 1, at + 1); i++) {
    if (i !== at && !lines[i].trim()) continue;
    out.push(markLine(lines[i], matched));
  }
  return out;
}
