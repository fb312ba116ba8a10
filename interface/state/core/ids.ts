// Record identifiers.
//
// `uid` makes ids for new records from the clock; `stableId` makes the same id
// from the same text on every device, for records that two installations must
// create independently and still agree on (buckets from a template, project
// groups, project bases).

let counter = 0;

/** A new id: prefix, "-", time in ms (base 36), a per-page counter (base 36) and four random base-36 characters. */
export function uid(prefix = "id"): string {
  counter += 1;
  const random = Math.random().toString(36).slice(2, 6);
  return `${prefix}-${Date.now().toString(36)}${counter.toString(36)}${random}`;
}

/** Two 32-bit hashes over the UTF-16 code units of `text`: FNV-1a, and the same walk with another start and factor. */
export function stableHashes(text: string): [number, number] {
  let a = 2166136261;
  let b = 16777619;
  for (let i = 0; i < text.length; i++) {
    const unit = text.charCodeAt(i);
    a = Math.imul(a ^ unit, 16777619) >>> 0;
    b = Math.imul(b ^ unit, 2246822519) >>> 0;
  }
  return [a, b];
}

/** A stable id: prefix, "-", and the two hashes of `text` in base 36, one after the other. */
export function stableId(prefix: string, text: string): string {
  const [a, b] = stableHashes(text);
  return `${prefix}-${a.toString(36)}${b.toString(36)}`;
}
