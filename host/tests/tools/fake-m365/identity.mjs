// The Microsoft identity platform's v2.0 endpoints: the authorize page with an immediate
// redirect (as a browser would follow), the token endpoint (code with PKCE, refresh), the
// administrator consent page and the OpenID discovery document. It refuses like the real
// service: AADSTS65001 for scopes that need an administrator, AADSTS65004 for a declined
// consent, invalid_grant for a bad verifier. Access tokens it hands out are the ones Graph
// accepts (tokens.mjs). Also the browser variant's sign-in, POST /mock/login {user}.
import crypto from 'node:crypto';

import { answer } from './http.mjs';

const GRAPH = 'https://graph.microsoft.com/';
const TIER1 = ['User.Read', 'Mail.ReadWrite', 'Mail.Send', 'MailboxSettings.Read', 'Calendars.ReadWrite',
  'Contacts.ReadWrite', 'Tasks.ReadWrite', 'Notes.ReadWrite', 'Files.ReadWrite.All'];
const TIER2 = ['Mail.ReadWrite.Shared', 'Mail.Send.Shared', 'Calendars.ReadWrite.Shared', 'Contacts.ReadWrite.Shared',
  'Team.ReadBasic.All', 'Channel.ReadBasic.All', 'ChannelMessage.Send', 'Chat.ReadWrite', 'Notes.ReadWrite.All',
  'Sites.Read.All'];
const TIER3 = ['TeamMember.Read.All', 'Channel.Create', 'ChannelMessage.Read.All', 'ChannelMessage.ReadWrite'];
const POLICIES = { all: [...TIER1, ...TIER2, ...TIER3], tiers12: [...TIER1, ...TIER2], basic: ['User.Read'] };

/** The client id the host's mock mode uses. */
export const MOCK_CLIENT_ID = '00000000-0000-4000-8000-00000000d0a0';

const b64url = (buf) => Buffer.from(buf).toString('base64url');
const rand = (n) => crypto.randomBytes(n).toString('base64url');
const longToken = (len) => { let t = ''; while (t.length < len) t += rand(96); return t.slice(0, len); };

/** The identity side of the fake over the tenant `t` and the token table `tokens`. */
export function createIdentity(t, tokens) {
  const state = {
    defaultUser: t.defaultUser,
    policy: { [t.orgTenant]: 'all', [t.personalTenant]: 'all' },
    nextAuthorize: null,       // {error, error_description} for the next authorize
    adminDecline: false,
    refreshTokenLength: 1400,  // longer than one keyring entry holds
    expiresIn: 3600,
    tokenDelayMs: 0,
    strandNext: 0,             // authorize pages that send the browser nowhere (a user who never returns)
  };
  const codes = new Map();    // code -> grant
  const refresh = new Map();  // refresh token -> {email, client}
  // `issued` lists every code and token handed out, so tests can look for them in the logs.
  const stats = { tokenRequests: 0, codeRequests: 0, refreshRequests: 0, mockLogins: 0, authorizes: [], tokenScopes: [], issued: [] };

  const user = (email) => t.users[email];
  const tidOf = (email) => t.tenantOf(user(email));

  function idToken(email) {
    const u = user(email);
    const claims = { name: u.name, preferred_username: email, tid: tidOf(email), oid: u.oid };
    if (u.wids) claims.wids = u.wids;
    return `${b64url(JSON.stringify({ alg: 'none', typ: 'JWT' }))}.${b64url(JSON.stringify(claims))}.`;
  }

  const short = (s) => s.startsWith(GRAPH) ? s.slice(GRAPH.length) : s;
  const asked = (scope) => (scope || '').split(/\s+/).filter(Boolean).map(short)
    .filter((s) => !['openid', 'profile', 'offline_access', 'email'].includes(s));
  const grantable = (email) => POLICIES[state.policy[tidOf(email)] || 'all'];

  function grant(email, client, scopes) {
    const rt = longToken(state.refreshTokenLength);
    refresh.set(rt, { email, client });
    const at = tokens.issue(email, state.expiresIn);
    stats.issued.push(rt, at);
    return answer(200, {
      token_type: 'Bearer', access_token: at, expires_in: state.expiresIn, refresh_token: rt,
      scope: ['openid', 'profile', 'offline_access', ...scopes.map((s) => GRAPH + s)].join(' '),
      id_token: idToken(email),
    });
  }

  const refuse = (error, description) => answer(400, { error, error_description: description });
  const needsAdmin = (missing) => refuse('invalid_grant',
    `AADSTS65001: The user or administrator has not consented to use the application. Missing: ${missing.join(' ')}`);

  function redirectTo(base, params) {
    const u = new URL(base);
    for (const [k, v] of Object.entries(params)) u.searchParams.set(k, v);
    return answer(302, null, { location: u.toString() });
  }

  /** The user a browser sign-in names: an address, its local part or a display name. */
  function findUser(name) {
    const wanted = String(name ?? '').trim().toLowerCase();
    if (!wanted) return state.defaultUser;
    return Object.keys(t.users).find((email) => email === wanted || email.split('@')[0] === wanted
      || user(email).name.toLowerCase() === wanted) ?? null;
  }

  async function handle(req) {
    const { url, parts, method } = req;
    // /{tenant}/oauth2/v2.0/authorize
    if (parts.length === 4 && parts[1] === 'oauth2' && parts[3] === 'authorize') {
      const q = Object.fromEntries(url.searchParams);
      stats.authorizes.push({ tenant: parts[0], ...q });
      const redirect = q.redirect_uri || '';
      if (!/^http:\/\/(localhost|127\.0\.0\.1):\d+$/.test(redirect)) return answer(400, 'redirect_uri not registered');
      if (q.response_type !== 'code' || q.code_challenge_method !== 'S256' || !q.code_challenge)
        return answer(400, 'PKCE required');
      if (state.strandNext > 0) {
        state.strandNext -= 1;
        return answer(302, null, { location: `${req.origin}/_stranded` });
      }
      if (state.nextAuthorize) {
        const e = state.nextAuthorize;
        state.nextAuthorize = null;
        return redirectTo(redirect, { ...e, state: q.state });
      }
      const email = q.login_hint && user(q.login_hint) ? q.login_hint : state.defaultUser;
      const code = rand(24);
      stats.issued.push(code);
      codes.set(code, { email, client: q.client_id, redirect, challenge: q.code_challenge, scopes: asked(q.scope) });
      return redirectTo(redirect, { code, state: q.state });
    }
    // /{tenant}/oauth2/v2.0/token
    if (parts.length === 4 && parts[1] === 'oauth2' && parts[3] === 'token' && method === 'POST') {
      const f = Object.fromEntries(new URLSearchParams(req.body.toString('utf8')));
      req.logEntry.grant = f.grant_type;
      stats.tokenRequests += 1;
      stats.tokenScopes.push(f.scope || '');
      if (state.tokenDelayMs) await new Promise((r) => setTimeout(r, state.tokenDelayMs));
      if (f.grant_type === 'authorization_code') {
        stats.codeRequests += 1;
        const g = codes.get(f.code);
        codes.delete(f.code);
        if (!g) return refuse('invalid_grant', 'AADSTS70008: The provided authorization code is expired or used.');
        if (g.client !== f.client_id || g.redirect !== f.redirect_uri)
          return refuse('invalid_grant', 'AADSTS50011: The redirect URI does not match.');
        const computed = b64url(crypto.createHash('sha256').update(f.code_verifier || '').digest());
        if (computed !== g.challenge) return refuse('invalid_grant', 'AADSTS50148: The code_verifier does not match the code_challenge.');
        const missing = asked(f.scope).filter((s) => !grantable(g.email).includes(s));
        if (missing.length) return needsAdmin(missing);
        return grant(g.email, f.client_id, asked(f.scope));
      }
      if (f.grant_type === 'refresh_token') {
        stats.refreshRequests += 1;
        const r = refresh.get(f.refresh_token);
        if (!r || r.client !== f.client_id)
          return refuse('invalid_grant', 'AADSTS700082: The refresh token has expired or was revoked.');
        const wanted = asked(f.scope);
        if (wanted.some((s) => s.endsWith('/.default') || s === '.default')) return grant(r.email, r.client, grantable(r.email));
        const missing = wanted.filter((s) => !grantable(r.email).includes(s));
        if (missing.length) return needsAdmin(missing);
        return grant(r.email, r.client, wanted);
      }
      return refuse('unsupported_grant_type', 'AADSTS70003: unsupported grant type');
    }
    // /{tenant}/v2.0/adminconsent
    if (parts.length === 3 && parts[1] === 'v2.0' && parts[2] === 'adminconsent') {
      const q = Object.fromEntries(url.searchParams);
      stats.authorizes.push({ tenant: parts[0], adminconsent: true, ...q });
      if (state.adminDecline)
        return redirectTo(q.redirect_uri, { error: 'access_denied', error_description: 'AADSTS65004: User declined to consent to access the app.', state: q.state });
      state.policy[t.orgTenant] = 'all';
      return redirectTo(q.redirect_uri, { admin_consent: 'True', tenant: t.orgTenant, state: q.state });
    }
    // /{domain}/v2.0/.well-known/openid-configuration
    if (parts.length === 4 && parts[1] === 'v2.0' && parts[2] === '.well-known' && parts[3] === 'openid-configuration') {
      const d = parts[0];
      const tid = d === 'consumers' ? t.personalTenant : t.domains[d];
      if (!tid) return refuse('invalid_tenant', `AADSTS90002: Tenant '${d}' not found.`);
      return answer(200, { issuer: `https://login.microsoftonline.com/${tid}/v2.0`, token_endpoint: 'x' });
    }
    // The browser variant's sign-in: a token for the named user at once.
    if (url.pathname === '/mock/login' && method === 'POST') {
      stats.mockLogins += 1;
      let asked = {};
      try {
        asked = JSON.parse(req.body.toString('utf8') || '{}');
      } catch {
        return answer(400, { error: 'invalid_request' });
      }
      const email = findUser(asked.user);
      if (!email) return answer(404, { error: 'unknown_user' });
      const at = tokens.issue(email, state.expiresIn);
      stats.issued.push(at);
      const u = user(email);
      return answer(200, {
        access_token: at,
        expires_in: state.expiresIn,
        account: { tenantId: tidOf(email), userId: u.oid, name: u.name, email, scopes: grantable(email) },
      });
    }
    return null;
  }

  const CONTROL = ['defaultUser', 'nextAuthorize', 'adminDecline', 'refreshTokenLength', 'expiresIn', 'tokenDelayMs', 'strandNext'];
  function control(change) {
    if (change.policy) Object.assign(state.policy, change.policy);
    if (change.revokeAll) refresh.clear();
    for (const k of CONTROL) if (k in change) state[k] = change[k];
  }

  return { handle, control, stats };
}
