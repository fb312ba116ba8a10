import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createStore, type ReplicaProxy, type StoreDeps } from "./storeCore";
import { emptyState, type AppState, type Mail } from "./records";
import { desktopPlaceholder, type PlatformObject } from "../platform/platform";
import { loadStored, runNow, snapshotParts, journalLineText, type JournalLine, type StoredSnapshot } from "./snapshot";
import { webPlatform } from "../../shell/webPlatform";
import { setSaveReporter, type SaveReporter } from "./saveNotice";
import { noSeeds, type SeedSource } from "./seeds";
import { isPendingList } from "./sections";
import { holdForFirstFrame } from "./firstView";
import { setDigestSelectors } from "./digest";
import { digestValue } from "./indexes";

interface FakeHost {
  platform: PlatformObject;
  lines: string[];
  snapshots: { text: string; seq: number | null }[];
  fail: number;
  /** Resolves the next host answer only when released (for flush ordering). */
  gate: Promise<void> | null;
}

function fakeHost(): FakeHost {
  const host: FakeHost = { platform: desktopPlaceholder(), lines: [], snapshots: [], fail: 0, gate: null };
  const answer = async () => {
    if (host.gate) await host.gate;
    if (host.fail > 0) {
      host.fail--;
      throw "Kein Speicherplatz (os error 28)";
    }
  };
  host.platform.journal = {
    load: async () => [],
    append: async (lines) => {
      await answer();
      host.lines.push(...lines);
    },
    snapshot: async (parts, seq) => {
      await answer();
      host.snapshots.push({ text: parts.join(""), seq });
    },
    loadSnapshot: async () => null,
  };
  return host;
}

function storedOf(state: AppState, seq = 0): string {
  return runNow(snapshotParts({ format: 1, mode: "real", state, known: [], savedAt: "2026-01-01T00:00:00.000Z", seq, digest: { v: 10 } })).join("");
}

function make(host: FakeHost | null, over: Partial<StoreDeps> & { snapshot?: StoredSnapshot; journal?: string[] | null; unavailable?: string } = {}) {
  const { snapshot = null, journal = null, unavailable, ...rest } = over;
  return createStore({
    platform: () => host?.platform ?? null,
    stored: { snapshot, journal, unavailable },
    seeds: () => noSeeds,
    web: false,
    secondary: false,
    ...rest,
  });
}

function realStart(host: FakeHost, state = emptyState()) {
  return make(host, { snapshot: storedOf(state, 7), journal: [] });
}

const stores: { dispose(): void }[] = [];
const track = <T extends { dispose(): void }>(s: T) => (stores.push(s), s);

beforeEach(() => {
  vi.useFakeTimers();
});
afterEach(() => {
  while (stores.length) stores.pop()!.dispose();
  vi.useRealTimers();
  setSaveReporter(null);
});

const rename = (name: string) => (d: AppState) => {
  d.company.name = name;
};

describe("undo and redo", () => {
  it("keeps exactly 100 undo steps of 101 changes", () => {
    const s = track(make(null));
    for (let i = 1; i <= 101; i++) s.mutate(`step ${i}`, rename(`n${i}`));
    let undone = 0;
    while (s.canUndo()) {
      s.undo();
      undone++;
    }
    expect(undone).toBe(100);
    expect(s.getState().company.name).toBe("n1");
    expect(s.undo()).toBeUndefined();
  });

  it("records no step for external changes, and undo still lands after them", () => {
    const s = track(make(null));
    s.mutate("Umbenannt", (d) => {
      d.projects.push({ id: "p1", name: "A" } as never);
    });
    s.applyExternal((d) => {
      d.projects.push({ id: "p2", name: "B" } as never);
    });
    expect(s.undoLabel()).toBe("Umbenannt");
    expect(s.undo()).toBe("Umbenannt");
    expect(s.canUndo()).toBe(false);
    expect(s.getState().projects.map((p) => p.id)).toEqual(["p2"]);
    expect(s.redo()).toBe("Umbenannt");
    expect(s.getState().projects.map((p) => p.id)).toEqual(["p1", "p2"]);
  });

  it("an undo whose records are gone answers its label, changes nothing and leaves no redo step", () => {
    const s = track(make(null));
    s.mutate("Angelegt", (d) => {
      d.projects.push({ id: "p1", name: "A" } as never);
    });
    s.applyExternal((d) => {
      d.projects = d.projects.filter((p) => p.id !== "p1");
    });
    const before = s.getState();
    expect(s.undo()).toBe("Angelegt");
    expect(s.getState()).toBe(before);
    expect(s.canRedo()).toBe(false);
  });

  it("ignores recipes that change nothing, and external recipes that answer false", () => {
    const s = track(make(null));
    const seen = vi.fn();
    s.subscribe(seen);
    const before = s.getState();
    s.mutate("nichts", () => {});
    s.applyExternal((d) => {
      d.company.name = "touched";
      return false;
    });
    expect(s.getState()).toBe(before);
    expect(s.canUndo()).toBe(false);
    vi.advanceTimersByTime(200);
    expect(seen).not.toHaveBeenCalled();
  });

  it("empties the redo stack on a new undoable change", () => {
    const s = track(make(null));
    s.mutate("a", rename("a"));
    s.undo();
    expect(s.canRedo()).toBe(true);
    s.mutate("b", rename("b"));
    expect(s.canRedo()).toBe(false);
  });

  it("undoThis reverts its own step as a new change when others came after", () => {
    const s = track(make(null));
    s.mutate("first", (d) => void (d.company.domain = "x.de"));
    const revert = s.undoThis();
    s.mutate("second", rename("two"));
    s.mutate("third", (d) => void (d.company.teamName = "T"));
    revert();
    const st = s.getState();
    expect(st.company.domain).toBe("");
    expect(st.company.name).toBe("two");
    expect(s.undoLabel()).toBe("first");
    s.undo();
    expect(s.getState().company.domain).toBe("x.de");
    expect(s.undo()).toBe("third");
    expect(s.undo()).toBe("second");
  });

  it("changes of one undo step are undone and redone as one, unless another step came between", () => {
    const s = track(make(null));
    s.mutate("before", (d) => void (d.company.teamName = "T"));
    s.mutate("slices", rename("a"), { undoStep: "drop" });
    s.mutate("slices", (d) => void (d.company.domain = "a.de"), { undoStep: "drop" });
    s.applyExternal((d) => void (d.company.teamName = "T2"));
    s.mutate("slices", (d) => void (d.company.name = "ab"), { undoStep: "drop" });
    expect(s.undo()).toBe("slices");
    expect(s.getState().company).toMatchObject({ name: "", domain: "", teamName: "T2" });
    expect(s.redo()).toBe("slices");
    expect(s.getState().company).toMatchObject({ name: "ab", domain: "a.de" });
    s.mutate("other", (d) => void (d.company.teamName = "U"));
    s.mutate("slices", rename("abc"), { undoStep: "drop" });
    expect(s.undo()).toBe("slices");
    expect(s.getState().company).toMatchObject({ name: "ab", teamName: "U" });
    expect(s.undo()).toBe("other");
    expect(s.undo()).toBe("slices");
    expect(s.undo()).toBe("before");
  });

  it("mutateSplit undoes only the first part", () => {
    const s = track(make(null));
    const patches = s.mutateSplit("split", rename("first"), (d, undo) => {
      d.company.teamName = `after ${undo.length}`;
    });
    expect(patches).toHaveLength(1);
    s.undo();
    expect(s.getState().company).toMatchObject({ name: "", teamName: "after 1" });
  });

  it("revertSteps undoes tracked steps as one change", () => {
    const s = track(make(null));
    const a = s.mutateTracked("a", rename("A"));
    const b = s.mutateTracked("b", (d) => void (d.company.domain = "b.de"));
    s.revertSteps("zurück", [a, b]);
    expect(s.getState().company).toMatchObject({ name: "", domain: "" });
    expect(s.undoLabel()).toBe("zurück");
  });

  it("notifies labelled changes at once and coalesces external ones", () => {
    const s = track(make(null));
    const seen = vi.fn();
    s.subscribe(seen);
    s.mutate("a", rename("a"));
    expect(seen).toHaveBeenCalledTimes(1);
    s.applyExternal(rename("b"));
    s.applyExternal(rename("c"));
    expect(seen).toHaveBeenCalledTimes(1);
    vi.advanceTimersByTime(100);
    expect(seen).toHaveBeenCalledTimes(2);
  });
});

describe("replica mode", () => {
  it("forwards changes with their patches, changes locally, and asks the main window for history", () => {
    const host = fakeHost();
    const s = track(realStart(host));
    const forwarded: unknown[][] = [];
    const proxy: ReplicaProxy = {
      forward: (...args) => void forwarded.push(args),
      undo: vi.fn(),
      redo: vi.fn(),
      history: () => ({ canUndo: true, canRedo: false, undoLabel: "dort" }),
    };
    s.setReplica(proxy);
    s.mutate("Name", rename("R"));
    s.mutate("Name", rename("S"), { undoStep: "step-1" });
    expect(s.getState().company.name).toBe("S");
    expect(forwarded).toEqual([
      ["mutate", "Name", [{ op: "set", path: ["company", "name"], value: "R" }], true, [], undefined],
      ["mutate", "Name", [{ op: "set", path: ["company", "name"], value: "S" }], true, [], "step-1"],
    ]);
    expect(s.canUndo()).toBe(true);
    expect(s.undoLabel()).toBe("dort");
    s.undo();
    expect(proxy.undo).toHaveBeenCalled();
    vi.advanceTimersByTime(5000);
    expect(host.lines).toEqual([]);
    expect(host.snapshots).toEqual([]);
  });
});

describe("saving", () => {
  it("saves three quick changes as one journal line 400 ms after the last", async () => {
    const host = fakeHost();
    const s = track(realStart(host));
    s.mutate("a", rename("a"));
    await vi.advanceTimersByTimeAsync(150);
    s.mutate("b", (d) => void (d.company.domain = "b.de"));
    await vi.advanceTimersByTimeAsync(150);
    s.mutate("c", rename("c"));
    await vi.advanceTimersByTimeAsync(399);
    expect(host.lines).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(1);
    await s.flush();
    expect(host.lines).toHaveLength(1);
    const line = JSON.parse(host.lines[0]);
    expect(line.seq).toBe(8);
    expect(line.patches).toEqual([
      { op: "set", path: ["company", "name"], value: "c" },
      { op: "set", path: ["company", "domain"], value: "b.de" },
    ]);
    expect(host.snapshots).toHaveLength(0);
  });

  it("writes no line for a change undone before the timer, and knownAdd alone for the known list", async () => {
    const host = fakeHost();
    const s = track(realStart(host));
    s.mutate("a", rename("a"));
    s.undo();
    await vi.advanceTimersByTimeAsync(500);
    await s.flush();
    expect(host.lines.map((l) => JSON.parse(l)).filter((l) => l.patches)).toEqual([]);
    s.setKnown(["f1", "f2", "f3"]);
    await vi.advanceTimersByTimeAsync(500);
    await s.flush();
    expect(JSON.parse(host.lines[host.lines.length - 1]).known).toEqual(["f1", "f2", "f3"]);
    s.setKnown(["f1", "f2", "f3", "f4"]);
    await vi.advanceTimersByTimeAsync(500);
    await s.flush();
    const last = JSON.parse(host.lines[host.lines.length - 1]);
    expect(last.knownAdd).toEqual(["f4"]);
    expect(last.known).toBeUndefined();
    expect(last.patches).toBeUndefined();
  });

  it("compacts after the 401st line into a snapshot with the last line's seq", async () => {
    const host = fakeHost();
    const s = track(realStart(host));
    for (let i = 0; i < 401; i++) {
      s.mutate("x", rename(`n${i}`));
      await vi.advanceTimersByTimeAsync(400);
      await s.flush();
    }
    expect(host.lines).toHaveLength(401);
    expect(s.saveInfo().compactionScheduled).toBe(true);
    await vi.advanceTimersByTimeAsync(2001);
    await s.flush();
    expect(host.snapshots).toHaveLength(1);
    const snap = host.snapshots[0];
    const lastSeq = JSON.parse(host.lines[400]).seq;
    expect(snap.seq).toBe(lastSeq);
    expect(JSON.parse(snap.text.split("\n")[0])).toMatchObject({ format: 1, seq: lastSeq, state: { company: { name: "n400" } } });
  });

  it("writes a whole snapshot at once after the host answered a backup, and says so", async () => {
    const host = fakeHost();
    const repairs: string[] = [];
    setSaveReporter({
      saveFailed: () => {},
      saveRecovered: () => {},
      storedStateUnreadable: () => {},
      storedStateRepaired: (r) => void repairs.push(`${r.backup} ${r.setAside.join(",")}`),
    });
    const repair = { backup: "state-1000.json", setAside: ["state.json.verworfen-1"] };
    track(make(host, { snapshot: storedOf(emptyState(), 7), journal: [], stored: { snapshot: storedOf(emptyState(), 7), journal: [], repair } }));
    await vi.advanceTimersByTimeAsync(0);
    await Promise.resolve();
    expect(host.snapshots.map((x) => x.seq)).toEqual([7]);
    expect(repairs).toEqual(["state-1000.json state.json.verworfen-1"]);
  });

  it("only tells of journal lines set aside, without a snapshot", async () => {
    const host = fakeHost();
    const repairs: string[] = [];
    setSaveReporter({ saveFailed: () => {}, saveRecovered: () => {}, storedStateUnreadable: () => {}, storedStateRepaired: (r) => void repairs.push(r.setAside.join(",")) });
    const repair = { backup: null, setAside: ["state.journal.verworfen-1"] };
    track(make(host, { stored: { snapshot: storedOf(emptyState(), 7), journal: [], repair } }));
    await vi.advanceTimersByTimeAsync(0);
    expect(host.snapshots).toEqual([]);
    expect(repairs).toEqual(["state.journal.verworfen-1"]);
  });

  it("turns a failed append into a snapshot next time and reports failure and recovery", async () => {
    const host = fakeHost();
    const reports: string[] = [];
    const reporter: SaveReporter = {
      saveFailed: (e, loud) => void reports.push(`failed ${loud} ${e}`),
      saveRecovered: () => void reports.push("recovered"),
      storedStateUnreadable: () => void reports.push("unreadable"),
    };
    setSaveReporter(reporter);
    const s = track(realStart(host));
    host.fail = 2;
    s.mutate("a", rename("a"));
    await vi.advanceTimersByTimeAsync(400);
    await s.flush();
    s.mutate("b", rename("b"));
    await vi.advanceTimersByTimeAsync(400);
    await s.flush();
    s.mutate("c", rename("c"));
    await vi.advanceTimersByTimeAsync(400);
    await s.flush();
    expect(reports).toEqual(["failed true Kein Speicherplatz (os error 28)", "failed false Kein Speicherplatz (os error 28)", "recovered"]);
    expect(host.lines).toHaveLength(0);
    expect(host.snapshots).toHaveLength(1);
    expect(JSON.parse(host.snapshots[0].text).state.company.name).toBe("c");
  });

  it("a failed append never leaves a later line without it: the queued line becomes a snapshot, then recovery", async () => {
    const host = fakeHost();
    const reports: string[] = [];
    setSaveReporter({
      saveFailed: (e, loud) => void reports.push(`failed ${loud}`),
      saveRecovered: () => void reports.push(`recovered after ${host.snapshots.length} snapshot(s)`),
      storedStateUnreadable: () => void reports.push("unreadable"),
    });
    const s = track(realStart(host, { ...emptyState(), company: { ...emptyState().company, name: "alt" } }));
    let release!: () => void;
    host.gate = new Promise((r) => (release = r));
    host.fail = 1;
    // A: waits at the host, then fails.
    s.mutate("A", (d) => void (d.company.domain = "a.de"));
    await vi.advanceTimersByTimeAsync(400);
    // B: queued as a line on top of A.
    s.mutate("B", rename("b"));
    await vi.advanceTimersByTimeAsync(400);
    expect(reports).toEqual([]);
    host.gate = null;
    release();
    await s.flush();
    expect(host.lines).toEqual([]);
    expect(host.snapshots).toHaveLength(1);
    expect(reports).toEqual(["failed true", "recovered after 1 snapshot(s)"]);
    // A restart rebuilds both changes.
    const outcome = loadStored(host.snapshots[0].text, host.lines);
    expect(outcome.kind).toBe("loaded");
    if (outcome.kind === "loaded") expect(outcome.loaded.state.company).toMatchObject({ name: "b", domain: "a.de" });
  });

  it("the web build writes and verifies the whole state before clearing the journal; a refused write keeps it and reports", async () => {
    const stored = new Map<string, string>();
    const storage: Pick<Storage, "getItem" | "setItem" | "removeItem"> = {
      getItem: (k: string) => stored.get(k) ?? null,
      setItem: () => {
        throw new DOMException("The quota has been exceeded.", "QuotaExceededError");
      },
      removeItem: (k: string) => void stored.delete(k),
    };
    const platform = webPlatform({ search: "", storage, indexedDB: null, open: () => {} });
    const idb = { cleared: 0, snapshots: [storedOf(emptyState(), 7)] };
    platform.journal = {
      load: async () => [],
      loadSnapshot: async () => null,
      append: async () => {},
      snapshot: async (parts) => void idb.snapshots.push(parts.join("")),
      clear: async () => void (idb.cleared += 1),
    };
    const failures: string[] = [];
    setSaveReporter({ saveFailed: (e) => void failures.push(String(e)), saveRecovered: () => {}, storedStateUnreadable: () => {} });
    const s = track(createStore({ platform: () => platform, stored: { snapshot: idb.snapshots[0], journal: [] }, seeds: () => noSeeds, web: true, secondary: false }));
    s.mutate("a", rename("a"));
    await vi.advanceTimersByTimeAsync(120);
    await s.flush();
    expect(idb.cleared).toBe(0);
    expect(idb.snapshots).toHaveLength(1);
    expect(failures[0]).toMatch(/quota/);
    // Once the browser storage takes it, the old copy goes.
    storage.setItem = (k: string, v: string) => void stored.set(k, v);
    s.mutate("b", rename("b"));
    await vi.advanceTimersByTimeAsync(120);
    await s.flush();
    // An account's state keeps its envelope, so a reload starts it as the account's, not as sample data.
    const saved = stored.get("drovanta-projects:v3")!;
    expect(JSON.parse(saved)).toMatchObject({ format: 1, mode: "real", state: { company: { name: "b" } } });
    const again = loadStored(saved, null);
    expect(again.kind === "loaded" && again.loaded.mode).toBe("real");
    expect(idb.cleared).toBe(1);
  });

  it("flush sends a scheduled save at once and answers after the host", async () => {
    const host = fakeHost();
    const s = track(realStart(host));
    let release!: () => void;
    host.gate = new Promise((r) => (release = r));
    s.mutate("a", rename("a"));
    let done = false;
    const flushed = s.flush().then(() => (done = true));
    await vi.advanceTimersByTimeAsync(0);
    expect(done).toBe(false);
    release();
    host.gate = null;
    await flushed;
    expect(host.lines).toHaveLength(1);
  });

  it("holds saves until the hold is released or expires", async () => {
    const host = fakeHost();
    const s = track(realStart(host));
    const release = s.holdSaves("fenster");
    s.mutate("a", rename("a"));
    await vi.advanceTimersByTimeAsync(5000);
    expect(host.lines).toHaveLength(0);
    release();
    await vi.advanceTimersByTimeAsync(400);
    await s.flush();
    expect(host.lines).toHaveLength(1);
    s.holdSaves("lang");
    s.mutate("b", rename("b"));
    await vi.advanceTimersByTimeAsync(19_000);
    expect(host.lines).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(1500);
    await s.flush();
    expect(host.lines).toHaveLength(2);
  });

  it("writes a snapshot without a sequence number when nothing was stored", async () => {
    const host = fakeHost();
    const s = track(make(host));
    s.mutate("a", rename("a"));
    await vi.advanceTimersByTimeAsync(400);
    await s.flush();
    expect(host.snapshots).toHaveLength(1);
    expect(host.snapshots[0].seq).toBeNull();
    s.mutate("b", rename("b"));
    await vi.advanceTimersByTimeAsync(400);
    await s.flush();
    expect(JSON.parse(host.lines[0]).seq).toBe(1);
  });
});

describe("start", () => {
  it("rebuilds snapshot plus journal and continues the sequence", async () => {
    const host = fakeHost();
    const base = emptyState();
    const s = track(
      make(host, {
        snapshot: storedOf(base, 4),
        journal: [journalLineText({ seq: 5, patches: [{ op: "set", path: ["company", "name"], value: "Firma" }] })],
      }),
    );
    expect(s.getState().company.name).toBe("Firma");
    expect(s.getMode()).toBe("real");
    s.mutate("x", rename("Neu"));
    await vi.advanceTimersByTimeAsync(400);
    await s.flush();
    expect(JSON.parse(host.lines[0]).seq).toBe(6);
  });

  it("never replaces an unreadable stored state: keeps it aside, writes nothing, tells the user", async () => {
    const host = fakeHost();
    const reports: string[] = [];
    setSaveReporter({ saveFailed: () => {}, saveRecovered: () => {}, storedStateUnreadable: (e, at) => void reports.push(`${e}|${at}`) });
    const keepAside = vi.fn(async () => "/data/backups/vorher-1-unlesbar");
    host.platform.keepState = keepAside;
    const s = track(make(host, { snapshot: '{"format":1,"state":{"version":9}}', journal: [] }));
    expect(s.loadFailure()?.error).toMatch(/unsupported version/);
    expect(s.getState().projects).toEqual([]);
    s.mutate("a", rename("a"));
    await vi.advanceTimersByTimeAsync(5000);
    await s.flush();
    expect(host.snapshots).toEqual([]);
    expect(host.lines).toEqual([]);
    expect(keepAside).toHaveBeenCalledWith("unlesbar");
    expect(reports[reports.length - 1]).toMatch(/vorher-1-unlesbar$/);
    // the user's choice of a new start writes again
    s.startReal({ ...emptyState(), me: "u1" });
    await s.flush();
    expect(host.snapshots).toHaveLength(1);
    expect(s.loadFailure()).toBeNull();
  });

  it.each([["a rejected load", { error: "invalid gzip data" }]])("treats %s as unreadable", (_n, extra) => {
    const s = track(createStore({ platform: () => null, stored: { snapshot: null, journal: null, ...extra }, seeds: () => noSeeds, web: false, secondary: false }));
    expect(s.loadFailure()?.error).toBe("invalid gzip data");
  });

  it("a failing platform read starts without the stored state and overwrites nothing until a new start", async () => {
    const host = fakeHost();
    const s = track(make(host, { unavailable: "Zeitüberschreitung" }));
    expect(s.loadFailure()).toBeNull();
    s.mutate("a", rename("a"));
    await vi.advanceTimersByTimeAsync(5000);
    await s.flush();
    expect(host.snapshots).toEqual([]);
    s.startReal({ ...emptyState(), me: "u1" });
    await s.flush();
    expect(host.snapshots).toHaveLength(1);
  });

  it("a secondary window never writes, not even the compaction its load asked for", async () => {
    const host = fakeHost();
    const journal = Array.from({ length: 402 }, (_, i) => journalLineText({ seq: 8 + i, patches: [{ op: "set", path: ["company", "name"], value: `n${i}` }] }));
    const s = track(make(host, { snapshot: storedOf(emptyState(), 7), journal, secondary: true }));
    expect(s.getState().company.name).toBe("n401");
    s.mutate("a", rename("a"));
    await vi.advanceTimersByTimeAsync(20_000);
    await s.flush();
    expect(host.snapshots).toEqual([]);
    expect(host.lines).toEqual([]);
  });

  it("the main window compacts a long replayed journal", async () => {
    const host = fakeHost();
    const journal = Array.from({ length: 402 }, (_, i) => journalLineText({ seq: 8 + i, patches: [{ op: "set", path: ["company", "name"], value: `n${i}` }] }));
    const s = track(make(host, { snapshot: storedOf(emptyState(), 7), journal }));
    await vi.advanceTimersByTimeAsync(2001);
    await s.flush();
    expect(host.snapshots).toHaveLength(1);
    expect(host.snapshots[0].seq).toBe(409);
  });
});

describe("the first save of an installed demo set", () => {
  // Above the number of records the browser saves whole; the small set stands for the standard one.
  const demoSet = (tasks: number) => ({ ...emptyState(), me: "u1", tasks: Array.from({ length: tasks }, (_, i) => ({ id: `t${i}`, projectId: "p1" })) }) as unknown as AppState;
  const seedsOf = (tree: AppState): SeedSource => ({ ...noSeeds, seedReady: () => true, variantSeed: () => tree });

  it.each([
    ["a small set is saved at once", 10, false, [1, 1]],
    ["a large set waits for the first view", 20_001, false, [0, 1]],
    ["a change before the first view saves the large set whole with it, once", 20_001, true, [1, 1]],
  ] as const)("%s", async (_name, tasks, change, [beforeView, afterView]) => {
    const host = fakeHost();
    let showView = () => {};
    const s = track(make(host, { seeds: () => seedsOf(demoSet(tasks)), afterFirstView: (run) => (showView = run) }));
    if (change) s.mutate("x", rename("Neu"));
    await vi.advanceTimersByTimeAsync(5000);
    await s.flush();
    expect(host.snapshots).toHaveLength(beforeView);
    showView();
    await vi.advanceTimersByTimeAsync(5000);
    await s.flush();
    expect(host.snapshots).toHaveLength(afterView);
    const saved = loadStored(host.snapshots.at(-1)!.text, []);
    expect(saved.kind === "loaded" && saved.loaded.state.tasks.length).toBe(tasks);
    if (change) expect(saved.kind === "loaded" && saved.loaded.state.company.name).toBe("Neu");
  });
});

describe("lazy sections", () => {
  const withMails = () => {
    const st = emptyState();
    st.mails = Array.from({ length: 600 }, (_, i) => ({ id: `m${i}`, subject: `S${i}` }) as unknown as Mail);
    return st;
  };

  it("keeps mails pending through other changes, loads them on read", async () => {
    const host = fakeHost();
    const s = track(make(host, { snapshot: storedOf(withMails(), 3), journal: [] }));
    expect(s.peekSection(s.getState(), "mails")).toBeUndefined();
    s.mutate("a", rename("a"));
    await vi.advanceTimersByTimeAsync(400);
    await s.flush();
    expect(isPendingList(s.getState().mails)).toBe(true);
    expect(JSON.parse(host.lines[0]).patches).toEqual([{ op: "set", path: ["company", "name"], value: "a" }]);
    expect(s.getState().mails[599].id).toBe("m599");
    expect(s.peekSection(s.getState(), "mails")).toHaveLength(600);
    expect(isPendingList(s.getState().mails)).toBe(false);
    await s.whenHydrated();
  });

  it("writes the digest of a stored state that came without one, once its lists are in, and only then", async () => {
    for (const digest of [undefined, { v: 10 }]) {
      const host = fakeHost();
      const text = runNow(snapshotParts({ format: 1, mode: "real", state: withMails(), known: [], savedAt: "2026-01-01T00:00:00.000Z", seq: 3, digest })).join("");
      const s = track(make(host, { snapshot: text, journal: [] }));
      await vi.advanceTimersByTimeAsync(1000);
      await s.flush();
      expect(host.lines).toEqual([]);
      const hydrated = s.whenHydrated();
      await vi.advanceTimersByTimeAsync(5000);
      await hydrated;
      await s.flush();
      expect(host.lines.map((l) => JSON.parse(l) as JournalLine).map((l) => [l.digest?.v, l.patches])).toEqual(digest ? [] : [[10, undefined]]);
      // The next start finds it.
      const next = loadStored(text, host.lines);
      expect(next.kind === "loaded" && next.loaded.digest?.v).toBe(10);
    }
  });

  it("brings a pending list in on request, and answers at once for lists that are in", async () => {
    const st = emptyState();
    // About three stored lines of mail.
    st.mails = Array.from({ length: 600 }, (_, i) => ({ id: `m${i}`, subject: `S${i}`, body: "x".repeat(4000) }) as unknown as Mail);
    const s = track(make(fakeHost(), { snapshot: storedOf(st, 3), journal: [] }));
    expect(s.peekSection(s.getState(), "mails")).toBeUndefined();
    await s.listsReady(["mails", "nothing"]);
    expect(s.peekSection(s.getState(), "mails")?.map((m) => (m as Mail).id)).toEqual(st.mails.map((m) => m.id));
    let again = false;
    void s.listsReady(["mails"]).then(() => (again = true));
    await Promise.resolve();
    expect(again).toBe(true);
  });

  it("serves requested lists in the order they were asked for", async () => {
    const st = emptyState();
    st.mails = Array.from({ length: 600 }, (_, i) => ({ id: `m${i}`, subject: `S${i}`, body: "x".repeat(4000) }) as unknown as Mail);
    st.work = Array.from({ length: 600 }, (_, i) => ({ id: `w${i}`, userId: "u1", start: "2026-01-01T08:00:00.000Z", end: "2026-01-01T09:00:00.000Z" })) as AppState["work"];
    const s = track(make(fakeHost(), { snapshot: storedOf(st, 3), journal: [] }));
    // Every reading of the clock is 40 ms later: each stored line of the mails takes a task of its own.
    let clock = 0;
    vi.spyOn(performance, "now").mockImplementation(() => (clock += 40));
    const done: string[] = [];
    const mails = s.listsReady(["mails"]).then(() => void done.push("mails"));
    const work = s.listsReady(["work"]).then(() => void done.push("work"));
    await vi.advanceTimersByTimeAsync(2000);
    await Promise.all([mails, work]);
    vi.restoreAllMocks();
    expect(done).toEqual(["mails", "work"]);
  });

  // The start renders its first frame in slices; a list's slices in between held that frame back.
  it("brings a requested list in only once the start's first frame is up", async () => {
    const st = emptyState();
    st.mails = Array.from({ length: 600 }, (_, i) => ({ id: `m${i}`, subject: `S${i}`, body: "x".repeat(4000) }) as unknown as Mail);
    const release = holdForFirstFrame();
    try {
      const s = track(make(fakeHost(), { snapshot: storedOf(st, 3), journal: [] }));
      let ready = false;
      void s.listsReady(["mails"]).then(() => (ready = true));
      await vi.advanceTimersByTimeAsync(100);
      expect(ready).toBe(false);
      expect(s.peekSection(s.getState(), "mails")).toBeUndefined();
      release();
      await vi.waitFor(() => expect(ready).toBe(true));
      expect(s.peekSection(s.getState(), "mails")).toHaveLength(600);
    } finally {
      release();
    }
  });

  type Lists = { getState(): AppState; listsReady(keys: readonly string[]): Promise<void>; whenHydrated(): Promise<void> };
  it.each([
    ["read", (s: Lists): unknown => s.getState().mails.length],
    ["asked for", (s: Lists): unknown => s.listsReady(["mails"])],
    ["loaded in idle time", (s: Lists): unknown => s.whenHydrated()],
  ] as const)("works out every project's open counts in idle time once the last list is in, %s", async (_way, bringIn) => {
    const asked: string[] = [];
    setDigestSelectors({
      openCounts: (_state, projectId, scope) => {
        asked.push(`${scope} ${projectId}`);
        return { tasks: 0, waiting: 0, mails: 0 };
      },
    });
    try {
      const st = withMails();
      st.projects = [{ id: "p1" }, { id: "p2" }] as AppState["projects"];
      const s = track(make(fakeHost(), { snapshot: storedOf(st, 3), journal: [] }));
      await vi.advanceTimersByTimeAsync(1000);
      expect(asked).toEqual([]);
      bringIn(s);
      await vi.advanceTimersByTimeAsync(5000);
      expect([...new Set(asked)].sort()).toEqual(["company p1", "company p2", "personal p1", "personal p2"]);
    } finally {
      setDigestSelectors({ openCounts: undefined });
    }
  });

  // Read at once from the whole mail, a large company's counts were one long task right after it came in.
  it.each([
    ["the first view is up", true],
    ["every list is in, where no view comes", false],
  ] as const)("lets the stored digest go on answering for a list that came in until its values are worked out, once %s", async (_case, view) => {
    const stored = { tasks: 7, waiting: 0, mails: 3 };
    const readInWarming: unknown[] = [];
    setDigestSelectors({
      openCounts: (state, projectId, scope) => {
        readInWarming.push(digestValue(state, `oc|${scope}|${projectId}`, "mails"));
        return { tasks: 1, waiting: 0, mails: 0 };
      },
    });
    try {
      const st = withMails();
      st.projects = [{ id: "p1" }, { id: "p2" }] as AppState["projects"];
      st.events = Array.from({ length: 600 }, (_, i) => ({ id: `e${i}`, title: `E${i}` }) as unknown as AppState["events"][number]);
      const text = runNow(snapshotParts({ format: 1, mode: "real", state: st, known: [], savedAt: "2026-01-01T00:00:00.000Z", seq: 3, digest: { v: 10, "oc|personal|p1": stored } })).join("");
      let showView = () => {};
      const s = track(make(fakeHost(), { snapshot: text, journal: [], afterFirstView: (run) => (showView = run) }));
      const tree = s.getState();
      const told = vi.fn();
      s.subscribe(told);
      await s.listsReady(["mails"]);
      expect([isPendingList(tree.mails), isPendingList(tree.events)]).toEqual([false, true]);
      expect(digestValue(tree, "oc|personal|p1", "mails")).toEqual(stored);
      told.mockClear();
      // Its slices wait, as the first view's render would go on between them.
      await vi.advanceTimersByTimeAsync(1000);
      expect(digestValue(tree, "oc|personal|p1", "mails")).toEqual(stored);
      readInWarming.length = 0;
      if (view) showView();
      await vi.advanceTimersByTimeAsync(view ? 1000 : 5000);
      expect(digestValue(tree, "oc|personal|p1", "mails")).toBeUndefined();
      // The values that replace the digest's are read from the mail, not from the digest.
      expect(readInWarming.filter((v) => v === undefined).length).toBeGreaterThanOrEqual(4);
      expect(told).toHaveBeenCalled();
    } finally {
      setDigestSelectors({ openCounts: undefined });
    }
  });

  it("loads every section in idle time after whenHydrated's wait", async () => {
    const s = track(make(fakeHost(), { snapshot: storedOf(withMails(), 3), journal: [] }));
    let done = false;
    void s.whenHydrated().then(() => (done = true));
    await vi.advanceTimersByTimeAsync(1000);
    expect(done).toBe(false);
    await vi.advanceTimersByTimeAsync(2000);
    expect(done).toBe(true);
    expect(s.peekSection(s.getState(), "mails")).toHaveLength(600);
  });

  it("a reset to a tree built from the start tree loads the sections it still holds, and writes them", async () => {
    const host = fakeHost();
    const s = track(make(host, { snapshot: storedOf(withMails(), 3), journal: [] }));
    const start = s.getState();
    s.startReal({ ...start, me: "u2" });
    await s.flush();
    expect(s.getState().mails).toHaveLength(600);
    const written = loadStored(host.snapshots[0].text, null);
    if (written.kind !== "loaded") throw new Error(written.kind);
    expect(written.loaded.state.mails).toHaveLength(600);
  });

  it("a reset drops pending sections; they read as empty lists", async () => {
    const s = track(make(fakeHost(), { snapshot: storedOf(withMails(), 3), journal: [] }));
    const start = s.getState();
    s.startReal(emptyState());
    await s.whenHydrated();
    expect(start.mails.length).toBe(0);
  });
});
