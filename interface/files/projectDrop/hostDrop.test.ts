// @vitest-environment jsdom
import '../../kit/testing/dom';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { currentDrag, installDragListeners, registerDropZone, type DragPayload } from '../../layout/dnd/engine';
import { getActivities } from '../../shell/notices/activities';
import { registerFilesMessages } from '../messages';
import { prepare } from '../upload';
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
  it('runs the rule under the point with the listed files at once and reads each file once, when it is filed', async () => {
    document.elementFromPoint = () => document.getElementById('name');
    const shell = fakeShell({ 0: 'abc', 2: 'eg' });
    expect(await dropFromHost(shell, DROP)).toBe(true);
    expect(shell.reads).toEqual([]);
    expect(ran).toHaveLength(1);
    const items = await hostDropped(ran[0])!;
    expect(items.map((i) => [i.path, i.listed?.size ?? null])).toEqual([
      ['Aufmass.txt', 3],
      ['Pläne/', null],
      ['Pläne/EG.txt', 2],
    ]);
    const prepared = await prepare(items);
    expect(prepared.map((p) => [p.path, p.size, p.content])).toEqual([
      ['Aufmass.txt', 3, { type: 'text', text: 'abc' }],
      ['Pläne/', 0, { type: 'text', text: '' }],
      ['Pläne/EG.txt', 2, { type: 'text', text: 'eg' }],
    ]);
    expect(prepared[0].modified).toBe(new Date(1_700_000_000_000).toISOString());
    expect(shell.reads).toEqual([
      ['plugin:drop|read', { drop: 7, index: 0 }],
      ['plugin:drop|read', { drop: 7, index: 2 }],
    ]);
  });

  it.each([
    ['small files: 8 ahead', 100, 1 + 8],
    ['files of 12 MiB: as many as fit 32 MiB', 12 * 1024 * 1024, 1 + 2],
    ['files of 40 MiB: only the one asked for', 40 * 1024 * 1024, 1],
  ])('reads ahead within bounds, %s', async (_what, size, started) => {
    document.elementFromPoint = () => document.getElementById('name');
    const items = Array.from({ length: 100 }, (_, i) => ({ path: `Scan/${i}.las`, size, modified: 0, folder: false }));
    const shell = fakeShell(Object.fromEntries(items.map((_, i) => [i, 'x'])));
    expect(await dropFromHost(shell, { ...DROP, drop: 10, items })).toBe(true);
    const listed = await hostDropped(ran[0])!;
    await listed[0].listed!.read();
    expect(shell.reads.length).toBe(started);
  });

  it('reads nothing where no target takes files', async () => {
    document.elementFromPoint = () => document.getElementById('empty');
    const shell = fakeShell({});
    expect(await dropFromHost(shell, DROP)).toBe(false);
    expect(shell.reads).toEqual([]);
    expect(ran).toEqual([]);
  });

  it('shows the walk as the drop\'s activity until the drop, and the reading while the files are filed', async () => {
    registerFilesMessages();
    document.elementFromPoint = () => document.getElementById('name');
    const shell = fakeShell({ 0: 'abc', 2: 'eg' });
    cleanups.push(installHostDrop(shell));
    const mine = (drop: number) => getActivities().filter((a) => a.key === `drop:${drop}`);
    shell.emit('files-drop-walk', { drop: 7, found: 0 });
    shell.emit('files-drop-walk', { drop: 7, found: 512 });
    expect(mine(7)).toMatchObject([{ kind: 'drop', state: 'running', note: '512 gefunden' }]);
    expect(await dropFromHost(shell, DROP)).toBe(true);
    // Ended before it was shown, the walk leaves nothing behind; nothing is read yet.
    expect(mine(7)).toEqual([]);
    const seen: unknown[] = [];
    const invoke = shell.invoke;
    shell.invoke = async (name, args) => {
      seen.push(mine(7)[0]);
      return invoke(name, args);
    };
    await prepare(await hostDropped(ran[0])!);
    expect(seen[0]).toMatchObject({ state: 'running', total: 2 });
    expect(mine(7)).toEqual([]);
    // A drop no target takes ends its walk's activity too.
    document.elementFromPoint = () => document.getElementById('empty');
    shell.emit('files-drop-walk', { drop: 8, found: 0 });
    expect(mine(8)).toMatchObject([{ state: 'running' }]);
    expect(await dropFromHost(shell, { ...DROP, drop: 8 })).toBe(false);
    expect(mine(8)).toEqual([]);
  });

  it('a failed read fails the filing and the drop\'s activity', async () => {
    registerFilesMessages();
    document.elementFromPoint = () => document.getElementById('name');
    const shell = fakeShell({ 0: 'abc' });
    shell.invoke = async (_name, args) => {
      if ((args as { index: number }).index === 2) throw new Error('cannot read EG.txt');
      return fakeShell({ 0: 'abc' }).invoke(_name, args);
    };
    expect(await dropFromHost(shell, { ...DROP, drop: 9 })).toBe(true);
    await expect(prepare(await hostDropped(ran[0])!)).rejects.toThrow('cannot read EG.txt');
    expect(getActivities().filter((a) => a.key === 'drop:9')).toMatchObject([{ state: 'error' }]);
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
