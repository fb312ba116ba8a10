// The sign-in adapter: the one way of the interface to Microsoft sign-in. Inside the desktop host
// every operation is one graph_auth_* host command, and the page gets an access token per request
// but never a refresh token. In a plain browser, for tests only, the mock adapter signs in against
// the loopback stand-in for Microsoft 365 (`?graphMock=<address>&graphUser=<user>`).
import { t } from './outside';

export interface AuthConfig {
  clientId: string;
  tenantId: string;
  authorityHost: string;
  graphBaseUrl: string;
  [field: string]: unknown;
}

export interface AuthAccount {
  tenantId: string;
  userId: string;
  name: string;
  email: string;
  scopes: string[];
  directoryRoles?: string[];
  [field: string]: unknown;
}

/** The operations of both adapters; the optional ones exist only in the desktop host (callers treat a missing one as "nothing"). */
export interface GraphAuth {
  kind: 'desktop' | 'mock';
  getConfig(): Promise<AuthConfig>;
  setConfig(patch: Partial<AuthConfig>): Promise<AuthConfig>;
  login(hint?: string | null): Promise<AuthAccount>;
  logout(): Promise<void>;
  account(): Promise<AuthAccount | null>;
  token(forceRefresh?: boolean): Promise<string>;
  adminConsentUrl(tenant?: string | null): Promise<string>;
  adminConsent(tenant?: string | null): Promise<{ ok: boolean; error?: string | null; tenant?: string | null }>;
  refreshScopes(): Promise<AuthAccount | null>;
  decideSwitch(keepNew: boolean): Promise<AuthAccount | null>;
  pending?(): Promise<AuthAccount | null>;
  checkConsent?(): Promise<AuthAccount | null>;
  consentSelf?(hint?: string | null): Promise<AuthAccount>;
  tenantOf?(email: string): Promise<string | null>;
  accountHint?(): Promise<string | null>;
  cancel?(): Promise<void>;
}

export type Invoke = (name: string, payload?: unknown) => Promise<unknown>;

/** The adapter over the host's sign-in commands; fails at once without the host bridge. */
export function desktopAuth(invoke: Invoke | null | undefined): GraphAuth {
  if (!invoke) throw new Error(t('sync.noDesktop'));
  const call = <T>(name: string, args?: Record<string, unknown>) => invoke(name, args) as Promise<T>;
  return {
    kind: 'desktop',
    getConfig: () => call('graph_auth_get_config'),
    setConfig: (patch) => call('graph_auth_set_config', { patch }),
    login: (hint) => call('graph_auth_login', { hint: hint ?? null }),
    logout: () => call('graph_auth_logout'),
    account: () => call('graph_auth_account'),
    token: (forceRefresh = false) => call('graph_auth_token', { forceRefresh }),
    adminConsentUrl: (tenant) => call('graph_auth_admin_consent_url', { tenant: tenant ?? null }),
    adminConsent: (tenant) => call('graph_auth_admin_consent', { tenant: tenant ?? null }),
    pending: () => call('graph_auth_pending'),
    checkConsent: () => call('graph_auth_check_consent'),
    refreshScopes: () => call('graph_auth_refresh_scopes'),
    consentSelf: (hint) => call('graph_auth_consent_self', { hint: hint ?? null }),
    tenantOf: (email) => call('graph_auth_tenant_of', { email }),
    accountHint: () => call('graph_auth_account_hint'),
    cancel: () => call('graph_auth_cancel'),
    decideSwitch: (keepNew) => call('graph_auth_decide_switch', { keepNew }),
  };
}

/** The client id the host's mock mode and the stand-in service use. */
export const MOCK_CLIENT_ID = '00000000-0000-4000-8000-00000000d0a0';
const GRAPH_DEFAULT_SCOPE = 'https://graph.microsoft.com/.default';

interface SignIn {
  token: string;
  account: AuthAccount;
}

/**
 * The browser test adapter against the stand-in service at `base`: its current and previous
 * sign-in live in memory only. Concurrent token renewals share one sign-in request.
 */
export function mockAuth(base: string, user: string | null, send: typeof fetch = (i, o) => fetch(i, o)): GraphAuth {
  const root = base.replace(/\/$/, '');
  let config: AuthConfig = { clientId: MOCK_CLIENT_ID, tenantId: 'mock-tenant', authorityHost: root, graphBaseUrl: `${root}/v1.0` };
  let current: SignIn | null = null;
  let previous: SignIn | null = null;
  let running: Promise<AuthAccount> | null = null;

  async function signIn(name: string | null): Promise<AuthAccount> {
    const res = await send(`${root}/mock/login`, {
      method: 'POST',
      headers: { 'content-type': 'application/json' },
      body: JSON.stringify({ user: name }),
    });
    if (!res.ok) throw new Error(t('sync.mockSignin', { status: res.status }));
    const answer = (await res.json()) as { access_token: string; account: AuthAccount };
    if (current && current.account.userId !== answer.account.userId) previous = current;
    current = { token: answer.access_token, account: answer.account };
    return answer.account;
  }

  const login = (name: string | null): Promise<AuthAccount> => {
    running ??= signIn(name).finally(() => {
      running = null;
    });
    return running;
  };

  return {
    kind: 'mock',
    getConfig: async () => ({ ...config }),
    setConfig: async (patch) => {
      config = { ...config, ...patch };
      return { ...config };
    },
    login: (hint) => login(hint ?? user),
    logout: async () => {
      current = null;
      previous = null;
    },
    account: async () => current?.account ?? null,
    token: async (forceRefresh = false) => {
      if (!current || forceRefresh) await login(current?.account.email ?? user);
      return current!.token;
    },
    adminConsentUrl: async (tenant) => {
      const q = new URLSearchParams({ client_id: config.clientId, scope: GRAPH_DEFAULT_SCOPE, redirect_uri: `${root}/mock/consent` });
      return `${root}/${tenant ?? 'mock-tenant'}/v2.0/adminconsent?${q}`;
    },
    adminConsent: async () => ({ ok: true }),
    refreshScopes: async () => (current ? login(current.account.email) : null),
    decideSwitch: async (keepNew) => {
      if (!keepNew && previous) current = previous;
      previous = null;
      return current?.account ?? null;
    },
  };
}
