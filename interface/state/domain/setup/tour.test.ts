import { describe, expect, it } from "vitest";
import { emptyState, type AppState } from "../../core/records";
import { defaultSetup } from "./setup";
import {
  ensureTourRecord,
  finishTour,
  markTipSeen,
  onboardingParts,
  onboardingRecord,
  openTourChapter,
  pendingTips,
  setTipsOff,
  skipTour,
  tipsActive,
  tourChapters,
  tourFacts,
  tourLength,
  tourOffered,
  type OnboardingRecord,
} from "./tour";

const now = new Date("2026-03-01T10:00:00Z");

function me(record?: Partial<OnboardingRecord>): AppState {
  const s = emptyState();
  s.me = "u1";
  s.signedIn = true;
  s.setup = defaultSetup(s);
  delete s.setup.shareProjectMails;
  if (record) s.personalSetup = { u1: { firstRun: { path: "demo", startedAt: now.toISOString(), doneAt: now.toISOString(), tour: { seen: [] }, tips: { seen: [] }, ...record } } };
  return s;
}

describe("tour chapters", () => {
  it.each([
    { what: "everything on", modules: {}, clock: undefined, share: undefined, ids: "projects intake work drag commands sharedMail time templates" },
    { what: "tasks app and time clock off", modules: { tasks: false }, clock: false, share: undefined, ids: "projects intake drag commands sharedMail templates" },
    { what: "time app off", modules: { time: false }, clock: undefined, share: undefined, ids: "projects intake work drag commands sharedMail templates" },
    { what: "project mails not shared", modules: {}, clock: undefined, share: false, ids: "projects intake work drag commands time templates" },
  ])("$what → $ids", ({ modules, clock, share, ids }) => {
    const s = me();
    s.setup!.modules = modules as Record<string, boolean>;
    if (share !== undefined) s.setup!.shareProjectMails = share;
    if (clock !== undefined) s.personalSetup = { u1: { timeClock: { on: clock } } };
    expect(tourChapters(s).map((c) => c.id).join(" ")).toBe(ids);
  });

  it.each([
    [6, 2],
    [8, 3],
    [1, 1],
    [0, 1],
  ])("%i chapters take about %i minutes", (count, minutes) => {
    expect(tourLength(count)).toEqual({ count, minutes });
  });

  it("quotes the active templates with at most three variable labels, and the next number", () => {
    const s = me();
    s.templates = [
      { id: "t1", name: "Umbau", active: true, variables: ["Bauherr", "Ort", "Fläche", "Budget"].map((label, i) => ({ key: `v${i}`, label })) },
      { id: "t2", name: "Alt", active: false },
      { id: "t3", name: "Wartung", active: true },
    ] as unknown as AppState["templates"];
    const facts = tourFacts(s);
    expect(facts.templates).toEqual(["Umbau (Bauherr, Ort, Fläche)", "Wartung"]);
    expect(facts.statuses.length).toBeGreaterThan(1);
    expect(facts.number).not.toBe("");
  });
});

describe("the tour's offer and progress", () => {
  it.each([
    { what: "no record", record: undefined, offered: false, parts: "" },
    { what: "sample data", record: {}, offered: true, parts: "tour-offer tips" },
    { what: "owner still in the first run", record: { path: "owner", doneAt: undefined }, offered: false, parts: "wizard" },
    { what: "first run postponed", record: { path: "member", doneAt: undefined, skippedAt: now.toISOString() }, offered: true, parts: "tour-offer tips" },
    { what: "tour finished", record: { tour: { seen: ["projects"], doneAt: now.toISOString() } }, offered: false, parts: "tips setup-banner" },
    { what: "tour skipped", record: { tour: { seen: [], skippedAt: now.toISOString() } }, offered: false, parts: "tips setup-banner" },
    { what: "a chapter opened, closed without Done", record: { tour: { seen: ["projects"], chapter: "projects" } }, offered: false, parts: "tips setup-banner" },
  ])("$what: offered $offered, layer $parts", ({ record, offered, parts }) => {
    const s = me(record as Partial<OnboardingRecord> | undefined);
    expect(tourOffered(s)).toBe(offered);
    expect(onboardingParts(s).join(" ")).toBe(parts);
  });

  it("opening chapters records each once and the current one; Done and Skip end the offer", () => {
    const s = me({});
    openTourChapter(s, "projects");
    openTourChapter(s, "intake");
    openTourChapter(s, "projects");
    expect(onboardingRecord(s)!.tour).toEqual({ seen: ["projects", "intake"], chapter: "projects" });
    expect(tourOffered(s)).toBe(false);
    finishTour(s, now);
    expect(onboardingRecord(s)!.tour!.doneAt).toBe(now.toISOString());
    const t = me({});
    skipTour(t, now);
    expect(tourOffered(t)).toBe(false);
  });

  it("a person without a record gets a finished one without tips, and an existing record is kept", () => {
    const s = me();
    ensureTourRecord(s, now);
    expect(onboardingRecord(s)).toMatchObject({ path: "demo", step: "", doneAt: now.toISOString(), tips: { off: true } });
    expect(tipsActive(s)).toBe(false);
    const t = me({ path: "owner", tour: { seen: ["work"] } });
    ensureTourRecord(t, now);
    expect(onboardingRecord(t)).toMatchObject({ path: "owner", tour: { seen: ["work"] } });
  });
});

describe("tips", () => {
  it.each([
    { at: { tab: "files", scope: "personal" }, ids: "intakeCount commandPalette" },
    { at: { tab: "mail", scope: "personal" }, ids: "intakeCount assignMail commandPalette" },
    { at: { tab: "mail", scope: "project" }, ids: "intakeCount projectTabs commandPalette" },
    { at: { tab: "tasks", scope: "company" }, ids: "intakeCount commandPalette" },
  ])("$at.tab in $at.scope → $ids", ({ at, ids }) => {
    expect(pendingTips(me({}), at).map((x) => x.id).join(" ")).toBe(ids);
  });

  it("none while the first run is open or tips are off; seen tips stay away until tips are turned on again", () => {
    expect(pendingTips(me({ path: "owner", doneAt: undefined }), { tab: "mail", scope: "personal" })).toEqual([]);
    const s = me({});
    markTipSeen(s, "intakeCount");
    markTipSeen(s, "assignMail");
    expect(pendingTips(s, { tab: "mail", scope: "personal" }).map((x) => x.id)).toEqual(["commandPalette"]);
    setTipsOff(s, true);
    expect(tipsActive(s)).toBe(false);
    setTipsOff(s, false);
    expect(pendingTips(s, { tab: "mail", scope: "project" }).map((x) => x.id)).toEqual(["intakeCount", "projectTabs", "commandPalette"]);
    expect(pendingTips(s, { tab: "mail", scope: "personal" })).toHaveLength(3);
    for (const id of ["intakeCount", "assignMail", "projectTabs", "commandPalette"]) markTipSeen(s, id);
    expect(tipsActive(s)).toBe(false);
  });
});
