// @vitest-environment jsdom
import '../../kit/testing/dom';
import { act } from 'react';
import { describe, expect, it } from 'vitest';
import { render } from '@testing-library/react';
import type { AppState, FileNode } from '../../state/core/records';
import { baseTree } from '../../state/domain/shared/testTree';
import { COMPANY_ROOT, personalRootId } from '../../state/domain/files/fileTree';
import { startTransfer } from '../transfers';
import { registerFilesViewMessages } from './messages';
import { Marks } from './ItemList';

registerFilesViewMessages();

function tree(): AppState {
  const s = baseTree();
  s.fileRoots.push(
    { id: COMPANY_ROOT, kind: 'company', label: 'Firma' } as AppState['fileRoots'][number],
    { id: 'root:dl', kind: 'personal', label: 'Downloads', ownerId: 'u1', extra: { preset: 'downloads' } } as AppState['fileRoots'][number],
  );
  s.setup = { ...(s.setup ?? {}), intakeFolders: ['f-intake'] } as AppState['setup'];
  return s;
}

const node = (over: Partial<FileNode>): FileNode => ({ id: 'n1', rootId: COMPANY_ROOT, parentId: null, name: 'Plan.pdf', kind: 'file', modifiedAt: '2026-03-01T10:00:00.000Z', ...over });
const labels = (el: HTMLElement) => [...el.querySelectorAll('.fv-mark[aria-label]')].map((m) => m.getAttribute('aria-label'));

describe('marks after a name', () => {
  it.each([
    { name: 'a plain file has none', n: node({}), marks: [] },
    { name: 'pinned, from a mail and online only, in this order', n: node({ favorite: true, sourceMailId: 'm1', cloud: 'online' }), marks: ['Angeheftet', 'Aus Mail', 'Nur online'] },
    { name: 'always kept on this device', n: node({ cloud: 'pinned' }), marks: ['Immer auf diesem Gerät'] },
    { name: 'a folder to sort', n: node({ id: 'f-intake', kind: 'folder', name: 'Eingang' }), marks: ['Einzusortieren'] },
    { name: 'a folder of another root with the same id is no folder to sort', n: node({ id: 'f-intake', kind: 'folder', rootId: personalRootId('u2') }), marks: [] },
    { name: 'a download still to sort', n: node({ rootId: 'root:dl' }), marks: ['Noch einzusortieren'] },
    { name: 'a download in a subfolder is not counted', n: node({ rootId: 'root:dl', parentId: 'sub' }), marks: [] },
  ])('$name', ({ n, marks }) => {
    const s = tree();
    s.files.push(n, { id: 'sub', rootId: 'root:dl', parentId: null, name: 'Alt', kind: 'folder' });
    const { container } = render(<Marks n={n} state={s} />);
    expect(labels(container)).toEqual(marks);
  });

  it('a running copy shows its bar with the whole percentage, rounded down; without a size the bar alone', () => {
    const s = tree();
    const n = node({ id: 'copied' });
    s.files.push(n);
    const copy = startTransfer({ name: n.name, kind: 'copy', total: 1000, nodeId: n.id });
    const { container, rerender } = render(<Marks n={n} state={s} />);
    act(() => copy.progress(429));
    rerender(<Marks n={n} state={s} />);
    expect(container.querySelector('.fv-mark-pct')?.textContent).toBe('42 %');
    expect(container.querySelector('.is-transfer [role="progressbar"]')?.getAttribute('aria-label')).toBe(n.name);
    act(() => copy.done());
    rerender(<Marks n={n} state={s} />);
    expect(container.querySelector('.is-transfer')).toBeNull();

    const n2 = node({ id: 'fetched' });
    startTransfer({ name: n2.name, kind: 'cloud', nodeId: n2.id });
    const second = render(<Marks n={n2} state={s} />);
    expect(second.container.querySelector('.tr-bar.is-indeterminate')).not.toBeNull();
    expect(second.container.querySelector('.fv-mark-pct')).toBeNull();
  });
});
