// Dragging between the program's windows. A drag of the page's own drag-and-drop kind is told to
// every window, so that their drop targets know what the browser is carrying; a pointer drag of
// items that leaves the window is followed across the screen: the window under the pointer shows
// the dragged card and takes the drop. Runs in every desktop window, leader or follower.
import { ev, type Bus } from './bus';

/** What crosses windows of a drag: never the browser's data, which stays in its own window. */
export interface WindowPayload {
  kind: string;
  items: unknown[];
  copy?: boolean;
}

export interface ScreenPoint {
  x: number;
  y: number;
}

/** The page's drag and drop as the window drag uses it. */
export interface PageDrag<P extends WindowPayload = WindowPayload> {
  /** Hooks the page calls around its own drags. */
  registerWindowBridge(bridge: {
    started(payload: P): void;
    ended(): void;
    pointer: { hover(payload: P | null, screen: ScreenPoint): void; drop(payload: P, screen: ScreenPoint): void };
  }): void;
  /** The payload of a drag under way in another window, or null when it ended. */
  setWindowDrag(payload: P | null): void;
  /** Shows another window's drag at a page point, or clears it (null). */
  hoverFromWindow(payload: P | null, point: ScreenPoint | null): void;
  /** Drops another window's payload at a page point; true when a drop target took it. */
  dropFromWindow(payload: P, point: ScreenPoint): boolean;
}

/** This window's place on the screen, in physical pixels, and its focus. */
export interface DragWindow {
  innerPosition(): Promise<ScreenPoint>;
  scaleFactor(): Promise<number>;
  focus(): Promise<unknown>;
}

export interface DragDeps<P extends WindowPayload = WindowPayload> {
  bus: Bus;
  page: PageDrag<P>;
  window: DragWindow;
}

/** Between the end of one "which window is there" query and the start of the next. */
export const QUERY_GAP_MS = 40;

interface Announce {
  from: string;
  payload: WindowPayload | null;
  screen?: ScreenPoint;
}

const plain = (p: WindowPayload, copy?: boolean): WindowPayload => ({ kind: p.kind, items: p.items, ...(copy === undefined ? {} : { copy }) });

/** Connects the page's drag and drop with the other windows; answers a disposer. */
export function installCrossWindowDrag<P extends WindowPayload>({ bus, page, window: win }: DragDeps<P>): () => void {
  const label = bus.label;
  const offs: (() => void)[] = [];
  const send = (to: string, word: string, body: unknown) => void bus.emitTo(to, ev(word), body).catch(() => {});

  // -------------------------------------------------------------- a pointer drag leaving this window
  let latest: { payload: WindowPayload; screen: ScreenPoint } | null = null;
  let querying = false;
  let gap: ReturnType<typeof setTimeout> | null = null;
  // Counts the pointer's returns and the drag's end: a query answered after them is stale.
  let generation = 0;
  let target: string | null = null;

  const clearTarget = (except: string | null = null) => {
    if (target && target !== except) send(target, 'zeiger', { from: label, payload: null, screen: { x: 0, y: 0 } });
    target = null;
  };

  const under = async (screen: ScreenPoint): Promise<string | null> => {
    const answer = await bus.invoke('fenster_unter', { x: Math.round(screen.x), y: Math.round(screen.y) });
    return typeof answer === 'string' && answer !== label ? answer : null;
  };

  const pump = () => {
    if (querying || gap !== null || !latest) return;
    const asked = latest;
    latest = null;
    const at = generation;
    querying = true;
    under(asked.screen)
      .then((found) => {
        if (at !== generation) return;
        if (found !== target) clearTarget();
        target = found;
        if (found) send(found, 'zeiger', { from: label, payload: asked.payload, screen: asked.screen });
      })
      .catch(() => {})
      .finally(() => {
        querying = false;
        gap = setTimeout(() => {
          gap = null;
          pump();
        }, QUERY_GAP_MS);
      });
  };

  page.registerWindowBridge({
    started: (payload) => void bus.emit(ev('ziehen'), { from: label, payload: plain(payload) }).catch(() => {}),
    ended: () => void bus.emit(ev('ziehen-ende'), { from: label }).catch(() => {}),
    pointer: {
      hover(payload, screen) {
        if (!payload) {
          if (latest === null && target === null) return;
          generation++;
          latest = null;
          clearTarget();
          return;
        }
        latest = { payload: plain(payload, payload.copy === true), screen };
        pump();
      },
      drop(payload, screen) {
        generation++;
        latest = null;
        const body = plain(payload, payload.copy === true);
        under(screen)
          .then((found) => {
            // The window that showed the card and does not take the drop lets it go.
            clearTarget(found);
            if (found) send(found, 'ablegen', { from: label, payload: body, screen });
          })
          .catch(() => clearTarget());
      },
    },
  });

  // -------------------------------------------------------------- another window's drag
  const pagePoint = async (screen: ScreenPoint): Promise<ScreenPoint> => {
    const [inner, scale] = await Promise.all([win.innerPosition(), win.scaleFactor()]);
    const s = scale > 0 ? scale : 1;
    return { x: (screen.x - inner.x) / s, y: (screen.y - inner.y) / s };
  };

  offs.push(
    bus.listen(ev('ziehen'), (raw) => {
      const m = raw as Announce;
      if (!m || m.from === label || !m.payload) return;
      page.setWindowDrag(m.payload as P);
    }),
  );
  offs.push(
    bus.listen(ev('ziehen-ende'), (raw) => {
      const m = raw as Announce;
      if (!m || m.from === label) return;
      // The drop event of this very drag may still be running in this window: clear after it.
      setTimeout(() => page.setWindowDrag(null), 0);
    }),
  );
  // Only the newest pointer message counts once its page point is known.
  let shown = 0;
  offs.push(
    bus.listen(ev('zeiger'), (raw) => {
      const m = raw as Announce;
      if (!m || m.from === label) return;
      const mine = ++shown;
      if (!m.payload || !m.screen) {
        page.hoverFromWindow(null, null);
        return;
      }
      const payload = m.payload as P;
      pagePoint(m.screen)
        .then((point) => {
          if (mine === shown) page.hoverFromWindow(payload, point);
        })
        .catch(() => {});
    }),
  );
  offs.push(
    bus.listen(ev('ablegen'), (raw) => {
      const m = raw as Announce;
      if (!m || m.from === label || !m.payload || !m.screen) return;
      shown++;
      const payload = m.payload as P;
      pagePoint(m.screen)
        .then((point) => {
          if (page.dropFromWindow(payload, point)) void win.focus().catch(() => {});
        })
        .catch(() => {});
    }),
  );

  return () => {
    for (const off of offs.splice(0)) off();
    if (gap !== null) clearTimeout(gap);
  };
}
