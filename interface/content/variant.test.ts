import { describe, expect, it, vi } from "vitest";
import type { AppState } from "../state/core/records";

// The large set's builders stand in as marked trees: what is tested is which one the start and a
// reset get, and that the first start's tree is built in slices before the store asks for it.
const built = vi.hoisted(() => ({ whole: 0, sliced: 0, warmed: [] as unknown[] }));
vi.mock("./seedGross", () => ({
  seedGross: () => ({ how: "whole", n: ++built.whole }) as unknown as AppState,
  seedGrossSliced: async (_now?: Date, progress?: (share: number) => void) => {
    progress?.(0.5);
    progress?.(1);
    return { how: "sliced", n: ++built.sliced } as unknown as AppState;
  },
  warmSliced: async (tree: AppState) => void built.warmed.push(tree),
}));
const standard = vi.hoisted(() => ({ whole: 0, sliced: 0 }));
vi.mock("./seed", () => ({
  seedForApp: () => ({ how: "whole", n: ++standard.whole }) as unknown as AppState,
  seedForAppSliced: async () => ({ how: "sliced", n: ++standard.sliced }) as unknown as AppState,
}));

import { createVariant } from "./variant";

describe("the large set's variant", () => {
  it("builds a first start's set in slices while loading, hands it out once, and builds a reset's in slices too", async () => {
    const v = createVariant("gross", () => false);
    const shares: number[] = [];
    await v.loadVariant((share) => shares.push(share));
    expect(shares).toEqual([0.5, 1]);
    expect(v.seedReady()).toBe(true);
    // Warming reads the very tree the store then gets.
    built.warmed.length = 0;
    await v.warmPrebuilt();
    expect(built.warmed).toEqual([{ how: "sliced", n: 1 }]);
    const first = v.variantSeed();
    expect(first).toEqual({ how: "sliced", n: 1 });
    expect(first).toBe(built.warmed[0]);
    // Once handed out there is nothing left to warm.
    await v.warmPrebuilt();
    expect(built.warmed).toHaveLength(1);
    // A reset (or a second start) builds anew.
    expect(await v.variantSeedSliced!()).toEqual({ how: "sliced", n: 2 });
    expect(v.variantSeed()).toEqual({ how: "whole", n: 1 });
  });

  it.each([
    ["a stored large set", "gross", true, 0],
    ["another variant", "edge", false, 0],
  ] as const)("builds nothing ahead for %s", async (_name, variant, stored, sliced) => {
    built.sliced = 0;
    const v = createVariant(variant, () => stored);
    await v.loadVariant();
    expect(built.sliced).toBe(sliced);
    if (variant !== "gross") expect(await v.variantSeedSliced!()).toBeNull();
  });
});

describe("the standard set", () => {
  it.each([
    ["a first start", null, false, [{ how: "sliced", n: 1 }, { how: "whole", n: 1 }]],
    ["the general flavour, which never starts on a stored set", "allgemein", true, [{ how: "sliced", n: 1 }, { how: "whole", n: 1 }]],
    ["a start on a stored set", null, true, [{ how: "whole", n: 1 }, { how: "whole", n: 2 }]],
  ] as const)("for %s is built in slices in the warm step and handed out once, or else built when asked", async (_name, variant, stored, trees) => {
    standard.whole = 0;
    standard.sliced = 0;
    const v = createVariant(variant, () => stored);
    await v.loadVariant();
    await v.warmPrebuilt();
    if (!v.seedReady()) await v.loadStandardSeed();
    expect([v.standardSeed(), v.standardSeed()]).toEqual(trees);
  });
});
