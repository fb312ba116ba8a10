import { describe, expect, it, vi } from "vitest";
import { emptyState } from "./records";
import { runNow, snapshotParts } from "./snapshot";

describe("the page's store module", () => {
  it("starts from the handed-over state and exposes itself and the platform in end-to-end mode", async () => {
    vi.resetModules();
    const { setPlatform, desktopPlaceholder } = await import("../platform/platform");
    const { handOverStored } = await import("./stored");
    const platform = desktopPlaceholder();
    platform.info = { ...platform.info, e2e: true };
    setPlatform(platform);
    const state = { ...emptyState(), company: { ...emptyState().company, name: "Firma" } };
    handOverStored({
      snapshot: runNow(snapshotParts({ format: 1, mode: "real", state, known: [], seq: 3 })).join(""),
      journal: ['{"seq":4,"patches":[{"op":"set","path":["company","domain"],"value":"firma.de"}]}'],
    });
    const store = await import("./store");
    expect(store.getState().company).toMatchObject({ name: "Firma", domain: "firma.de" });
    expect(store.getMode()).toBe("real");
    const hook = (globalThis as { __drovantaTest?: { store: typeof store; platform: unknown } }).__drovantaTest;
    expect(hook?.store.getState).toBe(store.getState);
    expect(hook?.platform).toBe(platform);
  });
});
