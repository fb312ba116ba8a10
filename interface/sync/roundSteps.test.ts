import { produce } from 'immer';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { AppState, FileNode, Mail, MailFolder } from '../state/core/records';
import { mail as mailRecord, mailbox, person, project, task } from '../state/domain/shared/testTree';
import type { AuthAccount } from './auth';
import type { GraphRequest } from './http';
import { createGraphKv } from './kv';
import { emptyState, type ApplyResult } from './map';
import { registerSyncMessages } from './messages';
import { behoben, getHinweise, recentLog } from './outside';
import type { Snapshot } from './pull';
import { createSyncQueue } from './queue';
import { BACKFILL_PER_ROUND, createRoundSteps, mainStorageSynced, renameMailFoldersAfter, sameAttachmentName, SCOPE_REFRESH_MS, SITE_SEARCH_MS, TEAM_SCOPES, TEAM_WAIT_ROUND_MS, type RoundHost } from './roundSteps';

registerSyncMessages();

const ANNA: AuthAccount = { tenantId: 't-contoso', userId: 'u-anna', name: 'Anna Berg', email: 'anna@contoso.example', scopes: ['Mail.ReadWrite'] };

function tree(): AppState {
  const s = emptyState();
  s.me = 'p-me';
  s.people = [person('p-me', 'Anna Berg', 'anna@contoso.example')];
  s.mailboxes = [mailbox('mb1', 'personal', 'anna@contoso.example', 'p-me')];
  s.mailFolders = [{ id: 'inbox', mailboxId: 'mb1', name: 'Inbox', kind: 'inbox' } as MailFolder];
  return s;
}

/** A host over a plain state with a clock the test turns; requests answered by `answer`. */
function host(initial: AppState, extra: Partial<RoundHost> & { answer?: (r: GraphRequest) => { status: number; body: unknown } } = {}) {
  let state = initial;
  let clock = Date.parse('2026-03-02T08:00:00Z');
  const requests: GraphRequest[] = [];
  const labels: string[] = [];
  const blobs: string[] = [];
  const queue = createSyncQueue({ kv: createGraphKv(null), sendDelayMs: 0 });
  const change = (c: (d: AppState) => unknown) => {
    state = produce(state, (d) => {
      c(d as AppState);
    });
  };
  const h: RoundHost = {
    getState: () => state,
    applyExternal: change,
    localChange: (label, c) => {
      labels.push(label);
      change(c);
    },
    queue,
    http: () => ({
      baseUrl: 'http://fake/v1.0',
      request: async (r) => {
        requests.push(r);
        const a = extra.answer?.(r) ?? { status: 404, body: null };
        return { status: a.status, headers: {}, body: a.body };
      },
      uploadChunk: () => Promise.reject(new Error('no upload')),
    }),
    now: () => clock,
    account: () => ANNA,
    personal: () => false,
    refreshAccess: async () => null,
    syncNow: async () => {},
    flush: async () => null,
    storeBlob: async (b64) => {
      blobs.push(b64);
      return `blob-${blobs.length}`;
    },
    ...extra,
  };
  return { steps: createRoundSteps(h), h, get state() { return state; }, requests, labels, blobs, queue, tick: (ms: number) => void (clock += ms) };
}

const snap = (extra: Partial<Snapshot> = {}): Snapshot => ({ at: '2026-03-02T08:00:00Z', me: {}, mailboxes: [], docs: {}, limited: [], ...extra });
const result = (extra: Partial<ApplyResult> = {}): ApplyResult => ({ changes: {}, newInbox: [], ...extra });

describe('round timers', () => {
  it('a work account without the team scopes refreshes them at most every 15 minutes; one with them never', async () => {
    let refreshed = 0;
    const x = host(tree(), { refreshAccess: async () => void (refreshed += 1) });
    await x.steps.checkScopes();
    expect(refreshed).toBe(1);
    x.tick(SCOPE_REFRESH_MS - 1000);
    await x.steps.checkScopes();
    expect(refreshed).toBe(1);
    x.tick(1000);
    await x.steps.checkScopes();
    expect(refreshed).toBe(2);

    let full = 0;
    const y = host(tree(), { account: () => ({ ...ANNA, scopes: TEAM_SCOPES }), refreshAccess: async () => void (full += 1) });
    await y.steps.checkScopes();
    const z = host(tree(), { personal: () => true, refreshAccess: async () => void (full += 1) });
    await z.steps.checkScopes();
    expect(full).toBe(0);
  });

  it('a failing scope refresh does not stop the round', async () => {
    const x = host(tree(), { refreshAccess: () => Promise.reject(new Error('AADSTS70011')) });
    await expect(x.steps.checkScopes()).resolves.toBeUndefined();
  });

  it('sites are searched for a setup only while none is known, and then 10 minutes after the last search', async () => {
    const x = host(tree());
    expect(x.steps.pullOptions(x.state).searchSites).toBe(true);
    await x.steps.afterApply({ snapshot: snap({ sitesSearched: true }), result: result() });
    x.tick(SITE_SEARCH_MS - 1);
    expect(x.steps.pullOptions(x.state).searchSites).toBe(false);
    x.tick(1);
    expect(x.steps.pullOptions(x.state).searchSites).toBe(true);
    // A round whose pull did not search leaves the time of the last search.
    await x.steps.afterApply({ snapshot: snap(), result: result() });
    expect(x.steps.pullOptions(x.state).searchSites).toBe(true);
    x.h.applyExternal((d) => void ((d.graph ??= {}).docs = { setup: { id: 'i1' } }));
    expect(x.steps.pullOptions(x.state).searchSites).toBe(false);
  });

  it('the steward asks for the sign check until one was done and for proposals every round; the rival check runs once', async () => {
    const s = tree();
    s.setup = { steward: { id: 'p-me', email: 'anna@contoso.example' }, origin: { at: '2026-01-01' } } as never;
    const x = host(s);
    expect(x.steps.pullOptions(x.state)).toMatchObject({ checkSign: true, checkRival: true, readProposals: true });
    await x.steps.afterApply({ snapshot: snap({ docs: { setup: { item: {}, json: {} } }, setupAnchor: 'd1/top' }), result: result() });
    expect(x.steps.pullOptions(x.state)).toMatchObject({ checkSign: true, checkRival: false, readProposals: true });
    await x.steps.afterApply({ snapshot: snap({ signProbed: true }), result: result() });
    expect(x.steps.pullOptions(x.state)).toMatchObject({ checkSign: false });

    const other = tree();
    other.setup = { steward: { id: 'p-ben', email: 'ben@contoso.example' } } as never;
    expect(host(other).steps.pullOptions(other)).toMatchObject({ checkSign: false, readProposals: false });
  });
});

describe('after the apply', () => {
  function withTasks(): AppState {
    const s = tree();
    s.projects = [project('p1', 'Halle', { graph: { id: 'item-p1' } }), project('p2', 'Lager')];
    s.tasks = [
      task('t1', 'p1', 'b1', 1, { graph: { id: 'g1' }, attachments: [{ id: 'a1', name: 'Plan.pdf', fileId: 'f1' }] as never }),
      task('t2', 'p1', 'b1', 2, { graph: { id: 'g2' }, attachments: [{ id: 'a2', name: 'x', fileId: 'f2', inM365: true }] as never }),
      task('t3', 'p1', 'b1', 3, { attachments: [{ id: 'a3', name: 'y', fileId: 'f3' }] as never }),
      task('t4', 'p1', 'b1', 4, { graph: { id: 'g4' }, attachments: [{ id: 'a4', name: 'z', url: 'https://x', error: 'too big' }] as never }),
    ];
    return s;
  }

  it('queues the task attachments that never went out, once, and rewrites the project documents reported', async () => {
    const x = host(withTasks());
    const before = recentLog().length;
    await x.steps.afterApply({ snapshot: snap(), result: result({ attachmentDocs: [{ projectId: 'p1', tasks: { t1: { a: 1 } } }, { projectId: 'p2', tasks: {} }] }) });
    expect(x.queue.ops().map((o) => [o.kind, o.ref, o.fields, o.base])).toEqual([
      ['task.attachments', 't1', undefined, undefined],
      ['project.doc', 'p1', { tasks: null }, { tasks: { t1: { a: 1 } } }],
    ]);
    expect(recentLog().slice(before)).toEqual(expect.arrayContaining([
      expect.stringContaining('Aufgaben-Anhänge nachgetragen: 1 Aufgaben'),
      expect.stringContaining('projekt.json: Aufgaben-Anhänge nach Planner/To Do bereinigt in 1 Projekten'),
    ]));
    // Queued now: the next round adds nothing.
    await x.steps.afterApply({ snapshot: snap(), result: result() });
    expect(x.queue.ops().filter((o) => o.kind === 'task.attachments')).toHaveLength(1);
  });

  it('puts one notice per kind into the state, replacing an older one of the same kind', async () => {
    const s = tree();
    s.setup = { steward: { id: 'p-me' }, origin: { at: '2026-01-01' } } as never;
    s.graph = { notices: [{ id: 'role-1', kind: 'role', items: ['old'] }, { id: 'newer-1', kind: 'newer' }] };
    const x = host(s);
    await x.steps.afterApply({ snapshot: snap({ setupLost: 'folder' }), result: result({ lostRoles: ['r1'], teamLeft: '', takenOverBy: 'Ben' }) });
    const notices = (x.state.graph?.notices ?? []) as { kind: string; items?: unknown; by?: string }[];
    expect(notices.map((n) => n.kind).sort()).toEqual(['newer', 'role', 'setupGone', 'takeover', 'team']);
    expect(notices.find((n) => n.kind === 'role')?.items).toEqual(['r1']);
    expect(notices.find((n) => n.kind === 'team')?.items).toEqual([]);
    expect(notices.find((n) => n.kind === 'takeover')?.by).toBe('Ben');
  });

  it('a project folder renamed outside renames its Outlook folders and the plan, not a project without one', async () => {
    const s = tree();
    s.projects = [
      project('p1', 'Halle neu', { outlookFolderIds: ['mb1:p:p1'], graph: { id: 'i1', extra: { planId: 'plan1' } } }),
      project('p2', 'Lager neu', { graph: { id: 'i2' } }),
    ];
    s.mailFolders.push({ id: 'mb1:p:p1', mailboxId: 'mb1', name: 'Halle', kind: 'project', projectId: 'p1' } as MailFolder);
    const x = host(s);
    await x.steps.afterLog({ before: s, result: result({ renamed: [{ projectId: 'p1', from: 'Halle' }, { projectId: 'p2', from: 'Lager' }] }) });
    expect(x.labels).toContain('bez.renamedInExplorer');
    expect(x.state.mailFolders.find((f) => f.id === 'mb1:p:p1')?.name).toBe('Halle neu');
    expect(x.queue.ops().map((o) => [o.kind, o.ref])).toEqual([['project.rename', 'p1']]);
  });

  it('renaming after an outside rename leaves a folder the user named differently', () => {
    const s = tree();
    s.projects = [project('p1', 'Neu', { outlookFolderIds: ['a', 'b'] })];
    s.mailFolders.push({ id: 'a', mailboxId: 'mb1', name: 'Alt', kind: 'project' } as MailFolder, { id: 'b', mailboxId: 'mb1', name: 'Eigener Name', kind: 'project' } as MailFolder);
    const next = produce(s, (d) => void renameMailFoldersAfter(d as AppState, 'p1', 'Alt'));
    expect(next.mailFolders.map((f) => f.name)).toEqual(['Inbox', 'Neu', 'Eigener Name']);
  });

  it('new inbox mail of a project moves into its project folder; mail of no project stays', async () => {
    const s = tree();
    s.projects = [project('p1', 'Halle')];
    s.conversations = { c1: 'p1' };
    s.mails = [
      mailRecord({ id: 'm1', mailboxId: 'mb1', conversationId: 'c1', folderId: 'inbox', direction: 'in' }),
      mailRecord({ id: 'm2', mailboxId: 'mb1', conversationId: 'c2', folderId: 'inbox', direction: 'in' }),
    ];
    const x = host(s);
    await x.steps.afterLog({ before: s, result: result({ newInbox: ['c1', 'c2'] }) });
    expect(x.labels).toContain('sync.fileProjectEmail');
    const folder = x.state.mails.find((m) => m.id === 'm1')!.folderId;
    expect(folder).toBe('mb1:p:p1');
    expect(x.state.mailFolders.find((f) => f.id === folder)).toMatchObject({ kind: 'project', projectId: 'p1' });
    expect(x.state.mails.find((m) => m.id === 'm2')!.folderId).toBe('inbox');
  });

  it('the time document follows when the apply changed time segments', async () => {
    const s = tree();
    const x = host(s);
    x.h.applyExternal((d) => void d.activities.push({ id: 'a1', userId: 'p-me', start: '2026-03-02T07:00:00Z', end: '2026-03-02T08:00:00Z' } as never));
    await x.steps.afterLog({ before: s, result: result({ changes: { timeSegments: 1 } }) });
    const op = x.queue.ops().find((o) => o.kind === 'doc.time');
    expect(op?.fields).toHaveProperty('activities');
  });

  it('wakes entries waiting for the company team only when Planner could be read', async () => {
    const x = host(tree());
    x.queue.enqueue([{ key: 'task.create:t1', kind: 'task.create', ref: 't1' }], 0);
    const ops = x.queue.ops() as unknown as { paused?: string; nextAt: number }[];
    ops[0].paused = 'member';
    ops[0].nextAt = Number.MAX_SAFE_INTEGER;
    const before = recentLog().length;
    x.steps.finish(snap({ plannerRead: 'notMember' }));
    expect(recentLog().slice(before).join('\n')).not.toContain('Planner lesbar');
    x.steps.finish(snap({ plannerRead: 'ok' }));
    expect(recentLog().slice(before).some((l) => l.includes('Planner lesbar: Wartendes wird nachgeholt'))).toBe(true);
  });
});

describe('attachment backfill', () => {
  function mailTree(files: Partial<FileNode>[], mails: Partial<Mail>[]): AppState {
    const s = tree();
    s.mails = mails.map((m) => mailRecord({ mailboxId: 'mb1', conversationId: 'c1', folderId: 'inbox', ...m }));
    s.files = files.map((f, i) => ({ id: `f${i}`, rootId: 'r', parentId: null, name: `Datei ${i}.pdf`, kind: 'file', ...f }) as FileNode);
    return s;
  }

  it.each([
    ['Plan.pdf', 'Plan.pdf', true],
    ['Plan (2).pdf', 'Plan.pdf', true],
    ['Plan(2).pdf', 'Plan.pdf', true],
    ['a b.pdf', 'a:b.pdf', true],
    ['Plan  x.pdf', 'Plan   x.pdf', true],
    ['Plan (2).doc', 'Plan.pdf', false],
    ['Plan (x).pdf', 'Plan.pdf', false],
    ['Plan.pdf', 'Plan (2).pdf', false],
  ])('the file %j matches the attachment %j: %s', (file, attachment, same) => {
    expect(sameAttachmentName(file, attachment)).toBe(same);
  });

  it('downloads the attachment or the whole message, sets the content, and leaves files with real content', async () => {
    const s = mailTree(
      [
        { name: 'Plan (1).pdf', sourceMailId: 'm1' },
        { name: 'Anfrage.eml', sourceMailId: 'm1', mailCopy: true, content: { type: 'blob', key: 'local:f1@0-x' } },
        { name: 'Foto.jpg', sourceMailId: 'm1', content: { type: 'blob', key: 'real' } },
      ],
      [{ id: 'm1', graph: { id: 'g-m1' }, attachments: [{ id: 'a1', name: 'Plan.pdf', mime: 'application/pdf', size: 10, graph: { id: 'g-a1' } }] }],
    );
    const x = host(s, { answer: () => ({ status: 200, body: 'QUJD' }) });
    const before = recentLog().length;
    await x.steps.afterLog({ before: s, result: result() });
    expect(x.requests.map((r) => [r.path, r.responseType])).toEqual([
      ['/me/messages/g-m1/attachments/g-a1/$value', 'base64'],
      ['/me/messages/g-m1/$value', 'base64'],
    ]);
    expect(x.state.files.map((f) => f.content)).toEqual([{ type: 'blob', key: 'blob-1' }, { type: 'blob', key: 'blob-2' }, { type: 'blob', key: 'real' }]);
    expect(x.state.files[1].size).toBe(3);
    expect(x.labels).toContain('sync.fileAttachments');
    expect(recentLog().slice(before).some((l) => l.includes('2 Anhänge nachgeladen, davon 1 0-Byte-Dateien überschrieben'))).toBe(true);
  });

  it('names why a file cannot be filled, once per session, and tries a failed download again next round', async () => {
    const s = mailTree(
      [
        { name: 'Gross.zip', sourceMailId: 'm1' },
        { name: 'Fehlt.pdf', sourceMailId: 'm1' },
        { name: 'Weg.pdf', sourceMailId: 'm-gone' },
        { name: 'Kopie.eml', sourceMailId: 'm-gone', mailCopy: true },
        { name: 'Plan.pdf', sourceMailId: 'm1' },
      ],
      [{ id: 'm1', graph: { id: 'g-m1' }, attachments: [
        { id: 'a1', name: 'Gross.zip', mime: 'application/zip', size: 26 * 1024 * 1024, graph: { id: 'g-a1' } },
        { id: 'a2', name: 'Plan.pdf', mime: 'application/pdf', size: 10, graph: { id: 'g-a2' } },
      ] }],
    );
    let status = 503;
    const x = host(s, { answer: () => ({ status, body: status === 200 ? 'QUJD' : null }) });
    const before = recentLog().length;
    await x.steps.afterLog({ before: s, result: result() });
    const lines = recentLog().slice(before);
    for (const text of ['Gross.zip: größer als 25 MB, nicht nachgeladen', 'Fehlt.pdf: kein Anhang dieses Namens in der Quell-Mail', 'Weg.pdf: Quell-Mail nicht mehr da',
      'Mail Kopie.eml ohne Inhalt: Quell-Mail nicht mehr da – nicht geschrieben', 'Plan.pdf nicht ladbar (HTTP 503']) {
      expect(lines.filter((l) => l.includes(text))).toHaveLength(1);
    }
    status = 200;
    const second = recentLog().length;
    await x.steps.afterLog({ before: s, result: result() });
    expect(recentLog().slice(second).some((l) => l.includes('ohne Inhalt') || l.includes('größer als'))).toBe(false);
    expect(x.state.files.find((f) => f.name === 'Plan.pdf')?.content).toEqual({ type: 'blob', key: 'blob-1' });
  });

  it(`loads at most ${BACKFILL_PER_ROUND} files a round, from the shared mailbox by its address`, async () => {
    const s = mailTree(
      Array.from({ length: 25 }, (_, i) => ({ name: `A${i}.pdf`, sourceMailId: 'm1' })),
      [{ id: 'm1', mailboxId: 'mb2', graph: { id: 'g-m1' }, attachments: Array.from({ length: 25 }, (_, i) => ({ id: `a${i}`, name: `A${i}.pdf`, mime: 'application/pdf', size: 1, graph: { id: `g${i}` } })) }],
    );
    s.mailboxes.push(mailbox('mb2', 'shared', 'info@contoso.example'));
    const x = host(s, { answer: () => ({ status: 200, body: 'QQ==' }) });
    await x.steps.afterLog({ before: s, result: result() });
    expect(x.requests).toHaveLength(BACKFILL_PER_ROUND);
    expect(x.requests[0].path).toBe('/users/info%40contoso.example/messages/g-m1/attachments/g0/$value');
    await x.steps.afterLog({ before: s, result: result() });
    expect(x.requests).toHaveLength(25);
  });
});

describe('the setup document before the apply', () => {
  const T0 = '2026-01-01T10:00:00.000Z';
  const stef = { id: 'p-me', name: 'Anna Berg', email: 'anna@contoso.example' };
  function acceptedTree(): AppState {
    const s = tree();
    s.people = [person('p-me', 'Anna Berg', 'anna@contoso.example', { graph: { id: 'aad-anna' } }), person('p-ben', 'Ben Krause', 'ben@contoso.example', { graph: { id: 'aad-ben' } })];
    s.setup = { origin: { ...stef, at: T0 }, steward: { ...stef, since: T0, via: 'setup' }, history: [{ at: T0, action: 'created', by: stef }], numberScheme: { pattern: '{YYYY}-{NN}' } } as never;
    return s;
  }
  const by = (who: 'anna' | 'ben') => ({ user: { id: `aad-${who}`, email: `${who}@contoso.example`, displayName: who === 'anna' ? 'Anna Berg' : 'Ben Krause' } });
  const docWith = (s: AppState, pattern: string) => ({ format: 1, setup: { ...structuredClone(s.setup), numberScheme: { pattern } }, templates: [] });

  it.each([
    ['no version history to read', null, '{YYYY}-{NN}', true],
    ['the steward introduced the value, Ben only saved it again', ['ben', 'anna', 'old'], 'P-{NNN}', false],
    ['Ben introduced the value', ['ben', 'old'], '{YYYY}-{NN}', true],
  ] as const)('a change saved by Ben, who may not change the setup: %s', async (_l, history, kept, refused) => {
    const s = acceptedTree();
    const versions = history?.map((w, i) => ({ id: `${history.length - i}.0`, ...(w === 'old' ? by('anna') : by(w)), pattern: w === 'old' ? '{YYYY}-{NN}' : 'P-{NNN}' })) ?? null;
    const x = host(s, {
      answer: (r) => {
        if (!versions) return { status: 404, body: null };
        if (r.path.endsWith('/versions?$top=20')) return { status: 200, body: { value: versions.map((v) => ({ id: v.id, lastModifiedBy: v.user ? { user: v.user } : undefined })) } };
        const v = versions.find((x) => r.path.endsWith(`/versions/${x.id}/content`));
        return v ? { status: 200, body: JSON.stringify(docWith(s, v.pattern)) } : { status: 404, body: null };
      },
    });
    const read = { item: { id: 'i-setup', parentReference: { driveId: 'd1' }, lastModifiedBy: by('ben') }, json: docWith(s, 'P-{NNN}') };
    const before = recentLog().length;
    behoben('einrichtung.refused');
    await x.steps.gateSetup(snap({ docs: { setup: read } }));
    expect((read.json.setup as { numberScheme: unknown }).numberScheme).toEqual({ pattern: kept });
    expect(getHinweise().some((n) => n.key === 'einrichtung.refused' && n.was.includes('numberScheme') && n.was.includes('Ben Krause'))).toBe(refused);
    expect(recentLog().slice(before).some((l) => l.includes('einrichtung.json: Änderung von Ben Krause an numberScheme nicht übernommen'))).toBe(refused);
  });

  it('a change by the steward applies without reading the history', async () => {
    const s = acceptedTree();
    const x = host(s);
    const read = { item: { id: 'i-setup', lastModifiedBy: by('anna') }, json: docWith(s, 'P-{NNN}') };
    await x.steps.gateSetup(snap({ docs: { setup: read } }));
    expect((read.json.setup as { numberScheme: unknown }).numberScheme).toEqual({ pattern: 'P-{NNN}' });
    expect(x.requests).toEqual([]);
  });
});

describe('the device record in the people file', () => {
  afterEach(() => void vi.useRealTimers());

  const PEOPLE = '/drives/d1/items/i1:/.drovanta/personen.json';
  function withStorage(): AppState {
    const s = tree();
    s.people[0].graph = { id: 'aad-me' };
    s.setup = { projectsStorage: { kind: 'sharepoint', site: 'Projekte', library: 'Dokumente', path: '', url: 'https://contoso.sharepoint.com/sites/Projekte/Freigegebene%20Dokumente', driveId: 'd1', itemId: 'i1' } as never };
    return s;
  }

  /** personen.json kept in memory: read by its item, written by PUT with a new eTag. */
  function peopleFile(initial: unknown) {
    let doc = initial;
    let n = 1;
    const puts: unknown[] = [];
    const answer = (r: GraphRequest) => {
      if (r.method === 'GET' && r.path.startsWith(`${PEOPLE}?`)) return doc ? { status: 200, body: { id: 'pf', eTag: `"e${n}"`, parentReference: { driveId: 'd1' } } } : { status: 404, body: null };
      if (r.method === 'GET' && r.path === '/drives/d1/items/pf/content') return { status: 200, body: JSON.stringify(doc) };
      if (r.method === 'PUT' && r.path.startsWith(`${PEOPLE}:/content`)) {
        doc = JSON.parse(r.bodyText!);
        puts.push(doc);
        n += 1;
        return { status: 201, body: { id: 'pf', eTag: `"e${n}"` } };
      }
      return { status: 404, body: null };
    };
    return { answer, puts };
  }
  const device = () => ({ id: 'g-laptop', name: 'Laptop', version: '0.3.0' });

  it('writes this device once over two rounds, with whether a sync client keeps the main storage', async () => {
    const file = peopleFile(null);
    const x = host(withStorage(), { answer: file.answer, kv: createGraphKv(null), device, syncedLibraries: () => ['https://contoso.sharepoint.com/sites/Projekte/Freigegebene Dokumente/'] });
    await x.steps.afterApply({ snapshot: snap(), result: result() });
    x.tick(60000);
    await x.steps.afterApply({ snapshot: snap(), result: result() });
    expect(file.puts).toEqual([expect.objectContaining({ people: { 'aad-me': expect.objectContaining({ devices: { 'g-laptop': { name: 'Laptop', app: '0.3.0', synced: true, seen: '2026-03-02T08:00:00.000Z' } } }) } })]);
  });

  it('a personal account has no people file', async () => {
    const file = peopleFile(null);
    const x = host(withStorage(), { answer: file.answer, kv: createGraphKv(null), device, personal: () => true });
    await x.steps.afterApply({ snapshot: snap(), result: result() });
    expect(x.requests.filter((r) => r.path.includes('personen.json'))).toEqual([]);
  });

  it('a request marked done while Teams does not list me yet brings a round 20 s later, once', async () => {
    vi.useFakeTimers();
    const seen = '2026-03-02T08:00:00.000Z';
    const file = peopleFile({ format: 1, minApp: '0.1.20', people: { 'aad-me': { name: 'Anna Berg', email: 'anna@contoso.example', devices: { 'g-laptop': { name: 'Laptop', app: '0.3.0', synced: false, seen } }, request: { kind: 'team', teamId: 't1', at: seen, done: { at: seen, by: 'aad-boss' } } } } });
    let rounds = 0;
    const x = host(withStorage(), { answer: file.answer, kv: createGraphKv(null), device, syncNow: async () => void (rounds += 1) });
    await x.steps.afterApply({ snapshot: snap(), result: result() });
    await x.steps.afterApply({ snapshot: snap(), result: result() });
    expect(file.puts).toEqual([]);
    await vi.advanceTimersByTimeAsync(TEAM_WAIT_ROUND_MS - 1);
    expect(rounds).toBe(0);
    await vi.advanceTimersByTimeAsync(1);
    expect(rounds).toBe(1);
    // a stopped engine's steps leave no round behind
    await x.steps.afterApply({ snapshot: snap(), result: result() });
    x.steps.stop();
    await vi.advanceTimersByTimeAsync(TEAM_WAIT_ROUND_MS);
    expect(rounds).toBe(1);
  });

  it('a failing look at the file logs its first line and the round goes on', async () => {
    const x = host(withTasks2(), {
      kv: createGraphKv(null),
      device,
      http: () => ({ baseUrl: 'http://fake/v1.0', request: () => Promise.reject(new Error('nicht erreichbar\nstack')), uploadChunk: () => Promise.reject(new Error('no upload')) }),
    });
    const from = recentLog().length;
    await x.steps.afterApply({ snapshot: snap(), result: result() });
    expect(recentLog().slice(from).filter((l) => l.includes('personen.json: '))).toEqual([expect.stringMatching(/personen\.json: nicht erreichbar$/)]);
    expect(x.queue.ops().map((o) => o.kind)).toEqual(['task.attachments']);
  });

  function withTasks2(): AppState {
    const s = withStorage();
    s.tasks = [task('t1', 'p1', 'b1', 1, { graph: { id: 'g1' }, attachments: [{ id: 'a1', name: 'Plan.pdf', fileId: 'f1' }] as never })];
    return s;
  }

  it.each([
    ['the same library, written otherwise', 'https://Contoso.sharepoint.com/sites/Projekte/Freigegebene%20Dokumente/', true],
    ['a folder above is no library of it', 'https://contoso.sharepoint.com/sites/Projekte/Freigegebene', false],
    ['another library', 'https://contoso.sharepoint.com/sites/Projekte/Archiv', false],
  ])('main storage among the synced libraries: %s', (_, library, synced) => {
    expect(mainStorageSynced(withStorage(), [library])).toBe(synced);
  });
});

describe('event link repair in the round', () => {
  function linked(entries: Record<string, unknown>): AppState {
    const s = tree();
    s.projects = [project('p1', 'Halle', { ownerId: 'p-me', memberIds: [], graph: { id: 'item-p1', extra: { driveId: 'd1', folderId: 'f1' } } })];
    s.eventLinks = { p1: { entries, known: true, etag: '"e1"' } };
    return s;
  }
  const mine = { by: 'p-me', at: '2026-03-01T08:00:00.000Z', owner: 'p-me', title: 'Abnahme', start: '2026-03-04T09:00:00.000Z', end: '2026-03-04T10:00:00.000Z' };
  const linkItems = (x: ReturnType<typeof host>) => x.queue.ops().filter((o) => o.kind === 'eventLink.set');

  it('an entry of my event that vanished from my calendar gives exactly one check with its key, and the push follows', async () => {
    let pushes = 0;
    const x = host(linked({ 'ical-1': mine, 'ical-2': { ...mine, removed: true } }), { flush: async () => void (pushes += 1) });
    await x.steps.afterApply({ snapshot: snap({ calendars: [] }), result: result() });
    expect(linkItems(x).map((o) => [o.key, o.ref, o.fields, o.base, o.data])).toEqual([
      ['eventLink.set:gone:p1:ical-1', 'restore:p1', { projectId: null }, { projectId: 'p1' }, { key: 'ical-1', gone: true, verify: true }],
    ]);
    expect(pushes).toBe(1);
    // queued once: the next round plans it again under the same key only
    await x.steps.afterApply({ snapshot: snap({ calendars: [] }), result: result() });
    expect(linkItems(x)).toHaveLength(1);
  });

  it('a round whose calendar could not be read looks for no vanished event; an agreeing file plans nothing', async () => {
    const x = host(linked({ 'ical-1': mine }));
    await x.steps.afterApply({ snapshot: snap({ calendars: [], limited: ['calendar'] }), result: result() });
    await x.steps.afterApply({ snapshot: snap(), result: result() });
    expect(linkItems(x)).toEqual([]);
  });
});

describe('mail link repair in the round', () => {
  const entry = { by: 'p-ben', at: '2026-03-01T08:00:00.000Z' };
  function filed(): AppState {
    const s = tree();
    s.projects = [
      project('p1', 'Halle', { ownerId: 'p-me', memberIds: [], graph: { id: 'item-p1', extra: { driveId: 'd1', folderId: 'f1' } } }),
      project('p2', 'Lager', { ownerId: 'p-me', memberIds: [], graph: { id: 'item-p2', extra: { driveId: 'd1', folderId: 'f2' } } }),
    ];
    s.mails = [
      mailRecord({ id: 'm1', mailboxId: 'mb1', conversationId: 'c1', internetMessageId: '<a@x>', graph: { id: 'g1' } }),
      mailRecord({ id: 'm2', mailboxId: 'mb1', conversationId: 'c2', internetMessageId: '<b@x>', graph: { id: 'g2' } }),
      mailRecord({ id: 'm3', mailboxId: 'mb1', conversationId: 'c3', internetMessageId: '<c@x>', graph: { id: 'g3' } }),
    ];
    s.conversations = { c1: 'p1', c2: 'p2' };
    s.mailLinks = { p1: { entries: {}, known: true }, p2: { entries: { '<b@x>': entry, '<c@x>': entry }, known: true } } as never;
    s.graph = { ...s.graph, lastSync: '2026-03-02T07:59:00Z' };
    return s;
  }
  const mailItems = (x: ReturnType<typeof host>) => x.queue.ops().filter((o) => o.kind === 'mailLink.set').map((o) => [o.key, o.ref, o.fields, o.base, o.data]);

  it('heals per project, moves what the pull moved, and takes over what a file assigns to a conversation without project', async () => {
    const after = filed();
    const before = { ...after, conversations: { c1: 'p1' } };
    const x = host(after);
    await x.steps.afterLog({ before, result: result(), afterApply: after });
    expect(mailItems(x)).toEqual([
      ['mailLink.set:c2', 'c2', { projectId: 'p2' }, { projectId: null }, {}],
      ['mailLink.set:heal:p1', 'heal:p1', { projectId: 'p1' }, { projectId: null }, { heal: true, convs: ['c1'] }],
    ]);
    expect(x.labels).toContain('sync.teamMailLinks');
    expect([x.state.conversations.c3, x.state.mailLinkApplied]).toEqual(['p2', { c3: 'p2' }]);
  });

  it('a personal account, a first round and a state that never read the files plan no move', async () => {
    const personal = host(filed(), { personal: () => true });
    await personal.steps.afterLog({ before: { ...filed(), conversations: {} }, result: result(), afterApply: filed() });
    expect(mailItems(personal)).toEqual([]);
    const first = filed();
    delete first.graph!.lastSync;
    const x = host(first);
    await x.steps.afterLog({ before: { ...first, conversations: {} }, result: result(), afterApply: first });
    expect(mailItems(x).map((i) => i[0])).toEqual(['mailLink.set:heal:p1']);
    const unread = filed();
    unread.mailLinks = {};
    const y = host(unread);
    await y.steps.afterLog({ before: { ...unread, conversations: {} }, result: result(), afterApply: unread });
    expect([mailItems(y), y.labels]).toEqual([[], []]);
  });
});

describe('setup upkeep after the pull', () => {
  function stewarded(): AppState {
    const s = tree();
    s.setup = { origin: { id: 'p-me', at: '2025-01-01T00:00:00Z' } } as never;
    s.graph = { ...s.graph, docs: { setup: { id: 'doc-setup', etag: '"s1"' } } } as never;
    return s;
  }
  const team = { team: { id: 't1', displayName: 'Contoso Team', source: 'storage' }, members: [{ userId: 'aad-me', email: 'anna@contoso.example', roles: ['owner'] }], setupAnchor: 'd1/i1' };
  const rosterPuts = (x: ReturnType<typeof host>) => x.requests.filter((r) => r.method === 'PUT' && r.path === '/drives/d1/items/i1:/.drovanta/mitarbeiter.json:/content');

  it('records the team the pull settled on once, with a full write of the setup, and the roster beside it with its eTag', async () => {
    const x = host(stewarded(), { answer: (r) => (r.method === 'PUT' ? { status: 201, body: { id: 'r1', eTag: '"r1"' } } : { status: 404, body: null }) });
    await x.steps.afterApply({ snapshot: snap(team as Partial<Snapshot>), result: result() });
    expect([x.state.setup?.teamId, x.state.setup?.teamSource, x.state.company.teamName]).toEqual(['t1', 'storage', 'Contoso Team']);
    const setupItems = x.queue.ops().filter((o) => o.kind === 'doc.setup');
    expect(setupItems.map((o) => [o.key, o.base, (o.fields as { setup?: { teamId?: string } }).setup?.teamId])).toEqual([['doc.setup:setup', {}, 't1']]);
    expect(rosterPuts(x).map((r) => JSON.parse(r.bodyText!))).toEqual([{ format: 1, source: 'team', teamId: 't1', at: '2026-03-02T08:00:00Z', members: [{ aad: 'aad-me', name: 'anna@contoso.example', email: 'anna@contoso.example', role: 'owner' }] }]);
    expect(x.state.graph?.roster).toMatchObject({ etag: '"r1"', teamId: 't1' });
    // the next round finds both in place
    await x.steps.afterApply({ snapshot: snap(team as Partial<Snapshot>), result: result() });
    expect([x.queue.ops().filter((o) => o.kind === 'doc.setup').length, rosterPuts(x).length]).toEqual([1, 1]);
  });

  it.each([
    ['the file gone from its folder', 'file', { id: 'p-me' }, 1],
    ['the whole folder gone', 'folder', { id: 'p-me' }, 0],
    ['the file gone while someone else keeps the setup', 'file', { id: 'p-ben' }, 0],
  ])('%s: the steward writes the setup anew %s', async (_, lost, steward, items) => {
    const s = stewarded();
    (s.setup as { steward?: unknown }).steward = steward;
    const x = host(s);
    await x.steps.afterApply({ snapshot: snap({ setupLost: lost } as Partial<Snapshot>), result: result() });
    const setupItems = x.queue.ops().filter((o) => o.kind === 'doc.setup');
    expect(setupItems.map((o) => [o.base, Object.keys(o.fields ?? {}).includes('setup')])).toEqual(Array.from({ length: items }, () => [{}, true]));
  });

  // Where the setup lies, and what the steward's round does about it.
  const STORAGE = { kind: 'sharepoint', url: 'https://contoso.sharepoint.example/sites/Projekte/Shared%20Documents', path: '/Projekte/' };
  const DRIVE = { driveId: 'd1', folderId: 'i1', folders: [], groups: [], unread: [], metas: {}, mails: {}, links: {}, mailLinks: {}, team: {} };
  it.each([
    ['in my app folder', 'approot', false, 'im eigenen App-Ordner'],
    ['in the team\'s files', 'team:t1', false, 'in der Team-Ablage'],
    ['in the main storage without its signpost', 'd1/i1', true, 'Wegweiser an der Bibliothekswurzel fehlt'],
  ])('a setup %s is brought where colleagues find it, once a session', async (_, anchor, signMissing, line) => {
    const s = stewarded();
    (s.setup as Record<string, unknown>).steward = { id: 'p-me', email: 'anna@contoso.example' };
    (s.setup as Record<string, unknown>).projectsStorage = STORAGE;
    const x = host(s);
    const read = snap({ setupAnchor: anchor, signMissing, projectsDrive: DRIVE, projectsDriveOf: { ...STORAGE, url: 'https://contoso.sharepoint.example/sites/Projekte/Shared Documents', path: 'projekte' } } as Partial<Snapshot>);
    await x.steps.afterApply({ snapshot: read, result: result() });
    const moves = () => x.queue.ops().filter((o) => o.kind === 'doc.setup' && o.data?.move);
    expect(moves().map((o) => o.key)).toEqual(['doc.setup:setup']);
    expect(x.state.setup?.projectsStorage).toMatchObject({ driveId: 'd1', itemId: 'i1' });
    expect(recentLog().some((l) => l.includes(line))).toBe(true);
    x.queue.clear();
    await x.steps.afterApply({ snapshot: read, result: result() });
    expect(moves()).toEqual([]);
  });

  it.each([
    ['someone else keeps the setup', { id: 'p-ben', email: 'ben@contoso.example' }, 'approot', false],
    ['the setup lies in the main storage with its signpost', { id: 'p-me', email: 'anna@contoso.example' }, 'd1/i1', false],
  ])('nothing moves when %s', async (_, steward, anchor, signMissing) => {
    const s = stewarded();
    (s.setup as Record<string, unknown>).steward = steward;
    (s.setup as Record<string, unknown>).projectsStorage = { ...STORAGE, driveId: 'd1', itemId: 'i1' };
    const x = host(s);
    await x.steps.afterApply({ snapshot: snap({ setupAnchor: anchor, signMissing } as Partial<Snapshot>), result: result() });
    expect(x.queue.ops().filter((o) => o.kind === 'doc.setup')).toEqual([]);
  });

  it('a place that refuses the roster is not asked again this session; another failure is', async () => {
    let status = 500;
    const x = host(stewarded(), { answer: (r) => (r.method === 'PUT' ? { status, body: null } : { status: 404, body: null }) });
    const round = () => x.steps.afterApply({ snapshot: snap({ setupAnchor: 'd1/i1' }), result: result() });
    await round();
    status = 403;
    await round();
    await round();
    expect(rosterPuts(x)).toHaveLength(2);
    expect(recentLog().filter((l) => l.includes('Mitarbeiterliste nicht geschrieben: HTTP')).slice(-2)).toEqual([expect.stringContaining('HTTP 500'), expect.stringContaining('HTTP 403')]);
  });
});

describe('the join mark', () => {
  const marks = (x: ReturnType<typeof host>) => x.requests.filter((r) => r.method === 'PUT' && r.path.startsWith('/drives/d1/items/i1:/.drovanta/verbunden/'));
  const joined = (ids: string[]) => snap({ setupAnchor: 'd1/i1', joined: ids } as Partial<Snapshot>);

  it('is written once when the marks lack mine, and not when they hold it or the setup lies in a team library', async () => {
    const x = host(tree(), { answer: (r) => (r.method === 'PUT' ? { status: 201, body: {} } : { status: 404, body: null }) });
    await x.steps.afterApply({ snapshot: joined(['aad-ben']), result: result() });
    await x.steps.afterApply({ snapshot: joined(['aad-ben']), result: result() });
    expect(marks(x).map((r) => [r.path, JSON.parse(r.bodyText!)])).toEqual([['/drives/d1/items/i1:/.drovanta/verbunden/u-anna.json:/content?@microsoft.graph.conflictBehavior=fail', { format: 1, at: '2026-03-02T08:00:00.000Z' }]]);
    expect(x.state.graph?.joined).toEqual({ ids: ['aad-ben', 'u-anna'], at: '2026-03-02T08:00:00.000Z' });
    const y = host(tree(), { answer: () => ({ status: 201, body: {} }) });
    await y.steps.afterApply({ snapshot: joined(['u-anna']), result: result() });
    await y.steps.afterApply({ snapshot: snap({ setupAnchor: 'team:g1', joined: [] } as Partial<Snapshot>), result: result() });
    expect(marks(y)).toEqual([]);
  });

  it.each([
    [503, 2],
    [423, 1],
  ])('an answer %s: tried %s times over two rounds', async (status, tries) => {
    const x = host(tree(), { answer: (r) => (r.method === 'PUT' ? { status, body: null } : { status: 404, body: null }) });
    await x.steps.afterApply({ snapshot: joined([]), result: result() });
    await x.steps.afterApply({ snapshot: joined([]), result: result() });
    expect(marks(x)).toHaveLength(tries);
  });
});

describe('the joined setup in my personal settings', () => {
  function madeBy(origin: Record<string, unknown>): AppState {
    const s = tree();
    s.setup = { origin: { at: '2025-01-01T00:00:00Z', ...origin } } as never;
    return s;
  }
  const remembered = (x: ReturnType<typeof host>) => x.labels.filter((l) => l === 'einr.joined.remember').length;
  const round = (x: ReturnType<typeof host>, extra: Partial<Snapshot> = {}) => x.steps.afterApply({ snapshot: snap({ setupAnchor: 'd1/i1', ...extra } as Partial<Snapshot>), result: result() });

  it('a setup someone else made is remembered once, as a change of mine', async () => {
    const x = host(madeBy({ id: 'p-ben', name: 'Ben Krause', email: 'ben@contoso.example' }));
    await round(x);
    await round(x);
    expect(remembered(x)).toBe(1);
    expect(x.state.personalSetup?.['p-me']?.joinedSetup).toEqual({ anchor: 'd1/i1', originAt: '2025-01-01T00:00:00Z', by: 'Ben Krause', at: '2026-03-02T08:00:00.000Z' });
  });

  it.each([
    ['my own setup found without a joined record', { id: 'p-me' }, {}, false, 0],
    ['my own setup found through my joined record', { id: 'p-me' }, { setupViaJoined: true }, false, 1],
    ['a setup in a team library', { id: 'p-ben' }, { setupAnchor: 'team:g1' }, false, 0],
    ['while my personal settings still wait to be written', { id: 'p-ben' }, {}, true, 0],
  ])('%s', async (_, origin, extra, waiting, times) => {
    const x = host(madeBy(origin));
    if (waiting) x.queue.enqueue([{ key: 'doc.personal:personal', kind: 'doc.personal', ref: 'personal' }], Date.now());
    await round(x, extra as Partial<Snapshot>);
    expect(remembered(x)).toBe(times);
  });
});
