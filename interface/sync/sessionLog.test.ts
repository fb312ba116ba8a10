import { readFileSync } from 'node:fs';
import { describe, expect, it, onTestFinished, vi } from 'vitest';
import { appLog, recentLog } from '../shell/applog';
import { emptyState, type AppState } from '../state/core/records';
import { setAppVersion } from './docFormat';
import { createGraphKv } from './kv';
import { applySnapshot } from './map';
import { registerSyncMessages } from './messages';
import { pullAll, type PullContext } from './pull';
import { graphGet } from './util';
import { etagKurz, kurz } from './outside';
import { registerProjectReaders } from './projectReaders';
import { registerSetupReaders } from './setupFind';
import { anchorLabel, logPullReads, pullFacts, sessionPicture, startSessionLog, type PullFacts } from './sessionLog';
import { registerTaskReaders } from './taskReaders';
import { registerTeamReaders } from './teamReaders';
import { SYNC_SEED, withSyncFake, type FakeGraph } from './testing/fakeGraph';

registerSyncMessages();

const ADDRESS = 'anna@contoso.example';

/** Every id-like value of the seed tenant: GUIDs, team and tenant ids. */
function seedIds(): string[] {
  const text = readFileSync(SYNC_SEED, 'utf8');
  const guids = text.match(/[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}/gi) ?? [];
  return [...new Set([...guids, 'team-1'])];
}

/** A store over a plain tree whose changes the test makes. */
function storeOf(state: AppState) {
  let current = state;
  const listeners: ((p: AppState, n: AppState, s: string) => void)[] = [];
  return {
    getState: () => current,
    onStateChange: (l: (p: AppState, n: AppState, s: string) => void) => (listeners.push(l), () => void 0),
    change(next: AppState, source: string) {
      const previous = current;
      current = next;
      listeners.forEach((l) => l(previous, next, source));
    },
  };
}

describe('session picture', () => {
  it('keys in their order, blanks as "_" and "–" when empty', () => {
    const s = emptyState();
    const pairs = sessionPicture(s, { channel: 'stabil kanal' });
    expect(pairs.slice(0, 4)).toEqual([['version', 'entwicklung'], ['kanal', 'stabil_kanal'], ['mandant', '–'], ['ich', '–']]);
    expect(Object.fromEntries(pairs)).toMatchObject({ einrichtung: 'nicht-gelesen', 'einrichtung.ort': '–', 'modul.tasks': 'an(Standard)', zahl: 'intake(Standard)' });
  });

  it.each([
    ['approot', 'app-ordner'],
    ['team:g1', expect.stringMatching(/^team:#[0-9a-f]{6}$/)],
    ['root:d1', expect.stringMatching(/^bibliothek:#[0-9a-f]{6}$/)],
    ['d1/i1', expect.stringMatching(/^hauptablage:#[0-9a-f]{6}$/)],
  ])('anchor %s is labelled %s', (anchor, want) => {
    expect(anchorLabel(anchor)).toEqual(want);
  });

  it('writes the start picture, then only the changed keys with their trigger 2 s after the last change', () => {
    vi.useFakeTimers();
    try {
      const s = emptyState();
      const store = storeOf(s);
      const log = startSessionLog(store);
      expect(recentLog().at(-1)).toMatch(/\[sitzung\] Start: version=entwicklung kanal=– mandant=– ich=– einrichtung=nicht-gelesen /);
      const next = { ...s, setup: { modules: { chat: false } } };
      store.change(next, 'mutate');
      store.change({ ...next, graph: { available: { tasks: false } } }, 'external');
      vi.advanceTimersByTime(1999);
      expect(recentLog().some((l) => l.includes('geändert (Auslöser'))).toBe(false);
      vi.advanceTimersByTime(1);
      expect(recentLog().find((l) => l.includes('[sitzung] geändert'))).toMatch(/geändert \(Auslöser eigene-bedienung\+abgleich\): modul\.tasks an\(Standard\)→aus\(Lizenz\), modul\.chat an\(Standard\)→aus\(Einrichtung\)/);
      log.stop();
    } finally {
      vi.useRealTimers();
    }
  });

  it('writes the projects picture once the stored lists are in, or with a change before that', async () => {
    vi.useFakeTimers();
    try {
      for (const changeFirst of [false, true]) {
        const marker = `-- ${changeFirst ? 'mit' : 'ohne'} Änderung --`;
        appLog('info', 'test', marker);
        // The project lines written since this round's marker.
        const projectLines = () => {
          const lines = recentLog();
          return lines.slice(lines.findLastIndex((l) => l.includes(marker))).filter((l) => l.includes('[projekte] ')).length;
        };
        let hydrated = () => {};
        const store = { ...storeOf(emptyState()), whenHydrated: () => new Promise<void>((r) => (hydrated = r)) };
        const log = startSessionLog(store);
        expect(recentLog().at(-1)).toMatch(/\[sitzung\] Start: /);
        if (changeFirst) store.change({ ...emptyState(), tasks: [] }, 'external');
        await vi.advanceTimersByTimeAsync(5000);
        expect(projectLines()).toBe(changeFirst ? 1 : 0);
        hydrated();
        await vi.advanceTimersByTimeAsync(0);
        expect(projectLines()).toBe(1);
        log.stop();
      }
    } finally {
      vi.useRealTimers();
    }
  });
});

describe('after a pull', () => {
  let g: FakeGraph;
  withSyncFake(ADDRESS, (fake) => (g = fake));
  const context: PullContext = { caps: { account: 'work', mail: true, teams: true }, mailWindowDays: 120 };

  it('the log has the session lines and no raw id of the tenant', async () => {
    const state = emptyState();
    applySnapshot(state, await pullAll(g.http, context, createGraphKv(null)));
    const log = startSessionLog(storeOf(state), () => ({ tenant: '7f4c3b2a-1d9e-4c8b-a6f5-0e1d2c3b4a59' }));
    logPullReads(null, state);
    log.stop();
    const lines = recentLog();
    expect(lines.some((l) => l.includes('[sitzung] Start: ') && l.includes('team.rolle='))).toBe(true);
    expect(lines.some((l) => l.includes('[aufgaben] in Projekten '))).toBe(true);
    const all = lines.join('\n').toLowerCase();
    const leaked = seedIds().filter((id) => all.includes(id.toLowerCase()));
    expect(leaked).toEqual([]);
  });
});

describe('after a pull of the project storage and the team', () => {
  let g: FakeGraph;
  withSyncFake(ADDRESS, (fake) => (g = fake), () => {
    const off = [registerProjectReaders(), registerTaskReaders(), registerTeamReaders()];
    return () => off.forEach((f) => f());
  });
  const context: PullContext = {
    caps: { account: 'work', mail: true, teams: true, teamMembers: true, tasks: 'planner', onedrive: true },
    teamId: 'team-1', mailWindowDays: 120, projectsStorage: { kind: 'onedrive', path: 'Projekte' } as never,
  };

  it('the projekt.json and team lines hold no raw id of the tenant', async () => {
    await g.fake.control({ putFile: { user: ADDRESS, path: 'Projekte/Neubau Nord/.drovanta/projekt.json', content: { format: 1, id: 'p-nord', name: 'Neubau Nord' } } });
    const state = emptyState();
    const snapshot = await pullAll(g.http, context, createGraphKv(null));
    applySnapshot(state, snapshot);
    const lines = written(() => logPullReads(null, state, new Set(), { limited: snapshot.limited }));
    expect(lines.some((l) => /\[datei\] projekt\.json ablage #[0-9a-f]{6}: \d+ Ordner, [1-9]\d* mit Datei/.test(l))).toBe(true);
    expect(lines.some((l) => /\[mitglied\] Team #[0-9a-f]{6} /.test(l))).toBe(true);
    const all = lines.join('\n').toLowerCase();
    expect(seedIds().filter((id) => all.includes(id.toLowerCase()))).toEqual([]);
  });
});

describe('read lines of the project storage against the stand-in', () => {
  let g: FakeGraph;
  withSyncFake(ADDRESS, (fake) => (g = fake), () => {
    const off = [registerProjectReaders(), registerSetupReaders()];
    return () => off.forEach((f) => f());
  });
  const put = (path: string, content: unknown) => g.fake.control({ putFile: { user: ADDRESS, path, content } });
  const contextAt = (path: string, depth = 0): PullContext => ({
    caps: { account: 'work', mail: true, onedrive: true }, mailWindowDays: 120, projectsStorage: { kind: 'onedrive', path } as never, projectDepth: depth,
  });
  const itemOf = async (path: string) => {
    const drive = (await graphGet<{ id: string }>(g.http, '/me/drive?$select=id')).id;
    return graphGet<{ id: string; eTag: string }>(g.http, `/drives/${drive}/root:/${path.split('/').map(encodeURIComponent).join('/')}?$select=id,eTag`);
  };
  /** A pull over `before` (null: the first), applied, and the read lines it wrote. */
  const pullOnce = async (context: PullContext, before: AppState | null) => {
    const state = before ? structuredClone(before) : emptyState();
    const snapshot = await pullAll(g.http, context, createGraphKv(null));
    applySnapshot(state, snapshot);
    const lines = written(() => logPullReads(before, state, new Set(), pullFacts(snapshot))).filter((l) => l.includes('[datei]'));
    return { state, lines };
  };

  it('names the link files, the shared mail lists and a newer projekt.json, and later only what changed', async () => {
    const at = 'Ablage Log';
    await put(`${at}/Nord/.drovanta/projekt.json`, { format: 1, id: 'p-nord', name: 'Nord' });
    await put(`${at}/Nord/.drovanta/termine.json`, { format: 1, events: {} });
    await put(`${at}/Nord/.drovanta/mails.json`, { format: 1, mails: {} });
    await put(`${at}/Nord/.drovanta/mails/index.json`, { format: 1, mails: [] });
    await put(`${at}/Süd/.drovanta/projekt.json`, { format: 1, id: 'p-sued', name: 'Süd' });
    await put(`${at}/Zukunft/.drovanta/projekt.json`, { format: 99, id: 'p-neu', name: 'Zukunft' });
    const storage = await itemOf(at);
    const [nord, sued, zukunft] = await Promise.all([itemOf(`${at}/Nord`), itemOf(`${at}/Süd`), itemOf(`${at}/Zukunft`)]);
    const termine = await itemOf(`${at}/Nord/.drovanta/termine.json`);
    const mails = await itemOf(`${at}/Nord/.drovanta/mails.json`);
    const index = await itemOf(`${at}/Nord/.drovanta/mails/index.json`);
    const place = `ablage ${kurz(storage.id)}`;

    // Süd has no link files; Zukunft's document is newer, and its folder has none either.
    const first = await pullOnce(contextAt(at), null);
    const newer = new RegExp(`${kurz(zukunft.id)}@#[0-9a-f]{6}:neuere-fassung`);
    for (const want of [
      new RegExp(`^info \\[datei\\] projekt\\.json ${place}: 2 Ordner, 2 mit Datei, 2 neu gelesen, 0 unverändert, 0 mit eigener Änderung unterwegs \\(nicht übernommen\\), 1 von neuerer Fassung$`),
      newer,
      new RegExp(`^info \\[datei\\] termine\\.json ${place}: 1 gelesen, 2 gibt es nicht, 1 Stand$`),
      new RegExp(`^info \\[datei\\] termine\\.json ${place} Stand \\(Ordner@ETag\\): ${kurz(nord.id)}@${etagKurz(termine.eTag)}$`),
      new RegExp(`^info \\[datei\\] mails\\.json ${place}: 1 gelesen, 2 gibt es nicht, 1 Stand$`),
      new RegExp(`^info \\[datei\\] mails\\.json ${place} Stand \\(Ordner@ETag\\): ${kurz(nord.id)}@${etagKurz(mails.eTag)}$`),
      new RegExp(`^info \\[datei\\] index\\.json ${place}: 1 geteilte Mail-Listen neu gelesen \\(${kurz(nord.id)}@${etagKurz(index.eTag)}\\)$`),
    ]) expect(first.lines.filter((l) => want.test(l)), String(want)).toHaveLength(1);
    // The newer document is never counted as read or standing.
    expect(first.lines.filter((l) => l.includes('Stand (Ordner@ETag)') && l.includes(kurz(zukunft.id)))).toEqual([]);
    expect(first.lines.join('\n')).not.toContain(sued.id);

    // Nothing changed: the newer document and the link files are read again, but no line says so.
    const second = await pullOnce(contextAt(at), first.state);
    expect(second.lines).toEqual([]);

    await put(`${at}/Nord/.drovanta/termine.json`, { format: 1, events: { k1: { at: '2025-06-01T00:00:00Z', by: 'u1' } } });
    const changed = await itemOf(`${at}/Nord/.drovanta/termine.json`);
    const third = await pullOnce(contextAt(at), second.state);
    expect(third.lines).toEqual([
      `info [datei] termine.json ${place}: 1 gelesen, 2 gibt es nicht, 1 geändert`,
      `info [datei] termine.json ${place} Stand geändert (Ordner@ETag): ${kurz(nord.id)}@${etagKurz(changed.eTag)}`,
    ]);

    // A known project's document turns newer: kept as it was, counted apart from the unchanged ones.
    await put(`${at}/Süd/.drovanta/projekt.json`, { format: 99, id: 'p-sued', name: 'Süd' });
    const suedDoc = await itemOf(`${at}/Süd/.drovanta/projekt.json`);
    const fourth = await pullOnce(contextAt(at), third.state);
    const was = third.state.projects.find((p) => p.graph?.extra?.folderId === sued.id)!.graph!.etag;
    expect(fourth.lines.filter((l) => l.includes('projekt.json'))).toEqual([
      `info [datei] projekt.json ${place}: 2 Ordner, 2 mit Datei, 0 neu gelesen, 1 unverändert, 0 mit eigener Änderung unterwegs (nicht übernommen), 2 von neuerer Fassung`,
      expect.stringMatching(new RegExp(`neu gelesen \\(Ordner@ETag:übernommene Schlüssel\\): ${kurz(sued.id)}@${etagKurz(was)}→${etagKurz(suedDoc.eTag)}:neuere-fassung ${newer.source}$`)),
    ]);
  });

  it('names each app document read with its format, what became of it and who wrote it last', async () => {
    const app = 'Apps/drovanta Zivevuve';
    const putBy = (name: string, content: unknown) => g.fake.control({ putFile: { user: ADDRESS, by: 'ben@contoso.example', path: `${app}/${name}`, content } });
    await putBy('einstellungen.json', { format: 1, minApp: '0.1.0' });
    await putBy('zeiten.json', { format: 1, work: [] });
    const who = (await graphGet<{ lastModifiedBy: { user: { id: string } } }>(g.http, `/me/drive/root:/Apps/drovanta%20Zivevuve/zeiten.json?$select=lastModifiedBy`)).lastModifiedBy.user.id;
    const etagOf = async (name: string) => (await graphGet<{ eTag: string }>(g.http, `/me/drive/root:/Apps/drovanta%20Zivevuve/${name}?$select=eTag`)).eTag;
    const docLines = (lines: string[]) => lines.filter((l) => /(einstellungen|zeiten)\.json app-ordner/.test(l));
    const at = 'Ablage Dokumente';
    await put(`${at}/.keep`, 'x');
    setAppVersion('0.2.0');
    onTestFinished(() => setAppVersion(null));
    const first = await pullOnce(contextAt(at), null);
    const [e1, z1] = [await etagOf('einstellungen.json'), await etagOf('zeiten.json')];
    expect(docLines(first.lines)).toEqual([
      `info [datei] einstellungen.json app-ordner gelesen ETag ${etagKurz(e1)}, Inhalt neu (Format 1, minApp 0.1.0); übernommen je Feld; zuletzt von ${kurz(who)}`,
      `info [datei] zeiten.json app-ordner gelesen ETag ${etagKurz(z1)}, Inhalt neu (Format 1, minApp –); übernommen (abgeschlossene Abschnitte gewinnen); zuletzt von ${kurz(who)}`,
    ]);
    expect(docLines((await pullOnce(contextAt(at), first.state)).lines)).toEqual([]);

    // A newer time document: said once, though every pull reads it again.
    await putBy('zeiten.json', { format: 99, minApp: '99.0.0', work: [] });
    const z2 = await etagOf('zeiten.json');
    const third = await pullOnce(contextAt(at), first.state);
    const was = (first.state.graph?.docs?.time as { etag?: string } | undefined)?.etag;
    expect(docLines(third.lines)).toEqual([
      `info [datei] zeiten.json app-ordner gelesen ETag ${etagKurz(was)}→${etagKurz(z2)}, Inhalt neu (Format 99, minApp 99.0.0), neuere Fassung: nicht übernommen; zuletzt von ${kurz(who)}`,
    ]);
    expect(docLines((await pullOnce(contextAt(at), third.state)).lines)).toEqual([]);

    // An own change waiting for the settings: read, not taken over.
    await putBy('einstellungen.json', { format: 1, minApp: '0.1.0', theme: 'dunkel' });
    const snapshot = await pullAll(g.http, contextAt(at), createGraphKv(null));
    const next = structuredClone(third.state);
    applySnapshot(next, snapshot, { pending: new Set(['personal']) });
    const lines = written(() => logPullReads(third.state, next, new Set(['personal']), pullFacts(snapshot)));
    expect(docLines(lines)).toEqual([expect.stringMatching(/^info \[datei\] einstellungen\.json app-ordner gelesen ETag #[0-9a-f]{6}→#[0-9a-f]{6}, Inhalt neu \(Format 1, minApp 0\.1\.0\); eigene Änderung wartet – nicht übernommen; zuletzt von #[0-9a-f]{6}$/)]);
  });

  it('says where the remembered setup went missing: only its file, or its folder', async () => {
    const at = 'Ablage Verloren';
    await put(`${at}/P1/a.txt`, 'x');
    const drive = (await graphGet<{ id: string }>(g.http, '/me/drive?$select=id')).id;
    const folder = await itemOf(at);
    const storage = { kind: 'onedrive' as const, site: '', library: '', url: '', path: at, driveId: drive, itemId: folder.id };
    const before = emptyState();
    before.setup = { ...before.setup, projectsStorage: storage };
    const pulled = async (context: PullContext) => {
      const snapshot = await pullAll(g.http, context, createGraphKv(null));
      const state = structuredClone(before);
      applySnapshot(state, snapshot);
      return written(() => logPullReads(null, state, new Set(), pullFacts(snapshot))).filter((l) => l.includes('am gemerkten Ort'));
    };
    expect(await pulled({ ...contextAt(at), projectsStorage: storage as never })).toEqual([`warn [datei] einrichtung.json am gemerkten Ort hauptablage:${kurz(folder.id)} fehlt: nur die Datei`]);
    await g.http.request({ method: 'DELETE', path: `/drives/${drive}/items/${folder.id}` });
    expect(await pulled({ ...contextAt(at), projectsStorage: storage as never })).toEqual([`warn [datei] einrichtung.json am gemerkten Ort hauptablage:${kurz(folder.id)} fehlt: der Ordner`]);
  });

  it('warns of group folders it could not list, and again only when that changed', async () => {
    const at = 'Gruppen Log';
    await put(`${at}/Nord/P1/.drovanta/projekt.json`, { format: 1, id: 'p1', name: 'P1' });
    await put(`${at}/Süd/P2/a.txt`, 'x');
    const storage = await itemOf(at);
    const sued = await itemOf(`${at}/Süd`);
    const drive = (await graphGet<{ id: string }>(g.http, '/me/drive?$select=id')).id;
    await g.fake.control({ faults: [{ method: 'GET', path: `/v1.0/drives/${drive}/items/${sued.id}/children`, status: 403, count: null }] });
    const first = await pullOnce(contextAt(at, 1), null);
    const summary = first.lines.filter((l) => l.includes(' Ordner, '));
    expect(summary).toEqual([`warn [datei] projekt.json ablage ${kurz(storage.id)}: 1 Ordner, 1 mit Datei, 1 neu gelesen, 0 unverändert, 0 mit eigener Änderung unterwegs (nicht übernommen), 0 von neuerer Fassung; Gruppenordner nicht lesbar: ${kurz(sued.id)}`]);
    expect((await pullOnce(contextAt(at, 1), first.state)).lines.filter((l) => l.includes(' Ordner, '))).toEqual([]);
    await g.fake.control({ clearFaults: true });
    const healed = (await pullOnce(contextAt(at, 1), first.state)).lines.filter((l) => l.includes(' Ordner, '));
    expect(healed).toHaveLength(1);
    expect(healed[0]).toMatch(/^info .*, 0 von neuerer Fassung$/);
  });
});

/** The log lines a call writes (level and text, without the time). */
// A mark before the call finds its lines even when the log's ring of recent lines is full.
let marks = 0;
function written(run: () => void): string[] {
  const mark = `[test] bis hier ${++marks}`;
  appLog('info', 'test', `bis hier ${marks}`);
  run();
  const lines = recentLog();
  return lines.slice(lines.findIndex((l) => l.endsWith(mark)) + 1).map((l) => l.replace(/^\+[\d.]+s /, ''));
}

type Project = AppState['projects'][number];

/** A project of the storage folder "main" with its folder and, when given, its projekt.json eTag. */
function project(id: string, etag?: string, more: Partial<Project> = {}): Project {
  return {
    id, number: '', name: id, icon: 'folder-kanban', createdAt: '2025-01-01T00:00:00Z', ownerId: 'u1', memberIds: [], archived: false,
    variables: [], roles: [], outlookFolderIds: [], teamsChannelId: '', notebookId: '', lastActivity: '2025-01-01T00:00:00Z',
    links: { outlook: 'none', sharedMailbox: false, channel: false, notes: 'none' },
    graph: { id: etag ? `doc-${id}` : '', ...(etag ? { etag } : {}), extra: { folderId: `folder-${id}`, driveId: 'drive', mainId: 'main' } },
    ...more,
  } as Project;
}

const withProjects = (projects: Project[], buckets: AppState['buckets'] = []): AppState => ({ ...emptyState(), projects, buckets });
const bucket = (id: string, projectId: string) => ({ id, projectId, name: id, order: 0 }) as AppState['buckets'][number];
const place = `ablage ${kurz('main')}`;
const e = (tag: string) => etagKurz(`"${tag}"`);

describe('projekt.json read lines', () => {
  const a = project('a', '"e1"');
  const b = project('b', '"e2"');
  const bare = project('c');
  const state1 = withProjects([a, b, bare]);

  it.each<[string, AppState | null, AppState, string[], RegExp[]]>([
    ['the first pull writes every folder and its state', null, state1, ['b'], [
      new RegExp(`^info \\[datei\\] projekt\\.json ${place}: 3 Ordner, 2 mit Datei, 1 neu gelesen, 0 unverändert, 1 mit eigener Änderung unterwegs \\(nicht übernommen\\), 0 von neuerer Fassung$`),
      new RegExp(`neu gelesen \\(Ordner@ETag:übernommene Schlüssel\\): ${kurz('folder-a')}@${e('e1')}:neu ${kurz('folder-b')}@${e('e2')}:eigene-aenderung-unterwegs$`),
      new RegExp(`projekt\\.json ${place} Stand \\(Ordner@ETag\\): ${kurz('folder-a')}@${e('e1')} ${kurz('folder-b')}@${e('e2')}$`),
    ]],
    ['a later pull names the changed keys, the bucket count and the eTag change', state1,
      withProjects([{ ...a, ownerId: 'u2', name: 'A neu', graph: { ...a.graph!, etag: '"e3"' } }, b, bare], [bucket('x', 'a'), bucket('y', 'a')]), [], [
        /2 mit Datei, 1 neu gelesen, 1 unverändert, 0 mit eigener Änderung/,
        new RegExp(`: ${kurz('folder-a')}@${e('e1')}→${e('e3')}:ownerId,name,buckets0→2$`),
        new RegExp(`Stand geändert \\(Ordner@ETag\\): ${kurz('folder-a')}@${e('e3')}$`),
      ]],
    ['a newly read document that changed nothing says so', state1, withProjects([{ ...a, graph: { ...a.graph!, etag: '"e9"' } }, b, bare]), [], [
      new RegExp(`: ${kurz('folder-a')}@${e('e1')}→${e('e9')}:gleich$`),
    ]],
  ])('%s', (_, before, after, pending, want) => {
    const lines = written(() => logPullReads(before, after, new Set(pending))).filter((l) => l.includes('projekt.json'));
    // The summary, the newly read list and the state list.
    expect(lines).toHaveLength(3);
    for (const re of want) expect(lines.filter((l) => re.test(l)), String(re)).toHaveLength(1);
  });

  it('a later pull that read nothing new writes no projekt.json line', () => {
    expect(written(() => logPullReads(state1, withProjects([a, b, bare]))).filter((l) => l.includes('projekt.json'))).toEqual([]);
  });

  it('each storage folder gets its own line', () => {
    const other = project('d', '"e4"', { graph: { id: 'doc-d', etag: '"e4"', extra: { folderId: 'folder-d', driveId: 'mine', mainId: 'personal' } } });
    const lines = written(() => logPullReads(null, withProjects([a, other]))).filter((l) => / Ordner, /.test(l));
    expect(lines.map((l) => l.split(':')[0])).toEqual([`info [datei] projekt.json ${place}`, `info [datei] projekt.json ablage ${kurz('personal')}`]);
  });
});

describe('team read line', () => {
  const me = { id: 'me', name: 'Ich', initials: 'I', email: 'ich@x.example', title: '' };
  const teamState = (roles: string[] | undefined, more: Partial<AppState> = {}, graph: Record<string, unknown> = {}): AppState => {
    const s = emptyState();
    return {
      ...s, me: 'me', people: [{ ...me, ...(roles ? { msRoles: roles } : {}) }, { ...me, id: 'p2', msRoles: ['team-member'] }] as AppState['people'],
      graph: { ...s.graph, lastSync: 't1', teamRolesAt: 't1', docs: { team: { id: 'team-9', extra: { source: 'einrichtung' } } }, ...graph }, ...more,
    };
  };
  const T = kurz('team-9');

  it.each<[string, AppState, string[] | undefined, string, string[]]>([
    ['no shared team', emptyState(), undefined, 'info [mitglied] kein gemeinsames Team, Mitgliederliste nicht gelesen; Pläne nicht gelesen; To-Do-Listen nicht gelesen', []],
    ['owner, member list read', teamState(['team-owner']), undefined,
      `info [mitglied] Team ${T} (einrichtung), Mitglied ja (Besitzer), 2 Mitglieder; Pläne nicht gelesen; To-Do-Listen nicht gelesen`, []],
    ['not on the member list', teamState([]), ['planner-teilweise'],
      `info [mitglied] Team ${T} (einrichtung), Mitglied NEIN laut Mitgliederliste (1 Mitglieder); Pläne nicht gelesen; To-Do-Listen nicht gelesen; eingeschränkt: planner-teilweise`, []],
    ['member list from an earlier pull', teamState(['team-member'], {}, { teamRolesAt: 't0' }), undefined,
      `info [mitglied] Team ${T} (einrichtung), Mitgliederliste nicht gelesen; Pläne nicht gelesen; To-Do-Listen nicht gelesen`, []],
    ['plans read, one out of reach', teamState(['team-member'], {
      projects: [project('a', '"e"', { graph: { id: 'd', extra: { planId: 'plan-1' } } }), project('b', '"e"', { graph: { id: 'd2', extra: { planId: 'plan-2', todoListId: 'l1' } } })],
      buckets: [{ ...bucket('x', 'a'), graph: { id: 'pb' } }, bucket('y', 'a')],
      tasks: [{ id: 't', projectId: 'a', assigneeIds: [], graph: { id: 'pt' } }, { id: 't2', projectId: 'b', assigneeIds: [], graph: { id: 'tt', extra: { listId: 'l1' } } }] as unknown as AppState['tasks'],
    }, { tasksAccess: { read: 'ok', missingPlans: ['b'] } }), undefined,
      `warn [mitglied] Team ${T} (einrichtung), Mitglied ja (Mitglied), 2 Mitglieder; Pläne 1 gelesen (1 Buckets, 1 Aufgaben); To-Do-Listen 1; 1 Projekte mit Plan, der nicht unter den lesbaren ist (kein Mitglied der Gruppe/anderes Team?)`,
      [`warn [mitglied] Plan nicht lesbar (Projekt→Plan): ${kurz('b')}→${kurz('plan-2')}`]],
  ])('%s', (_, state, limited, line, list) => {
    const lines = written(() => logPullReads(null, state, new Set(), { limited })).filter((l) => l.includes('[mitglied]'));
    expect(lines).toEqual([line, ...list]);
  });

  it('a later pull writes the team line only when it changed', () => {
    const s = teamState(['team-member']);
    expect(written(() => logPullReads(s, { ...s, graph: { ...s.graph, lastSync: 't2', teamRolesAt: 't2' } })).filter((l) => l.includes('[mitglied]'))).toEqual([]);
    expect(written(() => logPullReads(s, teamState(['team-owner']))).filter((l) => l.includes('[mitglied]'))).toHaveLength(1);
  });
});

describe('setup lines beside the documents', () => {
  const stored = (proposals?: number): AppState => {
    const s = emptyState();
    return { ...s, setup: { ...s.setup, projectsStorage: { kind: 'sharepoint', site: 's', library: 'l', path: '', url: '', driveId: 'drv', itemId: 'itm' } as NonNullable<AppState['setup']>['projectsStorage'] }, graph: { ...s.graph, ...(proposals === undefined ? {} : { proposals: Array.from({ length: proposals }, (_, i) => ({ itemId: `v${i}` })) }) } };
  };
  const lostLine = (how: string) => `warn [datei] einrichtung.json am gemerkten Ort hauptablage:${kurz('itm')} fehlt: ${how}`;

  it.each<[string, [AppState | null, PullFacts][], string[]]>([
    ['the file gone', [[null, { setupLost: 'file' }]], [lostLine('nur die Datei')]],
    ['the folder gone, said once while it stays so', [[null, { setupLost: 'folder' }], [stored(), { setupLost: 'folder' }]], [lostLine('der Ordner')]],
    ['found again, then lost again', [[null, { setupLost: 'file' }], [stored(), {}], [stored(), { setupLost: 'file' }]], [lostLine('nur die Datei'), lostLine('nur die Datei')]],
    ['proposals at the first pull, again only when their number changed', [[null, { proposals: 2 }], [stored(2), { proposals: 2 }], [stored(2), { proposals: 3 }]],
      ['info [datei] vorschlaege gelesen: 2', 'info [datei] vorschlaege gelesen: 3']],
  ])('%s', (_, pulls, want) => {
    const lines = pulls.flatMap(([before, facts]) => written(() => logPullReads(before, stored(), new Set(), facts)));
    expect(lines.filter((l) => /am gemerkten Ort|vorschlaege/.test(l))).toEqual(want);
  });
});

describe('a failing read log', () => {
  it('writes the first line of the error and lets the pull go on', () => {
    const broken = { ...emptyState(), get projects(): never { throw new Error('kaputt beim Lesen\nzweite Zeile'); } } as AppState;
    expect(written(() => logPullReads(null, broken))).toContain('warn [datei] Protokoll des Abgleichs gescheitert: kaputt beim Lesen');
  });
});
