// Placeholders f{Token} in Word packages: found across the runs Word splits
// them into, filled from a resolver, escaped with a backslash before the "f".
import { strFromU8, strToU8, unzipSync, zipSync, type Zippable } from 'fflate';

export interface FillResult {
  bytes: Uint8Array;
  tokens: string[];
  missing: string[];
}

export type Resolve = (token: string) => string | null;

interface Collector {
  tokens: string[];
  missing: string[];
}

const TEMPLATE_MAIN = 'application/vnd.openxmlformats-officedocument.wordprocessingml.template.main+xml';
const DOCUMENT_MAIN = 'application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml';

const FILLED_PART = /^word\/(document|header\d*|footer\d*|footnotes|endnotes)\.xml$/;

const RUN = /<w:t(\s[^>]*)?>([^<]*)<\/w:t>/g;

function decode(text: string): string {
  return text.replace(/&(amp|lt|gt|quot|apos|#x[0-9a-fA-F]+|#\d+);/g, (_, e: string) => {
    if (e === 'amp') return '&';
    if (e === 'lt') return '<';
    if (e === 'gt') return '>';
    if (e === 'quot') return '"';
    if (e === 'apos') return "'";
    return String.fromCodePoint(e[1] === 'x' ? parseInt(e.slice(2), 16) : parseInt(e.slice(1), 10));
  });
}

const escape = (text: string) => text.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;');

interface Run {
  start: number;
  end: number;
  attrs: string;
  text: string;
}

/** Placeholders of a text: [start, end, token | null for an escaped one]. */
function placeholders(text: string): { start: number; end: number; token: string | null }[] {
  const out: { start: number; end: number; token: string | null }[] = [];
  const re = /(\\?)f\{([^{}]{1,200})\}/g;
  let m: RegExpExecArray | null;
  while ((m = re.exec(text))) out.push({ start: m.index, end: m.index + m[0].length, token: m[1] ? null : m[2].trim() });
  return out;
}

export function fillXml(xml: string, resolve: Resolve, collector: Collector): string {
  const runs: Run[] = [];
  for (const m of xml.matchAll(RUN)) runs.push({ start: m.index!, end: m.index! + m[0].length, attrs: m[1] ?? '', text: decode(m[2]) });
  if (!runs.length) return xml;
  const joined = runs.map((r) => r.text).join('');
  if (!joined.includes('f{')) return xml;
  // Where each joined character sits: run index and offset.
  const offsets: number[] = [];
  let at = 0;
  for (const r of runs) {
    offsets.push(at);
    at += r.text.length;
  }
  const runAt = (pos: number) => {
    let i = offsets.length - 1;
    while (i > 0 && offsets[i] > pos) i--;
    return i;
  };
  const next = runs.map((r) => r.text.split(''));
  const changed = new Set<number>();
  const found = placeholders(joined);
  for (const p of found) if (p.token !== null && !collector.tokens.includes(p.token)) collector.tokens.push(p.token);
  const missingHere: string[] = [];
  // Replace from the last so that earlier offsets stay valid.
  for (const p of [...found].reverse()) {
    let value: string;
    if (p.token === null) value = joined.slice(p.start + 1, p.end);
    else {
      const v = resolve(p.token);
      if (v === null) {
        missingHere.unshift(p.token);
        continue;
      }
      value = v;
    }
    const first = runAt(p.start);
    for (let pos = p.end - 1; pos >= p.start; pos--) {
      const i = runAt(pos);
      next[i][pos - offsets[i]] = '';
      changed.add(i);
    }
    next[first][p.start - offsets[first]] = value;
  }
  for (const m of missingHere) if (!collector.missing.includes(m)) collector.missing.push(m);
  let out = xml;
  for (let i = runs.length - 1; i >= 0; i--) {
    if (!changed.has(i)) continue;
    const r = runs[i];
    const text = next[i].join('');
    const attrs = /xml:space=/.test(r.attrs) ? r.attrs : `${r.attrs} xml:space="preserve"`;
    const lines = text.split(/\r?\n/).map(escape);
    const body = lines.map((l) => `<w:t${attrs}>${l}</w:t>`).join('<w:br/>');
    out = out.slice(0, r.start) + body + out.slice(r.end);
  }
  return out;
}

function unpack(bytes: Uint8Array): Record<string, Uint8Array> {
  return unzipSync(bytes);
}

export function docxTokens(bytes: Uint8Array): string[] {
  const parts = unpack(bytes);
  const collector: Collector = { tokens: [], missing: [] };
  for (const name of Object.keys(parts).sort()) {
    if (FILLED_PART.test(name)) fillXml(strFromU8(parts[name]), () => null, collector);
  }
  return collector.tokens;
}

export function fillDocx(bytes: Uint8Array, resolve: Resolve): FillResult {
  const parts = unpack(bytes);
  const collector: Collector = { tokens: [], missing: [] };
  const out: Zippable = {};
  for (const name of Object.keys(parts).sort()) {
    let data = parts[name];
    if (FILLED_PART.test(name)) data = strToU8(fillXml(strFromU8(data), resolve, collector));
    else if (name === '[Content_Types].xml') data = strToU8(strFromU8(data).split(TEMPLATE_MAIN).join(DOCUMENT_MAIN));
    out[name] = data;
  }
  return { bytes: zipSync(out, { level: 6 }), tokens: collector.tokens, missing: collector.missing };
}

/** The plain text of the main part: paragraphs with runs joined, empty ones dropped. */
export function docxText(bytes: Uint8Array): string {
  const xml = strFromU8(unpack(bytes)['word/document.xml'] ?? new Uint8Array(0));
  const paragraphs: string[] = [];
  for (const p of xml.match(/<w:p[ >][\s\S]*?<\/w:p>/g) ?? []) {
    let text = '';
    for (const m of p.matchAll(/<w:t(?:\s[^>]*)?>([^<]*)<\/w:t>|<w:br\/>/g)) text += m[1] === undefined ? '\n' : decode(m[1]);
    if (text.trim()) paragraphs.push(text);
  }
  return paragraphs.join('\n');
}
