// Outlook bodies kept only as compressed RTF: the decompression of the message
// format's compressed RTF, and the HTML or text that Outlook encapsulated in
// it taken out again.

const PRELOAD =
  '{\\rtf1\\ansi\\mac\\deff0\\deftab720{\\fonttbl;}{\\f0\\fnil \\froman \\fswiss \\fmodern \\fscript \\fdecor MS Sans SerifSymbolArialTimes New RomanCourier{\\colortbl\\red0\\green0\\blue0\r\n\\par \\pard\\plain\\f0\\fs20\\b\\i\\u\\tab\\tx';

/** Decompressed bytes never exceed the stated raw size, nor this. */
const RAW_MAX = 64_000_000;

/** The decompressed RTF of a compressed-RTF stream, or null when it is broken. */
export function decompressRtf(b: Uint8Array): Uint8Array | null {
  if (b.length < 16) return null;
  const dv = new DataView(b.buffer, b.byteOffset, b.byteLength);
  const compSize = dv.getUint32(0, true);
  const rawSize = dv.getUint32(4, true);
  const type = dv.getUint32(8, true);
  if (rawSize > RAW_MAX) return null;
  if (type === 0x414c454d) return b.slice(16, 16 + rawSize); // "MELA": stored
  if (type !== 0x75465a4c) return null; // "LZFu"
  const end = Math.min(b.length, compSize + 4);
  const dict = new Uint8Array(4096);
  for (let i = 0; i < PRELOAD.length; i++) dict[i] = PRELOAD.charCodeAt(i);
  let write = PRELOAD.length;
  const out = new Uint8Array(rawSize);
  let o = 0;
  let p = 16;
  while (p < end && o < rawSize) {
    const flags = b[p++];
    for (let bit = 0; bit < 8 && p < end && o < rawSize; bit++) {
      if (flags & (1 << bit)) {
        if (p + 1 >= end) return out.subarray(0, o);
        const ref = (b[p] << 8) | b[p + 1];
        p += 2;
        const offset = ref >> 4;
        const len = (ref & 15) + 2;
        if (offset === write) return out.subarray(0, o);
        for (let k = 0; k < len && o < rawSize; k++) {
          const c = dict[(offset + k) & 4095];
          out[o++] = c;
          dict[write] = c;
          write = (write + 1) & 4095;
        }
      } else {
        const c = b[p++];
        out[o++] = c;
        dict[write] = c;
        write = (write + 1) & 4095;
      }
    }
  }
  return out.subarray(0, o);
}

const SKIPPED = new Set('fonttbl colortbl stylesheet info pict object header footer pntext pntxta pntxtb listtable listoverridetable rsidtbl generator xmlnstbl mmathPr themedata datastore latentstyles'.split(' '));
const NAMED: Record<string, string> = { lquote: '‘', rquote: '’', ldblquote: '“', rdblquote: '”', emdash: '—', endash: '–', bullet: '•' };

interface Group {
  skip: boolean;
  htmltag: boolean;
  htmlrtf: boolean;
  uc: number;
}

function decoderFor(cp: number): TextDecoder {
  if (cp === 65001) return new TextDecoder('utf-8');
  try {
    return new TextDecoder(`windows-${cp}`);
  } catch {
    return new TextDecoder('windows-1252');
  }
}

/** The HTML or text Outlook encapsulated in an RTF body, or null for RTF of its own. */
export function deEncapsulate(rtf: string): { html: string } | { text: string } | null {
  const head = rtf.slice(0, 2000);
  const html = head.includes('\\fromhtml1');
  if (!html && !head.includes('\\fromtext')) return null;
  let decoder = decoderFor(Number(/\\ansicpg(\d+)/.exec(head)?.[1] ?? 1252));
  const parts: string[] = [];
  let bytes: number[] = [];
  const flush = () => {
    if (bytes.length) parts.push(decoder.decode(new Uint8Array(bytes)));
    bytes = [];
  };
  const emit = (s: string) => {
    flush();
    parts.push(s);
  };
  const stack: Group[] = [];
  let g: Group = { skip: false, htmltag: false, htmlrtf: false, uc: 1 };
  let swallow = 0;
  let ignorable = false;
  const visible = () => !g.skip && (g.htmltag || !g.htmlrtf);
  let i = 0;
  while (i < rtf.length) {
    const ch = rtf[i];
    if (ch === '{') {
      flush();
      stack.push(g);
      g = { ...g };
      i++;
      continue;
    }
    if (ch === '}') {
      flush();
      g = stack.pop() ?? g;
      i++;
      continue;
    }
    if (ch === '\r' || ch === '\n') {
      i++;
      continue;
    }
    if (ch !== '\\') {
      if (swallow > 0) swallow--;
      else if (visible()) bytes.push(ch.charCodeAt(0) & 255);
      i++;
      continue;
    }
    const next = rtf[i + 1];
    if (next === undefined) break;
    if (next === '\\' || next === '{' || next === '}') {
      if (swallow > 0) swallow--;
      else if (visible()) bytes.push(next.charCodeAt(0));
      i += 2;
      continue;
    }
    if (next === "'") {
      const hex = rtf.slice(i + 2, i + 4);
      if (swallow > 0) swallow--;
      else if (visible() && /^[0-9a-fA-F]{2}$/.test(hex)) bytes.push(parseInt(hex, 16));
      i += 4;
      continue;
    }
    if (next === '*') {
      ignorable = true;
      i += 2;
      continue;
    }
    if (next === '~') {
      if (visible()) emit(' ');
      i += 2;
      continue;
    }
    if (next === '\r' || next === '\n') {
      if (visible()) emit('\n');
      i += next === '\r' && rtf[i + 2] === '\n' ? 3 : 2;
      continue;
    }
    const m = /^([a-zA-Z]+)(-?\d+)?( )?/.exec(rtf.slice(i + 1, i + 64));
    if (!m) {
      i += 2;
      continue;
    }
    i += 1 + m[0].length;
    const word = m[1];
    const arg = m[2] === undefined ? undefined : Number(m[2]);
    if (ignorable) {
      ignorable = false;
      if (word !== 'htmltag') {
        flush();
        g.skip = true;
        continue;
      }
    }
    if (word === 'htmltag') {
      flush();
      g.htmltag = true;
      g.skip = false;
    } else if (SKIPPED.has(word)) {
      flush();
      g.skip = true;
    } else if (word === 'htmlrtf') {
      flush();
      g.htmlrtf = arg !== 0;
    } else if (word === 'par' || word === 'line') {
      if (visible()) emit(html ? '\r\n' : '\n');
    } else if (word === 'tab') {
      if (visible()) emit('\t');
    } else if (word === 'uc') g.uc = arg ?? 1;
    else if (word === 'u' && arg !== undefined) {
      if (visible()) emit(String.fromCharCode(arg < 0 ? arg + 65536 : arg));
      swallow = g.uc;
    } else if (word === 'ansicpg' && arg !== undefined) {
      flush();
      decoder = decoderFor(arg);
    } else if (NAMED[word]) {
      if (visible()) emit(NAMED[word]);
    }
  }
  flush();
  const body = parts.join('');
  return html ? { html: body } : { text: body };
}

/** The encapsulated HTML or text of a compressed-RTF body, or null. */
export function compressedRtfContent(bytes: Uint8Array): { html: string } | { text: string } | null {
  const raw = decompressRtf(bytes);
  if (!raw) return null;
  let text = '';
  for (let i = 0; i < raw.length; i += 32_768) text += String.fromCharCode(...raw.subarray(i, i + 32_768));
  return deEncapsulate(text);
}
