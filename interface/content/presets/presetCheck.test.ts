import { describe, expect, test } from "vitest";
import { emptyState } from "../../state/core/records";
import { applyPreset, generalPreset, parsePreset, presetChanges, type CompanyPreset } from "./companyPresets";
import { presetProblems } from "./presetCheck";
import { agencyPreset, oebviPreset } from "./presetFiles";

const base = (): CompanyPreset => ({ format: "drovanta.company-preset", version: 1, id: "x", name: "X" });

describe("the field-by-field check of a preset", () => {
  test("the built-in presets pass", () => {
    for (const p of [generalPreset(), parsePreset(oebviPreset())!, parsePreset(agencyPreset())!]) expect(presetProblems(p), p.id).toEqual([]);
  });

  test.each([
    ["a folder named ..", { folders: [{ name: "..", children: [] }] }, "folders[0].name"],
    ["a folder name with a slash", { folders: [{ name: "a/b", children: [] }] }, "folders[0].name"],
    ["a nested reserved folder", { folders: [{ name: "A", children: [{ name: "con", children: [] }] }] }, "folders[0].children[0].name"],
    ["a template folder with ..", { templates: [{ ...generalPreset().templates![0], folders: [{ name: "x..y", children: [] }] }] }, "templates[0].folders[0].name"],
    ["a templates folder climbing out", { docTemplatesFolder: "Vorlagen/../../etc" }, "docTemplatesFolder"],
    ["an attachment path climbing out", { attachmentRule: { enabled: true, path: "../{Datum}" } }, "attachmentRule.path"],
    ["a module that is no boolean", { modules: { tasks: "yes" } }, "modules.tasks"],
    ["a workflow that is no list", { workflow: { name: "A" } }, "workflow"],
    ["a status of an unknown kind", { workflow: [{ name: "A", kind: "later" }] }, "workflow[0].kind"],
    ["a number scheme that is a number", { numberScheme: 7 }, "numberScheme"],
    ["a template without its statuses", { templates: [{ name: "T", folders: [], tasks: [], variables: [], roles: [], mailDrafts: [] }] }, "templates[0].buckets"],
  ])("names the field of %s", (_what, fields, field) => {
    const problems = presetProblems({ ...base(), ...fields });
    expect(problems.map((p) => p.field)).toContain(field);
  });

  test("an invalid preset changes nothing, also where its other fields are fine", () => {
    const s = emptyState();
    const preset: CompanyPreset = { ...generalPreset(), folders: [{ name: "Eingang", children: [] }, { name: "..", children: [] }], modules: { chat: "no" as unknown as boolean } };
    const chosen = presetChanges(s, preset).map((c) => c.key);
    expect(chosen.length).toBeGreaterThan(2);
    const before = JSON.stringify(s);
    expect(applyPreset(s, preset, chosen)).toBe(0);
    expect(JSON.stringify(s)).toBe(before);
  });
});
