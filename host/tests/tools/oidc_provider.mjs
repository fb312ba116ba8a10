// An independent, certified OpenID provider (the npm package oidc-provider) on 127.0.0.1 for the
// standard parts of the sign-in: authorization code with PKCE to a loopback redirect, the code
// exchange with its verifier, and refresh. Its endpoints sit where the sign-in looks for the
// identity platform's ("/common/oauth2/v2.0/..."). Interactions finish at once for one account.
// Prints {"port": N} as its first line and ends when its standard input closes.
import http from 'node:http';

import Provider from 'oidc-provider';

// Standard output carries only the first line; the provider's notices go to standard error.
for (const level of ['log', 'info', 'warn']) console[level] = (...a) => process.stderr.write(`${a.join(' ')}\n`);

const CLIENT = process.argv[2] ?? '00000000-0000-4000-8000-00000000d0a0';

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
  interactions: { url: (ctx, interaction) => `/interaction/${interaction.uid}` },
  findAccount: async (ctx, sub) => ({
    accountId: sub,
    claims: async () => ({ sub, name: 'Olga Test', preferred_username: 'olga@oidc.example',
      tid: '3c1d2e4f-5a6b-4c7d-8e9f-0a1b2c3d4e5f', oid: sub }),
  }),
});

const callback = provider.callback();
server.on('request', async (req, res) => {
  if (req.url.startsWith('/interaction/')) {
    try {
      const details = await provider.interactionDetails(req, res);
      const grant = new provider.Grant({ accountId: 'user-1', clientId: details.params.client_id });
      grant.addOIDCScope(details.params.scope);
      const grantId = await grant.save();
      await provider.interactionFinished(req, res, { login: { accountId: 'user-1' }, consent: { grantId } },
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
