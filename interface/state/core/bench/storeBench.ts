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
  store.dispose();
  return out;
}
