// @vitest-environment jsdom
import { act, render } from '@testing-library/react';
import { useState } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { holdTurns, useLater } from './later';

function Part({ name, wait, log }: { name: string; wait: boolean; log: string[] }) {
  const shown = useLater(wait);
  if (shown) log.push(name);
  return <p className={shown ? 'shown' : 'waiting'}>{name}</p>;
}

const shownNames = (container: HTMLElement) => [...container.querySelectorAll('.shown')].map((p) => p.textContent);

describe('parts that draw after the frame around them', () => {
  beforeEach(() => vi.useFakeTimers({ toFake: ['setTimeout', 'requestAnimationFrame'] }));
  afterEach(() => vi.useRealTimers());

  /** One turn: the frame (its callback runs before the paint) and the task after it. */
  const turn = () =>
    act(async () => {
      await vi.advanceTimersByTimeAsync(17);
      await vi.advanceTimersByTimeAsync(1);
    });

  it('draws a small part at once and the waiting parts one a frame, in the order they asked', async () => {
    const log: string[] = [];
    const { container } = render(
      <>
        <Part name="list" wait log={log} />
        <Part name="bar" wait log={log} />
        <Part name="toolbar" wait={false} log={log} />
      </>,
    );
    // The frame stands with its skeletons; nothing waiting drew in its first render.
    expect(shownNames(container)).toEqual(['toolbar']);
    await turn();
    expect(shownNames(container)).toEqual(['list', 'toolbar']);
    await turn();
    expect(shownNames(container)).toEqual(['list', 'bar', 'toolbar']);
    // Each waiting part drew in a render of its own.
    expect(log.filter((n) => n !== 'toolbar')).toEqual(['list', 'bar']);
  });

  it('at a start, gives the first turn once the first view is on screen', async () => {
    // The start's first view is the page's own: fresh modules stand for a new page.
    vi.resetModules();
    const firstView = await import('../state/core/firstView');
    const later = await import('./later');
    function Fresh({ name }: { name: string }) {
      return <p className={later.useLater(true) ? 'shown' : 'waiting'}>{name}</p>;
    }
    void firstView.awaitFirstView(1500);
    const { container } = render(<Fresh name="list" />);
    await turn();
    await turn();
    // A transition renders together with the view's own: the list would hold its content back.
    expect(shownNames(container)).toEqual([]);
    act(() => void firstView.firstViewShown());
    await turn();
    expect(shownNames(container)).toEqual(['list']);
  });

  it('gives no turn while a view builds its content, and the held turn once it is done', async () => {
    const log: string[] = [];
    const release = holdTurns();
    const { container } = render(<Part name="list" wait log={log} />);
    await turn();
    await turn();
    expect(shownNames(container)).toEqual([]);
    release();
    release();
    await turn();
    expect(shownNames(container)).toEqual(['list']);
  });

  it('gives the next part its turn when a waiting part went away before it drew', async () => {
    const log: string[] = [];
    let hide: (v: boolean) => void = () => {};
    function Parts() {
      const [first, setFirst] = useState(true);
      hide = (v) => setFirst(v);
      return (
        <>
          {first && <Part name="gone" wait log={log} />}
          <Part name="stays" wait log={log} />
        </>
      );
    }
    const { container } = render(<Parts />);
    act(() => hide(false));
    await turn();
    expect(shownNames(container)).toEqual(['stays']);
    expect(log).not.toContain('gone');
  });
});
