import { describe, expect, it } from 'vitest';
import { emptyState, type AppState } from '../state/core/records';
import { ACCESS_GROUPS, accessReport, adminConsentUrl, fullAccess, isClientId, scopeGranted, simulatedScopes, type AccessState } from './access';

const all = ACCESS_GROUPS.flatMap((g) => [...g.scopes]);
const without = (...drop: string[]) => all.filter((s) => !drop.includes(s));
const states = (r: ReturnType<typeof accessReport>) => Object.fromEntries(r.map((e) => [e.def.id, e.state]));

function withModules(modules: Record<string, boolean>): AppState {
  const s = emptyState();
  s.setup = { modules };
  return s;
}

describe('access report', () => {
  const cases: { name: string; state: AppState; granted: string[]; kind: 'work' | 'personal'; want: Record<string, AccessState> }[] = [
    {
      name: 'personal account without Sites.Read.All',
      state: emptyState(),
      granted: without('Sites.Read.All'),
      kind: 'personal',
      want: { basics: 'ok', files: 'ok', shared: 'na', teams: 'na', channelRead: 'na', channelCreate: 'na', teamRoles: 'na' },
    },
    {
      name: 'chat module off, its scopes missing',
      state: withModules({ chat: false }),
      granted: without('Chat.ReadWrite', 'Channel.Create', 'ChannelMessage.Read.All'),
      kind: 'work',
      want: { basics: 'ok', files: 'ok', shared: 'ok', teams: 'off', channelRead: 'off', channelCreate: 'off', teamRoles: 'ok' },
    },
    {
      name: 'Channel.Create and Chat.ReadWrite missing',
      state: emptyState(),
      granted: without('Channel.Create', 'Chat.ReadWrite'),
      kind: 'work',
      want: { basics: 'ok', files: 'ok', shared: 'ok', teams: 'user', channelRead: 'ok', channelCreate: 'admin', teamRoles: 'ok' },
    },
    {
      name: 'work account without Sites.Read.All misses it in files',
      state: emptyState(),
      granted: without('Sites.Read.All'),
      kind: 'work',
      want: { basics: 'ok', files: 'user', shared: 'ok', teams: 'ok', channelRead: 'ok', channelCreate: 'ok', teamRoles: 'ok' },
    },
  ];
  it.each(cases)('$name', ({ state, granted, kind, want }) => {
    expect(states(accessReport(state, granted, kind))).toEqual(want);
  });

  it('names the missing scopes and counts a fully granted report', () => {
    const r = accessReport(emptyState(), without('Channel.Create'), 'work');
    expect(r.find((e) => e.def.id === 'channelCreate')?.missing).toEqual(['Channel.Create']);
    expect(fullAccess(r)).toBe(false);
    expect(fullAccess(accessReport(emptyState(), all, 'work'))).toBe(true);
  });
});

describe('scope match', () => {
  it.each([
    ['HTTPS://GRAPH.MICROSOFT.COM/Notes.ReadWrite.All', 'Notes.ReadWrite', true],
    ['https://graph.microsoft.com/mail.readwrite', 'Mail.ReadWrite', true],
    ['Files.ReadWrite.All', 'Files.ReadWrite', true],
    ['Sites.ReadWrite.All', 'Sites.Read.All', true],
    ['ChannelMessage.ReadWrite.All', 'ChannelMessage.Read.All', true],
    ['Notes.ReadWrite', 'Notes.ReadWrite.All', false],
    ['https://outlook.office.com/Mail.ReadWrite', 'Mail.ReadWrite', false],
  ])('%s grants %s: %s', (granted, required, want) => {
    expect(scopeGranted([granted], required)).toBe(want);
  });

  it('lets a prefixed stronger form satisfy basics', () => {
    const granted = without('Notes.ReadWrite').concat('HTTPS://GRAPH.MICROSOFT.COM/Notes.ReadWrite.All');
    expect(accessReport(emptyState(), granted, 'work')[0].state).toBe('ok');
  });
});

describe('simulated scopes', () => {
  it('leave the admin groups out until the setup records a consent', () => {
    const s = emptyState();
    expect(simulatedScopes(s)).not.toContain('Channel.Create');
    expect(simulatedScopes(s)).toContain('Chat.ReadWrite');
    s.setup = { consentAt: '2026-01-01T00:00:00Z' };
    expect(simulatedScopes(s)).toContain('Channel.Create');
    expect(simulatedScopes(s)).toContain('TeamMember.Read.All');
  });
});

describe('admin consent address', () => {
  it.each([
    [{ clientId: 'abc', tenant: 'common' }, 'https://login.microsoftonline.com/organizations/v2.0/adminconsent?client_id=abc'],
    [{ clientId: 'abc', tenant: 'consumers' }, '/organizations/v2.0/adminconsent?client_id='],
    [{ clientId: 'abc' }, '/organizations/v2.0/adminconsent?client_id='],
    [{ clientId: 'abc', tenant: 'contoso.onmicrosoft.com', authorityHost: 'http://127.0.0.1:9/' }, 'http://127.0.0.1:9/contoso.onmicrosoft.com/v2.0/adminconsent?client_id=abc'],
  ])('%o', (input, part) => {
    expect(adminConsentUrl(input)).toContain(part);
  });

  it('asks for the Graph default scope and leads back to the loopback address for an own application', () => {
    const u = new URL(adminConsentUrl({ clientId: '11111111-2222-3333-4444-555555555555', tenant: 't 1' }));
    expect(u.pathname).toBe('/t%201/v2.0/adminconsent');
    expect(u.searchParams.get('scope')).toBe('https://graph.microsoft.com/.default');
    expect(u.searchParams.get('redirect_uri')).toBe('http://localhost');
    expect(new URL(adminConsentUrl({ clientId: 'x', redirectUri: 'http://localhost:5000' })).searchParams.get('redirect_uri')).toBe('http://localhost:5000');
  });
});

describe('client id', () => {
  it.each([
    ['  5F0C8A52-3D1E-4B7A-9C6F-2E8D1A4B7C90 ', true],
    ['5f0c8a52-3d1e-4b7a-9c6f-2e8d1a4b7c9', false],
    ['5f0c8a523d1e4b7a9c6f2e8d1a4b7c90', false],
    ['', false],
    ['gf0c8a52-3d1e-4b7a-9c6f-2e8d1a4b7c90', false],
  ])('%j → %s', (text, want) => expect(isClientId(text)).toBe(want));
});
