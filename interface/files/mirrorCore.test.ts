import { afterEach, describe, expect, it } from 'vitest';
import { createStore } from '../state/core/storeCore';
import { emptyState, type AppState, type FileNode } from '../state/core/records';
import type { FilesMembers } from '../state/platform/platform';
import { noSeeds } from '../state/core/seeds';
import { onIntents } from '../state/core/intents';
import { forgetNodes, readForgetIntents } from '../state/domain/files/fileForget';
import { createMirror, withoutAsking } from './mirrorCore';
import { removedBetween, transferNodes, trashNodes } from '../state/domain/files/fileChanges';
import { isInTrash } from '../state/domain/files/fileLookups';

// A small disk in memory that answers the host's file commands the way the host does.
class FakeDisk {
  writes: string[] = [];
  entries = new Map<string, { kind: 'file' | 'folder'; bytes: Uint8Array; mtimeMs: number }>();
  trash = new Map<string, { path: string; items: [string, { kind: 'file' | 'folder'; bytes: Uint8Array; mtimeMs: number }][] }>();
  applied: Record<string, unknown>[] = [];
  listeners: ((p: unknown) => void)[] = [];
  clock = 1_000_000;
  /** While set, a scan reads the disk at once and answers only when it resolves. */
  answerHeld: Promise<void> | null = null;

  put(path: string, text?: string): void {
    const parts = path.split('/').filter(Boolean);
    for (let i = 1; i < parts.length; i++) {
      const p = `/${parts.slice(0, i).join('/')}`;
      if (!this.entries.has(p)) this.entries.set(p, { kind: 'folder', bytes: new Uint8Array(), mtimeMs: this.clock });
    }
    this.entries.set(path, text === undefined ? { kind: 'folder', bytes: new Uint8Array(), mtimeMs: this.clock } : { kind: 'file', bytes: new TextEncoder().encode(text), mtimeMs: ++this.clock });
  }
  under(path: string): string[] {
    return [...this.entries.keys()].filter((p) => p === path || p.startsWith(`${path}/`));
  }
  names(folder: string): string[] {
    return [...this.entries.keys()].filter((p) => p.startsWith(`${folder}/`) && !p.slice(folder.length + 1).includes('/')).map((p) => p.slice(folder.length + 1)).sort();
  }
  snapshot(): string {
    return JSON.stringify([...this.entries.entries()].map(([p, e]) => [p, e.kind, [...e.bytes].join(',')]).sort());
  }
  move(from: string, to: string): void {
    for (const p of this.under(from)) {
      const e = this.entries.get(p)!;
      this.entries.delete(p);
      this.entries.set(to + p.slice(from.length), e);
    }
  }

  members(): FilesMembers {
    const fail = () => Promise.reject(new Error('not here'));
    // eslint-disable-next-line @typescript-eslint/no-this-alias -- the members answer for this disk
    const disk = this;
    return {
      setRoots: async () => [],
      async scan(root, rel, maxDepth) {
        const base = rel ? `${root}/${rel}` : root;
        if (!disk.entries.has(base) && base !== root) return [];
        if (!disk.entries.has(root)) return null;
        const depth = maxDepth ?? 99;
        const listing = [...disk.entries.entries()]
          .filter(([p]) => p.startsWith(`${base}/`) && p.slice(base.length + 1).split('/').length <= depth)
          .map(([p, e]) => ({ rel: p.slice(root.length + 1), kind: e.kind, size: e.bytes.length, mtimeMs: e.mtimeMs, birthtimeMs: e.mtimeMs }));
        if (disk.answerHeld) await disk.answerHeld;
        return listing;
      },
      async apply(ops) {
        const out: unknown[] = [];
        for (const op of ops as Record<string, string | boolean>[] as Record<string, string>[]) {
          disk.applied.push(op);
          if (op.op === 'mkdir') disk.put(op.path);
          else if (op.op === 'move') disk.move(op.from, op.to);
          else if (op.op === 'copy') for (const p of disk.under(op.from)) disk.entries.set(op.to + p.slice(op.from.length), { ...disk.entries.get(p)! });
          else if (op.op === 'trash') {
            if (!disk.entries.has(op.path)) {
              out.push({ ok: true });
              continue;
            }
            // The host refuses a folder with content that nobody confirmed.
            if (!op.confirmed && disk.under(op.path).length > 1) {
              out.push({ ok: false, error: 'Ordner mit Inhalt werden nur nach Rückfrage gelöscht.' });
              continue;
            }
            const items = disk.under(op.path).map((p) => [p, disk.entries.get(p)!] as [string, { kind: 'file' | 'folder'; bytes: Uint8Array; mtimeMs: number }]);
            for (const [p] of items) disk.entries.delete(p);
            disk.trash.set(op.id, { path: op.path, items });
          } else if (op.op === 'restore') {
            const t = disk.trash.get(op.id);
            if (t) for (const [p, e] of t.items) disk.entries.set(op.to + p.slice(t.path.length), e);
            disk.trash.delete(op.id);
          } else if (op.op === 'purge') disk.trash.delete(op.id);
          out.push({ ok: true });
        }
        return out;
      },
      async write(path, body, options) {
        disk.writes.push(path);
        if (new TextEncoder().encode(path.slice(path.lastIndexOf('/') + 1)).length > 255) throw new Error('File name too long (os error 36)');
        if (options?.createNew && disk.entries.has(path)) throw new Error('Die Datei exists schon');
        disk.entries.set(path, { kind: 'file', bytes: typeof body === 'string' ? new TextEncoder().encode(body) : new Uint8Array(body as ArrayBuffer), mtimeMs: ++disk.clock });
        return { size: disk.entries.get(path)!.bytes.length, mtimeMs: disk.clock };
      },
      async read(path) {
        const e = disk.entries.get(path);
        if (!e) throw new Error('Nicht gefunden (os error 2)');
        return e.bytes;
      },
      trashIndex: async () => ({}),
      syncRoots: async () => [],
      async mkdirp(path, base) {
        if (base && !disk.entries.has(base)) throw new Error('base-missing');
        disk.put(path);
      },
      open: fail,
      reveal: fail,
      pickFolder: async () => null,
      knownFolder: async () => null,
      onChange(cb) {
        disk.listeners.push(cb);
        return () => {};
      },
      onAdded: () => () => {},
      takeAdded: async () => [],
      presence: async () => null,
      copyProgress: async () => 0,
      dragOut: fail,
      saveDownload: fail,
      openDownload: fail,
      readRange: fail,
      preview: { dwgToDxf: fail, pointCloud: fail, shellImage: async () => null, tempFile: fail },
      index: {
        list: async () => ({ total: 0 }),
        search: fail,
        stat: fail,
        stats: fail,
        status: fail,
        fulltext: fail,
        fulltextText: fail,
        setFulltext: fail,
        fulltextStatus: fail,
        onFulltext: () => () => {},
        onChange: () => () => {},
      },
    };
  }
  /** The host's watcher: these folders changed. */
  changed(rels: (string | null)[]): void {
    for (const l of this.listeners) l(rels.map((rel) => ({ rootId: 'root:company', rel })));
  }
}

const ROOT = '/home/u/Firma';
const cleanups: (() => void)[] = [];
afterEach(() => {
  while (cleanups.length) cleanups.pop()!();
});

async function setup(prepare: (disk: FakeDisk) => void = () => {}, now?: () => number, idle: (timeout: number) => Promise<void> = () => Promise.resolve()) {
  const disk = new FakeDisk();
  disk.put(ROOT);
  prepare(disk);
  const store = createStore({ platform: () => null, stored: { snapshot: null, journal: null }, seeds: () => noSeeds, web: false, secondary: false });
  cleanups.push(() => store.dispose());
  cleanups.push(onIntents(readForgetIntents));
  const tree: AppState = { ...emptyState(), me: 'u1', fileRoots: [{ id: 'root:company', kind: 'company', label: 'Firma', localPaths: { d1: ROOT } }] };
  store.startReal(tree);
  const toasts: string[] = [];
  const steps: string[][] = [];
  const mirror = createMirror({
    store,
    files: disk.members(),
    info: { deviceId: 'd1', hostName: 'pc', userName: 'u', platform: 'linux', version: '', sep: '/', mobile: false, e2e: false, locales: [] },
    t: (key, values) => (values ? `${key} ${JSON.stringify(values)}` : key),
    toast: (text) => toasts.push(text),
    log: () => {},
    notices: { fileSteps: (errors) => void steps.push(errors), folderMissing: () => {}, folderBack: () => {}, jobFailed: (e) => console.error(e) },
    contentBytes: async () => new Uint8Array(),
    blobBytes: async () => undefined,
    idle,
    now,
  });
  await mirror.start();
  await mirror.settled();
  const live = () => store.getState().files.filter((f) => !f.trashedAt);
  const byName = (name: string) => store.getState().files.find((f) => f.name === name);
  return { disk, store, mirror, toasts, steps, live, byName };
}

describe('the file mirror', () => {
  it('merges many folder scans in short slices into one commit per batch, and merges again when the files change between slices', async () => {
    const folders = ['A', 'B', 'C', 'D', 'E', 'F'];
    // Each clock reading is `step` ms later: with 3 ms three merges fit a slice of 8 ms.
    let clock = 0;
    let step = 0;
    let idles = 0;
    let between: (() => void) | null = null;
    const { disk, store, mirror, byName, live } = await setup(
      (d) => {
        for (const f of folders) d.put(`${ROOT}/${f}/alt.txt`, f);
      },
      () => (clock += step),
      async () => {
        idles++;
        if (idles === 2) between?.();
      },
    );
    for (const f of folders) await mirror.ensureListed('root:company', byName(f)!.id);
    await mirror.settled();
    const commits: number[] = [];
    store.onStateChange((prev, next, source) => {
      if (source === 'external' && prev.files !== next.files) commits.push(next.files.length);
    });
    const round = async (name: string, present: boolean) => {
      commits.length = 0;
      idles = 0;
      for (const f of folders) {
        if (present) disk.put(`${ROOT}/${f}/${name}`, f);
        else disk.entries.delete(`${ROOT}/${f}/${name}`);
      }
      disk.changed(folders);
      await mirror.settled();
      expect(live().filter((n) => n.name === name).length).toBe(present ? folders.length : 0);
    };

    // Slices of a few merges, all inside the commit window: one commit, after more than one slice.
    step = 3;
    await round('neu.txt', true);
    expect(commits.length).toBe(1);
    expect(idles).toBeGreaterThan(1);
    // Slices that outlast the commit window: a commit each time it passes.
    step = 200;
    await round('neu.txt', false);
    expect(commits.length).toBeGreaterThan(1);
    expect(commits.length).toBeLessThan(folders.length);
    // Someone else changes the files between two slices: that batch is dropped and merged
    // again on the new files, one commit per slice; nothing of either change is lost.
    step = 3;
    between = () => store.applyExternal((d) => void d.files.push({ id: 'fremd', rootId: 'root:company', parentId: null, name: 'fremd.txt', kind: 'file' }));
    await round('dritt.txt', true);
    expect(live().filter((n) => n.name === 'fremd.txt').length).toBe(1);
    expect(commits.length).toBeGreaterThan(2);
    expect(new Set(live().map((n) => n.id)).size).toBe(live().length);
  });

  it('lists the disk, carries a rename to disk, and the watcher brings back no duplicate', async () => {
    const { disk, store, mirror, live, byName } = await setup((d) => {
      d.put(`${ROOT}/A`);
      d.put(`${ROOT}/Bericht.txt`, 'x');
    });
    expect(live().map((f) => f.name).sort()).toEqual(['A', 'Bericht.txt']);
    const id = byName('Bericht.txt')!.id;
    store.mutate('Umbenannt', (d) => {
      d.files.find((f) => f.id === id)!.name = 'Bericht 2.txt';
    });
    disk.changed(['']);
    await mirror.settled();
    expect(disk.names(ROOT)).toEqual(['A', 'Bericht 2.txt']);
    disk.changed(['']);
    await mirror.settled();
    expect(live().map((f) => f.name).sort()).toEqual(['A', 'Bericht 2.txt']);
    expect(byName('Bericht 2.txt')!.id).toBe(id);
  });

  it('adds a file created outside and drops a known file deleted outside', async () => {
    const { disk, mirror, live } = await setup((d) => d.put(`${ROOT}/alt.txt`, 'a'));
    disk.put(`${ROOT}/neu.txt`, 'n');
    disk.entries.delete(`${ROOT}/alt.txt`);
    disk.changed(['']);
    await mirror.settled();
    expect(live().map((f) => f.name)).toEqual(['neu.txt']);
    expect((live()[0].content as { key: string }).key).toMatch(/^local:/);
  });

  it('holds back 21 unconfirmed deletions, lets 20 through and sends confirmed ones as confirmed', async () => {
    const { disk, store, mirror, toasts, live } = await setup((d) => {
      for (let i = 0; i < 41; i++) d.put(`${ROOT}/f${i}.txt`, String(i));
    });
    const ids = live().map((f) => f.id);
    const trash = (list: string[]) =>
      store.mutate('Gelöscht', (d) => {
        for (const f of d.files) if (list.includes(f.id)) f.trashedAt = '2026-01-01T00:00:00Z';
      });
    trash(ids.slice(0, 21));
    await mirror.settled();
    expect(disk.applied.filter((o) => o.op === 'trash')).toEqual([]);
    expect(live().length).toBe(41);
    expect(toasts).toEqual(['platform.deleteHeld {"count":21}']);

    trash(ids.slice(0, 20));
    await mirror.settled();
    expect(disk.applied.filter((o) => o.op === 'trash').length).toBe(20);
    expect(disk.names(ROOT).length).toBe(21);

    disk.applied = [];
    mirror.allowDeletes(ids.slice(20));
    trash(ids.slice(20));
    await mirror.settled();
    const sent = disk.applied.filter((o) => o.op === 'trash');
    expect(sent.length).toBe(21);
    expect(sent.every((o) => o.confirmed === true)).toBe(true);
    expect(disk.names(ROOT)).toEqual([]);
  });

  it('holds back a folder whose contents were never listed, even alone', async () => {
    const { disk, store, mirror, byName } = await setup((d) => d.put(`${ROOT}/Akten/Brief.txt`, 'b'));
    const id = byName('Akten')!.id;
    store.mutate('Gelöscht', (d) => {
      d.files.find((f) => f.id === id)!.trashedAt = '2026-01-01T00:00:00Z';
    });
    await mirror.settled();
    expect(disk.names(ROOT)).toEqual(['Akten']);
    expect(byName('Akten')!.trashedAt).toBeUndefined();
  });

  it('sends a confirmed folder with its content to the trash, and its undo brings it back once', async () => {
    const { disk, store, mirror, toasts, byName, live } = await setup((d) => {
      for (const n of ['a', 'b', 'c']) d.put(`${ROOT}/Akten/${n}.txt`, n);
    });
    await mirror.ensureListed('root:company', byName('Akten')!.id);
    await mirror.settled();
    const id = byName('Akten')!.id;
    mirror.allowDeletes([id]);
    store.mutate('In den Papierkorb', (d) => void trashNodes(d, [id]));
    await mirror.settled();
    expect(disk.names(ROOT)).toEqual([]);
    expect(disk.applied.find((o) => o.op === 'trash')).toMatchObject({ id, confirmed: true, members: expect.arrayContaining([byName('a.txt')!.id]) });
    expect(toasts).toEqual([]);
    store.undo();
    await mirror.settled();
    disk.changed(['', 'Akten']);
    await mirror.settled();
    expect(disk.names(`${ROOT}/Akten`)).toEqual(['a.txt', 'b.txt', 'c.txt']);
    expect(live().map((f) => f.name).sort()).toEqual(['Akten', 'a.txt', 'b.txt', 'c.txt']);
  });

  // The watcher's listing of the folder is read before the user's change and answers after it,
  // merged while the change still waits to be planned, or after its steps ran.
  it.each([
    ['merged before the change is planned', 'merge'],
    ['merged after its steps ran', 'steps'],
  ])('a listing read before a deletion or its undo brings back no folder and takes none away, %s', async (_, order) => {
    let planningHeld = false;
    let planningGo = () => {};
    const idle = (timeout: number) => (planningHeld && timeout === 500 ? new Promise<void>((go) => (planningGo = go)) : Promise.resolve());
    const { disk, store, mirror, byName } = await setup((d) => {
      for (const n of ['a', 'b', 'c']) d.put(`${ROOT}/Akten/${n}.txt`, n);
    }, undefined, idle);
    await mirror.ensureListed('root:company', byName('Akten')!.id);
    await mirror.settled();
    const id = byName('Akten')!.id;
    const shown = () => store.getState().files.filter((f) => !isInTrash(store.getState(), f)).map((f) => f.name).sort();
    const turn = () => new Promise((go) => setTimeout(go, 0));
    const readBefore = async (change: () => void) => {
      let answer = () => {};
      disk.answerHeld = new Promise((go) => (answer = go));
      disk.changed(['']);
      await turn();
      planningHeld = order === 'merge';
      change();
      await turn();
      disk.answerHeld = null;
      answer();
      await turn();
      planningHeld = false;
      planningGo();
      await mirror.settled();
    };
    mirror.allowDeletes([id]);
    await readBefore(() => store.mutate('In den Papierkorb', (d) => void trashNodes(d, [id])));
    expect(disk.names(ROOT)).toEqual([]);
    expect(shown()).toEqual([]);
    await readBefore(() => store.undo());
    expect(disk.names(`${ROOT}/Akten`)).toEqual(['a.txt', 'b.txt', 'c.txt']);
    expect(shown()).toEqual(['Akten', 'a.txt', 'b.txt', 'c.txt']);
    expect(byName('Akten')!.id).toBe(id);
    expect(disk.applied.filter((o) => o.op !== 'trash' && o.op !== 'restore')).toEqual([]);
  });

  it('undo of a folder copy takes the copy off the disk, also past the hold-back, and a rescan leaves it gone', async () => {
    const { disk, store, mirror, toasts, byName, live } = await setup((d) => {
      d.put(`${ROOT}/Ziel`);
      for (const n of ['a', 'b', 'c']) d.put(`${ROOT}/Akten/${n}.txt`, n);
    });
    await mirror.ensureListed('root:company', byName('Akten')!.id);
    await mirror.settled();
    const target = byName('Ziel')!.id;
    store.mutate('Kopiert', (d) => void transferNodes(d, [byName('Akten')!.id], { rootId: 'root:company', parentId: target }, 'copy'));
    await mirror.settled();
    expect(disk.names(`${ROOT}/Ziel/Akten`)).toEqual(['a.txt', 'b.txt', 'c.txt']);
    store.undo();
    await mirror.settled();
    disk.changed(['', 'Ziel']);
    await mirror.settled();
    expect(disk.names(`${ROOT}/Ziel`)).toEqual([]);
    expect(disk.names(`${ROOT}/Akten`)).toEqual(['a.txt', 'b.txt', 'c.txt']);
    expect(live().filter((f) => f.name === 'Akten').length).toBe(1);
    expect(toasts).toEqual([]);
  });

  it('undo of 25 copied files goes through: what this run made is not held back', async () => {
    const { disk, store, mirror, toasts, live } = await setup((d) => {
      d.put(`${ROOT}/Ziel`);
      for (let i = 0; i < 25; i++) d.put(`${ROOT}/f${i}.txt`, String(i));
    });
    const files = live().filter((f) => f.kind === 'file').map((f) => f.id);
    const target = live().find((f) => f.name === 'Ziel')!.id;
    store.mutate('Kopiert', (d) => void transferNodes(d, files, { rootId: 'root:company', parentId: target }, 'copy'));
    await mirror.settled();
    expect(disk.names(`${ROOT}/Ziel`).length).toBe(25);
    store.undo();
    await mirror.settled();
    expect(disk.names(`${ROOT}/Ziel`)).toEqual([]);
    expect(toasts).toEqual([]);
    // The user's own 25 files are still protected.
    store.mutate('Gelöscht', (d) => void trashNodes(d, files));
    await mirror.settled();
    expect(disk.names(ROOT).length).toBe(26);
    expect(toasts).toEqual(['platform.deleteHeld {"count":25}']);
  });

  it('a replace merge whose removals were confirmed leaves no source folder, and its undo brings the source back', async () => {
    const { disk, store, mirror, toasts, byName, live } = await setup((d) => {
      d.put(`${ROOT}/Ziel/Akten/alt.txt`, 'alt');
      d.put(`${ROOT}/Ziel/Akten/Plan.txt`, 'alter Plan');
      d.put(`${ROOT}/Akten/Plan.txt`, 'neuer Plan');
      d.put(`${ROOT}/Akten/neu.txt`, 'neu');
    });
    for (const name of ['Akten', 'Ziel']) await mirror.ensureListed('root:company', live().find((f) => f.name === name && !f.parentId)!.id);
    await mirror.settled();
    await mirror.ensureListed('root:company', live().find((f) => f.name === 'Akten' && f.parentId)!.id);
    await mirror.settled();
    const source = live().find((f) => f.name === 'Akten' && !f.parentId)!.id;
    const before = store.getState();
    store.mutate('Verschoben', (d) => void transferNodes(d, [source], { rootId: 'root:company', parentId: byName('Ziel')!.id }, 'move', 'replace'));
    const removed = removedBetween(before, store.getState());
    expect(removed).toContain(source);
    mirror.allowDeletes(removed);
    await mirror.settled();
    expect(disk.names(ROOT)).toEqual(['Ziel']);
    expect(disk.names(`${ROOT}/Ziel/Akten`)).toEqual(['Plan.txt', 'alt.txt', 'neu.txt']);
    expect(new TextDecoder().decode(disk.entries.get(`${ROOT}/Ziel/Akten/Plan.txt`)!.bytes)).toBe('neuer Plan');
    expect(toasts).toEqual([]);
    store.undo();
    await mirror.settled();
    expect(disk.names(`${ROOT}/Akten`)).toEqual(['Plan.txt', 'neu.txt']);
    expect(disk.names(`${ROOT}/Ziel/Akten`)).toEqual(['Plan.txt', 'alt.txt']);
    expect(new TextDecoder().decode(disk.entries.get(`${ROOT}/Ziel/Akten/Plan.txt`)!.bytes)).toBe('alter Plan');
  });

  it('writes a new file under the next free number and renames the node', async () => {
    const { disk, store, mirror, toasts, byName } = await setup((d) => {
      d.put(`${ROOT}/Plan.pdf`, '1');
      d.put(`${ROOT}/Plan (2).pdf`, '2');
    });
    store.mutate('Neu', (d) => {
      d.files.push({ id: 'f-new', rootId: 'root:company', parentId: null, name: 'Plan.pdf', kind: 'file', content: { type: 'text', text: 'drei' } } as FileNode);
    });
    await mirror.settled();
    expect(disk.names(ROOT)).toEqual(['Plan (2).pdf', 'Plan (3).pdf', 'Plan.pdf']);
    expect(new TextDecoder().decode(disk.entries.get(`${ROOT}/Plan (3).pdf`)!.bytes)).toBe('drei');
    expect(store.getState().files.find((f) => f.id === 'f-new')!.name).toBe('Plan (3).pdf');
    expect(toasts).toEqual(['platform.savedUnderOtherName {"name":"Plan.pdf","other":"Plan (3).pdf"}']);
    expect(byName('Plan (3).pdf')!.content).toMatchObject({ type: 'blob' });
  });

  it('reports a file the disk refuses once, leaves it to later scans, and still writes the files behind it', async () => {
    const { disk, store, mirror, steps, byName } = await setup();
    const long = `${'a'.repeat(256)}.txt`;
    store.mutate('Neu', (d) => {
      for (const [id, name] of [['f-long', long], ['f-ok', 'Plan.txt']])
        d.files.push({ id, rootId: 'root:company', parentId: null, name, kind: 'file', content: { type: 'text', text: name } } as FileNode);
    });
    await mirror.settled();
    for (let i = 0; i < 3; i++) {
      disk.changed(['']);
      await mirror.settled();
    }
    expect(disk.writes.filter((p) => p.endsWith(long))).toHaveLength(1);
    expect(steps).toEqual([['File name too long (os error 36)']]);
    expect(disk.names(ROOT)).toEqual(['Plan.txt']);
    expect(byName(long)).toBeDefined();

    store.mutate('Umbenannt', (d) => {
      d.files.find((f) => f.id === 'f-long')!.name = 'Kurz.txt';
    });
    await mirror.settled();
    disk.changed(['']);
    await mirror.settled();
    expect(disk.names(ROOT)).toEqual(['Kurz.txt', 'Plan.txt']);
  });

  it('leaves a forgotten folder untouched through the change, undo and redo, also when undone before planning', async () => {
    const { disk, store, mirror, byName } = await setup((d) => {
      d.put(`${ROOT}/Projekt/Plan.txt`, 'p');
      d.put(`${ROOT}/Projekt/Leer`);
    });
    await mirror.ensureListed('root:company', byName('Projekt')!.id);
    await mirror.settled();
    const before = disk.snapshot();
    const id = byName('Projekt')!.id;
    // Release, undo and redo without waiting: all three are planned together later.
    store.mutate('Freigegeben', (d) => void forgetNodes(d, [id]));
    store.undo();
    store.redo();
    await mirror.settled();
    store.undo();
    await mirror.settled();
    store.redo();
    await mirror.settled();
    expect(disk.applied.filter((o) => o.op === 'trash' || o.op === 'purge')).toEqual([]);
    expect(disk.snapshot()).toBe(before);
  });

  it('turns index entries into nodes, reusing folders by name in any case, and marks them known', async () => {
    const { store, mirror, byName } = await setup((d) => d.put(`${ROOT}/Akten`));
    const got = await mirror.materialize('root:company', [
      { rel: 'akten/2026/Brief.pdf', size: 7, mtimeMs: 5000 },
      { rel: 'Akten/2026/Plan.dwg' },
    ]);
    const brief = store.getState().files.find((f) => f.id === got.get('akten/2026/Brief.pdf'))!;
    expect(brief).toMatchObject({ name: 'Brief.pdf', kind: 'file', size: 7, mime: 'application/pdf' });
    const year = store.getState().files.find((f) => f.id === brief.parentId)!;
    expect(year.parentId).toBe(byName('Akten')!.id);
    expect(store.getState().files.filter((f) => f.name === '2026').length).toBe(1);
    expect(store.getKnown().has(brief.id)).toBe(true);
    expect(store.getState().files.find((f) => f.id === got.get('Akten/2026/Plan.dwg'))!.parentId).toBe(year.id);
  });

  it('forgets nodes made from the index without touching the disk, and makes them afresh when asked again', async () => {
    const { disk, store, mirror, byName } = await setup((d) => d.put(`${ROOT}/Akten/2026/Brief.pdf`, 'x'));
    await mirror.settled();
    const before = disk.snapshot();
    const made: string[] = [];
    const got = await mirror.materialize('root:company', [{ rel: 'Akten/2026/Brief.pdf', size: 1 }], made);
    expect(made).toContain(got.get('Akten/2026/Brief.pdf'));
    // Akten was listed already; only what the index alone knew is reported as made.
    expect(made).not.toContain(byName('Akten')!.id);
    mirror.forget(new Set(made));
    await mirror.settled();
    expect(made.some((id) => store.getState().files.some((f) => f.id === id))).toBe(false);
    expect(made.some((id) => store.getKnown().has(id))).toBe(false);
    expect(byName('Akten')).toBeTruthy();
    expect(disk.applied.filter((o) => o.op !== 'mkdir')).toEqual([]);
    expect(disk.snapshot()).toBe(before);
    const again = await mirror.materialize('root:company', [{ rel: 'Akten/2026/Brief.pdf', size: 1 }]);
    expect(store.getState().files.find((f) => f.id === again.get('Akten/2026/Brief.pdf'))?.name).toBe('Brief.pdf');
  });

  it('carries a change forwarded from a secondary window to disk once, and a forwarded external change not at all', async () => {
    const { disk, store, mirror, byName } = await setup((d) => d.put(`${ROOT}/a.txt`, 'a'));
    const id = byName('a.txt')!.id;
    const patches = store.diffState(store.getState(), { ...store.getState(), files: store.getState().files.map((f) => (f.id === id ? { ...f, name: 'b.txt' } : f)) });
    store.applyFromWindow('mutate', 'Umbenannt', patches, true);
    await mirror.settled();
    expect(disk.applied.filter((o) => o.op === 'move')).toEqual([{ op: 'move', from: `${ROOT}/a.txt`, to: `${ROOT}/b.txt` }]);
    disk.applied = [];
    const back = store.diffState(store.getState(), { ...store.getState(), files: store.getState().files.map((f) => (f.id === id ? { ...f, name: 'c.txt' } : f)) });
    store.applyFromWindow('external', '', back, false);
    await mirror.settled();
    expect(disk.applied).toEqual([]);
    expect(disk.names(ROOT)).toEqual(['b.txt']);
  });
});

describe('deleting without a question', () => {
  const file = (id: string, parentId: string | null = null): FileNode => ({ id, rootId: 'r', parentId, name: id, kind: 'file' });
  const folder = (id: string): FileNode => ({ id, rootId: 'r', parentId: null, name: id, kind: 'folder' });
  const files20 = Array.from({ length: 20 }, (_, i) => file(`f${i}`));
  const state = (nodes: FileNode[]): AppState => ({ ...emptyState(), files: nodes });
  it.each([
    ['one file', [file('a')], [], true],
    ['20 files', files20, [], true],
    ['21 files', [...files20, file('x')], [], false],
    ['an empty listed folder', [folder('leer')], ['leer'], true],
    ['an empty folder never listed', [folder('leer')], [], false],
    ['a listed folder with content', [folder('voll')], ['voll'], false],
    ['a file beside a folder with content', [file('a'), folder('voll')], ['voll'], false],
  ])('%s', (_, nodes, listed, free) => {
    const all = [...nodes, file('drin', 'voll')];
    expect(withoutAsking(state(all), nodes, (n) => listed.includes(n.id)).length > 0).toBe(free);
  });
});

