// Inflating data from files of unknown origin: the output is capped, so a
// small compressed bomb cannot fill the memory. Small input steps keep one
// step of a bomb from inflating far past the cap before it is seen.
import { Gunzip, Inflate, Unzlib } from 'fflate';
import { joinBytes } from '../../state/platform/bytes';

export class InflateTooLarge extends Error {
  constructor() {
    super('inflated data too large');
  }
}

function capped(make: (ondata: (chunk: Uint8Array, final: boolean) => void) => { push(c: Uint8Array, final: boolean): void }, bytes: Uint8Array, max: number): Uint8Array {
  const parts: Uint8Array[] = [];
  let total = 0;
  const stream = make((chunk) => {
    total += chunk.length;
    if (total > max) throw new InflateTooLarge();
    parts.push(chunk);
  });
  const step = 1 << 16;
  if (!bytes.length) stream.push(bytes, true);
  for (let i = 0; i < bytes.length; i += step) stream.push(bytes.subarray(i, i + step), i + step >= bytes.length);
  return joinBytes(parts, total);
}

/** Gunzips with a cap on the output; throws InflateTooLarge beyond it. */
export function gunzipCapped(bytes: Uint8Array, max: number): Uint8Array {
  return capped((ondata) => new Gunzip(ondata), bytes, max);
}

/** Inflates raw deflate data with a cap on the output; throws InflateTooLarge beyond it. */
export function inflateCapped(bytes: Uint8Array, max: number): Uint8Array {
  return capped((ondata) => new Inflate(ondata), bytes, max);
}

/**
 * Whether zlib data inflates to at most max bytes, counted without keeping the
 * output. Damaged data counts as fitting: the decoder that reads it fails on it.
 */
export function zlibFitsIn(bytes: Uint8Array, max: number): boolean {
  let total = 0;
  const stream = new Unzlib((chunk) => {
    total += chunk.length;
    if (total > max) throw new InflateTooLarge();
  });
  const step = 1 << 16;
  try {
    for (let i = 0; i < bytes.length; i += step) stream.push(bytes.subarray(i, i + step), i + step >= bytes.length);
  } catch (e) {
    if (e instanceof InflateTooLarge) return false;
  }
  return true;
}
