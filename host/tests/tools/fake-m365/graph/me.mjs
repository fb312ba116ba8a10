// The signed-in user and the users of the tenant: /me and /users/{id or address}.
import { answer } from '../http.mjs';

export function createMe(tenant) {
  const record = (email) => {
    const u = tenant.users[email];
    return {
      '@odata.context': 'https://graph.microsoft.com/v1.0/$metadata#users/$entity',
      id: u.oid,
      displayName: u.name,
      mail: email,
      userPrincipalName: email,
      jobTitle: u.jobTitle ?? null,
    };
  };
  return {
    routes: [
      { method: 'GET', owner: true, pattern: /^$/, handle: (req) => answer(200, record(req.owner)) },
      {
        method: 'GET',
        pattern: /^\/users$/,
        handle: (req) => answer(200, { value: Object.keys(tenant.users).filter((e) => tenant.sameTenant(e, req.user)).map(record) }),
      },
    ],
  };
}
