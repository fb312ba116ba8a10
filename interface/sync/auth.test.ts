import { describe, expect, it, vi } from 'vitest';
import { emptyState } from '../state/core/records';
import { desktopAuth, mockAuth, MOCK_CLIENT_ID, type GraphAuth } from './auth';
import { followerGraph } from './engine';
import { createGraphKv } from './kv';
import { registerSyncMessages } from './messages';

registerSyncMessages();

describe('desktop adapter', () => {
  it('maps every operation to its host command', async () => {
    const calls: [string, unknown][] = [];
    const auth = desktopAuth(async (name, payload) => {
      calls.push([name, payload]);
      return null;
    });
    await auth.getConfig();
    await auth.setConfig({ tenantId: 't' });
    await auth.login();
    await auth.token();
    await auth.token(true);
    await auth.adminConsentUrl();
    await auth.adminConsent('t');
    await auth.consentSelf!('a@x');
    await auth.tenantOf!('a@x');
    await auth.decideSwitch(false);
    await auth.cancel!();
    expect(calls).toEqual([
      ['graph_auth_get_config', undefined],
      ['graph_auth_set_config', { patch: { tenantId: 't' } }],
      ['graph_auth_login', { hint: null }],
      ['graph_auth_token', { forceRefresh: false }],
      ['graph_auth_token', { forceRefresh: true }],
      ['graph_auth_admin_consent_url', { tenant: null }],
      ['graph_auth_admin_consent', { tenant: 't' }],
      ['graph_auth_consent_self', { hint: 'a@x' }],
      ['graph_auth_tenant_of', { email: 'a@x' }],
      ['graph_auth_decide_switch', { keepNew: false }],
      ['graph_auth_cancel', undefined],
    ]);
  });

  it('cannot be made without the host bridge', () => {
    expect(() => desktopAuth(null)).toThrow('Die Desktop-Laufzeit fehlt');
  });
});

/** The stand-in's sign-in answering for users by name, counting the sign-ins. */
function mockServer(status = 200) {
  const logins: unknown[] = [];
  let n = 0;
  const send = (async (url: string, init: RequestInit) => {
    const user = String(JSON.parse(String(init.body)).user).split('@')[0];
    logins.push([url, JSON.parse(String(init.body)).user]);
    if (status !== 200) return new Response('{}', { status });
    n += 1;
    const account = { tenantId: 'tid', userId: `${user}-id`, name: user, email: `${user}@x`, scopes: [] };
    return new Response(JSON.stringify({ access_token: `at-${user}-${n}`, account }), { status: 200 });
  }) as unknown as typeof fetch;
  return { send, logins };
}

describe('mock adapter', () => {
  it('signs in on the first token, again when forced, sharing one sign-in between concurrent renewals', async () => {
    const server = mockServer();
    const auth = mockAuth('http://127.0.0.1:9/', 'anna', server.send);
    expect(await auth.getConfig()).toEqual({ clientId: MOCK_CLIENT_ID, tenantId: 'mock-tenant', authorityHost: 'http://127.0.0.1:9', graphBaseUrl: 'http://127.0.0.1:9/v1.0' });
    expect(await auth.token()).toBe('at-anna-1');
    expect(await auth.token()).toBe('at-anna-1');
    const renewed = await Promise.all([auth.token(true), auth.token(true), auth.token(true)]);
    expect(renewed).toEqual(['at-anna-2', 'at-anna-2', 'at-anna-2']);
    // The renewal signs the current account in again, by its address.
    expect(server.logins).toEqual([['http://127.0.0.1:9/mock/login', 'anna'], ['http://127.0.0.1:9/mock/login', 'anna@x']]);
    expect(await auth.adminConsentUrl()).toBe(
      `http://127.0.0.1:9/mock-tenant/v2.0/adminconsent?client_id=${MOCK_CLIENT_ID}&scope=https%3A%2F%2Fgraph.microsoft.com%2F.default&redirect_uri=http%3A%2F%2F127.0.0.1%3A9%2Fmock%2Fconsent`,
    );
    expect([auth.pending, auth.checkConsent, auth.consentSelf, auth.tenantOf, auth.accountHint, auth.cancel]).toEqual([undefined, undefined, undefined, undefined, undefined, undefined]);
  });

  it('keeps the previous account across a switch and goes back to it when asked', async () => {
    const auth = mockAuth('http://m', 'anna', mockServer().send);
    await auth.login();
    expect((await auth.login('ben')).email).toBe('ben@x');
    expect((await auth.decideSwitch(false))?.email).toBe('anna@x');
    expect((await auth.decideSwitch(false))?.email).toBe('anna@x');
    await auth.logout();
    expect(await auth.account()).toBeNull();
  });

  it('fails a refused sign-in with its status', async () => {
    const auth = mockAuth('http://m', 'nobody', mockServer(404).send);
    await expect(auth.login()).rejects.toThrow('Mock-Anmeldung: 404');
  });
});

describe('follower facade', () => {
  it('reads the status from the state, forwards the rounds and leaves sign-in to the main window', async () => {
    const state = emptyState();
    state.graph = { pending: 3, account: { email: 'a@x' }, chatAccess: { limited: ['chat'] } };
    const asked: string[] = [];
    const auth = { getConfig: async () => ({ graphBaseUrl: 'http://127.0.0.1:9/v1.0' }), token: async () => 't' } as unknown as GraphAuth;
    const engine = followerGraph(auth, () => state, async (name) => void asked.push(name));
    expect(engine.status()).toMatchObject({ account: { email: 'a@x' }, capabilities: null, syncing: false, pending: 3, limited: ['chat'] });
    await engine.syncNow!();
    expect(await engine.flush!()).toBeNull();
    expect(await engine.refreshProject!('p1')).toBe(true);
    expect(asked).toEqual(['graph.syncNow', 'graph.flush', 'graph.syncNow']);
    await expect(engine.login()).rejects.toThrow('Nur im Hauptfenster');
    await expect(engine.logout()).rejects.toThrow('Nur im Hauptfenster');
    expect(engine.queue.sendPending('m1')).toBe(false);
    await Promise.resolve();
    expect(engine.transport.baseUrl).toBe('http://127.0.0.1:9/v1.0');
  });
});

describe('bootGraph', () => {
  // The module keeps its engine for the page's life: each case boots a fresh copy of it.
  const freshBoot = async () => {
    vi.resetModules();
    return import('./boot');
  };
  const partsWith = (extra: Record<string, unknown>) => {
    const registered: unknown[] = [];
    return {
      registered,
      parts: {
        inHost: false,
        search: '',
        follower: false,
        getState: () => null,
        setEngine: (e: unknown) => registered.push(['engine', !!e]),
        setSignIn: (s: unknown) => registered.push(['signIn', !!s]),
        setConsent: (c: unknown) => registered.push(['consent', !!c]),
        kv: createGraphKv(null),
        ...extra,
      },
    };
  };

  it('starts nothing in a plain browser without the stand-in', async () => {
    const boot = await freshBoot();
    const { parts, registered } = partsWith({ search: '?graphUser=anna' });
    expect(await boot.bootGraph(parts)).toBeNull();
    expect([boot.graphSync(), boot.graphAuth(), registered]).toEqual([null, null, []]);
  });

  it('starts the engine once inside the desktop host, on the configured Graph address', async () => {
    const boot = await freshBoot();
    const { parts, registered } = partsWith({
      inHost: true,
      // The mock switch of the address does not count inside the host.
      search: '?graphMock=http://127.0.0.1:9',
      invoke: async (name: string) => (name === 'graph_auth_get_config' ? { graphBaseUrl: 'https://graph.example/v1.0' } : null),
    });
    const engine = await boot.bootGraph(parts);
    expect(await boot.bootGraph(parts)).toBe(engine);
    expect(boot.graphSync()).toBe(engine);
    expect(boot.graphAuth()?.kind).toBe('desktop');
    expect(engine?.transport.baseUrl).toBe('https://graph.example/v1.0');
    expect(registered).toEqual([['engine', true], ['signIn', true], ['consent', true]]);
  });

  it('takes the mock sign-in in a browser whose address names the stand-in', async () => {
    const boot = await freshBoot();
    const { parts } = partsWith({ search: '?graphMock=http%3A%2F%2F127.0.0.1%3A9&graphUser=anna' });
    const engine = await boot.bootGraph(parts);
    expect(boot.graphAuth()?.kind).toBe('mock');
    expect(engine?.transport.baseUrl).toBe('http://127.0.0.1:9/v1.0');
  });
});
