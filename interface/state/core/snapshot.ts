// The saved forms of the state tree: the snapshot (`state.json`: one
// envelope line, then section lines for the largest lists) and the journal
// (`state.journal`: one line per saved change), and the rebuild of the tree
// from both at start.
//
// The host reads nothing of these texts but the JSON object test and each
// journal line's `seq`; everything else is this module's contract with itself
// across versions, so the writer's exact shape matters (the section line's
// fixed opening is what the reader recognises).

import { cleanIntents, type ChangeIntent } from "./intents";
import type { AppState } from "./records";
import { applyStatePatches, type StatePatch } from "./patches";
import { isLazyKey, LAZY_SECTIONS, lineText, Section, type LazyKey, type RawLine } from "./sections";
import { acceptedVersion, upgradeState } from "./upgrade";
import { backgroundPause } from "./backgroundPause";
import { LineCutter } from "../platform/lineCutter";

export type StateMode = "demo" | "real";

/** Precomputed values keyed by `DigestKeys`; "v" is the format version. */
export type Digest = Record<string, unknown>;
export const DIGEST_VERSION = 10;

export interface StateEnvelope {
  format: 1;
  mode: StateMode;
  state: AppState;
  known?: string[];
  savedAt?: string;
  seq?: number;
  digest?: Digest;
}

export interface JournalLine {
  seq: number;
  patches?: StatePatch[];
  mode?: StateMode;
  known?: string[];
  knownAdd?: string[];
  knownDel?: string[];
  digest?: Digest;
  /** What the changes of this line meant beyond their patches (see intents.ts). */
  intents?: ChangeIntent[];
}

/** A lazy section with this many records or more is written as section lines. */
export const SECTION_MIN_RECORDS = 500;
const CHUNK = 200;
const SECTION_LINE_LIMIT = 1_000_000;

function sectionOpening(key: string): string {
  return `{"k":${JSON.stringify(key)},"v":[`;
}

// ------------------------------------------------------------------ writing

/** Member text of an array written in chunks of 200, the same text as one serialization. */
function* arrayText(list: readonly unknown[]): Generator<void, string> {
  if (list.length <= CHUNK) return JSON.stringify(list);
  const parts: string[] = [];
  for (let i = 0; i < list.length; i += CHUNK) {
    parts.push(JSON.stringify(list.slice(i, i + CHUNK)).slice(1, -1));
    yield;
  }
  return `[${parts.join(",")}]`;
}

function* valueText(value: unknown): Generator<void, string> {
  if (Array.isArray(value)) return yield* arrayText(value);
  return JSON.stringify(value);
}

/**
 * The snapshot's text parts as they are made: a text for each part, nothing
 * between chunks (where a driver can pause to the event loop). A store that
 * writes each line once it is complete never holds the whole text.
 */
export function* snapshotStream(env: StateEnvelope): Generator<string | void, void> {
  const aside: [LazyKey, unknown[]][] = [];
  const state = env.state as unknown as Record<string, unknown>;
  const members: string[] = [];
  for (const key of Object.keys(state)) {
    const v = state[key];
    if (v === undefined || typeof v === "function") continue;
    if (isLazyKey(key) && Array.isArray(v) && v.length >= SECTION_MIN_RECORDS) {
      aside.push([key, v]);
      continue;
    }
    members.push(`${JSON.stringify(key)}:${yield* valueText(v)}`);
  }
  const head: string[] = [];
  const put = (name: string, text: string | undefined) => {
    if (text !== undefined) head.push(`${JSON.stringify(name)}:${text}`);
  };
  put("format", JSON.stringify(env.format));
  put("mode", env.mode === undefined ? undefined : JSON.stringify(env.mode));
  head.push(`"state":{${members.join(",")}}`);
  put("known", env.known === undefined ? undefined : yield* arrayText(env.known));
  put("savedAt", env.savedAt === undefined ? undefined : JSON.stringify(env.savedAt));
  put("seq", env.seq === undefined ? undefined : JSON.stringify(env.seq));
  put("digest", env.digest === undefined ? undefined : JSON.stringify(env.digest));
  // A joined text goes on as a part of its own, never wrapped in another text:
  // a wrapped one is copied whole again when the parts are cut into pieces for
  // storing, and on the large demo set those copies raised the heap at the
  // peak of a save by about 60 MiB, garbage that the next collection pays for.
  yield "{";
  yield head.join(",");
  yield "}";

  for (const [key, list] of aside) {
    const opening = sectionOpening(key);
    let line: string[] = [];
    let chars = 0;
    // The line feed is a part of its own, so a reader of the parts can tell lines apart without scanning them.
    const close = () => ["\n", opening, line.join(","), "]}"];
    for (let i = 0; i < list.length; i += CHUNK) {
      if (i > 0 && chars >= SECTION_LINE_LIMIT) {
        yield* close();
        line = [];
        chars = 0;
      }
      const text = JSON.stringify(list.slice(i, i + CHUNK)).slice(1, -1);
      line.push(text);
      chars += text.length + (line.length > 1 ? 1 : 0);
      yield;
    }
    yield* close();
  }
}

/** The snapshot's text parts all together (the host bridge joins them into one body). */
export function* snapshotParts(env: StateEnvelope): Generator<void, string[]> {
  const parts: string[] = [];
  for (const part of snapshotStream(env)) {
    if (typeof part === "string") parts.push(part);
    else yield;
  }
  return parts;
}

/** Runs a generator to its end at once. */
export function runNow<T>(gen: Generator<void, T>): T {
  for (;;) {
    const step = gen.next();
    if (step.done) return step.value;
  }
}

/** Runs a generator, pausing (see backgroundPause.ts) whenever 8 ms of work have passed. */
export async function runSliced<T>(gen: Generator<void, T>, pause: () => Promise<void> = backgroundPause, sliceMs = 8): Promise<T> {
  let since = performance.now();
  for (;;) {
    const step = gen.next();
    if (step.done) return step.value;
    if (performance.now() - since >= sliceMs) {
      await pause();
      since = performance.now();
    }
  }
}

/**
 * The parts of a snapshot stream as they are made, pausing whenever 8 ms of
 * making them have passed; the time the reader takes between parts is its own.
 */
export async function* streamSliced(gen: Generator<string | void, void>, pause: () => Promise<void> = backgroundPause, sliceMs = 8): AsyncGenerator<string, void> {
  let since = performance.now();
  for (const part of gen) {
    if (typeof part === "string") {
      yield part;
      since = performance.now();
    }
    if (performance.now() - since >= sliceMs) {
      await pause();
      since = performance.now();
    }
  }
}

/** `serializeSnapshot`: the snapshot's text parts, pausing every 8 ms of work. */
export function serializeSnapshot(env: StateEnvelope, pause?: () => Promise<void>): Promise<string[]> {
  return runSliced(snapshotParts(env), pause);
}

/** The compact text of a journal line, members in their fixed order, empty ones left out. */
export function journalLineText(line: JournalLine): string {
  return runNow(journalLineSteps(line));
}

/** How many patches are written between two chances to pause. */
const PATCHES_PER_STEP = 256;

/**
 * The same text in steps: one line can carry the patches of a drop of thousands of files, and
 * writing it at once held the page's thread for tens of milliseconds.
 */
export function* journalLineSteps(line: JournalLine): Generator<void, string> {
  const rest: Record<string, unknown> = {};
  if (line.mode !== undefined) rest.mode = line.mode;
  if (line.known !== undefined) rest.known = line.known;
  if (line.knownAdd?.length) rest.knownAdd = line.knownAdd;
  if (line.knownDel?.length) rest.knownDel = line.knownDel;
  if (line.digest !== undefined && Object.keys(line.digest).length) rest.digest = line.digest;
  if (line.intents?.length) rest.intents = line.intents;
  const parts = [`{"seq":${JSON.stringify(line.seq)}`];
  const patches = line.patches ?? [];
  if (patches.length) {
    const written: string[] = [];
    for (let i = 0; i < patches.length; i += PATCHES_PER_STEP) {
      for (const p of patches.slice(i, i + PATCHES_PER_STEP)) written.push(JSON.stringify(p) ?? "null");
      yield;
    }
    parts.push(`,"patches":[${written.join(",")}]`);
  }
  const tail = JSON.stringify(rest);
  if (tail !== "{}") parts.push(`,${tail.slice(1, -1)}`);
  return `${parts.join("")}}`;
}

// ------------------------------------------------------------------ loading

/** What the interface start handed over: a text, byte chunks (desktop host), or ready-split lines (browser journal). */
export type StoredSnapshot = string | Uint8Array[] | { lines: RawLine[] } | null;

export interface LoadedState {
  mode: StateMode;
  state: AppState;
  known: string[];
  /** The sequence number the store continues from. */
  seq: number;
  /** Kept only when its "v" is 10. */
  digest?: Digest;
  /** Journal lines were handed over (possibly none): the first save may be a journal line. */
  journalLoaded: boolean;
  replayedLines: number;
  replayedChars: number;
  /** The intents of the replayed lines, in their order. */
  intents: ChangeIntent[];
  /** The sections still pending in `state`. */
  sections: Map<LazyKey, Section>;
  /** The snapshot was one line though a lazy section in it holds 500 or more records. */
  singleLineWithLargeSection: boolean;
}

export type LoadOutcome =
  | { kind: "none" }
  | { kind: "loaded"; loaded: LoadedState }
  /** The stored snapshot exists but cannot be used; it must not be overwritten silently. */
  | { kind: "failed"; error: string };

function snapshotLines(snapshot: Exclude<StoredSnapshot, null>): RawLine[] {
  if (typeof snapshot === "string") return snapshot.split("\n");
  if (Array.isArray(snapshot)) {
    const cutter = new LineCutter();
    for (const chunk of snapshot) cutter.push(chunk);
    return cutter.end();
  }
  return snapshot.lines;
}

function isBlank(line: RawLine): boolean {
  if (typeof line === "string") return line.trim() === "";
  for (const piece of line instanceof Uint8Array ? [line] : line) {
    for (const b of piece) if (b !== 32 && b !== 9 && b !== 13) return false;
  }
  return true;
}

function lineHead(line: RawLine, n: number): string {
  if (typeof line === "string") return line.slice(0, n);
  if (line instanceof Uint8Array) return lineText(line.subarray(0, n));
  const head: Uint8Array[] = [];
  for (let i = 0, left = n; i < line.length && left > 0; left -= line[i].length, i++) head.push(line[i].subarray(0, left));
  return lineText(head);
}

const SECTION_HEAD = /^\{"k":"([A-Za-z]+)","v":\[/;

function isPlainRecord(v: unknown): v is Record<string, unknown> {
  return v !== null && typeof v === "object" && !Array.isArray(v);
}

/**
 * `loadStored`: rebuilds the tree from the stored snapshot and journal lines.
 * `journal` null means no journal was read (the first save is then a whole
 * snapshot).
 */
export function loadStored(snapshot: StoredSnapshot, journal: readonly string[] | null): LoadOutcome {
  if (snapshot === null || snapshot === undefined) return { kind: "none" };
  let env: StateEnvelope;
  let sections: Map<LazyKey, Section>;
  let lineCount: number;
  try {
    const lines = snapshotLines(snapshot);
    while (lines.length > 1 && isBlank(lines[lines.length - 1])) lines.pop();
    if (lines.length === 0 || (lines.length === 1 && isBlank(lines[0]))) return { kind: "none" };
    lineCount = lines.length;
    const first = JSON.parse(lineText(lines[0])) as unknown;
    if (!isPlainRecord(first)) throw new Error("state: not an object");
    sections = new Map();
    if (lines.length > 1) {
      const state = first.state;
      if (!isPlainRecord(state)) throw new Error("state: section lines without envelope");
      const grouped = new Map<LazyKey, RawLine[]>();
      for (let i = 1; i < lines.length; i++) {
        const line = lines[i];
        if (isBlank(line)) continue;
        const head = lineHead(line, 40);
        const m = SECTION_HEAD.exec(head);
        const key = m?.[1];
        if (!key || !isLazyKey(key) || key in state) throw new Error(`state: unknown line ${head}`);
        let group = grouped.get(key);
        if (!group) grouped.set(key, (group = []));
        group.push(line);
      }
      for (const [key, group] of grouped) {
        const section = new Section(key, group);
        sections.set(key, section);
        state[key] = section.list;
      }
    }
    if ("format" in first && acceptedVersion(first.state)) {
      env = first as unknown as StateEnvelope;
    } else if (acceptedVersion(first)) {
      env = { format: 1, mode: "demo", state: first as unknown as AppState };
    } else {
      const v = isPlainRecord(first.state) ? first.state.version : first.version;
      throw new Error(`state: unsupported version ${JSON.stringify(v ?? null)}`);
    }
    upgradeState(env.state);
  } catch (e) {
    return { kind: "failed", error: e instanceof Error ? e.message : String(e) };
  }

  let digest: Digest | undefined = isPlainRecord(env.digest) && env.digest.v === DIGEST_VERSION ? { ...env.digest } : undefined;
  let mode: StateMode = env.mode === "real" ? "real" : "demo";
  let known: string[] = Array.isArray(env.known) ? env.known.slice() : [];
  const loaded: LoadedState = {
    mode,
    state: env.state,
    known,
    seq: 0,
    digest,
    journalLoaded: journal !== null,
    replayedLines: 0,
    intents: [],
    replayedChars: 0,
    sections,
    singleLineWithLargeSection: lineCount === 1 && hasLargeSection(env.state),
  };
  if (journal === null) return { kind: "loaded", loaded };

  let counter = typeof env.seq === "number" && Number.isFinite(env.seq) ? env.seq : 0;
  const kept: { line: JournalLine; chars: number }[] = [];
  for (const text of journal) {
    let line: JournalLine;
    try {
      line = JSON.parse(text) as JournalLine;
    } catch {
      continue; // a line that cannot be read hides none after it; order comes from the sort below
    }
    if (!isPlainRecord(line) || typeof line.seq !== "number" || !(line.seq > counter)) continue;
    kept.push({ line, chars: text.length });
  }
  kept.sort((a, b) => a.line.seq - b.line.seq);

  const collected: StatePatch[] = [];
  for (const { line } of kept) {
    for (const p of Array.isArray(line.patches) ? line.patches : []) {
      const first = p?.path?.[0];
      const section = typeof first === "string" && isLazyKey(first) ? sections.get(first) : undefined;
      if (section?.pending) section.patches.push(p);
      else collected.push(p);
    }
    loaded.intents.push(...cleanIntents(line.intents));
    if (line.mode === "demo" || line.mode === "real") mode = line.mode;
    if (isPlainRecord(line.digest)) {
      if (digest) {
        for (const [k, v] of Object.entries(line.digest)) {
          if (v === null) delete digest[k];
          else digest[k] = v;
        }
      } else if (line.digest.v === DIGEST_VERSION) digest = { ...line.digest };
    }
    if (Array.isArray(line.known)) known = line.known.slice();
    if (Array.isArray(line.knownDel) && line.knownDel.length) {
      const del = new Set(line.knownDel);
      known = known.filter((id) => !del.has(id));
    }
    if (Array.isArray(line.knownAdd)) {
      const have = new Set(known);
      for (const id of line.knownAdd) {
        if (have.has(id)) continue;
        have.add(id);
        known.push(id);
      }
    }
  }
  applyStatePatches(env.state, collected);
  if (kept.length) counter = kept[kept.length - 1].line.seq;

  loaded.mode = mode;
  loaded.known = known;
  loaded.digest = digest;
  loaded.seq = counter;
  loaded.replayedLines = kept.length;
  loaded.replayedChars = kept.reduce((n, k) => n + k.chars, 0);
  return { kind: "loaded", loaded };
}

function hasLargeSection(state: AppState): boolean {
  const s = state as unknown as Record<string, unknown>;
  return LAZY_SECTIONS.some((k) => Array.isArray(s[k]) && (s[k] as unknown[]).length >= SECTION_MIN_RECORDS);
}
