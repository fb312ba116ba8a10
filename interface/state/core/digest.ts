// The digest saved with every snapshot: values the first screen needs before
// the lazy sections are loaded (open counts, project states, task times).
//
// The values are the answers of the domain library's selectors; this module
// only runs them in slices and stores them. The selectors of project states
// and counts live in the domain modules, which register them through
// `setDigestSelectors`; without them only the time values are written.

import type { Activity, AppState } from "./records";
import { mailIndex } from "./indexes";
import { bookedTimesSteps } from "./activityTimes";
import { DIGEST_VERSION, type Digest } from "./snapshot";

export type DigestScope = "personal" | "company";
export const DIGEST_SCOPES: readonly DigestScope[] = ["personal", "company"];

/** The digest's key names. */
export const DigestKeys = {
  version: "v",
  eventsUntil: "ev<",
  projectGroup: (projectId: string) => `pg|${projectId}`,
  myEvents: (projectId: string) => `me|${projectId}`,
  nextEvent: (projectId: string) => `ne|${projectId}`,
  openCounts: (scope: DigestScope, projectId: string) => `oc|${scope}|${projectId}`,
  openEvents: (scope: DigestScope, projectId: string) => `oe|${scope}|${projectId}`,
  mailTab: (scope: DigestScope, projectId = "") => `mt|${scope}|${projectId}`,
  unsorted: (mailboxId: string) => `um|${mailboxId}`,
  companyInbox: "ci",
  drafts: "dr",
  intakeFiles: (scope: DigestScope) => `if|${scope}`,
  downloads: (personId: string) => `dl|${personId}`,
  taskTimesPresent: "tt*",
  openActivity: (personId: string) => `oa|${personId}`,
  taskTime: (taskId: string) => `tt|${taskId}`,
} as const;

/** The stored lists the digest's values stand in for. */
export type DigestSection = "mails" | "events" | "files" | "activities";
export const DIGEST_SECTIONS: readonly DigestSection[] = ["mails", "events", "files", "activities"];

/** The domain selectors behind the digest; each answers for the whole, loaded tree. */
export interface DigestSelectors {
  /** Warms caches the other selectors of a list use (hidden shared mails …); not stored. Each is a step of its own. */
  warm?: Partial<Record<DigestSection, (state: AppState) => void>>;
  /** Warms what the company's projects table reads of a project beside the digest's values (its state, its progress); not stored. */
  warmProject?(state: AppState, projectId: string, now: number): void;
  /** Until when the event values hold: end of the nearest current or next project event, at the latest the coming local midnight. */
  eventsUntil?(state: AppState, now: number): number;
  projectGroup?(state: AppState, projectId: string, now: number): string;
  myEventsState?(state: AppState, projectId: string, now: number): string;
  /** The project's next event of mine that is not open now, as its sidebar row shows it. */
  nextEvent?(state: AppState, projectId: string, now: number): { id: string; title: string; start: string; end: string; allDay?: boolean } | null;
  openCounts?(state: AppState, projectId: string, scope: DigestScope, now: number): { tasks: number; waiting: number; mails: number };
  openEventCount?(state: AppState, projectId: string, scope: DigestScope, now: number): number;
  mailTabCount?(state: AppState, scope: DigestScope, projectId: string | null, now: number): number;
  unsortedCount?(state: AppState, mailboxId: string, now: number): number;
  /** Open items of my inbox addressed to the company's list address that belong to no project. */
  companyInboxCount?(state: AppState, now: number): number;
  /** The drafts of the mailboxes I may write from, as the mail tab lists them. */
  drafts?(state: AppState): unknown[];
  /** Files waiting in the scope's intake folders. */
  intakeFileCount?(state: AppState, scope: DigestScope): number;
  /** The user's downloads count, or null when the user has no downloads root. */
  downloadsCount?(state: AppState, now: number): number | null;
}

let selectors: DigestSelectors = {};

export function setDigestSelectors(next: DigestSelectors): void {
  selectors = { ...selectors, ...next };
}

/** Per task with activities: ended milliseconds added up (negative lengths count 0) and the starts of running ones. */
function* taskTimes(state: AppState): Generator<void, { open: Activity | null; times: Map<string, [number, string[]]> }> {
  const booked = yield* bookedTimesSteps(state.activities);
  return { open: booked.running.find((a) => a.userId === state.me) ?? null, times: booked.byTask };
}

/**
 * The digest's values that stand in for one list, written into `d`, as steps; yields where the
 * work may pause. Reads no other stored list than `section`: run when that list has come in,
 * it parses none still pending.
 */
export function* sectionDigestSteps(state: AppState, section: DigestSection, now: number, d: Digest = {}): Generator<void, Digest> {
  const s = selectors;
  const warm = s.warm?.[section];
  if (warm) {
    warm(state);
    yield;
  }
  if (section === "mails") {
    mailIndex(state);
    yield;
    for (const p of state.projects) {
      if (s.projectGroup) d[DigestKeys.projectGroup(p.id)] = s.projectGroup(state, p.id, now);
      for (const scope of DIGEST_SCOPES) {
        if (s.openCounts) d[DigestKeys.openCounts(scope, p.id)] = s.openCounts(state, p.id, scope, now);
        if (s.mailTabCount) d[DigestKeys.mailTab(scope, p.id)] = s.mailTabCount(state, scope, p.id, now);
      }
      // A project with many mails takes milliseconds; the slices are cut by time, not by count.
      yield;
    }
    for (const scope of DIGEST_SCOPES) {
      if (s.mailTabCount) d[DigestKeys.mailTab(scope)] = s.mailTabCount(state, scope, null, now);
    }
    for (const mb of state.mailboxes) {
      if (s.unsortedCount) d[DigestKeys.unsorted(mb.id)] = s.unsortedCount(state, mb.id, now);
    }
    if (s.companyInboxCount) d[DigestKeys.companyInbox] = s.companyInboxCount(state, now);
    if (s.drafts) d[DigestKeys.drafts] = s.drafts(state);
  } else if (section === "events") {
    if (s.eventsUntil) d["ev<"] = s.eventsUntil(state, now);
    for (const p of state.projects) {
      if (s.myEventsState) d[DigestKeys.myEvents(p.id)] = s.myEventsState(state, p.id, now);
      if (s.nextEvent) d[DigestKeys.nextEvent(p.id)] = s.nextEvent(state, p.id, now);
      for (const scope of DIGEST_SCOPES) {
        if (s.openEventCount) d[DigestKeys.openEvents(scope, p.id)] = s.openEventCount(state, p.id, scope, now);
      }
      yield;
    }
  } else if (section === "files") {
    for (const scope of DIGEST_SCOPES) {
      if (s.intakeFileCount) d[DigestKeys.intakeFiles(scope)] = s.intakeFileCount(state, scope);
    }
    if (s.downloadsCount) {
      const n = s.downloadsCount(state, now);
      if (n !== null && n !== undefined) d[DigestKeys.downloads(state.me)] = n;
    }
  } else {
    const tt = yield* taskTimes(state);
    d["tt*"] = 1;
    d[DigestKeys.openActivity(state.me)] = tt.open ? { a: tt.open } : null;
    for (const [taskId, value] of tt.times) d[DigestKeys.taskTime(taskId)] = value;
  }
  return d;
}

/** `computeDigest` as steps; yields where the work may pause. Throws through to the caller. */
export function* digestSteps(state: AppState, now: number): Generator<void, Digest> {
  const d: Digest = { v: DIGEST_VERSION };
  for (const section of DIGEST_SECTIONS) {
    yield* sectionDigestSteps(state, section, now, d);
    yield;
  }
  if (selectors.warmProject) {
    for (const p of state.projects) {
      selectors.warmProject(state, p.id, now);
      yield;
    }
  }
  return d;
}

/**
 * The changes from one digest to the next: members whose serialized value
 * changed (new value), members that disappeared (null); the whole digest when
 * none was known before.
 */
export function digestDiff(before: Digest | undefined, after: Digest): Digest {
  if (!before) return after;
  const out: Digest = {};
  for (const [k, v] of Object.entries(after)) {
    if (!(k in before) || JSON.stringify(before[k]) !== JSON.stringify(v)) out[k] = v;
  }
  for (const k of Object.keys(before)) if (!(k in after)) out[k] = null;
  return out;
}
