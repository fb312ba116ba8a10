import { afterEach, describe, expect, it, vi } from "vitest";
import { afterPaint } from "./backgroundPause";

describe("afterPaint", () => {
  afterEach(() => {
    vi.unstubAllGlobals();
    vi.useRealTimers();
  });

  // The next slice of work must wait for the page's frame, and must not wait forever for one.
  it.each([
    ["once the next frame has come", true],
    ["after a moment where no frame comes", false],
  ])("goes on %s", async (_when, frames) => {
    vi.useFakeTimers();
    const callbacks: FrameRequestCallback[] = [];
    vi.stubGlobal("requestAnimationFrame", (cb: FrameRequestCallback) => callbacks.push(cb));
    let done = false;
    void afterPaint().then(() => (done = true));
    await vi.advanceTimersByTimeAsync(frames ? 10 : 40);
    expect(callbacks).toHaveLength(1);
    expect(done).toBe(false);
    if (frames) callbacks[0](performance.now());
    else await vi.advanceTimersByTimeAsync(20);
    await vi.waitFor(() => expect(done).toBe(true));
  });
});
