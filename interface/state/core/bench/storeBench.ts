// Benchmark of the store's hot path on a large tree: one labelled one-field
// change (draft, commit, undo patches) and the journal line the next save
// writes for it. Run with `node interface/state/core/bench/run.mjs`.

import { emptyState, type AppState, type Mail, type Task } from "../records";
import { createStore } from "../storeCore";
import { desktopPlaceholder } from "../../platform/platform";
import { diffState } from "../patches";
import { journalLineText } from "../snapshot";
import type { SeedSource } from "../seeds";

const TASKS = 20_000;
const MAILS = 50_000;
const RUNS = 300;

function bigTree(): AppState {
  const s = emptyState();
  s.projects = Array.from({ length: 200 }, (_, i) => ({ id: `p${i}`, name: `Projekt ${i}` }) as AppState["projects"][number]);
  s.tasks = Array.from({ length: TASKS }, (_, i): Task => ({
    id: `t${i}`, projectId: `p${i % 200}`, bucketId: `b${i % 5}`, title: `Aufgabe ${i}`, notes: "", assigneeIds: ["u1"],
    createdAt: "2026-01-01T00:00:00.000Z", color: "default", order: i * 10, checklist: [],
  }));
  s.mails = Array.from({ length: MAILS }, (_, i): Mail => ({
    id: `m${i}`, mailboxId: "mb", folderId: "mb:inbox", conversationId: `c${i % 9000}`, direction: "in",
    from: { name: "Absender", email: "a@firma.de" }, to: [{ name: "Ich", email: "me@firma.de" }], cc: [],
    subject: `Betreff ${i}`, body: "Text ".repeat(20), date: "2026-01-01T00:00:00.000Z", read: false, done: false, flagged: false, attachments: [],
  }));
  return s;
}

const seeds: SeedSource = {
  variant: null, seedReady: () => false, variantSeed: () => null,
  standardSeed: () => { throw new Error("none"); }, loadStandardSeed: () => Promise.reject(new Error("none")),
};

function time(label: string, runs: number, fn: (i: number) => void): number {
  for (let i = 0; i < 20; i++) fn(i); // warm-up
  const t0 = performance.now();
  for (let i = 0; i < runs; i++) fn(i + 20);
  const per = (performance.now() - t0) / runs;
  console.log(`${label.padEnd(58)} ${per.toFixed(3)} ms`);
  return per;
}

export function run(): Record<string, number> {
  const platform = desktopPlaceholder();
  platform.journal = { load: async () => [], append: async () => {}, snapshot: async () => {}, loadSnapshot: async () => null };
  const store = createStore({ platform: () => platform, stored: { snapshot: null, journal: null }, seeds: () => seeds, web: false, secondary: false });
  store.startReal(bigTree());
  console.log(`tree: ${TASKS} tasks, ${MAILS} mails; ${RUNS} runs each`);
  const out: Record<string, number> = {};
  out.mutateTask = time("mutate one task field (draft + commit + undo patches)", RUNS, (i) =>
    store.mutate("Titel", (d) => void (d.tasks[(i * 7919) % TASKS].title = `T${i}`)),
  );
  out.mutateMail = time("mutate one mail field (draft + commit + undo patches)", RUNS, (i) =>
    store.mutate("Gelesen", (d) => void (d.mails[(i * 104729) % MAILS].read = i % 2 === 0)),
  );
  // Successive trees made up front, so only the save's work is timed.
  const trees: AppState[] = [store.getState()];
  for (let i = 0; i < 120; i++) {
    store.applyExternal((d) => void (d.mails[(i * 31) % MAILS].flagged = i % 2 === 0));
    trees.push(store.getState());
  }
  let k = 0;
  out.journalLine = time("journal line: diff from the saved tree + serialisation", 100, () => {
    const at = k++ % 120;
    journalLineText({ seq: at, patches: diffState(trees[at], trees[at + 1]) });
  });
  out.undo = time("undo of a one-field change", 100, () => {
    store.undo();
  });
  Object.assign(out, undoAgainstMutate(store));
  store.dispose();
  return out;
}

function quantile(sorted: number[], q: number): number {
  return sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
}

/**
 * Undo and redo against a mutate of the same change, interleaved: each round
 * makes one change (a task title, a mail flag), undoes it and redoes it, and
 * times the three separately.
 */
function undoAgainstMutate(store: ReturnType<typeof createStore>): Record<string, number> {
  const ROUNDS = 600;
  const mutate: number[] = [];
  const undo: number[] = [];
  const redo: number[] = [];
  for (let i = 0; i < ROUNDS + 50; i++) {
    const change =
      i % 2 === 0
        ? (d: AppState) => void (d.tasks[(i * 7919) % TASKS].title = `U${i}`)
        : (d: AppState) => void (d.mails[(i * 104729) % MAILS].flagged = i % 4 === 1);
    const t0 = performance.now();
    store.mutate("Bench", change);
    const t1 = performance.now();
    store.undo();
    const t2 = performance.now();
    store.redo();
    const t3 = performance.now();
    if (i < 50) continue; // warm-up
    mutate.push(t1 - t0);
    undo.push(t2 - t1);
    redo.push(t3 - t2);
  }
  const stats = (xs: number[]) => {
    const s = xs.slice().sort((a, b) => a - b);
    return { p50: quantile(s, 0.5), p99: quantile(s, 0.99) };
  };
  const m = stats(mutate);
  const out: Record<string, number> = {};
  console.log(`undo/redo against mutate of the same change, ${ROUNDS} interleaved rounds:`);
  console.log(`  mutate  p50 ${m.p50.toFixed(3)} ms  p99 ${m.p99.toFixed(3)} ms`);
  for (const [name, xs] of [["undo", undo], ["redo", redo]] as const) {
    const v = stats(xs);
    console.log(
      `  ${name.padEnd(6)}  p50 ${v.p50.toFixed(3)} ms  p99 ${v.p99.toFixed(3)} ms  ratio to mutate: p50 ${(v.p50 / m.p50).toFixed(2)}x  p99 ${(v.p99 / m.p99).toFixed(2)}x`,
    );
    out[`${name}P99Ratio`] = v.p99 / m.p99;
  }
  return out;
}
