import { describe, expect, it, vi } from "vitest";
import { emptyState } from "./records";
import { runNow, snapshotParts } from "./snapshot";

describe("the page's store module", () => {
  it("starts from the handed-over state", async () => {
    vi.resetModules();
    const { setPlatform, desktopPlaceholder } = await import("../platform/platform");
    const { handOverStored } = await import("./stored");
    const platform = desktopPlaceholder();
    setPlatform(platform);
    const state = { ...emptyState(), company: { ...emptyState().company, name: "Firma" } };
    handOverStored({
      snapshot: runNow(snapshotParts({ format: 1, mode: "real", state, known: [], seq: 3 })).join(""),
      journal: ['{"seq":4,"patches":[{"op":"set","path":["company","domain"],"value":"firma.de"}]}'],
    });
    const store = await import("./store");
    expect(store.getState().company).toMatchObject({ name: "Firma", domain: "firma.de" });
    expect(store.getMode()).toBe("real");
  });
});
