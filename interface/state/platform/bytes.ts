// Byte pieces made one after the other (a download's chunks, a text encoded in parts) as one array.

/** The pieces one after the other in one array; a single piece is answered as it is. */
export function joinBytes(pieces: readonly Uint8Array[], total = pieces.reduce((n, p) => n + p.length, 0)): Uint8Array {
  if (pieces.length === 1) return pieces[0];
  const out = new Uint8Array(total);
  let at = 0;
  for (const p of pieces) {
    out.set(p, at);
    at += p.length;
  }
  return out;
}
