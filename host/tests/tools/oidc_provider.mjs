// An independent, certified OpenID provider (the npm package oidc-provider) on 127.0.0.1 for the
// standard parts of the sign-in: authorization code with PKCE to a loopback redirect, the code
// exchange with its verifier, and refresh. Its endpoints sit where the sign-in looks for the
// identity platform's ("/{tenant}/oauth2/v2.0/..."; every tenant segment is the one provider).
// Interactions finish at once for one account, within the authorization request. Like the
// identity platform it takes prompt=select_account, and it knows only User.Read among Microsoft
// Graph's scopes: a request for further Graph scopes is refused (invalid_scope).
// Prints {"port": N} as its first line and ends when its standard input closes.
import http from 'node:http';

import Provider, { interactionPolicy } from 'oidc-provider';

// Standard output carries only the first line; the provider's notices go to standard error.
for (const level of ['log', 'info', 'warn']) console[level] = (...a) => process.stderr.write(`${a.join(' ')}\n`);

const CLIENT = process.argv[2] ?? '00000000-0000-4000-8000-00000000d0a0';

// The identity platform's account choice as a prompt of its own; the automatic login below
// resolves it with the login.
const policy = interactionPolicy.base();
policy.add(new interactionPolicy.Prompt({ name: 'select_account', requestable: true }), 0);

const server = http.createServer();
await new Promise((r) => server.listen(0, '127.0.0.1', r));
const { port } = server.address();

const provider = new Provider(`http://127.0.0.1:${port}`, {
  clients: [{
    client_id: CLIENT,
    application_type: 'native',
    token_endpoint_auth_method: 'none',
    grant_types: ['authorization_code', 'refresh_token'],
    response_types: ['code'],
    // Native clients may return to a loopback address on any port.
    redirect_uris: ['http://localhost'],
  }],
  routes: { authorization: '/common/oauth2/v2.0/authorize', token: '/common/oauth2/v2.0/token' },
  scopes: ['openid', 'offline_access', 'profile', 'User.Read'],
  claims: { openid: ['sub'], profile: ['name', 'preferred_username', 'tid', 'oid'] },
  conformIdTokenClaims: false,
  pkce: { required: () => true },
  cookies: { keys: ['oidc-test-cookie-key'] },
  features: { devInteractions: { enabled: false } },
  interactions: { policy, url: (ctx, interaction) => `/interaction/${interaction.uid}` },
  findAccount: async (ctx, sub) => ({
    accountId: sub,
    claims: async () => ({ sub, name: 'Olga Test', preferred_username: 'olga@oidc.example',
      tid: '3c1d2e4f-5a6b-4c7d-8e9f-0a1b2c3d4e5f', oid: sub }),
  }),
});

const callback = provider.callback();

/** The provider's own request for the identity platform's: one provider under every tenant
 * segment, and offline_access honoured with any prompt. The identity platform hands out a refresh
 * token for offline_access whatever the prompt (none aside); this provider only with a consent prompt, which
 * its automatic interaction grants unseen. */
function asProviders(url) {
  const u = new URL(url, 'http://127.0.0.1');
  const m = /^\/[^/]+\/oauth2\/v2\.0\/(authorize|token)$/.exec(u.pathname);
  if (!m) return url;
  u.pathname = `/common/oauth2/v2.0/${m[1]}`;
  const prompts = (u.searchParams.get('prompt') ?? '').split(' ').filter(Boolean);
  if (m[1] === 'authorize' && !prompts.includes('consent') && !prompts.includes('none')
      && (u.searchParams.get('scope') ?? '').split(' ').includes('offline_access'))
    u.searchParams.set('prompt', [...prompts, 'consent'].join(' '));
  return u.pathname + u.search;
}

const HOP = 'x-oidc-tool-hop';
const own = `http://127.0.0.1:${port}`;

/** The automatic login inside the authorization request itself: the provider's own hops (to
 * the interaction and back, with their cookies) are followed here, and the caller gets the last
 * answer, normally the redirect to its loopback receiver. So a caller that follows a single
 * redirect lands where a browser would after the login. */
async function authorizeAtOnce(req, res) {
  const cookies = new Map();
  let url = own + req.url;
  for (let hop = 0; hop < 8; hop += 1) {
    const r = await fetch(url, { redirect: 'manual', headers: {
      [HOP]: '1', cookie: [...cookies].map(([k, v]) => `${k}=${v}`).join('; ') } });
    for (const c of r.headers.getSetCookie()) {
      const [pair] = c.split(';');
      const at = pair.indexOf('=');
      cookies.set(pair.slice(0, at), pair.slice(at + 1));
    }
    const location = r.headers.get('location');
    const next = location ? new URL(location, url).href : null;
    if (next?.startsWith(`${own}/`)) {
      url = next;
      continue;
    }
    const headers = { 'content-type': r.headers.get('content-type') ?? 'text/plain' };
    if (next) headers.location = next;
    res.writeHead(r.status, headers);
    res.end(Buffer.from(await r.arrayBuffer()));
    return;
  }
  res.writeHead(500);
  res.end('too many hops');
}

server.on('request', async (req, res) => {
  req.url = asProviders(req.url);
  if (!req.headers[HOP] && req.method === 'GET' && new URL(req.url, own).pathname === '/common/oauth2/v2.0/authorize') {
    await authorizeAtOnce(req, res).catch((e) => {
      res.writeHead(500);
      res.end(String(e));
    });
    return;
  }
  if (req.url.startsWith('/interaction/')) {
    try {
      const details = await provider.interactionDetails(req, res);
      const grant = new provider.Grant({ accountId: 'user-1', clientId: details.params.client_id });
      grant.addOIDCScope(details.params.scope);
      const grantId = await grant.save();
      await provider.interactionFinished(req, res,
        { select_account: {}, login: { accountId: 'user-1' }, consent: { grantId } },
        { mergeWithLastSubmission: false });
    } catch (e) {
      res.writeHead(500);
      res.end(String(e));
    }
    return;
  }
  callback(req, res);
});

process.stdout.write(`${JSON.stringify({ port })}\n`);
process.stdin.on('end', () => process.exit(0));
process.stdin.on('close', () => process.exit(0));
process.stdin.resume();
