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
  /** The user a body names through "user@odata.bind" = ".../users('{id}')", else nothing. */
  const boundUser = (body) => {
    const m = /\/users\('([^']+)'\)$/.exec(String(body?.['user@odata.bind'] ?? ''));
    return m ? Object.keys(tenant.users).find((e) => tenant.users[e].oid === m[1] || e === m[1].toLowerCase()) : undefined;
  };
  let org = null;
  const teamView = (t) => ({ id: t.id, displayName: t.displayName, description: t.description ?? null });
  return {
    // The seed's teams ({id, displayName, members, site}) and organization record.
    load(seed) {
      // a copy: members and owners change through the API between resets
      teams = structuredClone(seed.teams ?? []);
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
      {
        // Adding a member: the user is named by "user@odata.bind" (a Graph users address); any other
        // key is refused with 400 as Graph does. An existing member answers 409.
        method: 'POST',
        pattern: /^\/teams\/([^/]+)\/members$/,
        handle: (req, m) => {
          const t = teams.find((x) => x.id === m[1]);
          if (!t) return graphError(404, 'NotFound', 'No team found with Group Id');
          const email = boundUser(req.json);
          if (!email) return graphError(400, 'BadRequest', 'Bind requires user@odata.bind with a users address.');
          if ((t.members ?? []).includes(email)) return graphError(409, 'Conflict', 'The user is already a member of the team.');
          (t.members ??= []).push(email);
          if ((req.json.roles ?? []).includes('owner')) (t.owners ??= []).push(email);
          return answer(201, { id: `m-${tenant.users[email].oid}`, userId: tenant.users[email].oid, roles: req.json.roles ?? [] });
        },
      },
      {
        method: 'PATCH',
        pattern: /^\/teams\/([^/]+)\/members\/m-([^/]+)$/,
        handle: (req, m) => {
          const t = teams.find((x) => x.id === m[1]);
          const email = Object.keys(tenant.users).find((e) => tenant.users[e].oid === m[2]);
          if (!t || !email || !(t.members ?? []).includes(email)) return graphError(404, 'NotFound', 'Membership not found.');
          const owner = (req.json?.roles ?? []).includes('owner');
          t.owners = (t.owners ?? []).filter((e) => e !== email).concat(owner ? [email] : []);
          return answer(200, { id: `m-${m[2]}`, userId: m[2], roles: owner ? ['owner'] : [] });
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
