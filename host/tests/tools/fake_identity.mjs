// A stand-in for the Microsoft identity platform's v2.0 endpoints, for the sign-in tests. It
// listens on 127.0.0.1 only, prints {"port": N} as its first line and ends when its standard
// input closes. It answers the authorize page with an immediate redirect (as a browser would
// follow), the token endpoint (code with PKCE, refresh), the administrator consent page and the
// OpenID discovery document, and refuses like the real service: AADSTS65001 for scopes that
// need an administrator, AADSTS65004 for a declined consent, invalid_grant for a bad verifier.
//
// Control: POST /_control with a JSON body changes the scenario; GET /_stats reports counts.
import http from 'node:http';
import crypto from 'node:crypto';

const GRAPH = 'https://graph.microsoft.com/';
const PERSONAL = '9188040d-6c67-4c5b-b112-36a304b66dad';
const ORG = '7f4c3b2a-1d9e-4c8b-a6f5-0e1d2c3b4a59';
const TIER1 = ['User.Read', 'Mail.ReadWrite', 'Mail.Send', 'MailboxSettings.Read', 'Calendars.ReadWrite',
  'Contacts.ReadWrite', 'Tasks.ReadWrite', 'Notes.ReadWrite', 'Files.ReadWrite.All'];
const TIER2 = ['Mail.ReadWrite.Shared', 'Mail.Send.Shared', 'Calendars.ReadWrite.Shared', 'Contacts.ReadWrite.Shared',
  'Team.ReadBasic.All', 'Channel.ReadBasic.All', 'ChannelMessage.Send', 'Chat.ReadWrite', 'Notes.ReadWrite.All',
  'Sites.Read.All'];
const TIER3 = ['TeamMember.Read.All', 'Channel.Create', 'ChannelMessage.Read.All', 'ChannelMessage.ReadWrite'];
const POLICIES = { all: [...TIER1, ...TIER2, ...TIER3], tiers12: [...TIER1, ...TIER2], basic: ['User.Read'] };

const state = {
  users: {
    'anna@contoso.example': { name: 'Anna Berg', tid: ORG, oid: 'a1b2c3d4-0000-4000-8000-00000000a001',
      wids: ['62e90394-69f5-4237-9190-012177145e10'] },
    'ben@contoso.example': { name: 'Ben Krause', tid: ORG, oid: 'a1b2c3d4-0000-4000-8000-00000000b002' },
    'max@outlook.example': { name: 'Max Muster', tid: PERSONAL, oid: '00000000-0000-0000-0000-00000000c003' },
  },
  domains: { 'contoso.example': ORG },
  policy: { [ORG]: 'all', [PERSONAL]: 'all' },
  defaultUser: 'anna@contoso.example',
  nextAuthorize: null,       // {error, error_description} for the next authorize
  adminDecline: false,
  refreshTokenLength: 1400,  // longer than one keyring entry holds
  expiresIn: 3600,
  tokenDelayMs: 0,
  strandNext: 0,             // authorize pages that send the browser nowhere (a user who never returns)
};
const codes = new Map();    // code -> grant
const refresh = new Map();  // refresh token -> {user, client}
// `issued` lists every code and token handed out, so tests can look for them in the logs.
const stats = { tokenRequests: 0, codeRequests: 0, refreshRequests: 0, authorizes: [], tokenScopes: [], issued: [] };

const b64url = (buf) => Buffer.from(buf).toString('base64url');
const rand = (n) => crypto.randomBytes(n).toString('base64url');
const longToken = (len) => { let t = ''; while (t.length < len) t += rand(96); return t.slice(0, len); };

function idToken(email) {
  const u = state.users[email];
  const claims = { name: u.name, preferred_username: email, tid: u.tid, oid: u.oid };
  if (u.wids) claims.wids = u.wids;
  return `${b64url(JSON.stringify({ alg: 'none', typ: 'JWT' }))}.${b64url(JSON.stringify(claims))}.`;
}

const short = (s) => s.startsWith(GRAPH) ? s.slice(GRAPH.length) : s;
const asked = (scope) => (scope || '').split(/\s+/).filter(Boolean).map(short)
  .filter((s) => !['openid', 'profile', 'offline_access', 'email'].includes(s));
const grantable = (email) => POLICIES[state.policy[state.users[email].tid] || 'all'];

function grant(res, email, client, scopes) {
  const rt = longToken(state.refreshTokenLength);
  refresh.set(rt, { email, client });
  const at = `at-${rand(48)}`;
  stats.issued.push(rt, at);
  const body = {
    token_type: 'Bearer', access_token: at, expires_in: state.expiresIn, refresh_token: rt,
    scope: ['openid', 'profile', 'offline_access', ...scopes.map((s) => GRAPH + s)].join(' '),
    id_token: idToken(email),
  };
  send(res, 200, body);
}

function send(res, status, body, headers = {}) {
  const text = typeof body === 'string' ? body : JSON.stringify(body);
  res.writeHead(status, { 'content-type': typeof body === 'string' ? 'text/plain' : 'application/json', ...headers });
  res.end(text);
}
const refuse = (res, error, description) => send(res, 400, { error, error_description: description });
const needsAdmin = (res, missing) => refuse(res, 'invalid_grant',
  `AADSTS65001: The user or administrator has not consented to use the application. Missing: ${missing.join(' ')}`);

function redirectTo(res, base, params) {
  const u = new URL(base);
  for (const [k, v] of Object.entries(params)) u.searchParams.set(k, v);
  res.writeHead(302, { location: u.toString() });
  res.end();
}

function readBody(req) {
  return new Promise((resolve) => { let b = ''; req.on('data', (c) => { b += c; }); req.on('end', () => resolve(b)); });
}

async function handle(req, res) {
  const url = new URL(req.url, 'http://127.0.0.1');
  const parts = url.pathname.split('/').filter(Boolean);
  if (url.pathname === '/_control' && req.method === 'POST') {
    const raw = await readBody(req);
    const form = (req.headers['content-type'] || '').startsWith('application/x-www-form-urlencoded');
    const change = JSON.parse((form ? new URLSearchParams(raw).get('json') : raw) || '{}');
    if (change.policy) Object.assign(state.policy, change.policy);
    if (change.revokeAll) refresh.clear();
    for (const k of ['defaultUser', 'nextAuthorize', 'adminDecline', 'refreshTokenLength', 'expiresIn', 'tokenDelayMs', 'strandNext'])
      if (k in change) state[k] = change[k];
    return send(res, 200, { ok: true });
  }
  if (url.pathname === '/_stats') return send(res, 200, stats);

  // /{tenant}/oauth2/v2.0/authorize
  if (parts.length === 4 && parts[1] === 'oauth2' && parts[3] === 'authorize') {
    const q = Object.fromEntries(url.searchParams);
    stats.authorizes.push({ tenant: parts[0], ...q });
    const redirect = q.redirect_uri || '';
    if (!/^http:\/\/(localhost|127\.0\.0\.1):\d+$/.test(redirect)) return send(res, 400, 'redirect_uri not registered');
    if (q.response_type !== 'code' || q.code_challenge_method !== 'S256' || !q.code_challenge)
      return send(res, 400, 'PKCE required');
    if (state.strandNext > 0) {
      state.strandNext -= 1;
      res.writeHead(302, { location: `http://127.0.0.1:${server.address().port}/_stranded` });
      return res.end();
    }
    if (state.nextAuthorize) {
      const e = state.nextAuthorize;
      state.nextAuthorize = null;
      return redirectTo(res, redirect, { ...e, state: q.state });
    }
    const email = q.login_hint && state.users[q.login_hint] ? q.login_hint : state.defaultUser;
    const code = rand(24);
    stats.issued.push(code);
    codes.set(code, { email, client: q.client_id, redirect, challenge: q.code_challenge, scopes: asked(q.scope) });
    return redirectTo(res, redirect, { code, state: q.state });
  }
  // /{tenant}/oauth2/v2.0/token
  if (parts.length === 4 && parts[1] === 'oauth2' && parts[3] === 'token' && req.method === 'POST') {
    const f = Object.fromEntries(new URLSearchParams(await readBody(req)));
    stats.tokenRequests += 1;
    stats.tokenScopes.push(f.scope || '');
    if (state.tokenDelayMs) await new Promise((r) => setTimeout(r, state.tokenDelayMs));
    if (f.grant_type === 'authorization_code') {
      stats.codeRequests += 1;
      const g = codes.get(f.code);
      codes.delete(f.code);
      if (!g) return refuse(res, 'invalid_grant', 'AADSTS70008: The provided authorization code is expired or used.');
      if (g.client !== f.client_id || g.redirect !== f.redirect_uri)
        return refuse(res, 'invalid_grant', 'AADSTS50011: The redirect URI does not match.');
      const computed = b64url(crypto.createHash('sha256').update(f.code_verifier || '').digest());
      if (computed !== g.challenge) return refuse(res, 'invalid_grant', 'AADSTS50148: The code_verifier does not match the code_challenge.');
      const missing = asked(f.scope).filter((s) => !grantable(g.email).includes(s));
      if (missing.length) return needsAdmin(res, missing);
      return grant(res, g.email, f.client_id, asked(f.scope));
    }
    if (f.grant_type === 'refresh_token') {
      stats.refreshRequests += 1;
      const r = refresh.get(f.refresh_token);
      if (!r || r.client !== f.client_id)
        return refuse(res, 'invalid_grant', 'AADSTS700082: The refresh token has expired or was revoked.');
      const wanted = asked(f.scope);
      if (wanted.some((s) => s.endsWith('/.default') || s === '.default')) return grant(res, r.email, r.client, grantable(r.email));
      const missing = wanted.filter((s) => !grantable(r.email).includes(s));
      if (missing.length) return needsAdmin(res, missing);
      return grant(res, r.email, r.client, wanted);
    }
    return refuse(res, 'unsupported_grant_type', 'AADSTS70003: unsupported grant type');
  }
  // /{tenant}/v2.0/adminconsent
  if (parts.length === 3 && parts[1] === 'v2.0' && parts[2] === 'adminconsent') {
    const q = Object.fromEntries(url.searchParams);
    stats.authorizes.push({ tenant: parts[0], adminconsent: true, ...q });
    if (state.adminDecline)
      return redirectTo(res, q.redirect_uri, { error: 'access_denied', error_description: 'AADSTS65004: User declined to consent to access the app.', state: q.state });
    state.policy[ORG] = 'all';
    return redirectTo(res, q.redirect_uri, { admin_consent: 'True', tenant: ORG, state: q.state });
  }
  // /{domain}/v2.0/.well-known/openid-configuration
  if (parts.length === 4 && parts[1] === 'v2.0' && parts[2] === '.well-known' && parts[3] === 'openid-configuration') {
    const d = parts[0];
    const tid = d === 'consumers' ? PERSONAL : state.domains[d];
    if (!tid) return refuse(res, 'invalid_tenant', `AADSTS90002: Tenant '${d}' not found.`);
    return send(res, 200, { issuer: `https://login.microsoftonline.com/${tid}/v2.0`, token_endpoint: 'x' });
  }
  send(res, 404, 'not found');
}

const server = http.createServer((req, res) => { handle(req, res).catch((e) => send(res, 500, String(e))); });
server.listen(0, '127.0.0.1', () => {
  process.stdout.write(`${JSON.stringify({ port: server.address().port, org: ORG })}\n`);
});
process.stdin.on('end', () => process.exit(0));
process.stdin.on('close', () => process.exit(0));
process.stdin.resume();
