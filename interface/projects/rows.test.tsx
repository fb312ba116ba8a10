// @vitest-environment jsdom
import '../kit/testing/dom';
import { act, renderHook } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { baseTree, project } from '../state/domain/shared/testTree';
import { registerCommitted } from '../state/core/indexes';
import { LATER_FROM } from '../kit/later';
import { useRows } from './ProjectsView';

const NOW = new Date(2026, 2, 4, 10, 0).getTime();

function company(n: number) {
  const s = baseTree();
  s.projects = Array.from({ length: n }, (_, i) => project(`p${i}`, `Projekt ${i}`));
  registerCommitted(s);
  return s;
}

afterEach(() => vi.restoreAllMocks());

describe("a large company's rows", () => {
  it('come in the first render when they are quick to build', () => {
    // A clock that stands still: the rows always come within a render's share.
    vi.spyOn(performance, 'now').mockReturnValue(0);
    const { result } = renderHook(() => useRows(company(LATER_FROM + 50), NOW));
    expect(result.current?.map((r) => r.project.id)).toHaveLength(LATER_FROM + 50);
  });

  it('that take longer than a render may come in slices after a first render without them', async () => {
    // Every reading of the clock is a millisecond later: a render's share runs out after a few rows.
    let clock = 0;
    vi.spyOn(performance, 'now').mockImplementation(() => (clock += 1));
    const tree = company(LATER_FROM + 50);
    const seen: (number | null)[] = [];
    const { result } = renderHook(() => {
      const rows = useRows(tree, NOW);
      seen.push(rows ? rows.length : null);
      return rows;
    });
    expect(seen[0]).toBeNull();
    for (let i = 0; i < 250 && !result.current; i++) await act(() => new Promise((r) => setTimeout(r, 20)));
    expect(result.current).toHaveLength(LATER_FROM + 50);
    expect(seen.filter((n) => n !== null && n !== LATER_FROM + 50)).toEqual([]);
  });
});
