// The interface's own log: masked, German-tagged lines kept in a ring of 300
// for error reports and handed to the host's application log in batches of
// at most one call per second (at once for errors).
import { shellBridge } from './hostShell';

export type LogLevel = 'info' | 'warn' | 'error';

export interface LogBatchLine {
  level: LogLevel;
  msg: string;
}

const RING_SIZE = 300;
const LINE_LIMIT = 4000;
const BATCH_DELAY_MS = 1000;
const HEAP_EVERY_MS = 30_000;
const HEAP_STEP_MB = 25;

const now = (): number => (typeof performance !== 'undefined' ? performance.now() : Date.now());
const startedAt = now();

let ring: string[] = [];
let batch: LogBatchLine[] = [];
let timer: ReturnType<typeof setTimeout> | null = null;
let writing = false;

const MAIL_RUN = /[A-Za-z0-9._%+-]+@[A-Za-z0-9.-]+\.[A-Za-z]{2,}/g;
const TOKEN_RUN = /[A-Za-z0-9\-_.~+/=%]{40,}/g;

/** Masks e-mail addresses and long token runs, then cuts to 4000 characters. */
export function scrub(text: string): string {
  let out = String(text).replace(MAIL_RUN, '[mail]').replace(TOKEN_RUN, '[…]');
  if (out.length > LINE_LIMIT) {
    out = out.slice(0, LINE_LIMIT);
    // Never leave half a surrogate pair: the host could not store it as UTF-8.
    const last = out.charCodeAt(out.length - 1);
    if (last >= 0xd800 && last <= 0xdbff) out = out.slice(0, -1);
  }
  return out;
}

function isErrorLike(value: unknown): value is Error {
  if (value instanceof Error) return true;
  return (
    typeof value === 'object' &&
    value !== null &&
    typeof (value as Error).message === 'string' &&
    typeof (value as Error).name === 'string' &&
    'stack' in value
  );
}

/** The error text: name, message and stack lines 2 to 14 for an error, else the value as text. */
export function errorText(value: unknown): string {
  if (isErrorLike(value)) {
    const head = `${value.name}: ${value.message}`;
    const lines = typeof value.stack === 'string' ? value.stack.split('\n').slice(1, 14) : [];
    return lines.length ? `${head}\n${lines.join('\n')}` : head;
  }
  try {
    return String(value);
  } catch {
    return Object.prototype.toString.call(value);
  }
}

function handOver(): void {
  if (timer !== null) {
    clearTimeout(timer);
    timer = null;
  }
  const lines = batch;
  batch = [];
  const bridge = shellBridge();
  if (!bridge || lines.length === 0) return;
  try {
    bridge.invoke('app_log', { lines }).catch(() => {});
  } catch {
    // Dropped: logging never fails its caller.
  }
}

/** Writes one line to the ring and the host batch. Never throws. */
export function appLog(level: LogLevel, area: string, message: string): void {
  if (writing) return;
  writing = true;
  try {
    const masked = scrub(`[${area}] ${message}`);
    const seconds = ((now() - startedAt) / 1000).toFixed(1);
    ring.push(`+${seconds}s ${level} ${masked}`);
    if (ring.length > RING_SIZE) ring.splice(0, ring.length - RING_SIZE);
    batch.push({ level, msg: masked });
    if (level === 'error') handOver();
    else if (timer === null) timer = setTimeout(handOver, BATCH_DELAY_MS);
  } catch {
    // Swallowed.
  } finally {
    writing = false;
  }
}

export function logInfo(area: string, message: string): void {
  appLog('info', area, message);
}

/** A start-stage line: "<stage> nach <ms> ms[ <extra>]" in area "start". */
/** `at`: the moment (page clock) the stage was reached, when that was before this call. */
let processLead: number | null = null;

/**
 * Tells the stage lines when the program's process began (ms since 1970): from then on each one
 * also counts from there, since the page itself begins only once the web process has loaded it.
 */
export function setProcessStart(startedAt: number | null | undefined): void {
  processLead = typeof startedAt === 'number' && Number.isFinite(startedAt) && typeof performance !== 'undefined' ? performance.timeOrigin - startedAt : null;
}

export function logMark(stage: string, extra?: string, at?: number): void {
  const ms = Math.round(at ?? now());
  const fromProcess = processLead !== null && processLead >= 0 ? `, ab Programmstart ${Math.round(ms + processLead)} ms` : '';
  appLog('info', 'start', `${stage} nach ${ms} ms${extra ? ` ${extra}` : ''}${fromProcess}`);
}

export function flushLog(): void {
  handOver();
}

export function recentLog(): string[] {
  return ring.slice();
}

/** The script heap in use in MB (1,000,000 bytes), or null where the web view does not say. */
export function heapMb(): number | null {
  const memory = (typeof performance !== 'undefined'
    ? (performance as Performance & { memory?: { usedJSHeapSize?: number } }).memory
    : undefined);
  if (!memory || typeof memory.usedJSHeapSize !== 'number') return null;
  return Math.round(memory.usedJSHeapSize / 1_000_000);
}

function fnv1a(text: string): string {
  let h = 2166136261;
  for (let i = 0; i < text.length; i++) {
    h ^= text.charCodeAt(i);
    h = Math.imul(h, 16777619) >>> 0;
  }
  return h.toString(16).padStart(8, '0');
}

/** A short fingerprint for log lines: "#" and six hex digits; "–" for nothing. */
export function kurz(text: string | null | undefined): string {
  if (!text) return '–';
  return `#${fnv1a(text).slice(0, 6)}`;
}

const GRAPH_TAG = /^\{?([0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12})\}?,(\d+)$/;

/** A short form of an entity tag; Graph's "{guid},n" tags keep their number. */
export function etagKurz(tag: string | null | undefined): string {
  if (!tag) return '–';
  let t = tag.startsWith('W/') ? tag.slice(2) : tag;
  if (t.startsWith('"')) t = t.slice(1);
  if (t.endsWith('"')) t = t.slice(0, -1);
  const m = GRAPH_TAG.exec(t);
  if (m) return `${kurz(m[1].toLowerCase())}.${m[2]}`;
  return kurz(t);
}

export function etagWechsel(before: string | null | undefined, after: string | null | undefined): string {
  if (!before || before === after) return etagKurz(after);
  return `${etagKurz(before)}→${etagKurz(after)}`;
}

function consoleArg(value: unknown): string {
  if (isErrorLike(value)) return errorText(value);
  if (typeof value === 'string') return value;
  try {
    const json = JSON.stringify(value);
    return json === undefined ? String(value) : json.slice(0, 300);
  } catch {
    return String(value);
  }
}

let installed = false;

/** Installs the captures of console, window errors and rejections; once per page, only in a window. */
export function installAppLog(): void {
  if (installed || typeof window === 'undefined') return;
  installed = true;

  for (const level of ['error', 'warn'] as const) {
    const original = console[level].bind(console);
    console[level] = (...args: unknown[]) => {
      original(...args);
      try {
        appLog(level, 'console', args.map(consoleArg).join(' '));
      } catch {
        // Swallowed.
      }
    };
  }

  window.addEventListener('error', (event: ErrorEvent) => {
    const where = `${event.message} @ ${event.filename}:${event.lineno}:${event.colno}`;
    appLog('error', 'window', event.error !== undefined && event.error !== null ? `${where}\n${errorText(event.error)}` : where);
  });
  window.addEventListener('unhandledrejection', (event: PromiseRejectionEvent) => {
    appLog('error', 'promise', errorText(event.reason));
  });
  window.addEventListener('pagehide', () => handOver());
  window.addEventListener('beforeunload', () => handOver());

  window.addEventListener(
    'keydown',
    (event: KeyboardEvent) => {
      if (event.ctrlKey && event.shiftKey && event.altKey && (event.key.toLowerCase() === 'i' || event.code === 'KeyI')) {
        const bridge = shellBridge();
        if (!bridge) return;
        event.preventDefault();
        bridge.invoke('app_open_devtools', {}).catch(() => {});
      }
    },
    true,
  );

  if (heapMb() !== null) {
    let lastMb = 0;
    setInterval(() => {
      const used = heapMb();
      if (used === null || Math.abs(used - lastMb) < HEAP_STEP_MB) return;
      lastMb = used;
      const limit = (performance as Performance & { memory?: { jsHeapSizeLimit?: number } }).memory?.jsHeapSizeLimit ?? 0;
      logInfo('speicher', `JS-Heap ${used} MB von ${Math.round(limit / 1_000_000)} MB`);
    }, HEAP_EVERY_MS);
  }
}

/** Test seam: forget ring, batch and timer. */
export function resetLogForTests(): void {
  ring = [];
  batch = [];
  if (timer !== null) clearTimeout(timer);
  timer = null;
}
