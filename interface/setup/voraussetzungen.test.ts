import { describe, expect, it } from 'vitest';
import { emptyState, type AppState, type Person } from '../state/core/records';
import {
  activityPrerequisites, compareVersions, deviceNeedsUpdate, inCompanyTeam, parsePeopleDoc, prerequisites, teamInfo, teamSummary, updatePeopleDoc, writeDevice,
  type PeopleDoc, type PeopleEntry, type PrerequisiteItem,
} from './voraussetzungen';

const NOW = new Date('2026-06-01T12:00:00.000Z');
const hoursAgo = (h: number) => new Date(NOW.getTime() - h * 3600_000).toISOString();

describe('people document', () => {
  it.each([
    ['format 2', { format: 2, people: { a: { devices: {} } } }],
    ['no people', { format: 1 }],
    ['a list', [1]],
    ['text', 'x'],
  ])('%s is ignored', (_l, doc) => {
    expect(parsePeopleDoc(doc)).toBeNull();
  });

  it('drops devices without seen and requests of another kind, keeps unknown keys', () => {
    const doc = parsePeopleDoc({
      format: 1,
      minApp: '0.1.22',
      people: {
        a: { name: 'A', extra: 7, devices: { d1: { seen: 'x', app: '0.1.21' }, d2: { app: '1' }, d3: 5 }, request: { kind: 'team', teamId: 't', at: 'now' } },
        b: { devices: {}, request: { kind: 'channel', teamId: 't', at: 'now' } },
        c: 'nobody',
      },
    });
    expect(doc).toEqual({
      format: 1,
      minApp: '0.1.22',
      people: { a: { name: 'A', extra: 7, devices: { d1: { seen: 'x', app: '0.1.21' } }, request: { kind: 'team', teamId: 't', at: 'now' } }, b: { devices: {} } },
    });
  });

  it.each([
    ['0.1.9', '0.1.20'],
    ['0.1.25', '0.1.25'],
    ['0.1.20-beta', '0.1.20-beta'],
    ['0.2', '0.2'],
  ])('minApp %s becomes %s when written', (minApp, after) => {
    const doc: PeopleDoc = { format: 1, minApp, people: {} };
    expect(updatePeopleDoc(doc, 'k', (e) => void (e.name = 'N'))?.minApp).toBe(after);
  });

  it('answers null when the change refuses or changes nothing; a first write makes the document', () => {
    const first = updatePeopleDoc(null, 'aad1', (e) => writeDevice(e, { name: 'Ada', email: 'Ada@Firma.DE' }, { id: 'dev', app: '0.1.21', synced: true }, NOW));
    expect(first).toEqual({ format: 1, minApp: '0.1.20', people: { aad1: { name: 'Ada', email: 'ada@firma.de', devices: { dev: { seen: NOW.toISOString(), app: '0.1.21', synced: true } } } } });
    expect(updatePeopleDoc(first, 'aad1', () => false)).toBeNull();
    expect(updatePeopleDoc(first, 'aad1', () => {})).toBeNull();
  });
});

describe('device refresh', () => {
  const entry = (seen: string) => ({ devices: { dev: { seen, app: '0.1.21', synced: true, name: 'PC' } } });
  it.each([
    ['seen 5 h ago, unchanged', entry(hoursAgo(5)), { id: 'dev', app: '0.1.21', synced: true, name: 'PC' }, false],
    ['seen 7 h ago, unchanged', entry(hoursAgo(7)), { id: 'dev', app: '0.1.21', synced: true, name: 'PC' }, true],
    ['another version', entry(hoursAgo(1)), { id: 'dev', app: '0.1.22', synced: true }, true],
    ['sync state changed', entry(hoursAgo(1)), { id: 'dev', app: '0.1.21', synced: false }, true],
    ['name not given', entry(hoursAgo(1)), { id: 'dev', app: '0.1.21', synced: true }, false],
    ['no record', entry(hoursAgo(1)), { id: 'other', app: '0.1.21' }, true],
  ])('%s', (_l, e, device, needed) => {
    expect(deviceNeedsUpdate(e, device, NOW)).toBe(needed);
  });
});

describe('versions and team', () => {
  it.each([
    ['0.1.9', '0.1.20', -1],
    ['0.1.20', '0.1.20-rc1', 0],
    ['1.0', '0.9.9', 1],
    ['0.1.x', '0.1.0', 0],
  ])('%s vs %s', (a, b, d) => {
    expect(compareVersions(a, b)).toBe(d);
  });

  it('the company team: none, unknown, member or not', () => {
    const s = emptyState();
    s.company.teamName = 'Firma';
    expect(inCompanyTeam(s)).toBeNull();
    s.setup = { teamId: 't1' };
    expect(teamInfo(s)).toEqual({ id: 't1', name: 'Firma', none: false });
    expect(inCompanyTeam(s)).toBeNull();
    s.graph = { joinedTeams: [{ id: 't1', name: 'Büro', driveUrl: '', driveName: '' } as never] };
    expect(teamInfo(s).name).toBe('Büro');
    expect(inCompanyTeam(s)).toBe(true);
    s.graph.tasksAccess = { read: 'notMember' };
    expect(inCompanyTeam(s)).toBe(false);
    s.setup.teamSource = 'none';
    expect(teamInfo(s)).toEqual({ name: '', none: true });
    expect(inCompanyTeam(s)).toBeNull();
  });
});

// ---------------------------------------------------------------- the list and the summary

const RUN = '0.1.21';
const daysAgo = (d: number) => new Date(NOW.getTime() - d * 86400_000).toISOString();

/** Me (owner, steward), Ada (owner) and Bo (member) in the team "Büro"; all on this version, synced. */
function team(): AppState {
  const s = emptyState();
  s.signedIn = true;
  s.me = 'p-me';
  const person = (id: string, name: string, aad: string, roles: string[]) => ({ id, name, email: `${name.toLowerCase()}@firma.de`, graph: { id: aad }, msRoles: roles }) as unknown as Person;
  s.people = [person('p-me', 'Ich', 'aad-me', ['team-owner']), person('p-ada', 'Ada', 'aad-ada', ['team-owner']), person('p-bo', 'Bo', 'aad-bo', ['team-member'])];
  const me = { id: 'p-me', name: 'Ich', email: 'ich@firma.de' };
  s.setup = {
    teamId: 't1',
    origin: { ...me, at: daysAgo(90) },
    steward: { ...me, since: daysAgo(90), via: 'setup' },
    projectsStorage: { kind: 'sharepoint', site: 'Firma', library: 'Projekte', path: '', url: 'https://firma.sharepoint.com/sites/Firma/Projekte', driveId: 'd1' } as never,
  };
  const device = () => ({ seen: hoursAgo(1), app: RUN, synced: true });
  s.graph = {
    account: { userId: 'aad-me' },
    joinedTeams: [{ id: 't1', name: 'Büro', driveUrl: '', driveName: '', driveId: 'd1' }, { id: 't2', name: 'Archiv', driveUrl: '', driveName: '', driveId: 'd2' }] as never,
    teamRolesAt: daysAgo(1),
    joined: { ids: ['aad-me', 'aad-ada', 'aad-bo'], at: daysAgo(1) },
    personen: { people: { 'aad-me': { devices: { pc: device() } }, 'aad-ada': { devices: { pc: device() } }, 'aad-bo': { devices: { pc: device() } } } },
  };
  return s;
}

const docOf = (s: AppState) => (s.graph!.personen as { people: Record<string, PeopleEntry> }).people;
const personOf = (s: AppState, id: string) => s.people.find((p) => p.id === id)!;
const list = (s: AppState) => prerequisites(s, NOW, RUN);

describe('prerequisites', () => {
  it('a team in order gives nothing, and nothing without an account', () => {
    expect(list(team())).toEqual([]);
    const s = team();
    s.graph!.waits = { team: 3 };
    s.signedIn = false;
    expect(list(s)).toEqual([]);
  });

  it.each<[string, (s: AppState) => void, Partial<PrerequisiteItem>[]]>([
    ['not in the team, with waiting changes and an own request', (s) => {
      s.graph!.tasksAccess = { read: 'notMember' };
      s.graph!.waits = { member: 2 };
      s.graph!.teamRequest = { teamId: 't1', at: daysAgo(2) };
    }, [{ id: 'notInTeam:t1', kind: 'notInTeam', activity: true, team: 'Büro', teamId: 't1', count: 2, requested: daysAgo(2) }]],
    ['not in the team, asked through the people file', (s) => {
      s.graph!.tasksAccess = { read: 'notMember' };
      docOf(s)['aad-me'].request = { kind: 'team', teamId: 't1', at: daysAgo(3) };
    }, [{ id: 'notInTeam:t1', requested: daysAgo(3) }]],
    ['changes waiting for a company team', (s) => void (s.graph!.waits = { team: 3 }), [{ id: 'noTeam', kind: 'noTeam', activity: true, count: 3, self: true }]],
    ['two colleagues on newer versions give one item, the highest; one unseen for a month is left out', (s) => {
      docOf(s)['aad-ada'].devices.pc.app = '0.1.30';
      docOf(s)['aad-bo'].devices.pc.app = '0.1.25';
      docOf(s)['aad-x'] = { name: 'Xaver', devices: { pc: { seen: daysAgo(31), app: '0.9.0' } } };
      s.people.push({ id: 'p-x', name: 'Xaver', email: 'x@firma.de', graph: { id: 'aad-x' }, msRoles: ['team-member'] } as unknown as Person);
    }, [{ id: 'newerApp:0.1.30', kind: 'newerApp', activity: true, aad: 'aad-ada', name: 'Ada', app: '0.1.30' }]],
    ['team roles never read', (s) => void delete s.graph!.teamRolesAt, [{ id: 'teamUnknown', kind: 'teamUnknown', activity: false }]],
    ['roles unknown: only a colleague with an open request for the company team is missing', (s) => {
      delete s.graph!.teamRolesAt;
      docOf(s)['aad-bo'].request = { kind: 'team', teamId: 't1', at: daysAgo(1) };
      docOf(s)['aad-ada'].request = { kind: 'team', teamId: 't9', at: daysAgo(1) };
    }, [{ id: 'teamUnknown' }, { id: 'memberMissing:aad-bo', kind: 'memberMissing', activity: true, personId: 'p-bo', name: 'Bo', email: 'bo@firma.de', requested: daysAgo(1) }]],
    ['roles known: a colleague without a role is missing', (s) => void (personOf(s, 'p-bo').msRoles = []), [{ id: 'memberMissing:aad-bo', aad: 'aad-bo', name: 'Bo' }]],
    ['a colleague on an older version', (s) => void (docOf(s)['aad-bo'].devices.pc.app = '0.1.9'), [{ id: 'olderApp:aad-bo:0.1.9', kind: 'olderApp', activity: true, app: '0.1.9' }]],
    ['an older version last seen 31 days ago is no item', (s) => void (docOf(s)['aad-bo'].devices.pc = { seen: daysAgo(31), app: '0.1.9' }), []],
    ['a joined colleague without any device record', (s) => void delete docOf(s)['aad-bo'], [{ id: 'olderApp:aad-bo:?', kind: 'olderApp', activity: false, app: '', name: 'Bo' }]],
    ['a colleague whose devices do not sync the main storage', (s) => {
      docOf(s)['aad-bo'].devices = { pc: { seen: hoursAgo(1), app: RUN, synced: false }, laptop: { seen: hoursAgo(2), app: RUN, synced: false } };
    }, [{ id: 'notSynced:aad-bo', kind: 'notSynced', activity: false, count: 2 }]],
    ['a main storage on a network folder never counts as unsynced', (s) => {
      s.setup!.projectsStorage = { kind: 'network', site: '', library: '', path: '', url: '\\\\nas\\projekte' };
      docOf(s)['aad-bo'].devices.pc.synced = false;
    }, []],
    ['only one owner', (s) => void (personOf(s, 'p-ada').msRoles = ['team-member']), [{ id: 'ownerSingle', kind: 'ownerSingle', activity: false }]],
    ['the steward, matched by e-mail, owns no team', (s) => {
      s.setup!.steward = { id: 'elsewhere', name: 'Bo', email: 'BO@firma.de', since: daysAgo(5), via: 'handover' };
    }, [{ id: 'stewardNotOwner:aad-bo', kind: 'stewardNotOwner', activity: false, aad: 'aad-bo', name: 'Bo' }]],
    ['the main storage lies in another joined team', (s) => void ((s.setup!.projectsStorage as { driveId?: string }).driveId = 'd2'), [{ id: 'storageTeam:t2', kind: 'storageTeam', team: 'Archiv', teamId: 't2' }]],
    ['channels of live projects in another team; archived ones do not count', (s) => {
      s.projects = [{ id: 'p1', archived: false }, { id: 'p2', archived: true }] as never;
      s.channels = [
        { id: 'c1', kind: 'channel', name: 'A', memberIds: [], projectId: 'p1', graph: { id: 'g1', extra: { teamId: 't2' } } },
        { id: 'c2', kind: 'channel', name: 'B', memberIds: [], projectId: 'p2', graph: { id: 'g2', extra: { teamId: 't2' } } },
        { id: 'c3', kind: 'channel', name: 'C', memberIds: [], projectId: 'p1', graph: { id: 'g3', extra: { teamId: 't1' } } },
      ];
    }, [{ id: 'channelTeam', kind: 'channelTeam', activity: false, projects: ['p1'] }]],
  ])('%s', (_l, make, want) => {
    const s = team();
    make(s);
    const items = list(s);
    expect(items).toHaveLength(want.length);
    want.forEach((w, i) => expect(items[i]).toMatchObject(w));
  });

  /** Everything out of order at once. */
  function broken(): AppState {
    const s = team();
    s.graph!.tasksAccess = { read: 'notMember' };
    s.graph!.waits = { member: 1, team: 2 };
    docOf(s)['aad-ada'].devices.pc.app = '0.2.0';
    personOf(s, 'p-ada').msRoles = ['team-member'];
    s.setup!.steward = { id: 'p-ada', name: 'Ada', email: 'ada@firma.de', since: daysAgo(5), via: 'handover' };
    personOf(s, 'p-bo').msRoles = [];
    docOf(s)['aad-bo'].devices.pc = { seen: hoursAgo(1), app: '0.1.9', synced: false };
    (s.setup!.projectsStorage as { driveId?: string }).driveId = 'd2';
    s.projects = [{ id: 'p1', archived: false }] as never;
    s.channels = [{ id: 'c1', kind: 'channel', name: 'A', memberIds: [], projectId: 'p1', graph: { id: 'g1', extra: { teamId: 't2' } } }];
    return s;
  }

  it('keeps its order: own state, versions, then per colleague, owners, storage and channels', () => {
    expect(list(broken()).map((i) => i.id)).toEqual([
      'notInTeam:t1', 'noTeam', 'newerApp:0.2.0', 'memberMissing:aad-bo', 'olderApp:aad-bo:0.1.9', 'notSynced:aad-bo', 'ownerSingle', 'stewardNotOwner:aad-ada', 'storageTeam:t2', 'channelTeam',
    ]);
    expect(activityPrerequisites(broken(), NOW, RUN).map((i) => i.kind)).toEqual(['notInTeam', 'noTeam', 'newerApp', 'memberMissing', 'olderApp']);
  });

  it('someone who may not look after the team sees only their own items', () => {
    const s = broken();
    personOf(s, 'p-me').msRoles = [];
    expect(list(s).map((i) => i.kind)).toEqual(['notInTeam', 'noTeam', 'newerApp']);
    expect(list(s).find((i) => i.kind === 'noTeam')?.self).toBe(false);
  });

  it('the team summary counts owners and members, and whether every joined colleague is in', () => {
    const s = team();
    expect(teamSummary(s)).toEqual({ team: 'Büro', owners: 2, members: 3, allIn: true });
    personOf(s, 'p-bo').msRoles = [];
    expect(teamSummary(s)).toEqual({ team: 'Büro', owners: 2, members: 2, allIn: false });
    delete s.graph!.teamRolesAt;
    expect(teamSummary(s)).toEqual({ team: 'Büro', owners: null, members: null, allIn: null });
  });
});

describe('as notices', () => {
  it('the notice list takes the items that block or delay work, with their texts', async () => {
    const { createPrereqReporter, setPrereqSource } = await import('../access/prereqs');
    const { setLanguage } = await import('../shell/lang');
    await setLanguage('en');
    const s = team();
    s.graph!.tasksAccess = { read: 'notMember' };
    s.graph!.waits = { member: 1 };
    personOf(s, 'p-ada').msRoles = ['team-member'];
    setPrereqSource((state, now) => prerequisites(state, now, RUN));
    const shown: string[] = [];
    createPrereqReporter({ melde: (r) => void shown.push(`${r.key} ${r.was}`), behoben: () => {} })(s, NOW);
    setPrereqSource(null);
    expect(shown).toEqual(['vor:notInTeam:t1 Not in company team “Büro” · 1 change waiting']);
  });
});
