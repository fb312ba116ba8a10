// The panes' stored widths, apart from the resizable panes themselves so that the page's first
// frame can lay out the sidebar before the rendering library has loaded.

export const clamp = (v: number, min: number, max: number) => Math.min(max, Math.max(min, v));

export function readWidth(key: string): number | null {
  try {
    const raw = localStorage.getItem(`pane:${key}`);
    if (raw === null) return null;
    const n = Number(raw);
    return Number.isFinite(n) ? n : null;
  } catch {
    return null;
  }
}

export function writeWidth(key: string, value: number): void {
  try {
    localStorage.setItem(`pane:${key}`, String(value));
  } catch {
    // Without storage the width lasts for this page only.
  }
}

/** The project sidebar's pane: its storage key, first width and bounds. */
export const SIDEBAR_PANE = { key: 'sidebar', fallback: 280, min: 220, max: 440 } as const;

/** A pane's stored width clamped to [min, max], or the fallback when none is stored. */
export function storedPaneWidth(key: string, fallback: number, min: number, max: number): number {
  return clamp(readWidth(key) ?? fallback, min, max);
}
