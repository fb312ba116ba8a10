// Text files as bytes and back: which encoding a file uses, whether it starts
// with a byte-order mark and ends its lines with CRLF, so an edited text is
// written the way the file was. Only UTF-8 without a mark is kept as text in
// the tree; everything else stays bytes in the blob store.
import type { FileContent } from "../../core/records";

/** The largest file kept as text content of a node. */
export const TEXT_MAX = 1_000_000;

export const TEXT_ENCODINGS = ["utf-8", "utf-16le", "utf-16be", "windows-1252"] as const;
export type TextEncoding = (typeof TEXT_ENCODINGS)[number];

export interface TextFormat {
  encoding: TextEncoding;
  bom: boolean;
  crlf: boolean;
}

const BOMS: [TextEncoding, number[]][] = [
  ["utf-8", [0xef, 0xbb, 0xbf]],
  ["utf-16le", [0xff, 0xfe]],
  ["utf-16be", [0xfe, 0xff]],
];

function bomOf(bytes: Uint8Array): TextEncoding | undefined {
  for (const [encoding, mark] of BOMS) if (mark.every((b, i) => bytes[i] === b)) return encoding;
  return undefined;
}

/** The text of the bytes: a mark decides the encoding unless one is given; else strict UTF-8, else windows-1252. */
export function decodeText(bytes: Uint8Array, encoding?: TextEncoding): { text: string; encoding: TextEncoding; bom: boolean } {
  const marked = bomOf(bytes);
  const used = encoding ?? marked;
  const bom = !!marked && used === marked;
  const body = bom ? bytes.subarray(BOMS.find(([e]) => e === marked)![1].length) : bytes;
  // windows-1252 has no mark to ignore, and asking a decoder to ignore one there loses a final byte FF in some engines.
  if (used) return { text: new TextDecoder(used, used === "windows-1252" ? undefined : { ignoreBOM: true }).decode(body), encoding: used, bom };
  try {
    return { text: new TextDecoder("utf-8", { fatal: true, ignoreBOM: true }).decode(body), encoding: "utf-8", bom: false };
  } catch {
    return { text: new TextDecoder("windows-1252").decode(body), encoding: "windows-1252", bom: false };
  }
}

let cp1252: Map<number, number> | undefined;
/** Code point to byte for the 32 places where windows-1252 differs from Latin-1. */
function cp1252Table(): Map<number, number> {
  if (!cp1252) {
    cp1252 = new Map();
    const upper = new TextDecoder("windows-1252").decode(Uint8Array.from({ length: 32 }, (_, i) => 0x80 + i));
    for (let i = 0; i < 32; i++) cp1252.set(upper.charCodeAt(i), 0x80 + i);
  }
  return cp1252;
}

export function encodeText(text: string, encoding: TextEncoding = "utf-8", bom = false): Uint8Array {
  const mark = bom ? (BOMS.find(([e]) => e === encoding)?.[1] ?? []) : [];
  let body: Uint8Array;
  if (encoding === "utf-8") body = new TextEncoder().encode(text);
  else if (encoding === "windows-1252") {
    const table = cp1252Table();
    body = new Uint8Array(text.length);
    let n = 0;
    for (const ch of text) {
      const c = ch.codePointAt(0)!;
      body[n++] = table.get(c) ?? (c < 0x80 || (c >= 0xa0 && c <= 0xff) ? c : 63);
    }
    body = body.subarray(0, n);
  } else {
    body = new Uint8Array(text.length * 2);
    const view = new DataView(body.buffer);
    const little = encoding === "utf-16le";
    for (let i = 0; i < text.length; i++) view.setUint16(2 * i, text.charCodeAt(i), little);
  }
  if (!mark.length) return body;
  const out = new Uint8Array(mark.length + body.length);
  out.set(mark);
  out.set(body, mark.length);
  return out;
}

/** With crlf every line end becomes CRLF; without, the text stays as it is. */
export function withLineEnds(text: string, crlf: boolean): string {
  return crlf ? text.replace(/\r?\n/g, "\r\n") : text;
}

export function readEditable(bytes: Uint8Array): { text: string; format: TextFormat } {
  const { text, encoding, bom } = decodeText(bytes);
  return { text, format: { encoding, bom, crlf: text.includes("\r\n") } };
}

export function editedBytes(text: string, format: TextFormat): Uint8Array {
  return encodeText(withLineEnds(text, format.crlf), format.encoding, format.bom);
}

export function plainFormat(text: string): TextFormat {
  return { encoding: "utf-8", bom: false, crlf: text.includes("\r\n") };
}

/** The UTF-8 text of the bytes when they carry no mark and decode strictly; else nothing. */
export function losslessText(bytes: Uint8Array): string | undefined {
  if (bomOf(bytes)) return undefined;
  try {
    return new TextDecoder("utf-8", { fatal: true, ignoreBOM: true }).decode(bytes);
  } catch {
    return undefined;
  }
}

/** The text of a blob as the editor shows it. */
export async function blobText(blob: Blob): Promise<string> {
  return readEditable(new Uint8Array(await blob.arrayBuffer())).text;
}

// Base64 in pieces: one spread of a whole large file into String.fromCharCode overflows the stack.
const PIECE = 32_768;

export function toBase64(bytes: Uint8Array): string {
  let binary = "";
  for (let i = 0; i < bytes.length; i += PIECE) binary += String.fromCharCode(...bytes.subarray(i, i + PIECE));
  return btoa(binary);
}

/** The bytes of a base64 text; white space is ignored, anything else that is no base64 throws. */
export function fromBase64(text: string): Uint8Array {
  const binary = atob(text.replace(/\s+/g, ""));
  const out = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i++) out[i] = binary.charCodeAt(i);
  return out;
}

/** Where contents that are not kept as text go: the interface's blob store, handed in by the wiring. */
export interface BlobStore {
  put(blob: Blob): Promise<string>;
}

let blobStore: BlobStore | null = null;

export function setBlobStore(store: BlobStore | null): void {
  blobStore = store;
}

function putBlob(blob: Blob): Promise<string> {
  if (!blobStore) return Promise.reject(new Error("no blob store"));
  return blobStore.put(blob);
}

/** Small marked-free strict UTF-8 becomes text content when text is preferred; everything else goes to the blob store. */
export async function storedContent(blob: Blob, preferText: boolean): Promise<FileContent> {
  const text = preferText && blob.size <= TEXT_MAX ? losslessText(new Uint8Array(await blob.arrayBuffer())) : undefined;
  return text !== undefined ? { type: "text", text } : { type: "blob", key: await putBlob(blob) };
}

export async function storedBytes(bytes: Uint8Array, preferText: boolean, mime?: string): Promise<FileContent> {
  // The bytes are at hand: no blob is made unless they go to the blob store.
  const text = preferText && bytes.length <= TEXT_MAX ? losslessText(bytes) : undefined;
  if (text !== undefined) return { type: "text", text };
  return { type: "blob", key: await putBlob(new Blob([bytes as BlobPart], mime ? { type: mime } : undefined)) };
}
