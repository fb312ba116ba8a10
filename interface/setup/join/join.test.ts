import { beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { setLanguage } from '../../shell/lang';
import { getState, startReal } from '../../state/core/store';
import type { AppState, ProjectTemplate } from '../../state/core/records';
import { baseTree } from '../../state/domain/shared/testTree';
import { setDomainLanguage } from '../../state/domain/shared/domainMessages';
import { applyValues, backupName, compareRows, displayValue, valuesOf, writeBackup, writeProposal, type Request, type SetupDocument } from './join';
import { runJoin } from './JoinDialog';

// Region names come from the domain's texts, which follow their own language source outside the page.
beforeAll(() => {
  setDomainLanguage('en');
  return setLanguage('en');
});

const tpl = (id: string, name: string, extra: Partial<ProjectTemplate> = {}) => ({ id, name, icon: 'x', version: 1, createdAt: '2026-01-01', ...extra }) as ProjectTemplate;
const doc = (setup: Record<string, unknown>, templates: ProjectTemplate[] = []): SetupDocument => ({ format: 1, setup, templates });

/** A stand-in for Microsoft 365 that answers by method and path and records every request. */
function fake(answer: (method: string, path: string) => { status: number; body?: unknown }) {
  const log: { method: string; path: string; headers?: Record<string, string>; bodyText?: string }[] = [];
  const request: Request = async (req) => {
    log.push({ method: req.method, path: req.path, headers: req.headers, bodyText: req.bodyText });
    const a = answer(req.method, req.path);
    return { status: a.status, body: a.body ?? null };
  };
  return { request, log };
}

describe('display of a value', () => {
  it.each([
    [undefined, '–'],
    ['', '–'],
    [true, 'Yes'],
    [false, 'No'],
    ['x'.repeat(40), 'x'.repeat(40)],
    ['x'.repeat(41), `${'x'.repeat(39)}…`],
    [[], '–'],
    [['a', 2, 'c'], 'a, 2, c'],
    [['a', 'b', 'c', 'd'], '4 entries'],
    [[{ a: 1 }], '1 entry'],
    [{ pattern: '{YYYY}-{NN}' }, '{YYYY}-{NN}'],
    // Records without a name say what they hold: the country, a switch, how many switches are on.
    [{ country: 'CH' }, 'Switzerland'],
    [{ country: 'XY', breaks: [] }, 'XY'],
    [{ enabled: false, excludeDomains: ['a.example'] }, 'off'],
    [{ tasks: true, chat: false, notes: true }, '2 of 3 on'],
    [{ enabled: 'yes', days: 3 }, 'present'],
    [{ a: 1 }, 'present'],
  ])('%j → %s', (value, text) => {
    expect(displayValue(value)).toBe(text);
  });

  it.each([
    // the setting, its value, the words shown: codes and person ids of a setting read as words
    ['createProjects', 'members', 'Everyone on the team'],
    ['editTemplates', 'owners', 'Team owners'],
    ['editTemplates', 'nobody', 'nobody'],
    ['createProjectsIds', ['u-ben'], '1 person'],
    ['editTemplatesIds', ['u-ben', 'u-cleo'], '2 people'],
    ['approval', { who: 'lead', ids: [] }, 'approval by the project lead'],
    ['approval', { who: 'anyone', ids: [] }, 'present'],
    ['links', { outlook: 'team', sharedMailbox: true, channel: false, notes: 'none' }, '2 of 4 on'],
  ])('%s %j → %s', (key, value, text) => {
    expect(displayValue(value, key)).toBe(text);
  });
});

describe('comparison rows', () => {
  it('equal settings give no row; keys of one label share a row; templates differing only in id, version and times give none', () => {
    const own = doc({ numberScheme: { pattern: 'A-{NN}' }, region: { country: 'DE' }, currency: 'EUR', shareProjectMails: true, steward: { id: 'x' } }, [
      tpl('t1', 'Standard'),
      tpl('t2', 'Neu'),
    ]);
    const other = doc({ numberScheme: { pattern: 'B-{NN}' }, region: { country: 'AT' }, currency: 'CHF', shareProjectMails: true, steward: { id: 'y' } }, [
      tpl('tX', 'Standard', { version: 7, createdAt: '2020-01-01' }),
    ]);
    expect(compareRows(own, other)).toEqual([
      { key: 'setup.numberScheme', label: 'Project numbers', mine: 'A-{NN}', company: 'B-{NN}' },
      { key: 'setup.region,setup.currency', label: 'Region and currency', mine: 'Germany · EUR', company: 'Austria · CHF' },
      { key: 'templates.t2', label: 'Template “Neu”', mine: 'present', company: '–' },
    ]);
  });

  it('choosing "mine" for region and currency applies both; a template whose id is taken under another name gets a new id', () => {
    const own = doc({ region: { country: 'DE' }, currency: 'EUR' }, [tpl('t1', 'Eigene')]);
    const s = baseTree();
    s.setup = { region: { country: 'AT' }, currency: 'CHF' };
    s.templates = [tpl('t1', 'Firma')];
    const n = applyValues(s, valuesOf(own, ['setup.region,setup.currency', 'templates.t1']), new Date(36 ** 3));
    expect(n).toBe(3);
    expect(s.setup).toMatchObject({ region: { country: 'DE' }, currency: 'EUR' });
    expect(s.templates.map((x) => [x.id, x.name])).toEqual([['t1', 'Firma'], ['t1-1000', 'Eigene']]);
  });
});

describe('backup', () => {
  it('is named by the UTC time and falls back to "Apps/drovanta Zivevuve" when the app folder answers 400', async () => {
    const now = new Date(Date.UTC(2026, 2, 4, 5, 6, 7));
    expect(backupName(now)).toBe('einrichtung-sicherung-2026-03-04-05-06-07.json');
    const g = fake((_m, path) => (path.includes('approot') ? { status: 400 } : { status: 201, body: { name: 'einrichtung-sicherung-2026-03-04-05-06-07 1.json' } }));
    const path = await writeBackup(g.request, doc({ numberScheme: 'x' }), now);
    expect(g.log.map((l) => l.path)).toEqual([
      '/me/drive/special/approot:/einrichtung-sicherung-2026-03-04-05-06-07.json:/content?@microsoft.graph.conflictBehavior=rename',
      '/me/drive/root:/Apps/drovanta%20Zivevuve/einrichtung-sicherung-2026-03-04-05-06-07.json:/content?@microsoft.graph.conflictBehavior=rename',
    ]);
    expect(path).toBe('/me/drive/root:/Apps/drovanta%20Zivevuve/einrichtung-sicherung-2026-03-04-05-06-07%201.json');
    expect(JSON.parse(g.log[1].bodyText!)).toMatchObject({ backup: { at: now.toISOString() }, setup: { numberScheme: 'x' } });
    await expect(writeBackup(fake(() => ({ status: 507 })).request, doc({}), now)).rejects.toThrow('HTTP 507');
  });
});

describe('proposals document', () => {
  const folder = { driveId: 'd', itemId: 'i' };
  const proposal = { by: { id: 'u1', email: 'Ada@Firma.de', name: 'Ada' }, at: 'now', values: { 'setup.numberScheme': 'x' }, labels: ['Project numbers'] };
  it('writes with If-Match, tries again after 412, and keeps the other proposals', async () => {
    let puts = 0;
    const g = fake((method, path) => {
      if (method === 'GET' && path.endsWith('$select=id,eTag')) return { status: 200, body: { eTag: '"e1"' } };
      if (method === 'GET') return { status: 200, body: { format: 1, proposals: { 'ben@firma.de': { by: { id: 'u2' } } } } };
      return { status: ++puts === 1 ? 412 : 200 };
    });
    await writeProposal(g.request, folder, 'ada@firma.de', proposal);
    const writes = g.log.filter((l) => l.method === 'PUT');
    expect(writes).toHaveLength(2);
    expect(writes[1].headers).toEqual({ 'If-Match': '"e1"' });
    expect(writes[1].bodyText).toBe(JSON.stringify({ format: 1, proposals: { 'ben@firma.de': { by: { id: 'u2' } }, 'ada@firma.de': proposal } }, null, 1));
  });

  it.each([
    ['a new document is made with conflictBehavior=fail', 404, 200, null],
    ['four conflicts give up as busy', 200, 409, 'busy'],
    ['a newer format is not touched', 200, 200, 'newer'],
  ])('%s', async (_l, exists, put, error) => {
    const g = fake((method, path) => {
      if (method === 'GET' && path.endsWith('$select=id,eTag')) return { status: exists };
      if (method === 'GET') return { status: 200, body: { format: error === 'newer' ? 2 : 1, proposals: {} } };
      return { status: put };
    });
    const run = writeProposal(g.request, folder, 'k', proposal);
    if (error) await expect(run).rejects.toThrow(error);
    else {
      await run;
      expect(g.log.at(-1)!.path).toMatch(/conflictBehavior=fail$/);
    }
  });
});

describe('joining', () => {
  const other = (originAt: string) => doc({ origin: { id: 'x', name: 'Xaver', at: originAt }, steward: { id: 'x', name: 'Xaver' }, projectsStorage: { kind: 'sharepoint', site: 'S', library: 'L', path: '', url: 'https://f.sharepoint.com/sites/S/L', driveId: 'D2', itemId: 'I2' } });

  function mine(): AppState {
    const s = baseTree();
    const me = s.people[0];
    s.signedIn = true;
    s.setup = { origin: { id: me.id, name: me.name, email: me.email, at: '2025-01-01' }, projectsStorage: { kind: 'sharepoint', site: 'A', library: 'B', path: '', url: 'https://f.sharepoint.com/sites/A/B', itemId: 'I1' } };
    return s;
  }

  beforeEach(() => startReal(mine()));

  it('a sync round that brings another setup rolls the switch back and joins nothing', async () => {
    const g = fake(() => ({ status: 201, body: { name: 'b.json' } }));
    const out = await runJoin(g.request, other('2026-05-05'), [], {}, async () => {});
    expect(out.joined).toBe(false);
    expect(out.problem).toMatch(/^Not joined: after syncing/);
    expect(getState().setup?.projectsStorage?.itemId).toBe('I1');
    expect(getState().personalSetup?.u1.joinedSetup).toBeUndefined();
    // The backup was written before the switch and stays remembered.
    expect((getState().personalSetup?.u1.setupBackups as unknown[]).length).toBe(1);
  });

  it('joins when the sync round brings the other setup; without the own setup there is no backup', async () => {
    const s = mine();
    s.setup!.origin = { id: 'someone', email: 'else@firma.de', at: '2025-01-01' };
    startReal(s);
    const g = fake(() => ({ status: 500 }));
    const out = await runJoin(g.request, other('2026-05-05'), [], {}, async () => {
      // What the engine does in the round: it reads the setup at the new main storage.
      const { mutate } = await import('../../state/core/store');
      mutate('sync', (d) => {
        d.setup = { ...d.setup, origin: { id: 'x', at: '2026-05-05' } };
        d.graph = { docs: { setup: true } };
      }, { undoable: false });
    });
    expect(out).toEqual({ joined: true });
    expect(g.log).toEqual([]);
    expect(getState().personalSetup?.u1.joinedSetup).toMatchObject({ anchor: 'D2/I2' });
  });
});
