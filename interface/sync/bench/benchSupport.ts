// What the sync benchmarks share: the quantile of a run, milliseconds as printed, a collection
// before each measured round, the heap and buffers a round grows, and the stand-in's handle.

/** The value below which the share `p` of the samples lie (the sample at that rank). */
export const q = (xs: number[], p: number): number => {
  const s = [...xs].sort((a, b) => a - b);
  return s[Math.min(s.length - 1, Math.floor(p * s.length))];
};

export const ms = (n: number): string => `${n.toFixed(1)} ms`;

/** A full collection where node runs with --expose-gc; nothing otherwise. */
export const gc = (): void => (globalThis as { gc?: () => void }).gc?.();

/** The heap and the array buffers in use: an upload's copies of the file count in both. */
export const used = (): number => {
  const m = process.memoryUsage();
  return m.heapUsed + m.arrayBuffers;
};

/** The stand-in for Microsoft 365 as its start module hands it out. */
export interface Fake {
  base: string;
  control(change: unknown): Promise<unknown>;
  /** The requests it answered since the given number. */
  log(since?: number): Promise<{ seq: number; method: string; path: string }[]>;
  stop(): void;
}
