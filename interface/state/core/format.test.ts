import { afterEach, describe, expect, it } from "vitest";
import { foldText, formatBytes, formatDuration, isoWeek, matchesWords, searchMatcher, searchWords, setFormatLocale, workdayOffset, shiftEndTime, moveEventTimes } from "./format";

const german = () => ({ lang: "de" as const, tag: "de-DE" });
const english = () => ({ lang: "en" as const, tag: "en-US" });
afterEach(() => setFormatLocale(german));

describe("formatBytes", () => {
  it.each<[number | undefined, string, () => { lang: "de" | "en"; tag: string }]>([
    [undefined, "", german],
    [Number.NaN, "", german],
    [0, "0 B", german],
    [1023, "1023 B", german],
    [1024, "1 KB", german],
    [1536, "2 KB", german],
    [1_572_864, "1,5 MB", german],
    [1_572_864, "1.5 MB", english],
    [1024 ** 2, "1,0 MB", german],
    [1.25 * 1024 ** 3, "1,25 GB", german],
  ])("%s bytes → %j", (n, want, locale) => {
    setFormatLocale(locale);
    expect(formatBytes(n)).toBe(want);
  });
});

describe("formatDuration", () => {
  it.each([
    [90_000, "2 min"],
    [0, "0 min"],
    [3_600_000, "1:00 h"],
    [5_430_000, "1:31 h"],
  ])("%d ms → %s", (ms, want) => expect(formatDuration(ms)).toBe(want));
});

describe("isoWeek", () => {
  it.each([
    [new Date(2021, 0, 1), 53], // a Friday: still the last week of 2020
    [new Date(2021, 0, 4), 1],
    [new Date(2020, 11, 31), 53],
    [new Date(2024, 11, 30), 1], // Monday of the week holding 2 Jan 2025
    [new Date(2026, 5, 15), 25],
  ])("%s → %d", (d, want) => expect(isoWeek(d)).toBe(want));
});

describe("foldText and search", () => {
  it("folds umlauts, spelled-out umlauts and separators alike", () => {
    expect(foldText("Müller-Lüdenscheidt")).toBe(foldText("Muellerluedenscheidt"));
    expect(foldText("Straße")).toBe("strasse");
    expect(foldText("Café Olé")).toBe("cafe ole");
    expect(foldText("a.b/c\\d_e--f")).toBe("abcdef");
  });

  it("matches two words spread over name and number", () => {
    const words = searchWords("  Hafen 2024-17 ");
    expect(words).toEqual(["hafen", "202417"]);
    expect(matchesWords(words, "Umbau Hafenamt", "2024-17")).toBe(true);
    expect(matchesWords(words, "Umbau Hafenamt", "2024-18")).toBe(false);
    expect(matchesWords([], "anything")).toBe(true);
  });

  it("does not match a word across the border of two texts", () => {
    const m = searchMatcher("ab");
    expect(m("xa", "by")).toBe(false);
    expect(m("xab")).toBe(true);
  });
});

describe("date helpers", () => {
  it("counts working days past weekends", () => {
    const friday = new Date(2026, 0, 9, 12);
    expect(workdayOffset(1, friday)).toBe(3); // Monday
    expect(workdayOffset(-1, friday)).toBe(-1);
    expect(workdayOffset(1, new Date(2026, 0, 10))).toBe(2); // Saturday counts from Friday
  });

  it("keeps durations when moving times", () => {
    expect(shiftEndTime("09:00", "10:30", "23:00")).toBe("23:59");
    expect(shiftEndTime("09:00", "09:00", "11:00")).toBe("11:30");
    const moved = moveEventTimes({ start: "2026-01-01T10:00:00Z", end: "2026-01-01T11:00:00Z" }, { start: "2026-01-01T12:00:00Z", end: "2026-01-01T11:00:00Z" }, "range");
    expect(moved.corrected).toBe(true);
    expect(moved.end.toISOString()).toBe("2026-01-01T13:00:00.000Z");
  });
});
