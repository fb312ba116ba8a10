// The three-way merge of shared documents: the version both sides started from (base), the local
// version (mine) and the version now stored (theirs). Changes on one side win over no change; a
// change wins over a deletion; two different changes of one value are a clash, unless both are
// objects stamped with "at", when the later one wins.

/** The marker of two changes that cannot be merged. */
export const CLASH: unique symbol = Symbol('clash');
export type Clash = typeof CLASH;

type Obj = Record<string, unknown>;

const isObject = (v: unknown): v is Obj => !!v && typeof v === 'object' && !Array.isArray(v);

/** A text that is the same for equal values: key order and undefined fields do not matter. */
export function canonical(value: unknown): string {
  if (value === null || value === undefined) return 'null';
  if (Array.isArray(value)) return `[${value.map(canonical).join(',')}]`;
  if (isObject(value)) {
    const keys = Object.keys(value).filter((k) => value[k] !== undefined).sort();
    return `{${keys.map((k) => `${JSON.stringify(k)}:${canonical(value[k])}`).join(',')}}`;
  }
  return JSON.stringify(value) ?? 'null';
}

export const sameValue = (a: unknown, b: unknown): boolean => canonical(a) === canonical(b);

/** The key of a list entry: the first of id, key, graphId that holds a non-empty text. */
export function entryKey(entry: unknown): string | undefined {
  if (!isObject(entry)) return undefined;
  for (const field of ['id', 'key', 'graphId']) {
    const v = entry[field];
    if (typeof v === 'string' && v) return `${field}:${v}`;
  }
  return undefined;
}

const plain = (v: unknown) => typeof v === 'string' || typeof v === 'number';

function keyed(list: readonly unknown[]): Map<string, unknown> | null {
  const map = new Map<string, unknown>();
  for (const entry of list) {
    const k = entryKey(entry);
    if (!k) return null;
    map.set(k, entry);
  }
  return map;
}

export function merge3(base: unknown, mine: unknown, theirs: unknown): unknown {
  if (sameValue(mine, theirs) || sameValue(theirs, base)) return mine;
  if (sameValue(mine, base)) return theirs;

  if (isObject(mine) && isObject(theirs) && (base === undefined || base === null || isObject(base))) {
    const b: Obj = isObject(base) ? base : {};
    const out: Obj = {};
    let clash = false;
    for (const k of new Set([...Object.keys(theirs), ...Object.keys(mine)])) {
      const v = merge3(b[k], mine[k], theirs[k]);
      if (v === CLASH) {
        clash = true;
        break;
      }
      if (v !== undefined) out[k] = v;
    }
    if (!clash) return out;
  } else if (Array.isArray(mine) && Array.isArray(theirs) && (base === undefined || base === null || Array.isArray(base))) {
    const b: unknown[] = Array.isArray(base) ? base : [];
    if ([...b, ...mine, ...theirs].every(plain)) {
      const removed = b.filter((x) => !mine.includes(x));
      const out = theirs.filter((x) => !removed.includes(x));
      for (const x of mine) if (!b.includes(x) && !out.includes(x)) out.push(x);
      return out;
    }
    const bk = keyed(b);
    const mk = keyed(mine);
    const tk = keyed(theirs);
    if (bk && mk && tk) {
      const out: unknown[] = [];
      for (const k of [...tk.keys(), ...[...mk.keys()].filter((k) => !tk.has(k))]) {
        const inMine = mk.has(k);
        const inTheirs = tk.has(k);
        if (inMine && inTheirs) {
          const v = merge3(bk.get(k), mk.get(k), tk.get(k));
          if (v === CLASH) return CLASH;
          out.push(v);
        } else if (inTheirs) {
          // mine deleted it: gone unless theirs changed it
          if (!(bk.has(k) && sameValue(bk.get(k), tk.get(k)))) out.push(tk.get(k));
        } else if (!(bk.has(k) && sameValue(bk.get(k), mk.get(k)))) out.push(mk.get(k));
      }
      return out;
    }
  }

  if (isObject(mine) && isObject(theirs) && typeof mine.at === 'string' && typeof theirs.at === 'string') {
    return theirs.at > mine.at ? theirs : mine;
  }
  return CLASH;
}

/** Mine over theirs when the stored version did not change since mine was read: remote-only additions survive. */
export function overlay(base: unknown, mine: unknown, theirs: unknown): unknown {
  if (isObject(mine) && isObject(theirs)) {
    const b: Obj = isObject(base) ? base : {};
    const out: Obj = {};
    for (const k of Object.keys(theirs)) if (!(k in mine) && !(k in b)) out[k] = theirs[k];
    for (const k of Object.keys(mine)) if (mine[k] !== undefined) out[k] = overlay(b[k], mine[k], theirs[k]);
    return out;
  }
  if (Array.isArray(mine) && mine.length && mine.every((m) => entryKey(m))) {
    const tk = Array.isArray(theirs) ? keyed(theirs.filter((x) => entryKey(x))) : null;
    const bk = Array.isArray(base) ? keyed(base.filter((x) => entryKey(x))) : null;
    return mine.map((m) => {
      const k = entryKey(m)!;
      return tk?.has(k) ? overlay(bk?.get(k), m, tk.get(k)) : m;
    });
  }
  return mine;
}
