import { describe, expect, it } from "vitest";
import { emptyState, type AppState, type Mail } from "./records";
import { journalLineText, loadStored, runNow, snapshotParts, streamSliced, snapshotStream, type StateEnvelope } from "./snapshot";
import { isPendingList, peekSection } from "./sections";

function mail(i: number, pad = 0): Mail {
  return {
    id: `m${i}`, mailboxId: "mb", folderId: "mb:inbox", conversationId: `c${i % 7}`, direction: "in",
    from: { name: "A", email: "a@x.de" }, to: [], cc: [], subject: `S${i}${"x".repeat(pad)}`, body: "",
    date: "2026-01-01T00:00:00.000Z", read: false, done: false, flagged: false, attachments: [],
  };
}

function tree(mails = 0, pad = 0): AppState {
  const s = emptyState();
  s.mailboxes = [{ id: "mb", kind: "personal", name: "Me", address: "me@x.de", categories: [] }];
  s.mails = Array.from({ length: mails }, (_, i) => mail(i, pad));
  return s;
}

const envelope = (state: AppState, extra: Partial<StateEnvelope> = {}): StateEnvelope => ({
  format: 1, mode: "real", state, known: ["f1"], savedAt: "2026-01-01T00:00:00.000Z", seq: 2, digest: { v: 10 }, ...extra,
});

const text = (env: StateEnvelope) => runNow(snapshotParts(env)).join("");

function load(snapshot: string | Uint8Array[], journal: string[] | null = []) {
  const out = loadStored(snapshot, journal);
  if (out.kind !== "loaded") throw new Error(`not loaded: ${JSON.stringify(out)}`);
  return out.loaded;
}

describe("writing snapshots", () => {
  it("keeps 499 mails in the envelope and moves 500 into a section line", () => {
    const small = text(envelope(tree(499)));
    expect(small.split("\n")).toHaveLength(1);
    const big = text(envelope(tree(500)));
    const lines = big.split("\n");
    expect(lines).toHaveLength(2);
    expect(JSON.parse(lines[0]).state.mails).toBeUndefined();
    expect(lines[1].startsWith('{"k":"mails","v":[')).toBe(true);
    expect(JSON.parse(lines[1]).v).toHaveLength(500);
    expect(big.endsWith("\n")).toBe(false);
  });

  it("writes the envelope members in order and chunked arrays as one serialization would", () => {
    const s = tree(450);
    const env = envelope(s);
    const first = text(env);
    expect(first).toBe(JSON.stringify({ format: 1, mode: "real", state: s, known: ["f1"], savedAt: env.savedAt, seq: 2, digest: { v: 10 } }));
    expect(text({ ...env, digest: undefined, known: undefined })).not.toContain('"digest"');
  });

  it.each<[string, StateEnvelope]>([
    ["without mode, known and digest", { format: 1, state: tree(3), savedAt: "2026-01-01T00:00:00.000Z" } as StateEnvelope],
    ["with an empty tree", envelope({} as AppState)],
    ["with a long known list", envelope(tree(1), { known: Array.from({ length: 1001 }, (_, i) => `f${i}`) })],
  ])("writes an envelope %s as one serialization would", (_name, env) => {
    expect(text(env)).toBe(JSON.stringify(env));
  });

  it("splits a long section into lines of a million characters or more", () => {
    const s = tree(0);
    s.mails = Array.from({ length: 12_000 }, (_, i) => ({ id: `m${i}`, s: "x".repeat(180) }) as unknown as Mail);
    expect(JSON.stringify(s.mails[5000]).length).toBeGreaterThan(190);
    const env = envelope(s);
    const lines = text(env).split("\n").slice(1);
    expect(lines).toHaveLength(3);
    for (const line of lines.slice(0, -1)) expect(line.length).toBeGreaterThanOrEqual(1_000_000);
    const all = lines.flatMap((l) => JSON.parse(l).v);
    expect(all).toHaveLength(12_000);
    expect(all[11_999].id).toBe("m11999");
  });
});

describe("loading snapshots", () => {
  it("round-trips a tree with a section, loading the section on first read", () => {
    const s = tree(600);
    const l = load(text(envelope(s)));
    expect(isPendingList(l.state.mails)).toBe(true);
    expect(peekSection(l.state, "mails")).toBeUndefined();
    expect(l.state.mails.length).toBe(600);
    expect(peekSection(l.state, "mails")).toHaveLength(600);
    expect(JSON.parse(JSON.stringify(l.state))).toEqual(s);
    expect(l.known).toEqual(["f1"]);
    expect(l.seq).toBe(2);
  });

  it("streams the same parts as it gathers, pausing between them, and the streamed text loads back whole", async () => {
    const env = envelope(tree(2600, 600));
    let pauses = 0;
    const streamed: string[] = [];
    // Every step counts as a whole slice, so the stream pauses after each.
    for await (const part of streamSliced(snapshotStream(env), async () => void (pauses += 1), 0)) streamed.push(part);
    expect(streamed).toEqual(runNow(snapshotParts(env)));
    expect(streamed.filter((p) => p === "\n").length).toBeGreaterThan(1);
    expect(pauses).toBeGreaterThan(10);
    expect(JSON.parse(JSON.stringify(load(streamed.join("")).state))).toEqual(env.state);
  });

  it("reads byte chunks, splitting lines across chunk borders", () => {
    const t = text(envelope(tree(520)));
    const bytes = new TextEncoder().encode(t);
    const cut = t.indexOf("\n") + 5;
    const l = load([bytes.subarray(0, cut), bytes.subarray(cut)]);
    expect(l.state.mails[519].id).toBe("m519");
  });

  it("reads lines in pieces, a character cut between two pieces and a blank line included", () => {
    const s = tree(520);
    for (const m of s.mails) m.subject = `zwölf Größen ${m.id}`;
    const bytes = new TextEncoder().encode(`${text(envelope(s))}\n  `);
    const lines: Uint8Array[][] = [];
    let start = 0;
    for (let i = bytes.indexOf(10); ; i = bytes.indexOf(10, start)) {
      const line = bytes.subarray(start, i < 0 ? bytes.length : i);
      // Pieces of 7 bytes cut the two-byte letters at every offset.
      lines.push(Array.from({ length: Math.ceil(line.length / 7) }, (_, k) => line.subarray(k * 7, k * 7 + 7)));
      if (i < 0) break;
      start = i + 1;
    }
    expect(lines).toHaveLength(3);
    const out = loadStored({ lines }, []);
    if (out.kind !== "loaded") throw new Error(`not loaded: ${JSON.stringify(out)}`);
    expect(out.loaded.state.mails.map((m) => m.subject)).toEqual(s.mails.map((m) => m.subject));
  });

  it.each<[string, string]>([
    ["a section line for a list that is no lazy section", '{"k":"tasks","v":[]}'],
    ["a section line for a key the envelope also holds", '{"k":"mailboxes","v":[]}'],
    ["a line that is no section line", '{"x":1}'],
  ])("loads nothing with %s", (_n, extra) => {
    const t = text(envelope(tree(3))) + "\n" + extra;
    const out = loadStored(t, []);
    expect(out.kind).toBe("failed");
    if (out.kind === "failed") expect(out.error).toMatch(/^state: unknown line /);
  });

  it.each<[string, string]>([
    ["a torn envelope", '{"format":1,"state":{"version":3'],
    ["an unknown version", JSON.stringify({ format: 1, mode: "real", state: { ...emptyState(), version: 7 } })],
    ["a plain list", "[1,2]"],
  ])("reports %s as unreadable", (_n, t) => {
    expect(loadStored(t, []).kind).toBe("failed");
  });

  it("loads nothing from an empty snapshot", () => {
    expect(loadStored("", []).kind).toBe("none");
    expect(loadStored(null, null).kind).toBe("none");
  });

  it("accepts a bare version-2 tree as demo data and upgrades it", () => {
    const bare = { ...emptyState(), version: 2 };
    const l = load(JSON.stringify(bare), null);
    expect(l.mode).toBe("demo");
    expect(l.state.version).toBe(3);
    expect(l.journalLoaded).toBe(false);
  });
});

describe("journal replay", () => {
  const base = () => text(envelope(tree(2)));
  const line = (seq: number, value: string) =>
    journalLineText({ seq, patches: [{ op: "set", path: ["company", "name"], value }] });

  it("applies lines by sequence number, skipping those the snapshot holds", () => {
    const order: string[] = [];
    const l = load(base(), [line(2, "old"), line(3, "three"), line(5, "five"), line(4, "four")].map((t) => {
      order.push(t);
      return t;
    }));
    expect(l.state.company.name).toBe("five");
    expect(l.seq).toBe(5);
    expect(l.replayedLines).toBe(3);
    expect(l.replayedChars).toBe(order.slice(1).reduce((n, t) => n + t.length, 0));
  });

  it("skips a line it cannot read and replays every readable one after it", () => {
    const l = load(base(), [line(3, "three"), '{"seq":4,"pat', line(5, "five"), "garbage", line(4, "four")]);
    expect(l.state.company.name).toBe("five");
    expect(l.seq).toBe(5);
    expect(l.replayedLines).toBe(3);
  });

  it("applies a knownAdd-only line to the known list alone", () => {
    const l = load(base(), [journalLineText({ seq: 3, knownAdd: ["f2"] })]);
    expect(l.known).toEqual(["f1", "f2"]);
    expect(l.state.company.name).toBe("");
  });

  it("routes patches of a pending section to it until it loads", () => {
    const t = text(envelope(tree(500)));
    const l = load(t, [journalLineText({ seq: 3, patches: [{ op: "set", path: ["mails", { id: "m7" }, "read"], value: true }] })]);
    expect(isPendingList(l.state.mails)).toBe(true);
    expect(l.state.mails[7].read).toBe(true);
  });

  it("merges digest changes and drops digests of other versions", () => {
    const l = load(text(envelope(tree(1), { digest: { v: 10, a: 1, b: 2 } })), [journalLineText({ seq: 3, digest: { a: null, c: 3 } })]);
    expect(l.digest).toEqual({ v: 10, b: 2, c: 3 });
    const old = load(text(envelope(tree(1), { digest: { v: 9, a: 1 } })), []);
    expect(old.digest).toBeUndefined();
  });

  it("writes a journal line's members in order and leaves empty ones out", () => {
    expect(journalLineText({ seq: 4, patches: [], knownAdd: [], knownDel: ["x"], mode: "real", digest: {} })).toBe('{"seq":4,"mode":"real","knownDel":["x"]}');
  });

  it("writes a line of many patches, made in steps, as the same JSON as all at once", () => {
    const patches = Array.from({ length: 600 }, (_, i) => ({ op: "ins" as const, path: ["files"], value: { id: `f${i}`, name: `Punkt "${i}".txt` }, after: i ? `f${i - 1}` : null, index: i }));
    const line = { seq: 9, patches, knownAdd: ["a"], digest: { a: 1 }, intents: [{ kind: "file.created", id: "f1" }] };
    const text = journalLineText(line as never);
    expect(text).toBe(JSON.stringify({ seq: 9, patches, knownAdd: ["a"], digest: { a: 1 }, intents: line.intents }));
    expect(JSON.parse(journalLineText({ seq: 1, patches: patches.slice(0, 1) }))).toEqual({ seq: 1, patches: patches.slice(0, 1) });
  });
});
