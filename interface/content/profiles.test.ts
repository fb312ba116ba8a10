import { describe, expect, test } from "vitest";
import { demoProfile } from "./profiles";

describe("demo file profiles", () => {
  test.each([
    ["standard", "de", "de-DE", "EP €"],
    ["standard", "en", "en-US", "Rate €"],
    ["agentur", "en", "de-DE", "EP €"],
    ["allgemein", "de", "de-DE", "EP €"],
    ["allgemein", "en", "en-GB", "Rate £"],
    ["unbekannt", "de", "de-DE", "EP €"],
  ])("%s in %s: locale %s, price column %s", (flavor, lang, locale, column) => {
    const p = demoProfile(flavor, lang)!;
    expect(p.locale).toBe(locale);
    expect(p.sheetHead[3]).toBe(column);
    expect(p.sentences).toHaveLength(12);
    expect(p.positions).toHaveLength(11);
    const s = p.samples();
    expect(s.desktop[0].size).toBe(214);
    expect(s.documents[0]).toMatchObject({ size: 31_204, days: -30 });
    expect(s.custom).toEqual([]);
  });

  test("survey coordinates are written without digit grouping in both languages", () => {
    expect(demoProfile("standard", "de")!.docTable.row(0, 1)).toEqual(["1001", "32888,524", "97100,762", "512,13"]);
    expect(demoProfile("standard", "en")!.docTable.row(0, 1)).toEqual(["1001", "32888.524", "97100.762", "512.13"]);
    expect(demoProfile("standard", "en")!.docTable.head()).toEqual(["Point", "Easting", "Northing", "Height"]);
  });

  test("a language other than German or English has no profile", () => {
    expect(demoProfile("standard", "fr")).toBeNull();
  });
});
