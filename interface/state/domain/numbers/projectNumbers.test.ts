import { beforeEach, describe, expect, it } from "vitest";
import { emptyState, type AppState, type Project } from "../../core/records";
import { setDomainLanguage } from "../shared/domainMessages";
import {
  assignProjectNumber,
  checkNumberScheme,
  defaultNumberScheme,
  formatNumber,
  makeNumber,
  needsNumber,
  nextProjectNumber,
  numberSchemeOf,
  numbersKnown,
} from "./projectNumbers";

beforeEach(() => setDomainLanguage("de"));

const in2026 = new Date(2026, 4, 1);

function withProjects(entries: [number: string, name: string][], candidates: [string, boolean?][] = []): AppState {
  const state = emptyState();
  entries.forEach(([number, name], i) =>
    state.projects.push({ id: `p${i}`, number, name } as Project),
  );
  state.folderCandidates = candidates.map(([name, ignored], i) => ({
    id: `c${i}`, name, storage: { kind: "sharepoint", site: "", library: "", path: "", url: "" },
    modifiedAt: "", modifiedBy: "", folders: [], files: [], ...(ignored ? { ignored: true } : {}),
  }));
  return state;
}

describe("checking schemes", () => {
  it.each([
    ["", []],
    ["   ", []],
    ["{JJ}-{NNN}", []],
    ["{ yyyy }/{n}", []],
    ["NL-{JJJJ}-{NNN}", []],
    ["{JJ}-{X}", ["Unbekannter Platzhalter {X}"]],
    ["{X}-{NNN}", ["Unbekannter Platzhalter {X}"]],
    ["{JJ}-{Q}-{R}", ["Unbekannter Platzhalter {Q}"]],
    ["{NN}-{NNN}", ["Nur ein Zähler möglich"]],
    ["{JJ-{NNN}", ["Unbekannter Platzhalter {JJ-{NNN}"]],
    ["A(1){NNN}", []],
  ])("%j → %j", (scheme, problems) => {
    expect(checkNumberScheme(scheme)).toEqual(problems);
  });

  it("answers in English when asked", () => {
    setDomainLanguage("en");
    expect(checkNumberScheme("{JJ}{Z}")).toEqual(["Unknown placeholder {Z}"]);
    expect(defaultNumberScheme()).toBe("{YY}-{NNN}");
  });
});

describe("formatting", () => {
  it.each([
    ["{JJ}-{NNN}", 2026, 7, "26-007"],
    ["{YY}-{NNN}", 2005, 1234, "05-1234"],
    ["NL-{JJJJ}-{N}", 2026, 42, "NL-2026-42"],
    ["P{nnnn}", 2026, 3, "P0003"],
    ["{JJ}-{X}", 2026, 1, ""],
    ["", 2026, 1, ""],
  ])("%j in %i with %i → %j", (scheme, year, counter, text) => {
    expect(formatNumber(scheme, year, counter)).toBe(text);
  });
});

describe("next number", () => {
  it("counts project numbers, project names and folder candidates of this year", () => {
    const state = withProjects([["26-007", "A"], ["25-120", "B"]], [["26-011_Neubau"], ["26-050 ignoriert", true]]);
    expect(makeNumber(state, "{JJ}-{NNN}", in2026)).toBe("26-012");
  });

  it("NL-{JJJJ}-{NNN} proposes the follower of this year's highest", () => {
    const state = withProjects([["NL-2025-017", ""], ["NL-2026-041", ""]]);
    expect(makeNumber(state, "NL-{JJJJ}-{NNN}", in2026)).toBe("NL-2026-042");
  });

  it("starts at 001 with no match", () => {
    expect(makeNumber(withProjects([["X-1", "Y"]]), "{JJ}-{NNN}", in2026)).toBe("26-001");
  });

  it.each([
    ["26.007", "26-008"],
    ["26_007", "26-008"],
    [" 26-007 ", "26-008"],
    ["26-1000", "26-1001"],
    ["26-07", "26-001"],
    ["26-007b", "26-001"],
  ])("the number %j is read under {JJ}-{NNN}, next %s", (number, next) => {
    expect(makeNumber(withProjects([[number, ""]]), "{JJ}-{NNN}", in2026)).toBe(next);
  });

  it.each([
    ["26-014 Neubau", "26-015"],
    ["26-014_Neubau", "26-015"],
    ["26-014–Neubau", "26-015"],
    ["26-014-Neubau", "26-015"],
    ["26-014", "26-015"],
    ["26-014b", "26-001"],
    ["Neubau 26-014", "26-001"],
  ])("the name %j counts by its start, next %s", (name, next) => {
    expect(makeNumber(withProjects([["", name]]), "{JJ}-{NNN}", in2026)).toBe(next);
  });

  it("separators stand for each other", () => {
    const state = withProjects([["26-014", ""], ["", "26.015 Halle"]]);
    expect(makeNumber(state, "{JJ}_{NNN}", in2026)).toBe("26_016");
  });

  it("literal scheme text is matched as text, even a bracket", () => {
    const state = withProjects([["A(26)-004", ""], ["A26-009", ""]]);
    expect(makeNumber(state, "A({JJ})-{NNN}", in2026)).toBe("A(26)-005");
    expect(makeNumber(withProjects([["AB 26 3", ""]]), "AB {JJ} {N}", in2026)).toBe("AB 26 4");
    expect(makeNumber(withProjects([["X 1", ""]]), "X+{N}", in2026)).toBe("X+1");
  });

  it("a scheme without year counts every year", () => {
    const state = withProjects([["P-0041", ""], ["P-0039", ""]]);
    expect(makeNumber(state, "P-{NNNN}", in2026)).toBe("P-0042");
  });

  it("an invalid scheme gives nothing", () => {
    expect(makeNumber(withProjects([]), "{JJ}-{X}", in2026)).toBe("");
    expect(makeNumber(withProjects([]), "{NN}-{NNN}", in2026)).toBe("");
    expect(makeNumber(withProjects([]), " ", in2026)).toBe("");
  });
});

describe("schemes of templates and projects", () => {
  function state(): AppState {
    const s = withProjects([["", "Ohne"], ["26-003", "Mit"]]);
    s.setup = { numberScheme: "{JJ}-{NNN}" };
    s.templates.push({ id: "tpl", numberScheme: "T-{NN}" } as AppState["templates"][number]);
    s.projects[0].templateId = "tpl";
    return s;
  }

  it("takes the template's scheme before the company's", () => {
    const s = state();
    expect(numberSchemeOf(s, "tpl")).toBe("T-{NN}");
    expect(numberSchemeOf(s, "other")).toBe("{JJ}-{NNN}");
    expect(nextProjectNumber(s, null, in2026)).toBe("26-004");
  });

  it("assigns a number only to a project without one", () => {
    const s = state();
    expect(needsNumber(s, "p0")).toBe(true);
    expect(needsNumber(s, "p1")).toBe(false);
    expect(assignProjectNumber(s, "p0", in2026)).toBe("T-01");
    expect(s.projects[0].number).toBe("T-01");
    expect(assignProjectNumber(s, "p0", in2026)).toBe("");
    s.setup = {};
    s.templates[0].numberScheme = undefined;
    s.projects[0].number = "";
    expect(needsNumber(s, "p0")).toBe(false);
    expect(assignProjectNumber(s, "p0", in2026)).toBe("");
  });

  it("proposals are sure offline, and online once the main storage was read", () => {
    const s = emptyState();
    expect(numbersKnown(s)).toBe(true);
    s.signedIn = true;
    expect(numbersKnown(s)).toBe(false);
    s.graph = { docs: { storageRead: true } };
    expect(numbersKnown(s)).toBe(true);
  });
});
