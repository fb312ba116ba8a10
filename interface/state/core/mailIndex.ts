// The mail index: mails grouped by project, conversation, folder and mailbox. It is carried
// from one (mails, conversations) pair to the next so that a change re-groups only the mails it touched.

import type { AppState, Mail } from "./records";
import { isPublished, sectionPending, byIdMap, groupBy } from "./indexBasics";

// ------------------------------------------------------------------ mail index

export interface MailIndex {
  /** Via the conversations map. */
  byProject: Map<string, Mail[]>;
  byConversation: Map<string, Mail[]>;
  byFolder: Map<string, Mail[]>;
  byMailbox: Map<string, Mail[]>;
  byId: Map<string, Mail>;
}

type GroupName = "byProject" | "byConversation" | "byFolder" | "byMailbox";
// byConversation first: moving the mails of a re-assigned conversation in byProject reads it.
const GROUPS: readonly GroupName[] = ["byConversation", "byFolder", "byMailbox", "byProject"];
const CHANGE_LIMIT = 2000;

/** The mail index of one (mails, conversations) pair; its computed members move on to the next pair. */
class MailIndexCore {
  groups: Partial<Record<GroupName, Map<string, Mail[]>>> = {};
  byId?: Map<string, Mail>;
  positions?: Map<string, number>;
  view: MailIndex;

  constructor(
    readonly mails: readonly Mail[],
    readonly conversations: Record<string, string>,
  ) {
    this.view = this.makeView();
  }

  private makeView(): MailIndex {
    const group = (name: GroupName) => this.group(name);
    const byId = () => (this.byId ??= byIdMap(this.mails));
    return {
      get byProject() { return group("byProject"); },
      get byConversation() { return group("byConversation"); },
      get byFolder() { return group("byFolder"); },
      get byMailbox() { return group("byMailbox"); },
      get byId() { return byId(); },
    };
  }

  keyOf(name: GroupName, m: Mail, conv: Record<string, string> = this.conversations): string | undefined {
    switch (name) {
      case "byProject": return conv[m.conversationId] || undefined;
      case "byConversation": return m.conversationId || undefined;
      case "byFolder": return m.folderId || undefined;
      case "byMailbox": return m.mailboxId || undefined;
    }
  }

  group(name: GroupName): Map<string, Mail[]> {
    let g = this.groups[name];
    if (!g) this.groups[name] = g = groupBy(this.mails, (m) => this.keyOf(name, m));
    return g;
  }

  pos(): Map<string, number> {
    if (!this.positions) {
      const p = new Map<string, number>();
      this.mails.forEach((m, i) => p.has(m.id) || p.set(m.id, i));
      this.positions = p;
    }
    return this.positions;
  }
}

interface MailChange {
  at: number;
  old?: Mail;
  next?: Mail;
}

/** Moves the computed members of `prev` on to the new pair; null when a rebuild is due. */
function updateMailIndex(prev: MailIndexCore, mails: readonly Mail[], conversations: Record<string, string>): MailIndexCore | null {
  const a = prev.mails;
  const n = Math.min(a.length, mails.length);
  const changes: MailChange[] = [];
  for (let i = 0; i < n; i++) {
    if (a[i] === mails[i]) continue;
    if (a[i]?.id !== mails[i]?.id) return null;
    changes.push({ at: i, old: a[i], next: mails[i] });
    if (changes.length > CHANGE_LIMIT) return null;
  }
  for (let i = n; i < a.length; i++) changes.push({ at: i, old: a[i] });
  for (let i = n; i < mails.length; i++) changes.push({ at: i, next: mails[i] });
  if (changes.length > CHANGE_LIMIT) return null;

  const oldConv = prev.conversations;
  const changedConvs: string[] = [];
  if (oldConv !== conversations) {
    for (const k of Object.keys(oldConv)) if (oldConv[k] !== conversations[k]) changedConvs.push(k);
    for (const k of Object.keys(conversations)) if (!(k in oldConv) && conversations[k]) changedConvs.push(k);
    if (changedConvs.length > CHANGE_LIMIT) return null;
  }

  const core = new MailIndexCore(mails, conversations);
  const positions = prev.positions;
  if (positions) {
    for (const c of changes) {
      if (c.old && !c.next && positions.get(c.old.id) === c.at) positions.delete(c.old.id);
    }
    for (const c of changes) if (c.next && !positions.has(c.next.id)) positions.set(c.next.id, c.at);
    core.positions = positions;
  }
  const posOf = (m: Mail) => core.pos().get(m.id) ?? -1;

  for (const name of GROUPS) {
    const g = prev.groups[name];
    if (!g) continue;
    const copied = new Set<string>();
    const writable = (k: string): Mail[] => {
      let arr = g.get(k);
      if (!arr) {
        arr = [];
        g.set(k, arr);
        copied.add(k);
      } else if (!copied.has(k)) {
        arr = arr.slice();
        g.set(k, arr);
        copied.add(k);
      }
      return arr;
    };
    const take = (k: string | undefined, m: Mail) => {
      if (k === undefined || !g.has(k)) return;
      const arr = writable(k);
      const i = arr.lastIndexOf(m);
      if (i >= 0) arr.splice(i, 1);
      if (!arr.length) g.delete(k);
    };
    const put = (k: string | undefined, m: Mail) => {
      if (k === undefined) return;
      const arr = writable(k);
      const p = posOf(m);
      let lo = 0;
      let hi = arr.length;
      while (lo < hi) {
        const mid = (lo + hi) >> 1;
        if (posOf(arr[mid]) < p) lo = mid + 1;
        else hi = mid;
      }
      arr.splice(lo, 0, m);
    };
    for (const c of changes) {
      const ko = c.old ? core.keyOf(name, c.old, oldConv) : undefined;
      const kn = c.next ? core.keyOf(name, c.next, conversations) : undefined;
      if (c.old && c.next && ko === kn && ko !== undefined) {
        const arr = writable(ko);
        const i = arr.lastIndexOf(c.old);
        if (i >= 0) arr[i] = c.next;
        else put(kn, c.next);
        continue;
      }
      if (c.old) take(ko, c.old);
      if (c.next) put(kn, c.next);
    }
    if (name === "byProject" && changedConvs.length) {
      const byConv = core.group("byConversation");
      for (const conv of changedConvs) {
        const members = byConv.get(conv) ?? [];
        const po = oldConv[conv] || undefined;
        const pn = conversations[conv] || undefined;
        if (po === pn) continue;
        if (po !== undefined && g.has(po)) {
          const arr = writable(po).filter((m) => m.conversationId !== conv);
          if (arr.length) g.set(po, arr);
          else g.delete(po);
        }
        if (pn !== undefined) {
          const have = new Set(g.get(pn) ?? []);
          for (const m of members) if (!have.has(m)) put(pn, m);
        }
      }
    }
    core.groups[name] = g;
    prev.groups[name] = undefined;
  }

  if (prev.byId) {
    const byId = prev.byId;
    for (const c of changes) {
      if (c.old && byId.get(c.old.id) === c.old) {
        if (c.next && c.next.id === c.old.id) byId.set(c.old.id, c.next);
        else byId.delete(c.old.id);
      }
    }
    for (const c of changes) if (c.next && !byId.has(c.next.id)) byId.set(c.next.id, c.next);
    core.byId = byId;
    prev.byId = undefined;
  }
  prev.positions = undefined;
  return core;
}

const mailCores = new WeakMap<object, WeakMap<object, MailIndexCore>>();
let lastMailCore: MailIndexCore | null = null;

/** The mail index of the tree's (mails, conversations) pair; undefined while mails are pending or not published. */
export function mailIndex(state: AppState): MailIndex | undefined {
  if (sectionPending(state, "mails")) return undefined;
  const mails = state.mails;
  const conv = state.conversations ?? {};
  if (!isPublished(mails) || !isPublished(conv)) return undefined;
  let inner = mailCores.get(mails);
  const hit = inner?.get(conv);
  if (hit && hit.mails.length === mails.length) return hit.view;
  let core: MailIndexCore | null = null;
  if (lastMailCore && lastMailCore.mails !== mails) core = updateMailIndex(lastMailCore, mails, conv);
  else if (lastMailCore && lastMailCore.mails === mails && lastMailCore.conversations !== conv) {
    core = updateMailIndex(lastMailCore, mails, conv);
  }
  if (core && lastMailCore) mailCores.get(lastMailCore.mails)?.delete(lastMailCore.conversations);
  if (!core) core = new MailIndexCore(mails, conv);
  if (!inner) mailCores.set(mails, (inner = new WeakMap()));
  inner.set(conv, core);
  lastMailCore = core;
  return core.view;
}

/** A full rebuild of the mail index (for tests and tools). */
export function buildMailIndex(mails: readonly Mail[], conversations: Record<string, string>): MailIndex {
  return new MailIndexCore(mails, conversations).view;
}
