// The system's type information per file extension (which program opens it, and with which
// icon), asked of the host in batches and kept in memory and in the disk cache for a week.
// Only hosts that have it answer; elsewhere nothing is asked and every answer is "none".
import { getPlatform } from '../../state/platform/platform';
import { cacheGet, cachePut } from '../diskCache';

export interface TypeInfo {
  ext: string;
  typeName?: string;
  typeIcon?: string;
  appName?: string;
  appIcon?: string;
  canPrint?: boolean;
}

const KIND = 'filetype';
const VALID_MS = 7 * 24 * 3600 * 1000;

// An extension's answer: its record, or null when the system knows none.
const known = new Map<string, TypeInfo | null>();
const asking = new Set<string>();
const wanted = new Set<string>();
const listeners = new Set<() => void>();
let diskOff = false;
let batch: Promise<void> | null = null;

const told = () => {
  for (const l of listeners) l();
};

function recordOf(ext: string, v: unknown): TypeInfo | null {
  if (!v || typeof v !== 'object') return null;
  const r = v as Record<string, unknown>;
  const text = (k: string) => (typeof r[k] === 'string' && r[k] ? (r[k] as string) : undefined);
  return { ext, typeName: text('typeName'), typeIcon: text('typeIcon'), appName: text('appName'), appIcon: text('appIcon'), canPrint: r.canPrint === true };
}

async function fromDisk(ext: string, now: number): Promise<TypeInfo | null | undefined> {
  if (diskOff) return undefined;
  const v = await cacheGet(KIND, ext);
  if (typeof v !== 'string') return undefined;
  try {
    const { info, at } = JSON.parse(v) as { info?: unknown; at?: unknown };
    if (typeof at !== 'number' || !(now - at < VALID_MS) || at > now) return undefined;
    return info === null ? null : recordOf(ext, info);
  } catch {
    return undefined;
  }
}

async function ask(exts: string[]): Promise<void> {
  const typeInfo = getPlatform()?.files?.typeInfo;
  const now = Date.now();
  const open: string[] = [];
  for (const ext of exts) {
    const hit = await fromDisk(ext, now);
    if (hit === undefined) open.push(ext);
    else known.set(ext, hit);
  }
  if (open.length && typeInfo) {
    let answer: unknown = [];
    try {
      answer = await typeInfo.call(getPlatform()!.files, open);
    } catch {
      // Not known this time; asked again on the next use.
      for (const ext of open) asking.delete(ext);
      told();
      return;
    }
    const byExt = new Map<string, unknown>();
    if (Array.isArray(answer)) for (const r of answer) if (r && typeof r === 'object' && typeof (r as { ext?: unknown }).ext === 'string') byExt.set((r as { ext: string }).ext.toLowerCase().replace(/^\./, ''), r);
    for (const ext of open) {
      const info = recordOf(ext, byExt.get(ext));
      known.set(ext, info);
      void cachePut(KIND, ext, JSON.stringify({ info, at: now }));
    }
  } else for (const ext of open) known.set(ext, null);
  for (const ext of exts) asking.delete(ext);
  told();
}

/** The extension's type information when known (null: the system has none); undefined while it is asked, which this starts. */
export function typeInfoOf(ext: string): TypeInfo | null | undefined {
  const key = ext.toLowerCase();
  if (known.has(key)) return known.get(key);
  if (!getPlatform()?.files?.typeInfo) return null;
  if (!asking.has(key)) {
    asking.add(key);
    wanted.add(key);
    // Every extension asked for in this turn goes in one batch.
    batch ??= Promise.resolve().then(() => {
      const exts = [...wanted];
      wanted.clear();
      batch = null;
      return ask(exts);
    });
  }
  return undefined;
}

/** Hears every batch of answers; answers the function that stops it. */
export function onTypeInfo(listener: () => void): () => void {
  listeners.add(listener);
  return () => void listeners.delete(listener);
}

/** Forgets every answer and reads no more from the disk cache this session, so that each extension is asked again. */
export function resetTypeInfo(): void {
  known.clear();
  diskOff = true;
  told();
}
