import { describe, expect, it } from "vitest";
import { BREAK_RULES, breakRules, breakRulesText, requiredBreak, setRegion, workSchedule, absenceCandidates, isAbsence } from "./workingTime";
import { baseTree } from "../shared/testTree";
import { setDomainLanguage } from "../shared/domainMessages";

const H = 3_600_000;
const MIN = 60_000;

describe("required breaks", () => {
  it.each([
    { region: "DE", worked: 6 * H, want: 0 },
    { region: "DE", worked: 6 * H + MIN, want: 30 },
    { region: "DE", worked: 9 * H, want: 30 },
    { region: "DE", worked: 9 * H + MIN, want: 45 },
    { region: "AT", worked: 10 * H, want: 30 },
    { region: "CH", worked: 5.5 * H + MIN, want: 15 },
    { region: "CH", worked: 9 * H + MIN, want: 60 },
    { region: "none", worked: 12 * H, want: 0 },
  ] as const)("$region after $worked ms: $want min", ({ region, worked, want }) => {
    expect(requiredBreak(BREAK_RULES[region], worked)).toBe(want);
  });

  it("a custom region drops rules without positive values and sorts the rest", () => {
    const s = baseTree();
    s.setup = { region: { country: "custom", breaks: [{ afterHours: 8, minutes: 40 }, { afterHours: 0, minutes: 10 }, { afterHours: 4, minutes: 15 }] } };
    expect(breakRules(s)).toEqual([{ afterHours: 4, minutes: 15 }, { afterHours: 8, minutes: 40 }]);
  });

  it("switching to a custom region starts from the rules in force", () => {
    const s = baseTree();
    setRegion(s, "CH");
    expect(s.setup!.region).toEqual({ country: "CH" });
    setRegion(s, "custom");
    expect(s.setup!.region).toEqual({ country: "custom", breaks: BREAK_RULES.CH });
  });

  it("writes the rules in the interface language", () => {
    setDomainLanguage("de");
    expect(breakRulesText(BREAK_RULES.CH)).toBe("über 5,5 h: 15 min · über 7 h: 30 min · über 9 h: 60 min");
    expect(breakRulesText([])).toBe("drov:anta prüft keine Pausen.");
    setDomainLanguage("en");
    expect(breakRulesText(BREAK_RULES.AT)).toBe("over 6 h: 30 min");
    setDomainLanguage("de");
  });
});

describe("work schedule", () => {
  it("Outlook hours 08:00–16:30 on five days give 40 week hours after the break", () => {
    const s = baseTree();
    s.mailboxes[0].workingHours = { days: [1, 2, 3, 4, 5], start: "08:00", end: "16:30" };
    expect(workSchedule(s)).toEqual({ days: [1, 2, 3, 4, 5], weekHours: 40, start: "08:00", end: "16:30", source: "outlook" });
  });

  it("stored values win, and without anything the defaults apply", () => {
    const s = baseTree();
    expect(workSchedule(s)).toMatchObject({ weekHours: 40, start: "08:00", end: "17:00", source: "fallback" });
    s.personalSetup = { u1: { workDays: [1, 2, 3], weekHours: 24 } };
    expect(workSchedule(s)).toMatchObject({ days: [1, 2, 3], weekHours: 24, source: "personal" });
  });
});

describe("absences", () => {
  it("finds all-day events named like absences that are not marked yet", () => {
    const s = baseTree();
    const now = new Date(2026, 2, 1);
    const ev = (id: string, title: string, extra = {}) => ({
      id, ownerId: "u1", title, start: new Date(2026, 2, 10).toISOString(), end: new Date(2026, 2, 11).toISOString(), allDay: true, attendeeIds: [], ...extra,
    });
    s.setup = { absenceCategories: ["Abwesend"] };
    s.events = [ev("e1", "Urlaub Ostsee"), ev("e2", "Resturlaub"), ev("e3", "Sick day", { showAs: "oof" }), ev("e4", "Arzt", { categories: ["abwesend"] })];
    expect(absenceCandidates(s, "u1", now).map((e) => e.id)).toEqual(["e1"]);
    expect(isAbsence(s, s.events[3])).toBe(true);
  });
});
