import { describe, expect, it, vi } from 'vitest';
import { createBackStack } from './backStack';
import { FakeHistory, settle } from './fakeHistory';
import { createGeometryStore, createNav, NAV_PLACES_KEY, type Ort } from './nav';
import { noteFileOpen, noteProjectUse, recentFiles, recentProjectIds } from './recent';
import { formatRoute, parseRoute } from './routes';
import type { AppState, FileNode } from '../state/core/records';

const all = () => true;

class Mem {
  data = new Map<string, string>();
  getItem = (k: string) => this.data.get(k) ?? null;
  setItem = (k: string, v: string) => void this.data.set(k, v);
}

function prefsStub() {
  const values = new Map<string, unknown>();
  return { get: (k: string) => values.get(k), set: (k: string, v: unknown) => void values.set(k, v), values };
}

function setup(hash = '', over: { windowPlace?: Ort | null; storage?: Mem; narrow?: boolean } = {}) {
  const env = new FakeHistory(hash);
  env.isNarrow = over.narrow ?? false;
  const back = createBackStack(env);
  const storage = over.storage ?? new Mem();
  const routed: string[] = [];
  const used: string[] = [];
  const writes: (() => void)[] = [];
  const nav = createNav({
    env,
    back,
    storage,
    prefs: prefsStub(),
    windowPlace: over.windowPlace ?? null,
    routeToMain: (f) => routed.push(f),
    noteProjectUse: (id) => used.push(id),
    schedule: (run) => {
      writes.push(run);
      return () => writes.splice(writes.indexOf(run), 1);
    },
  });
  return { env, back, nav, storage, routed, used, flush: () => writes.splice(0).forEach((w) => w()) };
}

describe('reading and writing routes', () => {
  it.each([
    ['#/', { scope: 'personal', projectId: null, tab: 'mail', item: null }],
    ['', { scope: 'personal', projectId: null, tab: 'mail', item: null }],
    ['#/company', { scope: 'company', projectId: null, tab: 'projects', item: null }],
    ['#/project/P', { scope: 'personal', projectId: 'P', tab: 'files', item: null }],
    ['#/project/P/bogus?item=x', { scope: 'personal', projectId: 'P', tab: 'files', item: 'x' }],
    ['#/project/P/mail?from=company', { scope: 'company', projectId: 'P', tab: 'mail', item: null }],
    ['#/nowhere/tasks', { scope: 'personal', projectId: null, tab: 'tasks', item: null }],
    ['#/project', { scope: 'personal', projectId: null, tab: 'mail', item: null }],
  ])('%s', (hash, route) => expect(parseRoute(hash, all)).toEqual(route));

  it('falls back to the first shown tab when the default is filtered out', () => {
    expect(parseRoute('#/personal', (t) => t !== 'mail' && t !== 'files').tab).toBe('tasks');
    expect(parseRoute('#/project/P/notes', (t) => t !== 'files' && t !== 'notes').tab).toBe('mail');
  });

  it('writes an item with spaces as + and reads it back unchanged', () => {
    const fragment = formatRoute({ scope: 'company', projectId: 'P', tab: 'mail', item: 'a b&c' });
    expect(fragment).toBe('#/project/P/mail?item=a+b%26c&from=company');
    expect(parseRoute(fragment, all).item).toBe('a b&c');
  });
});

describe('navigate', () => {
  it('opens files from the company projects tab and mail from the personal mail tab', () => {
    const fromCompany = setup('#/company/projects');
    fromCompany.nav.navigate({ projectId: 'P' });
    expect(fromCompany.nav.currentRoute().tab).toBe('files');
    const fromMail = setup('#/personal/mail');
    fromMail.nav.navigate({ projectId: 'P' });
    expect(fromMail.nav.currentRoute().tab).toBe('mail');
    expect(fromMail.used).toEqual(['P']);
  });

  it('returns to the remembered tab and item of a place', () => {
    const { nav } = setup('#/project/P/tasks?item=t1');
    nav.navigate({ scope: 'company' });
    expect(nav.currentRoute()).toMatchObject({ projectId: null, tab: 'tasks', item: null });
    nav.navigate({ tab: 'people' });
    nav.navigate({ projectId: 'P' });
    expect(nav.currentRoute()).toMatchObject({ projectId: 'P', tab: 'tasks', item: 't1' });
  });

  it('on a wide layout each tab switch is one entry; on a narrow one they share one', () => {
    const wide = setup('#/personal/mail');
    for (const tab of ['tasks', 'chat', 'notes']) wide.nav.navigate({ tab });
    expect(wide.env.entries).toHaveLength(4);

    const narrow = setup('#/personal/mail', { narrow: true });
    for (const tab of ['tasks', 'chat', 'notes']) narrow.nav.navigate({ tab });
    expect(narrow.env.entries.map((e) => e.hash)).toEqual(['#/personal/mail', '#/personal/notes']);
  });

  it('on a narrow layout opening an item pushes, and clearing it steps back', async () => {
    const { nav, env } = setup('#/personal/mail', { narrow: true });
    nav.openItem('m1');
    expect(env.entries).toHaveLength(2);
    expect(env.state()).toEqual({ drovantaDetail: true });
    nav.selectItem(null);
    await settle();
    expect(env.index).toBe(0);
    expect(nav.currentRoute().item).toBeNull();
  });

  it('replaces without a new entry when asked, and pushes only a different fragment', () => {
    const { nav, env } = setup('#/personal/mail');
    nav.navigate({ tab: 'mail' });
    expect(env.entries).toHaveLength(1);
    nav.navigate({ tab: 'tasks' }, { replace: true });
    expect(env.entries.map((e) => e.hash)).toEqual(['#/personal/tasks']);
  });

  it('caps the place memory at 400 and writes it once per burst', () => {
    const { nav, storage, flush } = setup('#/personal/mail');
    for (let i = 1; i <= 401; i++) nav.navigate({ projectId: `p${i}` });
    flush();
    const stored = JSON.parse(storage.getItem(NAV_PLACES_KEY)!);
    expect(Object.keys(stored.tab)).toHaveLength(400);
    expect(stored.tab.personal).toBeUndefined();
    expect(stored.tab['p:p401']).toBe('mail');
  });

  it('re-checks the tab when the filter hides it', () => {
    const { nav, env } = setup('#/personal/tasks');
    nav.setTabFilter((t) => t !== 'tasks');
    expect(nav.currentRoute().tab).toBe('mail');
    expect(env.hash()).toBe('#/personal/mail');
  });
});

describe('own windows', () => {
  it('a project window starts on its own project and sends other routes to the main window', () => {
    const { nav, env, routed } = setup('#/personal/mail', { windowPlace: { kind: 'project', id: 'P' } });
    expect(env.hash()).toBe('#/project/P/files');
    nav.navigate({ projectId: 'Q' });
    expect(routed).toEqual(['#/project/Q/files']);
    expect(nav.currentRoute().projectId).toBe('P');
  });

  it('restores its fragment when the address changes to a route it does not show', () => {
    const { env, routed, nav } = setup('#/company/mail', { windowPlace: { kind: 'scope', scope: 'company' } });
    env.goTo('#/project/X/tasks');
    expect(routed).toEqual(['#/project/X/tasks']);
    expect(env.hash()).toBe('#/company/mail');
    expect(nav.currentRoute().scope).toBe('company');
  });
});

describe('back layers', () => {
  it('Back closes the topmost layer first', async () => {
    const env = new FakeHistory('#/personal/mail');
    env.isLayer = true;
    const back = createBackStack(env);
    const closed: string[] = [];
    back.pushLayer(() => closed.push('sheet'));
    back.pushLayer(() => closed.push('menu'));
    expect(env.entries).toHaveLength(3);
    env.back();
    await settle();
    expect(closed).toEqual(['menu']);
    env.back();
    await settle();
    expect(closed).toEqual(['menu', 'sheet']);
  });

  it('releasing a layer under a newer entry only takes it off; Back then skips its stale entry', async () => {
    const env = new FakeHistory('#/a');
    env.isLayer = true;
    const back = createBackStack(env);
    const release = back.pushLayer(() => {});
    env.push(null, '#/b');
    release();
    expect(back.layers()).toEqual([]);
    expect(env.index).toBe(2);
    env.back();
    await settle();
    await settle();
    expect(env.index).toBe(0);
  });

  it('releasing its own entry steps back, and does nothing on other devices', async () => {
    const env = new FakeHistory('#/a');
    const none = createBackStack(env).pushLayer(() => {});
    expect(env.entries).toHaveLength(1);
    none();
    env.isLayer = true;
    const back = createBackStack(env);
    const release = back.pushLayer(() => {});
    release();
    await settle();
    expect(env.index).toBe(0);
  });
});

describe('recent lists', () => {
  it('keeps 12 projects, newest first, and leaves the list alone for the first one', () => {
    const prefs = prefsStub();
    prefs.set('mail.recentProjects', ['old']);
    expect(recentProjectIds(prefs)).toEqual(['old']);
    for (let i = 1; i <= 13; i++) noteProjectUse(prefs, `p${i}`);
    const ids = recentProjectIds(prefs);
    expect(ids).toHaveLength(12);
    expect(ids[0]).toBe('p13');
    const set = vi.spyOn(prefs, 'set');
    noteProjectUse(prefs, 'p13');
    expect(set).not.toHaveBeenCalled();
  });

  it('records files with their path and place, never "@" entries', () => {
    const prefs = prefsStub();
    const state = {
      fileRoots: [{ id: 'root:P', kind: 'project', projectId: 'P', label: 'P' }],
      files: [
        { id: 'f1', rootId: 'root:P', parentId: null, name: 'Pläne', kind: 'folder' },
        { id: 'f2', rootId: 'root:P', parentId: 'f1', name: 'a.pdf', kind: 'file' },
      ],
    } as unknown as Pick<AppState, 'fileRoots' | 'files'>;
    noteFileOpen(prefs, state, state.files[1]);
    noteFileOpen(prefs, state, { ...state.files[1], id: '@idx' } as FileNode);
    noteFileOpen(prefs, state, { id: 'x', rootId: 'root:gone', parentId: null, name: 'x.txt', kind: 'file' } as FileNode);
    expect(recentFiles(prefs)).toEqual([
      { id: 'x', name: 'x.txt', rootId: 'root:gone', rel: 'x.txt', scope: 'personal' },
      { id: 'f2', name: 'a.pdf', rootId: 'root:P', rel: 'Pläne/a.pdf', projectId: 'P' },
    ]);
  });
});

describe('window geometry', () => {
  it('keeps the newest 100 places', () => {
    const storage = new Mem();
    const geo = createGeometryStore(storage);
    for (let i = 0; i <= 100; i++) geo.saveGeometry(`k${i}`, { x: i, y: 0, width: 800, height: 600, maximized: false });
    expect(geo.savedGeometry('k0')).toBeNull();
    expect(geo.savedGeometry('k100')?.x).toBe(100);
  });
});
