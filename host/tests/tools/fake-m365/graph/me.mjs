// The signed-in user and the users of the tenant: /me and /users/{id or address}.
import { answer, graphError } from '../http.mjs';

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
      mobilePhone: u.mobilePhone ?? null,
      businessPhones: u.businessPhones ?? [],
    };
  };
  let teams = [];
  let org = null;
  const teamView = (t) => ({ id: t.id, displayName: t.displayName, description: t.description ?? null });
  return {
    // The seed's teams ({id, displayName, members, site}) and organization record.
    load(seed) {
      teams = seed.teams ?? [];
      org = seed.organization ?? null;
    },
    routes: [
      {
        method: 'GET',
        pattern: /^\/organization$/,
        handle: (req) => answer(200, { value: tenant.users[req.user]?.tenant === 'personal' ? [] : [org ?? { id: tenant.orgTenant, displayName: 'Contoso', verifiedDomains: Object.keys(tenant.domains).map((name) => ({ name, isDefault: true })) }] }),
      },
      { method: 'GET', owner: true, pattern: /^\/joinedTeams$/, handle: (req) => answer(200, { value: teams.filter((t) => (t.members ?? []).includes(req.owner)).map(teamView) }) },
      {
        method: 'GET',
        pattern: /^\/teams\/([^/]+)\/members$/,
        handle: (req, m) => {
          const t = teams.find((x) => x.id === m[1]);
          return t ? answer(200, { value: (t.members ?? []).map((e) => ({ id: `m-${tenant.users[e]?.oid}`, displayName: tenant.users[e]?.name, email: e, userId: tenant.users[e]?.oid, roles: (t.owners ?? []).includes(e) ? ['owner'] : [] })) })
            : graphError(404, 'NotFound', 'No team found with Group Id');
        },
      },
      { method: 'GET', owner: true, pattern: /^$/, handle: (req) => answer(200, record(req.owner)) },
      {
        method: 'GET',
        pattern: /^\/users$/,
        handle: (req) => answer(200, { value: Object.keys(tenant.users).filter((e) => tenant.sameTenant(e, req.user)).map(record) }),
      },
    ],
  };
}
