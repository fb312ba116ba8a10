import { describe, expect, it } from "vitest";
import type { AppState, ProjectVariable } from "../../core/records";
import { baseTree, project } from "../shared/testTree";
import { dateVariables, deadlineLabel, projectDeadline, setDeadlineVariable } from "./deadline";

const date = (key: string, label: string, value = ""): ProjectVariable => ({ key, label, type: "date", value });

function tree(): AppState {
  const s = baseTree();
  s.templates = [{ id: "t1", variables: [date("abgabe", "Abgabe"), { key: "ort", label: "Ort", type: "text", value: "" }] } as never];
  s.projects = [
    project("p1", "Hafen", { variables: [date("start", "Beginn", "2026-01-05"), date("abgabe", "Abgabe (Projekt)", "2026-04-30")] }),
    project("p2", "Halle", { variables: [date("start", "Start", " 2026-02-01 ")] }),
    project("p3", "Villa", { variables: [date("abgabe", "Abgabe", "30.04.2026")] }),
  ];
  return s;
}

describe("project deadline", () => {
  it("lists date variables of templates, then projects, each key once with its first label", () => {
    expect(dateVariables(tree())).toEqual([{ key: "abgabe", label: "Abgabe" }, { key: "start", label: "Beginn" }]);
  });

  it.each<[string, string | null, string[]]>([
    ["each project's first date variable without a choice", null, ["2026-01-05", "2026-02-01", ""]],
    ["the chosen key, else the first date variable; only a plain day counts", "abgabe", ["2026-04-30", "2026-02-01", ""]],
  ])("%s", (_what, key, expected) => {
    const s = tree();
    setDeadlineVariable(s, key);
    expect(s.projects.map((p) => projectDeadline(s, p))).toEqual(expected);
  });

  it("labels the chosen key and forgets a cleared choice", () => {
    const s = tree();
    expect(deadlineLabel(s)).toBeNull();
    setDeadlineVariable(s, "start");
    expect([s.setup?.deadlineVariable, deadlineLabel(s)]).toEqual(["start", "Beginn"]);
    setDeadlineVariable(s, null);
    expect(s.setup && "deadlineVariable" in s.setup).toBe(false);
  });
});
