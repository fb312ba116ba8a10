// @vitest-environment jsdom
import '../../kit/testing/dom';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { currentDrag, installDragListeners, registerDropZone, type DragPayload } from '../../layout/dnd/engine';
import { getActivities } from '../../shell/notices/activities';
import { registerFilesMessages } from '../messages';
import { dropFromHost, hostDropped, installHostDrop, type HostDrop } from './hostDrop';

const DROP: HostDrop = {
  drop: 7,
  x: 40,
  y: 12,
  items: [
    { path: 'Aufmass.txt', size: 3, modified: 1_700_000_000_000, folder: false },
    { path: 'Pläne/', size: 0, modified: 0, folder: true },
    { path: 'Pläne/EG.txt', size: 2, modified: 0, folder: false },
  ],
};

function fakeShell(files: Record<number, string>) {
  const reads: unknown[] = [];
  const listeners = new Map<string, (p: unknown) => void>();
  return {
    reads,
    emit: (event: string, payload: unknown) => listeners.get(event)?.(payload),
    invoke: async (name: string, args?: unknown) => {
      reads.push([name, args]);
      const { index } = args as { index: number };
      // Built here: the test realm's TextEncoder answers arrays of another realm.
      return new Uint8Array([...files[index]].map((c) => c.charCodeAt(0))).buffer;
    },
    listen: (event: string, handler: (p: unknown) => void) => {
      listeners.set(event, handler);
      return () => listeners.delete(event);
    },
  };
}

let ran: DragPayload[];
const cleanups: (() => void)[] = [];
beforeEach(() => {
  document.body.innerHTML = '<div id="row"><span id="name">Nordhang</span></div><div id="empty"></div>';
  ran = [];
  const row = document.getElementById('row')!;
  cleanups.push(registerDropZone(row, { resolve: (_hit, p) => (p.kind === 'os' ? { key: 'project:p1', label: 'Ablegen', run: (q) => void ran.push(q) } : null) }));
});
afterEach(() => {
  while (cleanups.length) cleanups.pop()!();
});

describe('a drop the desktop shell took', () => {
  it('runs the rule under the point with the dropped files, folders and bytes, reading each file once', async () => {
    document.elementFromPoint = () => document.getElementById('name');
    const shell = fakeShell({ 0: 'abc', 2: 'eg' });
    expect(await dropFromHost(shell, DROP)).toBe(true);
    expect(shell.reads).toEqual([
      ['plugin:drop|read', { drop: 7, index: 0 }],
      ['plugin:drop|read', { drop: 7, index: 2 }],
    ]);
    expect(ran).toHaveLength(1);
    const items = await hostDropped(ran[0])!;
    expect(items.map((i) => [i.path, i.file?.name ?? null])).toEqual([
      ['Aufmass.txt', 'Aufmass.txt'],
      ['Pläne/', null],
      ['Pläne/EG.txt', 'EG.txt'],
    ]);
    expect([items[0].file!.size, items[2].file!.size]).toEqual([3, 2]);
    expect(items[0].file!.lastModified).toBe(1_700_000_000_000);
    // Rules that read the browser's drop data find the files there too.
    expect(Array.from(ran[0].data!.files).map((f) => f.name)).toEqual(['Aufmass.txt', 'EG.txt']);
  });

  it('reads nothing where no target takes files', async () => {
    document.elementFromPoint = () => document.getElementById('empty');
    const shell = fakeShell({});
    expect(await dropFromHost(shell, DROP)).toBe(false);
    expect(shell.reads).toEqual([]);
    expect(ran).toEqual([]);
  });

  it('shows one activity per drop from the walk to the last file read, done or dropped', async () => {
    registerFilesMessages();
    document.elementFromPoint = () => document.getElementById('name');
    const shell = fakeShell({ 0: 'abc', 2: 'eg' });
    cleanups.push(installHostDrop(shell));
    const mine = (drop: number) => getActivities().filter((a) => a.key === `drop:${drop}`);
    shell.emit('files-drop-walk', { drop: 7, found: 0 });
    shell.emit('files-drop-walk', { drop: 7, found: 512 });
    expect(mine(7)).toMatchObject([{ kind: 'drop', state: 'running', note: '512 gefunden' }]);
    let reading: unknown;
    shell.invoke = async (name, args) => {
      reading ??= mine(7)[0];
      return fakeShell({ 0: 'abc', 2: 'eg' }).invoke(name, args);
    };
    expect(await dropFromHost(shell, DROP)).toBe(true);
    expect(reading).toMatchObject({ state: 'running', total: 3, note: '' });
    // Ended before it was shown, it leaves nothing behind.
    expect(mine(7)).toEqual([]);
    // A drop no target takes ends its walk's activity too.
    document.elementFromPoint = () => document.getElementById('empty');
    shell.emit('files-drop-walk', { drop: 8, found: 0 });
    expect(mine(8)).toMatchObject([{ state: 'running' }]);
    expect(await dropFromHost(shell, { ...DROP, drop: 8 })).toBe(false);
    expect(mine(8)).toEqual([]);
  });

  it('takes an address-list drag as files only while the shell says it carries files', () => {
    const shell = fakeShell({});
    cleanups.push(installDragListeners(), installHostDrop(shell));
    const enter = () => {
      const e = new Event('dragenter', { bubbles: true });
      Object.defineProperty(e, 'dataTransfer', { value: { types: ['text/uri-list', 'text/html'], files: [], items: [] } });
      window.dispatchEvent(e);
    };
    enter();
    expect(currentDrag()).toBeNull();
    shell.emit('files-drag', { count: 3 });
    enter();
    expect(currentDrag()?.kind).toBe('os');
    shell.emit('files-drag', { count: 0 });
    expect(currentDrag()).toBeNull();
  });
});
