// The guided tour and the one-time tips: which chapters and tips a person
// gets, and every writer of their progress. Progress lives in the person's
// first-run record inside the personal setup, so it follows their settings to
// every device; each writer changes the state it is given, inside a state
// change of the caller.
import type { AppState } from "../../core/records";
import { companyWorkflowList } from "../workflow/workflow";
import { nextProjectNumber } from "../numbers/projectNumbers";
import { ensurePersonalSetup, moduleOn, personalSetupOf } from "./setup";

export type TourId = "projects" | "intake" | "work" | "drag" | "commands" | "sharedMail" | "time" | "templates";

/** Where a chapter's setting is changed later: the menu path as message keys. */
export type TourWhere = "modules" | "mine" | "newProjects" | "work" | "templates";

export interface TourChapter {
  id: TourId;
  when: (state: AppState) => boolean;
  where?: TourWhere;
}

const always = () => true;

/** The chapters in their order; a chapter is shown only while its condition holds. */
export const TOUR: readonly TourChapter[] = [
  { id: "projects", when: always, where: "modules" },
  { id: "intake", when: always, where: "mine" },
  { id: "work", when: (s) => moduleOn(s, "tasks"), where: "newProjects" },
  { id: "drag", when: always },
  { id: "commands", when: always },
  // A setup without the switch shares project mails; only an explicit "no" leaves the chapter out.
  { id: "sharedMail", when: (s) => s.setup?.shareProjectMails !== false, where: "work" },
  { id: "time", when: (s) => moduleOn(s, "time") && personalSetupOf(s).timeClock?.on !== false, where: "mine" },
  { id: "templates", when: always, where: "templates" },
];

export type TipId = "intakeCount" | "assignMail" | "projectTabs" | "commandPalette";

export interface Tip {
  id: TipId;
  /** The tab the tip belongs to, or any. */
  tab: string;
  scope: "any" | "personal" | "project";
  /** Where in the page the tip's card points to. */
  anchor: string;
}

export const TIPS: readonly Tip[] = [
  { id: "intakeCount", tab: "any", scope: "any", anchor: ".area-row" },
  { id: "assignMail", tab: "mail", scope: "personal", anchor: ".ml-assign" },
  { id: "projectTabs", tab: "any", scope: "project", anchor: '.tabbar [aria-selected="true"]' },
  { id: "commandPalette", tab: "any", scope: "any", anchor: ".titlebar-search" },
];

export interface TourProgress {
  seen: string[];
  chapter?: string;
  doneAt?: string;
  skippedAt?: string;
}

/** The part of the first-run record that the tour and the tips read and write. */
export interface OnboardingRecord {
  path: string;
  step?: string;
  startedAt?: string;
  doneAt?: string;
  skippedAt?: string;
  tour?: TourProgress;
  tips?: { seen: string[]; off?: boolean };
}

export function onboardingRecord(state: AppState): OnboardingRecord | undefined {
  return personalSetupOf(state).firstRun as OnboardingRecord | undefined;
}

function own(state: AppState): OnboardingRecord | undefined {
  return state.personalSetup?.[state.me]?.firstRun as OnboardingRecord | undefined;
}

function tourOf(r: OnboardingRecord): TourProgress {
  return r.tour ?? { seen: [] };
}

function firstRunNeeded(r: OnboardingRecord | undefined): boolean {
  return !!r && r.path !== "demo" && !r.doneAt && !r.skippedAt;
}

export function tourChapters(state: AppState): TourChapter[] {
  return TOUR.filter((c) => c.when(state));
}

/** The offer's count and minutes: about 0.4 minutes a chapter, at least one. */
export function tourLength(count: number): { count: number; minutes: number } {
  return { count, minutes: Math.max(1, Math.round(count * 0.4)) };
}

export function tourOffered(state: AppState): boolean {
  const r = onboardingRecord(state);
  if (!r || firstRunNeeded(r)) return false;
  if (!(r.doneAt || r.skippedAt || r.path === "demo")) return false;
  const tour = tourOf(r);
  return !tour.doneAt && !tour.skippedAt && tour.seen.length === 0;
}

export function openTourChapter(state: AppState, id: string): void {
  const r = own(state);
  if (!r) return;
  const tour = tourOf(r);
  r.tour = { ...tour, chapter: id, seen: tour.seen.includes(id) ? tour.seen : [...tour.seen, id] };
}

export function finishTour(state: AppState, now: Date): void {
  const r = own(state);
  if (r) r.tour = { ...tourOf(r), doneAt: now.toISOString() };
}

export function skipTour(state: AppState, now: Date): void {
  const r = own(state);
  if (r) r.tour = { ...tourOf(r), skippedAt: now.toISOString() };
}

/** Gives the person a finished record on the demo path when they have none, so the tour opens in any state. */
export function ensureTourRecord(state: AppState, now: Date): void {
  if (own(state)) return;
  const at = now.toISOString();
  ensurePersonalSetup(state).firstRun = { path: "demo", step: "", startedAt: at, doneAt: at, tour: { seen: [] }, tips: { seen: [], off: true } };
}

export function tipsActive(state: AppState): boolean {
  const r = onboardingRecord(state);
  if (!r || !(r.doneAt || r.skippedAt) || firstRunNeeded(r)) return false;
  const tips = r.tips ?? { seen: [] };
  if (tips.off) return false;
  return TIPS.some((tip) => !tips.seen.includes(tip.id));
}

export function pendingTips(state: AppState, at: { tab: string; scope: string }): Tip[] {
  if (!tipsActive(state)) return [];
  const seen = onboardingRecord(state)?.tips?.seen ?? [];
  return TIPS.filter((tip) => !seen.includes(tip.id) && (tip.tab === "any" || tip.tab === at.tab) && (tip.scope === "any" || tip.scope === at.scope));
}

export function markTipSeen(state: AppState, id: string): void {
  const r = own(state);
  if (!r) return;
  const tips = r.tips ?? { seen: [] };
  r.tips = { ...tips, seen: tips.seen.includes(id) ? tips.seen : [...tips.seen, id] };
}

/** Turning tips on again also forgets which were seen, so every tip comes back. */
export function setTipsOff(state: AppState, off: boolean): void {
  const r = own(state);
  if (!r) return;
  r.tips = off ? { ...(r.tips ?? { seen: [] }), off: true } : { seen: [] };
}

/** The company's facts the chapters quote: status flow, active templates with their first three variables, next number. */
export function tourFacts(state: AppState): { statuses: string[]; templates: string[]; number: string } {
  const statuses = companyWorkflowList(state)
    .filter((x) => x.kind !== "canceled")
    .map((x) => x.name);
  const templates = state.templates
    .filter((x) => x.active)
    .map((x) => {
      const labels = (x.variables ?? []).slice(0, 3).map((v) => v.label);
      return labels.length ? `${x.name} (${labels.join(", ")})` : x.name;
    });
  let number = "";
  try {
    number = nextProjectNumber(state);
  } catch {
    number = "";
  }
  return { statuses, templates, number: number || "—" };
}

export type OnboardingPart = "wizard" | "tour-offer" | "tips" | "setup-banner";

/**
 * What the onboarding layer shows, in its order: nothing without a record, the
 * wizard alone while the first run is needed, else the offer, the tips and,
 * with no offer, the setup banner.
 */
export function onboardingParts(state: AppState): OnboardingPart[] {
  const r = onboardingRecord(state);
  if (!r) return [];
  if (firstRunNeeded(r)) return ["wizard"];
  const offered = tourOffered(state);
  return offered ? ["tour-offer", "tips"] : ["tips", "setup-banner"];
}
