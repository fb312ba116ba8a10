// @vitest-environment jsdom
import { render } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { revealTop, VirtualList } from './VirtualList';

describe('windowed list', () => {
  it.each([
    ['above: to the top edge', 100, 46, 500, 400, 100],
    ['below: to the bottom edge', 1000, 46, 500, 400, 646],
    ['in view: no scrolling', 600, 46, 500, 400, null],
    ['cut at the bottom edge', 880, 46, 500, 400, 526],
  ])('reveal %s', (_what, rowTop, h, scrollTop, view, to) => {
    expect(revealTop(rowTop, h, scrollTop, view)).toBe(to);
  });

  // jsdom lays nothing out: the container is 0 px high, so the window is the overscan's rows.
  it('draws every row of a short list and a window of a long one, spacers standing for the rest', () => {
    const rows = (count: number, keep?: number) => {
      const { container, unmount } = render(
        <div style={{ overflowY: 'auto' }}>
          <VirtualList count={count} from={120} estimate={40} render={(i) => <p className="r">{i}</p>} keep={keep} />
        </div>,
      );
      const out = {
        drawn: [...container.querySelectorAll('.r')].map((r) => Number(r.textContent)),
        spacers: [...container.querySelectorAll('.app-window-spacer')].map((s) => (s as HTMLElement).style.height),
        hidden: [...container.querySelectorAll('.app-window-spacer')].every((s) => s.getAttribute('aria-hidden') === 'true'),
      };
      unmount();
      return out;
    };
    const short = rows(120);
    expect(short.drawn).toHaveLength(120);
    expect(short.spacers).toEqual(['0px', '0px']);
    const long = rows(500);
    const n = long.drawn.length;
    expect(n).toBeGreaterThan(0);
    expect(n).toBeLessThanOrEqual(50);
    expect(long.drawn).toEqual(Array.from({ length: n }, (_, i) => i));
    expect(long.spacers).toEqual(['0px', `${(500 - n) * 40}px`]);
    expect(long.hidden).toBe(true);
    // A kept row below the window is drawn in its place, between two spacers.
    const kept = rows(500, 300);
    expect(kept.drawn.at(-1)).toBe(300);
    expect(kept.drawn).toHaveLength(n + 1);
    expect(kept.spacers).toEqual(['0px', `${(300 - n) * 40}px`, `${199 * 40}px`]);
  });
});
