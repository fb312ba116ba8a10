import { describe, expect, it } from "vitest";
import { emptyState, type AppState } from "../../core/records";
import { setDomainLanguage } from "../shared/domainMessages";
import { addressLabel, dayShare, easterSunday, GERMAN_STATES, holidayName, holidayOn, holidaySettings, setHolidaySettings, stateFromAddress, stateName } from "./holidays";

const day = (iso: string) => new Date(`${iso}T12:00:00`);

describe("public holidays", () => {
  it.each([
    [2024, [3, 31]],
    [2025, [4, 20]],
    [2026, [4, 5]],
    [2008, [3, 23]],
    [2000, [4, 23]],
  ])("Easter Sunday %i", (year, expected) => {
    expect(easterSunday(year)).toEqual(expected);
  });

  it.each([
    ["2008-05-01", "all", "ascension"],
    ["2024-11-20", "SN", "repentanceDay"],
    ["2025-11-19", "SN", "repentanceDay"],
    ["2026-11-18", "SN", "repentanceDay"],
    ["2026-11-18", "BY", undefined],
    ["2017-10-31", "BY", "reformationDay"],
    ["2018-10-31", "BY", undefined],
    ["2018-10-31", "HH", "reformationDay"],
    ["2016-10-31", "HH", undefined],
    ["2026-04-05", "BB", "easterSunday"],
    ["2026-04-05", "BE", undefined],
    ["2026-06-04", "BY", "corpusChristi"],
    ["2026-06-04", "BE", undefined],
    ["2025-05-08", "BE", "liberationDay"],
    ["2026-05-08", "BE", undefined],
    ["2023-03-08", "MV", "womensDay"],
    ["2022-03-08", "MV", undefined],
    ["2026-12-26", "all", "christmas2"],
    ["2026-12-24", "all", undefined],
  ])("%s in %s", (iso, where, expected) => {
    for (const region of where === "all" ? GERMAN_STATES : [where]) expect(holidayOn(region, day(iso))).toBe(expected);
  });

  it("knows no holidays without a region", () => {
    expect(holidayOn(null, day("2026-12-25"))).toBeUndefined();
    expect(holidayOn("AT", day("2026-12-25"))).toBeUndefined();
  });

  it.each([
    [{ postalCode: "80331", city: "München" }, "BY"],
    [{ postalCode: "10115" }, "BE"],
    [{ postalCode: "01067" }, "SN"],
    [{ postalCode: "D-01067" }, "SN"],
    [{ postalCode: "00999" }, undefined],
    [{ postalCode: "1234" }, undefined],
    [{ postalCode: "80331", country: "AT" }, undefined],
    [{ postalCode: "80331", country: " germany " }, "BY"],
    [{ postalCode: "80331", state: "DE-HH" }, "HH"],
    [{ postalCode: "80331", state: "Thüringen" }, "TH"],
    [{ postalCode: "80331", state: "Nowhere" }, "BY"],
    [null, undefined],
  ])("the state of %j is %s", (address, expected) => {
    expect(stateFromAddress(address)).toBe(expected);
  });

  it("labels an address by its place, else state, else street", () => {
    expect([addressLabel({ postalCode: "80331", city: "München", street: "X" }), addressLabel({ state: "BY", street: "X" }), addressLabel({ street: "Hauptstr. 1" }), addressLabel(null)]).toEqual(["80331 München", "BY", "Hauptstr. 1", ""]);
  });
});

describe("the company's holiday settings", () => {
  const company = (setup: Partial<NonNullable<AppState["setup"]>>, postalCode = "80331"): AppState => {
    const s = emptyState();
    s.company = { ...s.company, address: { street: "", postalCode, city: "München", country: "DE" } };
    s.setup = { ...(s.setup ?? {}), ...setup } as AppState["setup"];
    return s;
  };

  it.each([
    ["detected from the address", {}, { region: "BY", source: "address", detected: "BY", halfDays: false }],
    ["chosen none", { holidays: { region: "none" } }, { region: null, source: "chosen", detected: "BY", halfDays: false }],
    ["chosen another state", { holidays: { region: "HH", halfDays: true } }, { region: "HH", source: "chosen", detected: "BY", halfDays: true }],
    ["a company in Austria", { region: { country: "AT" } }, { region: null, source: "none", halfDays: false }],
  ])("%s", (_name, setup, expected) => {
    expect(holidaySettings(company(setup))).toEqual(expected);
  });

  it("counts holidays as no working day and 24 and 31 December as half days when asked", () => {
    const on = { region: "BY" as const, halfDays: true };
    expect(dayShare(on, day("2026-08-15"))).toEqual({ share: 0, holiday: "assumption" });
    expect(dayShare(on, day("2026-12-24"))).toEqual({ share: 0.5 });
    expect(dayShare({ ...on, halfDays: false }, day("2026-12-31"))).toEqual({ share: 1 });
    expect(dayShare(on, day("2026-08-14"))).toEqual({ share: 1 });
  });

  it("removes empty values and the empty record", () => {
    const s = company({});
    setHolidaySettings(s, { region: "HH", halfDays: true });
    expect(s.setup?.holidays).toEqual({ region: "HH", halfDays: true });
    setHolidaySettings(s, { halfDays: false });
    expect(s.setup?.holidays).toEqual({ region: "HH" });
    setHolidaySettings(s, { region: null });
    expect(s.setup && "holidays" in s.setup).toBe(false);
  });

  it("names holidays and states in both languages", () => {
    setDomainLanguage("en");
    expect([holidayName("repentanceDay"), stateName("BY")]).toEqual(["Day of Repentance", "Bavaria"]);
    setDomainLanguage("de");
    expect([holidayName("repentanceDay"), stateName("BY")]).toEqual(["Buß- und Bettag", "Bayern"]);
  });
});
