// Lazy sections: the largest lists of a stored tree, kept as undecoded lines
// until first read or idle time.
//
// A pending section stands in the tree as a list object of its own (a proxy
// over an empty array) rather than as a getter, so that making a new tree from
// the loaded one (which copies the root's members) passes it on untouched. The
// first look inside it (length, an element, iteration, JSON) loads it. Once
// loaded, the store puts the plain list into the trees it holds, so reads stop
// paying for the proxy.

import { applyStatePatches, type StatePatch } from "./patches";

export const LAZY_SECTIONS = ["mails", "activities", "events", "chat", "pages", "files", "work", "contacts"] as const;
export type LazyKey = (typeof LAZY_SECTIONS)[number];

/**
 * Idle loading takes the pending sections in this order. The events come early: their stored
 * values may be out of date, and stand in only until the events are in.
 */
export const HYDRATION_ORDER: readonly LazyKey[] = ["work", "activities", "mails", "events", "files", "chat", "contacts", "pages"];

export function isLazyKey(key: string): key is LazyKey {
  return (LAZY_SECTIONS as readonly string[]).includes(key);
}

/** A stored line: its text, its bytes, or its bytes in pieces (as they were decompressed). */
export type RawLine = string | Uint8Array | readonly Uint8Array[];

const decoder = new TextDecoder();

export function lineText(line: RawLine): string {
  if (typeof line === "string") return line;
  if (line instanceof Uint8Array) return decoder.decode(line);
  if (line.length === 1) return decoder.decode(line[0]);
  const pieces = new TextDecoder();
  let text = "";
  for (const piece of line) text += pieces.decode(piece, { stream: true });
  return text + pieces.decode();
}

export type SectionLoadListener = (key: LazyKey, list: unknown[], section: Section) => void;
const loadListeners = new Set<SectionLoadListener>();

/** Called with the key and the list whenever a section finishes loading. */
export function onSectionLoaded(fn: SectionLoadListener): () => void {
  loadListeners.add(fn);
  return () => loadListeners.delete(fn);
}

const sectionOfList = new WeakMap<object, Section>();

export class Section {
  /** The stand-in list placed in the tree while the section is pending. */
  readonly list: unknown[];
  private records: unknown[] = [];
  private next = 0;
  private loadedList: unknown[] | null = null;
  private dropped = false;
  /** Journal patches (paths starting with the key) waiting for the section. */
  readonly patches: StatePatch[] = [];

  constructor(
    readonly key: LazyKey,
    private lines: RawLine[],
  ) {
    const real = () => this.load("read");
    this.list = new Proxy([] as unknown[], {
      get: (_t, p) => Reflect.get(real(), p),
      set: (_t, p, v) => Reflect.set(real(), p, v),
      has: (_t, p) => Reflect.has(real(), p),
      ownKeys: () => Reflect.ownKeys(real()),
      getOwnPropertyDescriptor: (_t, p) => Reflect.getOwnPropertyDescriptor(real(), p),
      defineProperty: (_t, p, d) => Reflect.defineProperty(real(), p, d),
      deleteProperty: (_t, p) => Reflect.deleteProperty(real(), p),
    });
    sectionOfList.set(this.list, this);
  }

  get pending(): boolean {
    return this.loadedList === null;
  }

  /** Lines not yet parsed. */
  get remaining(): number {
    return this.lines.length - this.next;
  }

  /** Parses one more line; answers true when none is left. */
  parseOne(): boolean {
    if (this.next < this.lines.length) {
      const text = lineText(this.lines[this.next]);
      this.lines[this.next] = "";
      this.next++;
      const v = (JSON.parse(text) as { v: unknown[] }).v;
      for (const r of v) this.records.push(r);
    }
    return this.next >= this.lines.length;
  }

  /** Loads the section (if still pending) and answers the plain list. */
  load(cause: "read" | "idle" = "idle"): unknown[] {
    if (this.loadedList) return this.loadedList;
    if (this.dropped) {
      this.loadedList = [];
      return this.loadedList;
    }
    if (cause === "read" && (globalThis as { __dvTraceLazy?: unknown }).__dvTraceLazy) {
      console.warn("LAZY", this.key, new Error().stack);
    }
    while (!this.parseOne()) {
      /* parse every remaining line */
    }
    const holder: Record<string, unknown> = { [this.key]: this.records };
    if (this.patches.length) applyStatePatches(holder, this.patches);
    const list = Array.isArray(holder[this.key]) ? (holder[this.key] as unknown[]) : [];
    this.loadedList = list;
    this.records = [];
    this.lines = [];
    this.patches.length = 0;
    for (const fn of loadListeners) {
      try {
        fn(this.key, list, this);
      } catch (e) {
        console.error("Abschnitt geladen", e);
      }
    }
    return list;
  }

  /** Forgets the stored lines; a later read answers an empty list (after a reset). */
  drop(): void {
    if (!this.pending) return;
    this.dropped = true;
    this.lines = [];
    this.records = [];
    this.patches.length = 0;
  }
}

/** The section behind a stand-in list, if the value is one. */
export function sectionOf(value: unknown): Section | undefined {
  return value !== null && typeof value === "object" ? sectionOfList.get(value) : undefined;
}

/** True while `value` is a stand-in list whose section has not loaded. */
export function isPendingList(value: unknown): boolean {
  return sectionOf(value)?.pending === true;
}

/** The member's list, or undefined while it is a pending section; never loads. */
export function peekSection(tree: object, key: string): unknown[] | undefined {
  const v = (tree as Record<string, unknown>)[key];
  const s = sectionOf(v);
  if (!s) return v as unknown[] | undefined;
  return s.pending ? undefined : s.load();
}

/** Swaps loaded stand-ins in a tree's members for their plain lists, in place. */
export function settleLoadedSections(tree: object | null | undefined): void {
  if (!tree) return;
  const t = tree as Record<string, unknown>;
  for (const key of LAZY_SECTIONS) {
    const s = sectionOf(t[key]);
    if (s && !s.pending) t[key] = s.load();
  }
}
