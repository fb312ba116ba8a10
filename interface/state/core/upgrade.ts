// The upgrade every loaded tree passes (version 2 → 3, and repairs that must
// run once on old trees). It must be idempotent: a tree is upgraded at every
// load, and a secondary window upgrades the same stored tree again.
//
// Two steps belong to domain modules (workflow statuses, storage roots); they
// are wired in through `setUpgradeSteps` (see upgradeSteps.ts) so that this
// file does not import the domain library.

import type { AppState, Bucket, CalendarEvent, MailCategory, TemplateBucket } from "./records";
import { STATE_VERSION } from "./records";

export interface UpgradeSteps {
  /** Converts old status classes of one project's statuses (sorted by order), in place. */
  upgradeStatuses?: (statuses: (Bucket | TemplateBucket)[]) => void;
  /** Derives the company file root from the main projects storage; answers whether it changed anything. */
  deriveCompanyRoot?: (state: AppState) => boolean | void;
}

let steps: UpgradeSteps = {};

export function setUpgradeSteps(next: UpgradeSteps): void {
  steps = { ...steps, ...next };
}

/** The six default mail categories: German name (stored), English name, colour. */
export const UPGRADE_DEFAULT_CATEGORIES: readonly (readonly [string, string, string])[] = [
  ["Rechnung", "Invoice", "preset4"],
  ["Behörde", "Authority", "preset7"],
  ["Termin", "Event", "preset1"],
  ["Wichtig", "Important", "preset0"],
  ["Warten auf Antwort", "Waiting for reply", "preset3"],
  ["Privat", "Private", "preset8"],
];

/** A stored tree is accepted when its version is 2 or 3. */
export function acceptedVersion(tree: unknown): boolean {
  const v = (tree as { version?: unknown } | null)?.version;
  return v === 2 || v === 3;
}

/** Upgrades a loaded tree in place to the current version and answers it. */
export function upgradeState(state: AppState): AppState {
  upgradeStatusLists(state);
  addDefaultCategories(state);
  steps.deriveCompanyRoot?.(state);
  markAbsences(state);
  state.version = STATE_VERSION;
  return state;
}

function upgradeStatusLists(state: AppState): void {
  const convert = steps.upgradeStatuses;
  if (!convert) return;
  const byProject = new Map<string, Bucket[]>();
  for (const b of state.buckets ?? []) {
    let group = byProject.get(b.projectId);
    if (!group) byProject.set(b.projectId, (group = []));
    group.push(b);
  }
  for (const group of byProject.values()) {
    group.sort((a, b) => (a.order ?? 0) - (b.order ?? 0));
    convert(group);
  }
  for (const t of state.templates ?? []) if (Array.isArray(t.buckets)) convert(t.buckets);
  if (Array.isArray(state.setup?.workflow)) convert(state.setup.workflow);
}

function addDefaultCategories(state: AppState): void {
  const fresh = new Set<string>();
  for (const mb of state.mailboxes ?? []) {
    if (mb.categories) continue;
    mb.categories = UPGRADE_DEFAULT_CATEGORIES.map(([displayName, , color]): MailCategory => ({ displayName, color }));
    fresh.add(mb.id);
  }
  if (!fresh.size) return;
  const german = new Map<string, string>();
  for (const [de, en] of UPGRADE_DEFAULT_CATEGORIES) {
    german.set(de.toLowerCase(), de);
    german.set(en.toLowerCase(), de);
  }
  for (const m of state.mails ?? []) {
    if (!fresh.has(m.mailboxId) || !Array.isArray(m.categories)) continue;
    const out: string[] = [];
    for (const c of m.categories) {
      const name = german.get(String(c).toLowerCase()) ?? c;
      if (!out.includes(name)) out.push(name);
    }
    m.categories = out;
  }
}

const ABSENCE_TITLE = /urlaub|krank|feiertag|(?:^|[^\p{L}\p{N}_])frei(?:$|[^\p{L}\p{N}_])/iu;

function markAbsences(state: AppState): void {
  const setup = state.setup;
  if (!setup || setup.absenceCategories !== undefined) return;
  for (const ev of (state.events ?? []) as CalendarEvent[]) {
    if (ev.allDay && !ev.graph && ev.showAs !== "oof" && ABSENCE_TITLE.test(ev.title ?? "")) ev.showAs = "oof";
  }
  setup.absenceCategories = [];
}
