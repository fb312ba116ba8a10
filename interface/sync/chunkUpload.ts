// Large content through an upload session: the bytes go in fixed chunks to the session's own
// address, each PUT naming its range, without the bearer (the address carries its own
// authorisation). Content is read chunk by chunk from where it lies, so a file of 150 MiB is never
// one text or one buffer in memory. Mail attachments use it, and task attachments and chat files
// share it with their own log area.
import { base64ToBytes } from './http';
import { appLog } from './outside';
import type { PushContext } from './push';
import type { GraphAnswer } from './records';

/** Ten times 320 KiB: upload sessions take chunks in multiples of 320 KiB. */
export const UPLOAD_CHUNK = 3_276_800;

/** Content of known size that can be read in slices. */
export interface ByteSource {
  readonly size: number;
  slice(start: number, end: number): Promise<Uint8Array>;
}

export const bytesSource = (bytes: Uint8Array): ByteSource => ({ size: bytes.length, slice: async (start, end) => bytes.subarray(start, end) });

export const blobSource = (blob: Blob): ByteSource => ({
  size: blob.size,
  slice: async (start, end) => new Uint8Array(await blob.slice(start, end).arrayBuffer()),
});

export const base64Source = (text: string): ByteSource => bytesSource(base64ToBytes(text));

const utf8 = new TextEncoder();
export const textSource = (text: string): ByteSource => bytesSource(utf8.encode(text));

/** The whole content as base64, for contents small enough to post in one request. */
export async function sourceBase64(source: ByteSource): Promise<string> {
  const bytes = await source.slice(0, source.size);
  let text = '';
  for (let i = 0; i < bytes.length; i += 32768) text += String.fromCharCode(...bytes.subarray(i, i + 32768));
  return btoa(text);
}

const kb = (bytes: number) => Math.round(bytes / 1024);

interface ErrorBody {
  error?: { code?: unknown };
}

/**
 * Sends `source` to the session address in chunks of `UPLOAD_CHUNK` bytes and answers the last
 * answer (whose Location names what was made). A refused chunk ends the push: no answer at all is
 * "offline", a lost or busy session "retry" (both in doubt: a retried entry opens a new session),
 * anything else "failed" (or what `refused` makes of it).
 */
export async function uploadInChunks(ctx: PushContext, url: string, source: ByteSource, name: string, area: string, refused?: (note: string) => never) {
  const total = source.size;
  const transfer = ctx.startTransfer?.({ name, kind: 'upload', total });
  const started = Date.now();
  let chunks = 0;
  let answer: GraphAnswer = { status: 200, headers: {}, body: null };
  // The next chunk is read while this one is on its way, so reading the stored file and sending
  // overlap; at most two chunks are in memory.
  const read = (first: number) => {
    const pending = source.slice(first, Math.min(total, first + UPLOAD_CHUNK));
    // A push that ends early leaves the read ahead unused; its failure is nobody's then.
    pending.catch(() => undefined);
    return pending;
  };
  let ahead = total > 0 ? read(0) : null;
  for (let first = 0; first < total; first += UPLOAD_CHUNK) {
    const end = Math.min(total, first + UPLOAD_CHUNK);
    const bytes = await ahead!;
    ahead = end < total ? read(end) : null;
    answer = await ctx.http.uploadChunk(url, bytes, { 'content-range': `bytes ${first}-${end - 1}/${total}` });
    chunks += 1;
    if (answer.status < 200 || answer.status >= 300) {
      const code = (answer.body as ErrorBody | null)?.error?.code;
      const note = `PUT uploadUrl: ${answer.status}${typeof code === 'string' && code ? ` ${code}` : ''}`;
      appLog('warn', area, `Upload-Sitzung abgebrochen bei ${kb(first)} von ${kb(total)} kB: ${note}`);
      transfer?.fail(note);
      const { status } = answer;
      if (status === 0) return ctx.stop({ status: 'offline', error: note, unknown: true });
      if (status === 404 || status === 416 || status === 429 || status >= 500) return ctx.stop({ status: 'retry', error: note, unknown: true });
      // A caller that fails one attachment rather than its whole entry says so.
      if (refused) refused(note);
      return ctx.stop({ status: 'failed', text: note });
    }
    transfer?.progress(end, total);
  }
  transfer?.done();
  appLog('info', area, `große Datei hochgeladen: ${kb(total)} kB in ${chunks} Stücken, ${Date.now() - started} ms`);
  return answer;
}
