import { describe, expect, it } from "vitest";
import { emptyState, type AppState, type Mail } from "./records";
import { produceDraft } from "./patches";
import {
  buildMailIndex,
  digestValue,
  applyDigest,
  filterIn,
  findIn,
  holdDigest,
  intervalsBetween,
  mailIndex,
  registerCommitted,
  releaseDigest,
  taskIndex,
  withoutHeldDigest,
  type MailIndex,
} from "./indexes";

function mail(id: string, conv: string, folder = "inbox"): Mail {
  return {
    id, mailboxId: folder === "other" ? "mb2" : "mb", folderId: `mb:${folder}`, conversationId: conv, direction: "in",
    from: { name: "", email: "" }, to: [], cc: [], subject: id, body: "", date: "2026-01-01T00:00:00Z",
    read: false, done: false, flagged: false, attachments: [],
  };
}

function committed(s: AppState): AppState {
  registerCommitted(s);
  return s;
}

const MEMBERS = ["byProject", "byConversation", "byFolder", "byMailbox"] as const;

function snapshotOf(ix: MailIndex, members: readonly (keyof MailIndex)[]) {
  const out: Record<string, unknown> = {};
  for (const m of members) {
    const v = ix[m] as Map<string, unknown>;
    out[m] = [...v.entries()].sort(([a], [b]) => (a < b ? -1 : a > b ? 1 : 0));
  }
  return out;
}

describe("mail index", () => {
  it("equals a full rebuild under random change sequences", { timeout: 30_000 }, () => {
    let seed = 12345;
    const rnd = (n: number) => ((seed = (Math.imul(seed, 1103515245) + 12345) >>> 0) % n);
    for (let run = 0; run < 30; run++) {
      let s = emptyState();
      s.mails = Array.from({ length: 40 + rnd(40) }, (_, i) => mail(`m${run}-${i}`, `c${rnd(8)}`, ["inbox", "archive", "other"][rnd(3)]));
      s.conversations = { c1: "p1", c2: "p2" };
      committed(s);
      let nextId = 0;
      for (let step = 0; step < 40; step++) {
        // touch a random subset of members so that some are computed lazily later
        const ix = mailIndex(s)!;
        const asked = MEMBERS.filter(() => rnd(2) === 0);
        for (const m of asked) void ix[m];
        if (rnd(3) === 0) void ix.byId;
        s = produceDraft(s, (d) => {
          const kind = rnd(7);
          const n = d.mails.length;
          if (kind === 0 && n) d.mails[rnd(n)].conversationId = `c${rnd(8)}`;
          else if (kind === 1 && n) d.mails[rnd(n)].folderId = `mb:${["inbox", "trash"][rnd(2)]}`;
          else if (kind === 2) d.mails.push(mail(`new${run}-${nextId++}`, `c${rnd(8)}`));
          else if (kind === 3 && n) d.mails.pop();
          else if (kind === 4) d.conversations[`c${rnd(8)}`] = `p${rnd(3)}`;
          else if (kind === 5) delete d.conversations[`c${rnd(8)}`];
          else if (kind === 6 && n > 2 && rnd(4) === 0) {
            const [x] = d.mails.splice(0, 1);
            d.mails.push(x); // reorder: forces a rebuild
          } else if (n) d.mails[rnd(n)].read = true;
        }).next;
        committed(s);
        const got = mailIndex(s)!;
        const want = buildMailIndex(s.mails, s.conversations);
        expect(snapshotOf(got, MEMBERS)).toEqual(snapshotOf(want, MEMBERS));
        expect([...got.byId.entries()].sort()).toEqual([...want.byId.entries()].sort());
      }
    }
  });

  it("keeps untouched conversation groups identical when one mail changes", () => {
    const s = committed({ ...emptyState(), mails: [mail("a", "c1"), mail("b", "c2"), mail("c", "c2")], conversations: { c1: "p1" } });
    const before = mailIndex(s)!;
    const c1 = before.byConversation.get("c1");
    const s2 = committed(produceDraft(s, (d) => void (d.mails[2].read = true)).next);
    const after = mailIndex(s2)!;
    expect(after.byConversation.get("c1")).toBe(c1);
    expect(after.byConversation.get("c2")?.[1]).toBe(s2.mails[2]);
  });

  it("answers none during a change; reads there scan the draft", () => {
    const s = committed({ ...emptyState(), mails: [mail("a", "c1")] });
    produceDraft(s, (d) => {
      expect(mailIndex(d)).toBeUndefined();
      expect(taskIndex(d)).toBeUndefined();
      const found = findIn(d.mails, (m) => m.id === "a")!;
      found.read = true; // the draft's element, changeable
      expect(filterIn(d.mails, (m) => m.read)).toHaveLength(1);
    });
  });
});

describe("digest values", () => {
  it("answer only for the tree they came with and only while the section is pending or held", () => {
    const s = committed(emptyState());
    let pending = true;
    applyDigest(s, { v: 10, "um|mb": 4, "ev<": 2000 }, () => pending);
    expect(digestValue(s, "um|mb")).toBe(4);
    expect(digestValue({ ...s }, "um|mb")).toBeUndefined();
    expect(holdDigest({ ...s }, "mails")).toBe(false);
    pending = false;
    expect(digestValue(s, "um|mb")).toBeUndefined();
    // Held: it goes on answering for the tree's readers, not for the work that replaces it.
    expect(holdDigest(s, "mails")).toBe(true);
    expect(digestValue(s, "um|mb")).toBe(4);
    expect(withoutHeldDigest(() => digestValue(s, "um|mb"))).toBeUndefined();
    expect(digestValue(s, "ev<", "events")).toBeUndefined();
    releaseDigest(s, "mails");
    expect(digestValue(s, "um|mb")).toBeUndefined();
    applyDigest(s, { v: 9, "um|mb": 4 });
    expect(digestValue(s, "um|mb")).toBeUndefined();
  });
});

describe("intervalsBetween", () => {
  it("finds finished and open intervals that overlap, in list order, the same with and without the index", () => {
    const s = emptyState();
    const at = (h: number) => new Date(Date.UTC(2026, 0, 1, h)).toISOString();
    s.work = [
      { id: "w1", userId: "u", start: at(8), end: at(12) },
      { id: "w2", userId: "u", start: at(1), end: at(20) }, // long one found through the largest duration
      { id: "w3", userId: "u", start: at(13) }, // open
      { id: "w4", userId: "u", start: at(14), end: at(15) },
    ];
    const from = at(12), to = at(14), now = at(16);
    const unindexed = intervalsBetween(s, "work", from, to, now).map((w) => w.id);
    committed(s);
    const indexed = intervalsBetween(s, "work", from, to, now).map((w) => w.id);
    expect(indexed).toEqual(["w2", "w3"]);
    expect(unindexed).toEqual(indexed);
  });
});
