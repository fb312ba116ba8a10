import { afterEach, describe, expect, test } from "vitest";
import { dayClock, isoStamp } from "./demoKit";

describe("isoStamp", () => {
  test.each([
    0, 1, 999, 86_399_999, 86_400_000, Date.UTC(2024, 1, 29, 23, 59, 59, 999), Date.UTC(2026, 2, 29, 1, 0), Date.UTC(2026, 9, 25, 0, 30, 7, 42),
    Date.UTC(9999, 11, 31, 23, 59, 59, 999), -1, Date.UTC(-1, 0, 1), 253_402_300_800_000, 1.5,
  ])("%d is written as toISOString writes it", (ms) => {
    expect(isoStamp(ms)).toBe(new Date(ms).toISOString());
  });
});

describe("dayClock", () => {
  const zone = process.env.TZ;
  afterEach(() => {
    if (zone === undefined) delete process.env.TZ;
    else process.env.TZ = zone;
  });

  // Midnight plus the minutes is the constructor's time on every day it calls straight; the days
  // the clocks change are not called straight.
  test.each(["Europe/Berlin", "America/New_York", "Australia/Lord_Howe", "UTC"])("in %s", (tz) => {
    process.env.TZ = tz;
    let crooked = 0;
    for (let d = 0; d < 366; d++) {
      const c = dayClock(new Date(2026, 0, 1 + d, 12));
      expect(c.midnight).toBe(new Date(c.y, c.mo, c.dd).getTime());
      expect(c.weekday).toBe(new Date(c.y, c.mo, c.dd).getDay());
      if (!c.straight) {
        crooked++;
        continue;
      }
      for (let m = 0; m < 1440; m += 7) expect(c.midnight + m * 60_000).toBe(new Date(c.y, c.mo, c.dd, 0, m).getTime());
    }
    expect(crooked).toBe(tz === "UTC" ? 0 : 2);
  });
});
