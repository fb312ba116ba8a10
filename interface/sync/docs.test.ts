import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { createDevicePrefs } from '../shell/prefs';
import { emptyState, type AppState, type Project } from '../state/core/records';
import { checkFormat, compareVersions, docFileName, setAppVersion } from './docFormat';
import { CLASH, merge3, overlay, sameValue } from './docMerge';
import {
  appFolderPath,
  applyPersonalDoc,
  applySetupDoc,
  applyTimeDoc,
  fromProjectDoc,
  normalizePersonalDoc,
  personalDoc,
  projectDoc,
  setupDoc,
  timeDoc,
} from './docs';
import { startFakeGraph, type FakeGraph } from './testing/fakeGraph';
import { chatReadMarks, prunePrefDoc, writePrefDoc, type PrefDocument } from './prefDocs';
import { pushContext, PushStop } from './push';

describe('version gate', () => {
  afterAll(() => setAppVersion(''));

  it.each([
    ['1.10', '1.9', 1],
    ['0.1.21', '0.1.20-beta', 1],
    ['1.2', '1.2.0', 0],
    ['1.x.3', '1.0.3', 0],
    ['0.9', '0.10', -1],
  ])('compareVersions(%s, %s) = %i', (a, b, want) => {
    expect(compareVersions(a, b)).toBe(want);
  });

  it('flags newer formats as unreadable and newer minApp as an announcement', () => {
    setAppVersion('0.1.21');
    expect(checkFormat({ format: 2 }, 'projekt.json')).toEqual({ file: 'projekt.json', unreadable: true });
    expect(checkFormat({ format: 2 }, 'einstellungen.json')).toBeUndefined();
    expect(checkFormat({ format: 1, minApp: '0.2.0' }, 'projekt.json')).toEqual({ file: 'projekt.json', minApp: '0.2.0' });
    expect(checkFormat({ format: 1, minApp: '0.1.21-rc' }, 'projekt.json')).toBeUndefined();
    expect(checkFormat({ format: 9 }, 'unbekannt.json')).toBeUndefined();
    expect(checkFormat([1], 'projekt.json')).toBeUndefined();
  });

  it('names the document at the end of a Graph path', () => {
    expect(docFileName('/drives/d/items/i:/.drovanta/projekt.json:/content')).toBe('projekt.json');
    expect(docFileName('/me/drive/special/approot:/zeiten.json')).toBe('zeiten.json');
    expect(docFileName('/me/drive/root:/Projekte/plan.json:/content')).toBeUndefined();
  });
});

describe('three-way merge', () => {
  const a = { id: 'x', name: 'A' };
  it.each([
    ['texts: removals and additions of both sides', ['a', 'b'], ['a', 'b', 'c'], ['b', 'd'], ['b', 'd', 'c']],
    ['theirs unchanged: mine even without fields', { p: 1, q: 2 }, { p: 1 }, { q: 2, p: 1 }, { p: 1 }],
    ['mine unchanged: theirs', { p: 1 }, { p: 1 }, { p: 3 }, { p: 3 }],
    ['objects by key', { p: 1, q: 1 }, { p: 2, q: 1 }, { p: 1, q: 3, r: 4 }, { p: 2, q: 3, r: 4 }],
    ['keyed list: a change wins over my deletion', [a, { id: 'y' }], [{ id: 'y' }], [{ id: 'x', name: 'B' }, { id: 'y' }], [{ id: 'x', name: 'B' }, { id: 'y' }]],
    ['keyed list: their deletion of an unchanged entry', [a, { id: 'y' }], [a, { id: 'y' }, { id: 'z' }], [{ id: 'y' }], [{ id: 'y' }, { id: 'z' }]],
    ['stamped objects: the later at', { v: 1, at: '1' }, { v: 2, at: '2025-02' }, { v: 3, at: '2025-03' }, { v: 3, at: '2025-03' }],
  ])('%s', (_name, base, mine, theirs, want) => {
    expect(merge3(base, mine, theirs)).toEqual(want);
  });

  it('answers CLASH for two different changes of one value', () => {
    expect(merge3('x', 'y', 'z')).toBe(CLASH);
    expect(merge3({ t: 'a' }, { t: 'b' }, { t: 'c' })).toBe(CLASH);
    expect(merge3([{ id: 'k', v: 1 }], [{ id: 'k', v: 2 }], [{ id: 'k', v: 3 }])).toBe(CLASH);
  });

  it('compares values by content, not key order or undefined fields', () => {
    expect(sameValue({ a: 1, b: [1, { c: 2 }], u: undefined }, { b: [1, { c: 2 }], a: 1 })).toBe(true);
    expect(sameValue(null, undefined)).toBe(true);
    expect(sameValue([1, 2], [2, 1])).toBe(false);
  });

  it('overlays mine while remote-only additions survive', () => {
    expect(overlay({ a: 1 }, { a: 2 }, { a: 1, r: 9 })).toEqual({ r: 9, a: 2 });
    expect(overlay({}, [{ id: 'x', v: 2 }], [{ id: 'x', v: 1, extra: true }])).toEqual([{ id: 'x', v: 2, extra: true }]);
  });
});

function projectState(): { s: AppState; p: Project } {
  const s = emptyState();
  s.me = 'me';
  s.people = [{ id: 'me', name: 'Anna' } as AppState['people'][number], { id: 'ben', name: 'Ben' } as AppState['people'][number]];
  const p = {
    id: 'p1', number: '24-001', name: 'Neubau', icon: 'house', createdAt: '2025-01-01T00:00:00Z', ownerId: 'ben', memberIds: ['me'],
    archived: false, variables: [], roles: [], outlookFolderIds: [], teamsChannelId: '', notebookId: '', lastActivity: '2025-02-01T00:00:00Z',
    links: {} as Project['links'], automations: [{ id: 'au1', code: 'x', approved: { by: 'ben', hash: 'h1' } }],
  } as unknown as Project;
  s.projects = [p];
  s.tasks = [
    { id: 't1', projectId: 'p1', bucketId: 'b1', title: 'T', notes: '', assigneeIds: ['me', 'c-9'], createdAt: '', color: 'default', order: 0, checklist: [],
      repeat: 'weekly', repeatDay: 2, graph: { id: 'G1' } },
    { id: 't2', projectId: 'p1', bucketId: 'b1', title: 'U', notes: '', assigneeIds: [], createdAt: '', color: 'default', order: 1, checklist: [], graph: { id: 'G2' } },
  ] as AppState['tasks'];
  s.buckets = [{ id: 'b1', projectId: 'p1', name: 'Offen', kind: 'open', order: 0, graph: { id: 'GB1' } }] as AppState['buckets'];
  return { s, p };
}

describe('document forms', () => {
  it('writes a project with its task extras and statuses and reads it back', () => {
    const { s, p } = projectState();
    const doc = projectDoc(s, p);
    expect(doc).toMatchObject({ format: 1, id: 'p1', tasks: { G1: { repeat: 'weekly', repeatDay: 2, assigneeIds: ['c-9'] } }, statuses: [{ name: 'Offen', graphId: 'GB1', order: 0 }] });
    expect((doc.tasks as Record<string, unknown>).G2).toBeUndefined();
    const back = fromProjectDoc({ ...doc, name: 'Neubau Nord', lastActivity: '2024-12-01T00:00:00Z' }, p, 'me')!;
    expect(back.name).toBe('Neubau Nord');
    expect(back.lastActivity).toBe('2025-02-01T00:00:00Z');
    expect(back.automations).toEqual(p.automations);
  });

  it('a new project from a document that leaves lists out still has them', () => {
    const p = fromProjectDoc({ format: 1, id: 'p9', name: 'Halle' }, undefined, 'me')!;
    expect(p).toMatchObject({ id: 'p9', name: 'Halle', memberIds: [], variables: [], roles: [], outlookFolderIds: [], archived: false, ownerId: '' });
    expect(p.links).toEqual({ outlook: 'owner', sharedMailbox: true, channel: true, notes: 'notebook' });
    expect(fromProjectDoc({ format: 1, id: 'p9', memberIds: ['ben'] }, undefined, 'me')!.memberIds).toEqual(['ben']);
  });

  it('never takes an approval, ownership or stewardship from a document', () => {
    const { s, p } = projectState();
    const forged = { ...projectDoc(s, p), ownerId: 'me', automations: [{ id: 'au1', code: 'evil', approved: { by: 'me', hash: 'h2' } }, { id: 'au2', approved: { by: 'ben' } }] };
    const back = fromProjectDoc(forged, p, 'me')!;
    expect(back.ownerId).toBe('ben');
    expect(back.automations).toEqual([{ id: 'au1', code: 'evil' }, { id: 'au2' }]);
    expect(fromProjectDoc({ ...forged, format: 2, name: 'X' }, p, 'me')).toBe(p);

    s.setup = { steward: { id: 'ben' } } as AppState['setup'];
    s.company = { ...s.company, name: 'Alt' };
    const setup = { ...setupDoc(s)!, company: { name: 'Neu' }, setup: { steward: { id: 'me' }, coStewards: ['me'], currency: 'EUR' } };
    expect(applySetupDoc(s, setup)).toBe(true);
    expect(s.setup).toMatchObject({ steward: { id: 'ben' }, currency: 'EUR' });
    expect(s.setup?.coStewards).toBeUndefined();
    expect(s.company.name).toBe('Neu');
    expect(applySetupDoc(s, { ...setup, format: 2, company: { name: 'Zukunft' } })).toBe(false);
    expect(s.company.name).toBe('Neu');
  });

  it('reads a personal document of format 1 as format 2 and keeps my later device', () => {
    const s = emptyState();
    s.me = 'me';
    s.devices = [{ id: 'd1', userId: 'me', name: 'PC', platform: 'linux', lastSeen: '2025-03-05T00:00:00Z', syncs: [] }];
    const old = { format: 1, personalSetup: { hiddenTabs: ['notes'] }, devices: [
      { id: 'd1', userId: 'me', name: 'Alt', platform: 'linux', lastSeen: '2025-03-01T00:00:00Z', syncs: [] },
      { id: 'd2', userId: 'me', name: 'Laptop', platform: 'linux', lastSeen: '2025-03-02T00:00:00Z', syncs: [] },
    ] };
    expect(normalizePersonalDoc(old)).toMatchObject({ format: 2, 'setup.hiddenTabs': ['notes'], 'device.d2': { name: 'Laptop' } });
    expect(applyPersonalDoc(s, old)).toBe(true);
    expect(s.personalSetup?.me).toEqual({ hiddenTabs: ['notes'] });
    expect(s.devices.map((d) => d.name)).toEqual(['PC', 'Laptop']);
    expect(personalDoc(s)).toMatchObject({ format: 2, 'setup.hiddenTabs': ['notes'], 'device.d1': { name: 'PC' } });
  });

  it('carries time records with Graph task ids and merges them by id', () => {
    const { s } = projectState();
    s.activities = [{ id: 'a1', userId: 'me', workIntervalId: '', projectId: 'p1', taskId: 't1', start: '2025-03-01T08:00:00Z' }];
    const doc = timeDoc(s);
    expect((doc.activities as { taskId?: string }[])[0].taskId).toBe('g:G1');
    const other = projectState().s;
    other.activities = [{ id: 'a1', userId: 'me', workIntervalId: '', projectId: 'p1', start: '2025-03-01T08:00:00Z' }];
    const ended = { ...doc, activities: [{ ...(doc.activities as object[])[0], end: '2025-03-01T09:00:00Z' }, { id: 'a0', userId: 'me', workIntervalId: '', projectId: '', start: '2025-02-01T08:00:00Z', end: '2025-02-01T09:00:00Z' }] };
    expect(applyTimeDoc(other, ended)).toBe(true);
    expect(other.activities.map((a) => [a.id, a.taskId, a.end])).toEqual([['a0', undefined, '2025-02-01T09:00:00Z'], ['a1', 't1', '2025-03-01T09:00:00Z']]);
  });
});

describe('preference documents', () => {
  it('drops entries deleted 60 days ago or more', () => {
    const now = Date.parse('2025-06-01T00:00:00Z');
    const day = 86400000;
    const doc: PrefDocument = { format: 1, all: {
      old: { at: new Date(now - 61 * day).toISOString(), del: 1 },
      young: { at: new Date(now - 59 * day).toISOString(), del: 1 },
      kept: { v: 1, at: new Date(now - 400 * day).toISOString() },
    } };
    expect(Object.keys(prunePrefDoc(doc, now).all!)).toEqual(['young', 'kept']);
  });

  it('takes the read marks of Graph chats that have a chat channel', () => {
    const prefs = createDevicePrefs({ storage: null, deviceClass: 'desktop', schedule: (run) => (run(), () => {}) });
    const state = { channels: [{ id: 'ch1', kind: 'chat', graph: { id: '19:a' } }, { id: 'ch2', kind: 'channel', graph: { id: '19:b' } }] };
    const chats = [
      { id: '19:a', viewpoint: { lastMessageReadDateTime: '2025-03-01T10:00:00Z' } },
      { id: '19:b', viewpoint: { lastMessageReadDateTime: '2025-03-01T10:00:00Z' } },
      { id: '19:c', viewpoint: { lastMessageReadDateTime: '1601-01-01T00:00:00Z' } },
    ];
    expect(chatReadMarks(prefs, state, chats)).toBe(true);
    expect(prefs.get('chat.read.ch1')).toBe('2025-03-01T10:00:00Z');
    expect(prefs.get('chat.read.ch2')).toBeUndefined();
    expect(chatReadMarks(prefs, state, chats)).toBe(false);
  });

  describe('against the stand-in', () => {
    let g: FakeGraph;
    beforeAll(async () => {
      g = await startFakeGraph();
    });
    afterAll(() => g?.fake.stop());

    const prefsWith = (entries: [string, unknown][]) => {
      let clock = Date.parse('2025-05-01T00:00:00Z');
      const prefs = createDevicePrefs({ storage: null, deviceClass: 'desktop', now: () => (clock += 1000), schedule: (run) => (run(), () => {}) });
      for (const [k, v] of entries) prefs.set(k, v);
      return prefs;
    };
    const call = (request: Parameters<ReturnType<typeof pushContext>['call']>[0], accepted?: readonly number[]) =>
      pushContext({ state: emptyState(), http: g.http, unknown: false }).call(request, accepted);
    const stored = async (byPath = false) => {
      const a = await g.http.request({ method: 'GET', path: `${appFolderPath('ansichten.json', byPath)}:/content`, responseType: 'text' });
      return a.status === 200 ? JSON.parse(a.body as string) : null;
    };

    it('writes, merges with another device and falls back to the app folder path after a 400', async () => {
      const prefs = prefsWith([['theme', 'dark'], ['views.mail.sort', 'date'], ['chat.pinned', ['c1']]]);
      expect(await writePrefDoc(call, 'ansichten', prefs, Date.now())).toBe('done');
      const first = await stored();
      expect(first.all.theme.v).toBe('dark');
      expect(first.desktop['views.mail.sort'].v).toBe('date');
      expect(first.all['chat.pinned']).toBeUndefined();

      await g.fake.control({ putFile: { path: 'Apps/drovanta Zivevuve/ansichten.json', by: 'ben@contoso.example',
        content: { ...first, keep: 'me', all: { ...first.all, lang: { v: 'en', at: '2030-01-01T00:00:00.000Z' } } } } });
      prefs.set('theme', 'light');
      await g.fake.control({ appFolder400: true });
      try {
        expect(await writePrefDoc(call, 'ansichten', prefs, Date.now())).toBe('done');
      } finally {
        await g.fake.control({ appFolder400: false });
      }
      const second = await stored(true);
      expect(second.keep).toBe('me');
      expect(second.all.theme.v).toBe('light');
      expect(second.all.lang.v).toBe('en');
      expect(prefs.get('lang')).toBe('en');
    });

    it('answers busy when the document changes at every try and leaves a newer format alone', async () => {
      const prefs = prefsWith([['theme', 'dark']]);
      await g.fake.control({ faults: [{ method: 'PUT', path: '/v1.0/me/drive/special/approot:/ansichten.json:/content', status: 412, count: null }] });
      const before = (await g.fake.log()).length;
      try {
        expect(await writePrefDoc(call, 'ansichten', prefs, Date.now())).toBe('busy');
      } finally {
        await g.fake.control({ clearFaults: true });
      }
      const puts = (await g.fake.log()).slice(before).filter((e) => e.method === 'PUT');
      expect(puts).toHaveLength(4);

      await g.fake.control({ putFile: { path: 'Apps/drovanta Zivevuve/ansichten.json', content: { format: 2, all: {} } } });
      const answer = await writePrefDoc(call, 'ansichten', prefs, Date.now());
      expect(answer).toMatchObject({ newer: { format: 2 } });
      expect((await stored()).format).toBe(2);
    });

    it('ends the write through the push runtime on a failure it does not accept', async () => {
      await g.fake.control({ faults: [{ method: 'GET', path: '/v1.0/me/drive/special/approot:/chat.json', status: 403 }] });
      await expect(writePrefDoc(call, 'chat', prefsWith([]), Date.now())).rejects.toBeInstanceOf(PushStop);
    });
  });
});
