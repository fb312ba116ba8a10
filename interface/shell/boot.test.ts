import { describe, expect, it, vi } from 'vitest';
import { isValidElement, type ReactElement } from 'react';
import { boot, type BootParts } from './boot';
import { FaultBoundary, FaultScreen, TestFault } from './fault';
import { recentLog } from './applog';
import { currentLang, registerMessages } from './lang';
import { desktopPlaceholder, getPlatform, UnreadableStateError, type PlatformObject } from '../state/platform/platform';
import { takeStoredJournal, takeStoredReadError, takeStoredSnapshot, takeStoredUnavailable } from '../state/core/stored';

function App() {
  return null;
}

const logSince = (from: number) => recentLog().slice(from).join('\n');

function fakeParts(over: Partial<BootParts> = {}, platform: Partial<PlatformObject> = {}) {
  const steps: string[] = [];
  const rendered: ReactElement[] = [];
  const base: PlatformObject = { ...desktopPlaceholder(), kind: 'web', ...platform };
  const parts: BootParts = {
    inHost: false,
    ownWindow: false,
    userAgent: 'test',
    platform: base,
    loadStore: async () => {
      steps.push('store');
      return {};
    },
    loadApp: async () => {
      steps.push('app');
      return { App };
    },
    invoke: async (name) => {
      steps.push(name);
      return null;
    },
    render: (node) => {
      steps.push('render');
      if (isValidElement(node)) rendered.push(node);
    },
    nextFrame: (run) => run(),
    firstView: async () => {},
    mark: (name) => steps.push(name),
    ...over,
  };
  return { parts, steps, rendered };
}

describe('boot', () => {
  it('reads journal lines beside a local-storage state, hands both to the store and renders the app', async () => {
    const { parts, steps, rendered } = fakeParts(
      {},
      {
        loadState: async () => 'SNAPSHOT',
        journal: {
          loadSnapshot: async () => null,
          load: async () => ['{"seq":3}'],
          append: async () => {},
          snapshot: async () => {},
        },
      },
    );
    await boot(parts);
    expect(getPlatform()).toBe(parts.platform);
    expect(takeStoredSnapshot()).toBe('SNAPSHOT');
    expect(takeStoredJournal()).toEqual(['{"seq":3}']);
    expect(steps).toEqual(['dv:platform', 'app', 'store', 'dv:modules', 'render', 'dv:first-frame']);
    expect(rendered[0].type).toBe(FaultBoundary);
    expect(rendered[0].props).toMatchObject({ place: 'wurzel' });
    const lines = recentLog().join('\n');
    expect(lines).toMatch(/\[start\] Start nach \d+ ms test/);
    expect(lines).toMatch(/\[start\] Plattform nach \d+ ms Version \? web/);
    expect(lines).toMatch(/\[start\] Erstes Bild nach \d+ ms/);
  });

  it('falls back to the journal store snapshot and goes on without state when the platform fails', async () => {
    const ok = fakeParts({}, {
      loadState: async () => null,
      journal: { loadSnapshot: async () => ({ lines: ['a'] }), load: async () => [], append: async () => {}, snapshot: async () => {} },
    });
    await boot(ok.parts);
    expect(takeStoredSnapshot()).toEqual({ lines: ['a'] });

    const failing = fakeParts({}, { loadState: async () => Promise.reject(new Error('kaputt')) });
    const spy = vi.spyOn(console, 'error').mockImplementation(() => {});
    await boot(failing.parts);
    expect(spy).toHaveBeenCalledWith('Plattform', expect.any(Error));
    spy.mockRestore();
    // A failing platform call says nothing about the stored state: not "unreadable".
    expect(takeStoredReadError()).toBeNull();
    expect(takeStoredUnavailable()).toBe('kaputt');
    expect(failing.rendered[0].type).toBe(FaultBoundary);

    const damaged = fakeParts({}, { loadState: async () => Promise.reject(new UnreadableStateError('state.json: invalid gzip data')) });
    const quiet = vi.spyOn(console, 'error').mockImplementation(() => {});
    await boot(damaged.parts);
    quiet.mockRestore();
    expect(takeStoredReadError()).toBe('state.json: invalid gzip data');
    expect(takeStoredUnavailable()).toBeNull();
  });

  it('draws the frame before the stored state is read, again once the platform is up, and the app over it', async () => {
    function Frame() {
      return null;
    }
    let release: (v: string | null) => void = () => {};
    const stateIn = new Promise<string | null>((r) => (release = r));
    let frames: Array<() => void> = [];
    const before = recentLog().length;
    const { parts, steps, rendered } = fakeParts(
      {
        bootFrame: Frame,
        // Frames come only when the test lets them, as in a busy page.
        nextFrame: (run) => void frames.push(run),
      },
      { init: async () => void steps.push('init'), loadState: () => stateIn },
    );
    const started = boot(parts);
    // The frame is there before the platform has answered anything, with the buttons still a guess.
    await vi.waitFor(() => expect(rendered.length).toBeGreaterThan(0));
    expect(rendered[0].type).toBe(Frame);
    expect(rendered[0].props).toMatchObject({ ownWindow: false, platformReady: false });
    (rendered[0].props as { onShown: () => void }).onShown();
    await vi.waitFor(() => expect(rendered).toHaveLength(2));
    expect(rendered[1].props).toMatchObject({ platformReady: true });
    (rendered[1].props as { onShown: () => void }).onShown();
    // Shown twice, reported once: one frame mark, on the frame that came.
    expect(frames).toHaveLength(1);
    frames[0]();
    expect(steps).toEqual(['render', 'init', 'render', 'dv:frame']);
    // Its time is taken in the next frame, which begins once this one has been composited.
    expect(logSince(before)).not.toMatch(/Rahmen/);
    expect(frames).toHaveLength(2);
    frames[1]();
    expect(logSince(before)).toMatch(/\[start\] Rahmen nach \d+ ms um \d+/);
    frames = [];
    release('SNAPSHOT');
    await vi.waitFor(() => expect(steps).toContain('dv:modules'));
    await vi.waitFor(() => expect(frames).toHaveLength(1));
    frames[0]();
    await started;
    expect(rendered.at(-1)!.type).toBe(FaultBoundary);
    expect(steps).toEqual(['render', 'init', 'render', 'dv:frame', 'dv:platform', 'app', 'store', 'dv:modules', 'render', 'dv:first-frame']);
    expect(logSince(before)).not.toMatch(/Erstes Bild/);
    frames[1]();
    expect(logSince(before)).toMatch(/\[start\] Erstes Bild nach \d+ ms um \d+/);
  });

  it('reports the frame the entry painted itself as the first frame, at the time it came on screen', async () => {
    function Frame() {
      return null;
    }
    const shownAt = 37.4;
    const { parts, steps, rendered } = fakeParts({ bootFrame: Frame, frameShown: async () => shownAt });
    const before = recentLog().length;
    const started = boot(parts);
    // The boot frame still takes the painted one over, but reports no frame of its own.
    await vi.waitFor(() => expect(rendered.length).toBeGreaterThan(0));
    (rendered[0].props as { onShown: () => void }).onShown();
    await started;
    expect(rendered[0].type).toBe(Frame);
    expect(steps).not.toContain('dv:frame');
    const lines = recentLog().slice(before).filter((l) => l.includes('Rahmen'));
    expect(lines).toHaveLength(1);
    expect(lines[0]).toMatch(new RegExp(`Rahmen nach 37 ms um ${Math.round(performance.timeOrigin + shownAt)}$`));
  });

  it('does not hold the start back for the boot frame when the entry painted the same frame already', async () => {
    function Frame() {
      return null;
    }
    const frames: Array<() => void> = [];
    const { parts, steps, rendered } = fakeParts({
      bootFrame: Frame,
      frameShown: () => new Promise<number>(() => {}),
      // No animation frame comes while the window's first composite is under way.
      nextFrame: (run) => void frames.push(run),
    });
    const started = boot(parts);
    await vi.waitFor(() => expect(rendered.length).toBeGreaterThan(0));
    (rendered[0].props as { onShown: () => void }).onShown();
    // Well inside the bounded wait for a frame that does not come.
    await new Promise((r) => setTimeout(r, 50));
    expect(steps).toContain('dv:modules');
    frames.forEach((run) => run());
    await started;
  });

  it('inside the host shows a crash text instead of the app and skips the desktop start', async () => {
    const startDesktop = vi.fn(async () => {});
    const afterFirstFrame = vi.fn();
    const { parts, rendered } = fakeParts({
      inHost: true,
      invoke: async (name) => (name === 'app_crash_take' ? 'Renderprozess beendet' : false),
      loadSession: async () => ({ startDesktop }),
      loadApp: async () => ({ App, afterFirstFrame }),
    });
    await boot(parts);
    expect(rendered[0].type).toBe(FaultScreen);
    expect(rendered[0].props).toMatchObject({ error: 'Renderprozess beendet' });
    expect((rendered[0].props as { report: string }).report.split('\n')[1]).toBe('Ort: webview');
    expect(startDesktop).not.toHaveBeenCalled();
    expect(afterFirstFrame).not.toHaveBeenCalled();
  });

  it('renders the test fault when the host asks for it, and runs the desktop start after the render', async () => {
    const order: string[] = [];
    const { parts, rendered } = fakeParts({
      inHost: true,
      invoke: async (name) => name === 'app_test_fault',
      render: (node) => {
        order.push('render');
        if (isValidElement(node)) rendered.push(node);
      },
      loadSession: async () => ({ startDesktop: async () => void order.push('desktop') }),
    });
    await boot(parts);
    const child = (rendered[0].props as { children: ReactElement }).children;
    expect(child.type).toBe(TestFault);
    expect(order).toEqual(['render', 'desktop']);
  });

  it('starts the desktop services once the application has been painted, or without a frame after a second, and its first view is up', async () => {
    for (const frameComes of [true, false]) {
      vi.useFakeTimers();
      try {
        const frames: Array<() => void> = [];
        const startDesktop = vi.fn(async () => void steps.push('desktop'));
        // What the application holds back until its first frame runs then, before the desktop services.
        const afterFirstFrame = vi.fn(() => void steps.push('after first frame'));
        let showView = () => {};
        const { parts, steps } = fakeParts({
          nextFrame: (run) => void frames.push(run),
          loadSession: async () => ({ startDesktop }),
          loadApp: async () => ({ App, afterFirstFrame }),
          firstView: () => new Promise<void>((shown) => (showView = shown)),
        });
        const started = boot(parts);
        await vi.waitFor(() => expect(steps).toContain('render'));
        await vi.advanceTimersByTimeAsync(500);
        expect(startDesktop).not.toHaveBeenCalled();
        expect(afterFirstFrame).not.toHaveBeenCalled();
        if (frameComes) {
          frames.forEach((run) => run());
          expect(steps.at(-1)).toBe('dv:first-frame');
          // Not in the frame's own task: its paint comes first.
          expect(startDesktop).not.toHaveBeenCalled();
          expect(afterFirstFrame).not.toHaveBeenCalled();
          await vi.advanceTimersByTimeAsync(0);
        } else {
          // A hidden window draws nothing.
          await vi.advanceTimersByTimeAsync(500);
        }
        // Nor before the first view: their first work held its render back.
        await vi.advanceTimersByTimeAsync(0);
        expect(afterFirstFrame).toHaveBeenCalledTimes(1);
        expect(startDesktop).not.toHaveBeenCalled();
        showView();
        await started;
        expect(startDesktop).toHaveBeenCalledTimes(1);
        expect(afterFirstFrame).toHaveBeenCalledTimes(1);
        expect(steps.slice(-2)).toEqual(['after first frame', 'desktop']);
      } finally {
        vi.useRealTimers();
      }
    }
  });

  it('inside the host asks its start questions while the modules load, and a failed question shows the app', async () => {
    let release: () => void = () => {};
    const modulesIn = new Promise<void>((r) => (release = r));
    const asked: string[] = [];
    const { parts, rendered } = fakeParts({
      inHost: true,
      loadApp: async () => {
        await modulesIn;
        return { App };
      },
      invoke: async (name) => {
        asked.push(name);
        if (asked.length === 2) release();
        throw new Error('Host antwortet nicht');
      },
    });
    await boot(parts);
    expect(asked).toEqual(['app_crash_take', 'app_test_fault']);
    expect(rendered[0].type).toBe(FaultBoundary);
    expect((rendered[0].props as { children: ReactElement }).children.type).toBe(App);
  });

  it('tells the host its language once, not again for each message table that registers later', async () => {
    const told: string[] = [];
    const { parts } = fakeParts({}, { setLocale: async (lang) => void told.push(lang) });
    await boot(parts);
    registerMessages({ 'probe.a': 'A' }, { 'probe.a': 'A' });
    registerMessages({ 'probe.b': 'B' }, { 'probe.b': 'B' });
    expect(told).toEqual([currentLang()]);
  });

  it('a failing module load shows the fault screen of place start', async () => {
    const { parts, rendered } = fakeParts({ loadApp: async () => Promise.reject(new Error('Modul fehlt')) });
    await boot(parts);
    expect(rendered.at(-1)!.type).toBe(FaultScreen);
    expect((rendered.at(-1)!.props as { report: string }).report).toContain('Ort: start');
    expect(recentLog().join('\n')).toContain('error [start] Error: Modul fehlt');
  });

  it('a failing Microsoft 365 start is reported and the app still renders', async () => {
    const meldeStart = vi.fn();
    const { parts, rendered } = fakeParts({
      loadGraph: async () => ({ bootGraph: async () => Promise.reject(new Error('offline')) }),
      meldeStart,
    });
    await boot(parts);
    expect(meldeStart).toHaveBeenCalledWith('microsoft', expect.any(Error));
    expect(rendered[0].type).toBe(FaultBoundary);
  });
});
