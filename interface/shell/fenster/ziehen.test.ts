import { afterEach, describe, expect, it, vi } from 'vitest';
import type { Bus } from './bus';
import { installCrossWindowDrag, QUERY_GAP_MS, type PageDrag, type ScreenPoint, type WindowPayload } from './ziehen';

type Bridge = Parameters<PageDrag['registerWindowBridge']>[0];

// Windows connected as the shell connects them; "fenster_unter" answers from a screen map of
// window rectangles, after `queryMs`.
function screen(rects: Record<string, { x: number; y: number; w: number; h: number }>, queryMs = 10) {
  const listeners = new Map<string, Map<string, Set<(p: unknown) => void>>>();
  const sent: { from: string; to: string; event: string; payload: unknown }[] = [];
  const queries: { at: number; x: number; y: number }[] = [];
  const deliver = (to: string, event: string, payload: unknown) => {
    const copy = JSON.parse(JSON.stringify(payload ?? null)) as unknown;
    queueMicrotask(() => listeners.get(to)?.get(event)?.forEach((h) => h(copy)));
  };
  const bus = (label: string): Bus => ({
    label,
    listen(event, handler) {
      const own = listeners.get(label) ?? new Map<string, Set<(p: unknown) => void>>();
      listeners.set(label, own);
      const set = own.get(event) ?? new Set();
      own.set(event, set);
      set.add(handler);
      return () => set.delete(handler);
    },
    async emit(event, payload) {
      sent.push({ from: label, to: '*', event, payload });
      for (const to of listeners.keys()) deliver(to, event, payload);
    },
    async emitTo(to, event, payload) {
      sent.push({ from: label, to, event, payload });
      deliver(to, event, payload);
    },
    async invoke(name, args) {
      const { x, y } = args as ScreenPoint;
      queries.push({ at: Date.now(), x, y });
      await new Promise((ok) => setTimeout(ok, queryMs));
      if (name !== 'fenster_unter') return null;
      return Object.entries(rects).find(([, r]) => x >= r.x && y >= r.y && x < r.x + r.w && y < r.y + r.h)?.[0] ?? null;
    },
  });
  return { bus, sent, queries };
}

/** One window's page: what the drag module told it, and the bridge it registered. */
function windowOf(s: ReturnType<typeof screen>, label: string, place = { x: 0, y: 0, scale: 1 }, takes = true) {
  const seen = { windowDrag: [] as (WindowPayload | null)[], hovers: [] as [WindowPayload | null, ScreenPoint | null][], drops: [] as [WindowPayload, ScreenPoint][], focused: 0 };
  let bridge: Bridge | null = null;
  const off = installCrossWindowDrag({
    bus: s.bus(label),
    page: {
      registerWindowBridge: (b) => void (bridge = b),
      setWindowDrag: (p) => void seen.windowDrag.push(p),
      hoverFromWindow: (p, point) => void seen.hovers.push([p, point]),
      dropFromWindow: (p, point) => (seen.drops.push([p, point]), takes),
    },
    window: {
      innerPosition: async () => ({ x: place.x, y: place.y }),
      scaleFactor: async () => place.scale,
      focus: async () => void seen.focused++,
    },
  });
  return { seen, bridge: () => bridge!, off };
}

const task = (id: string): WindowPayload => ({ kind: 'task', items: [{ kind: 'task', id, title: id }] });
const zeiger = (s: ReturnType<typeof screen>) => s.sent.filter((m) => m.event === 'dv-fenster:zeiger').map((m) => [m.to, (m.payload as { payload: unknown }).payload === null ? 'clear' : 'show']);

afterEach(() => vi.useRealTimers());

describe('dragging between windows', () => {
  it("tells every other window of the page's own drag and clears it after the drop event has run", async () => {
    vi.useFakeTimers();
    const s = screen({});
    const main = windowOf(s, 'main');
    const other = windowOf(s, 'fenster-a');
    main.bridge().started({ ...task('t1'), copy: true });
    await vi.advanceTimersByTimeAsync(0);
    expect(other.seen.windowDrag).toEqual([task('t1')]);
    expect(main.seen.windowDrag).toEqual([]);
    main.bridge().ended();
    await Promise.resolve();
    await Promise.resolve();
    expect(other.seen.windowDrag).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(0);
    expect(other.seen.windowDrag).toEqual([task('t1'), null]);
  });

  it('follows a pointer drag over two windows in turn: one query at a time, the latest point, the first target cleared before the second is shown', async () => {
    vi.useFakeTimers();
    const s = screen({ main: { x: 0, y: 0, w: 800, h: 600 }, 'fenster-a': { x: 1000, y: 0, w: 400, h: 400 }, 'fenster-b': { x: 1000, y: 500, w: 400, h: 400 } });
    const main = windowOf(s, 'main');
    const a = windowOf(s, 'fenster-a', { x: 1000, y: 0, scale: 2 });
    const b = windowOf(s, 'fenster-b', { x: 1000, y: 500, scale: 1 });
    const hover = (x: number, y: number) => main.bridge().pointer.hover({ ...task('t1'), copy: false }, { x, y });

    hover(1100, 100);
    hover(1120, 120);
    hover(1140, 140);
    await vi.advanceTimersByTimeAsync(10);
    // The first query ran for the first point; the two later points wait, and only the last counts.
    await vi.advanceTimersByTimeAsync(QUERY_GAP_MS + 10);
    expect(s.queries.map((q) => [q.x, q.y])).toEqual([
      [1100, 100],
      [1140, 140],
    ]);
    expect(s.queries[1].at - s.queries[0].at).toBeGreaterThanOrEqual(10 + QUERY_GAP_MS);
    expect(a.seen.hovers.at(-1)).toEqual([{ ...task('t1'), copy: false }, { x: 70, y: 70 }]);

    hover(1200, 600);
    await vi.advanceTimersByTimeAsync(QUERY_GAP_MS + 20);
    expect(zeiger(s)).toEqual([
      ['fenster-a', 'show'],
      ['fenster-a', 'show'],
      ['fenster-a', 'clear'],
      ['fenster-b', 'show'],
    ]);
    expect(a.seen.hovers.at(-1)).toEqual([null, null]);
    expect(b.seen.hovers.at(-1)).toEqual([{ ...task('t1'), copy: false }, { x: 200, y: 100 }]);

    // Back inside while a query runs: its answer is dropped, the target cleared.
    await vi.advanceTimersByTimeAsync(QUERY_GAP_MS);
    hover(1210, 610);
    expect(s.queries).toHaveLength(4);
    main.bridge().pointer.hover(null, { x: 0, y: 0 });
    await vi.advanceTimersByTimeAsync(QUERY_GAP_MS + 20);
    expect(zeiger(s).slice(4)).toEqual([['fenster-b', 'clear']]);
  });

  it('drops into the window under the release point, with the copy flag, and focuses it when a target took it', async () => {
    vi.useFakeTimers();
    const s = screen({ 'fenster-a': { x: 1000, y: 0, w: 400, h: 400 }, 'fenster-b': { x: 1000, y: 500, w: 400, h: 400 } });
    const main = windowOf(s, 'main');
    const a = windowOf(s, 'fenster-a', { x: 1000, y: 0, scale: 1 });
    const b = windowOf(s, 'fenster-b', { x: 1000, y: 500, scale: 1 }, false);
    main.bridge().pointer.hover(task('t1'), { x: 1100, y: 600 });
    await vi.advanceTimersByTimeAsync(QUERY_GAP_MS + 20);
    main.bridge().pointer.drop({ ...task('t1'), copy: true }, { x: 1050, y: 20 });
    await vi.advanceTimersByTimeAsync(20);
    expect(a.seen.drops).toEqual([[{ ...task('t1'), copy: true }, { x: 50, y: 20 }]]);
    expect(a.seen.focused).toBe(1);
    // The window that only showed the card lets it go.
    expect(b.seen.hovers.at(-1)).toEqual([null, null]);

    // A window whose targets refuse is not focused; a drop over no window sends nothing.
    main.bridge().pointer.drop(task('t2'), { x: 1100, y: 600 });
    await vi.advanceTimersByTimeAsync(20);
    expect(b.seen.drops).toHaveLength(1);
    expect(b.seen.focused).toBe(0);
    const before = s.sent.length;
    main.bridge().pointer.drop(task('t3'), { x: 5000, y: 5000 });
    await vi.advanceTimersByTimeAsync(20);
    expect(s.sent.length).toBe(before);
  });
});
