import { describe, expect, it } from 'vitest';
import { emptyState } from '../state/core/records';
import { compareVersions, deviceNeedsUpdate, inCompanyTeam, parsePeopleDoc, teamInfo, updatePeopleDoc, writeDevice, type PeopleDoc } from './voraussetzungen';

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
