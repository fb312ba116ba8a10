import { describe, expect, test } from "vitest";
import { emptyState } from "../../state/core/records";
import { seed } from "../seed";
import { applyPreset, generalPreset, parsePreset, presetChanges, type CompanyPreset } from "./companyPresets";
import { localizePreset, missingEn } from "./en";
import { agencyPreset, oebviPreset } from "./presetFiles";

const NOW = new Date(2026, 2, 11, 11, 0);
const oebvi = () => parsePreset(oebviPreset())!;
const agency = () => parsePreset(agencyPreset())!;
const newKeys = (s: ReturnType<typeof emptyState>, p: CompanyPreset) => presetChanges(s, p).filter((c) => c.status === "new").map((c) => c.key);

describe("company presets", () => {
  test.each([
    ["no JSON", "{"],
    ["another format", JSON.stringify({ format: "x", version: 1, id: "a", name: "b" })],
    ["another version", JSON.stringify({ format: "drovanta.company-preset", version: 2, id: "a", name: "b" })],
    ["no name", JSON.stringify({ format: "drovanta.company-preset", version: 1, id: "a", name: " " })],
  ])("parsePreset refuses %s", (_what, text) => {
    expect(parsePreset(text)).toBeNull();
  });

  test("the built-in files parse and carry the demo templates", () => {
    expect(oebvi().templates!.map((t) => t.name)).toEqual(["Vermessungsprojekt", "Gebäudeeinmessung"]);
    expect(oebvi().templates![0].folders).toHaveLength(13);
    expect(agency().templates!.every((t) => t.variables.every((v) => v.value === ""))).toBe(true);
    expect(generalPreset().templates![0].variables[0].key).toBe("deadline");
  });

  test("on a company with projects the surveying preset adds only templates and the later settings", () => {
    const s = seed("standard", "de", NOW);
    s.templates = s.templates.filter((t) => t.id !== "tpl-gebaeude");
    delete s.setup!.docTemplatesFolder;
    delete s.setup!.absenceCategories;
    s.setup!.numberScheme = "P-{NNN}";
    expect(newKeys(s, oebvi()).sort()).toEqual(["setup:absenceCategories", "setup:docTemplatesFolder", "template:Gebäudeeinmessung"]);
    const n = applyPreset(s, oebvi(), newKeys(s, oebvi()), NOW);
    expect(n).toBe(3);
    expect(s.setup!.numberScheme).toBe("P-{NNN}");
    expect(s.templates.filter((t) => t.name === "Gebäudeeinmessung")).toHaveLength(1);
    expect(s.files.some((f) => f.rootId === "root:company" && f.kind === "folder" && f.name === "Vorlagen")).toBe(true);
  });

  test("a template differing only in case or a trailing blank counts as existing; a second application changes nothing", () => {
    const s = emptyState();
    s.templates.push({ ...JSON.parse(JSON.stringify(oebvi().templates![0])), id: "x", name: "vermessungsprojekt ", version: 1, createdAt: "", createdBy: "", active: true });
    const first = applyPreset(s, oebvi(), presetChanges(s, oebvi()).map((c) => c.key), NOW);
    expect(first).toBeGreaterThan(0);
    expect(s.templates.map((t) => t.name.trim().toLowerCase())).toEqual(["vermessungsprojekt", "gebäudeeinmessung"]);
    const before = JSON.stringify(s);
    expect(applyPreset(s, oebvi(), presetChanges(s, oebvi()).map((c) => c.key), NOW)).toBe(0);
    expect(JSON.stringify(s)).toBe(before);
    expect(s.setup!.presets).toHaveLength(1);
  });

  test("agency categories are listed as external and never created", () => {
    const s = seed("standard", "de", NOW);
    const cats = presetChanges(s, agency()).filter((c) => c.area === "category");
    expect(cats.every((c) => c.status === "external")).toBe(true);
    applyPreset(s, agency(), cats.map((c) => c.key), NOW);
    expect(s.mailboxes[0].categories!.some((c) => c.displayName === "Pitch")).toBe(false);
  });

  test("in English the surveying preset has {YY}-{NNN}, English folders and English placeholders", () => {
    missingEn.clear();
    const p = localizePreset(oebvi());
    expect(p.lang).toBe("en");
    expect(p.name).toBe("Surveying office");
    expect(p.numberScheme).toBe("{YY}-{NNN}");
    expect(p.folders!.map((f) => f.name)).toEqual(["01_Incoming", "02_Outgoing"]);
    const draft = p.templates![0].mailDrafts[0];
    expect(draft.subject).toContain("f{project.number}");
    expect(draft.body).toContain("Dear Sir or Madam");
    expect(p.templates![1].attachmentRule).toMatchObject({ path: "{Incoming}/{Date} {Subject}" });
    expect([...missingEn]).toEqual([]);
  });
});
