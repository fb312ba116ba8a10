import { describe, expect, it } from "vitest";
import { stableHashes, stableId, uid } from "./ids";

describe("stableId", () => {
  it.each([
    // FNV-1a 32 of "" and "a" are well-known; the second hash walks the same units.
    ["", [0x811c9dc5, 16777619]],
    ["a", [0xe40c292c, Math.imul(16777619 ^ 97, 2246822519) >>> 0]],
  ])("hashes %j", (text, want) => {
    expect(stableHashes(text)).toEqual(want);
  });

  it("writes prefix, dash and both hashes in base 36", () => {
    expect(stableId("b", "")).toBe(`b-${(0x811c9dc5).toString(36)}${(16777619).toString(36)}`);
    expect(stableId("b", "a")).toBe(`b-${(0xe40c292c).toString(36)}${(Math.imul(16777619 ^ 97, 2246822519) >>> 0).toString(36)}`);
  });

  it("hashes UTF-16 code units, so the same text gives the same id on every device", () => {
    expect(stableId("gl", "https://x.sharepoint.com/sites/p|Ä/ß")).toBe(stableId("gl", "https://x.sharepoint.com/sites/p|Ä/ß"));
    expect(stableId("gl", "a|b")).not.toBe(stableId("gl", "a|c"));
    const [h1] = stableHashes("😀");
    // two surrogate units, each folded in
    let a = 2166136261;
    for (const u of [0xd83d, 0xde00]) a = Math.imul(a ^ u, 16777619) >>> 0;
    expect(h1).toBe(a);
  });
});

describe("uid", () => {
  it("makes different ids within one millisecond", () => {
    const ids = new Set(Array.from({ length: 1000 }, () => uid("t")));
    expect(ids.size).toBe(1000);
    for (const id of ids) expect(id).toMatch(/^t-[0-9a-z]+$/);
    expect(uid()).toMatch(/^id-/);
  });
});
