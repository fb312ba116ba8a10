// One stateful stand-in for Microsoft 365 on 127.0.0.1: the identity platform (identity.mjs) and
// Microsoft Graph under /v1.0, loaded from a JSON tenant seed (tenant.json). Graph is put
// together from one module per area (graph/*.mjs); each gives its routes, loads its part of the
// seed and may take control fields. The server checks the bearer of every Graph request, answers
// CORS for the desktop page (drovanta://localhost) and loopback pages, dispatches $batch, and
// keeps a request log; control.mjs describes the faults a test can inject.
//
// Test controls (not Graph): POST /_control {…} (JSON, or a form with field "json"),
// GET /_log[?since=seq], GET /_stats.
import crypto from 'node:crypto';
import { readFileSync } from 'node:fs';
import http from 'node:http';

import { createControl } from './control.mjs';
import { createCalendar } from './graph/calendar.mjs';
import { createContacts } from './graph/contacts.mjs';
import { createDrive } from './graph/drive.mjs';
import { createMail } from './graph/mail.mjs';
import { createMe } from './graph/me.mjs';
import { createOneNote } from './graph/onenote.mjs';
import { createTasks } from './graph/tasks.mjs';
import { createTeamsFiles } from './graph/teamsFiles.mjs';
import { createTeams } from './graph/teams.mjs';
import { parsePrefer } from './graph/odata.mjs';
import { answer, graphError, JsonText, jsonOf, readBody } from './http.mjs';
import { createIdentity } from './identity.mjs';
import { createTokens } from './tokens.mjs';

export const DEFAULT_SEED = new URL('./tenant.json', import.meta.url);

/** The Graph areas, each a module of graph/: add a new area here. */
const AREAS = [createMe, createMail, createTeamsFiles, createDrive, createCalendar, createTasks, createContacts, createTeams, createOneNote];

const BATCH_LIMIT = 20;
const EXPOSED = 'etag, location, retry-after, request-id, content-type';
const LOOPBACK_ORIGIN = /^http:\/\/(127\.0\.0\.1|localhost)(:\d+)?$/;
const CODES = { 400: 'BadRequest', 401: 'InvalidAuthenticationToken', 403: 'Forbidden', 404: 'itemNotFound', 409: 'Conflict',
  410: 'Gone', 412: 'PreconditionFailed', 423: 'Locked', 429: 'TooManyRequests', 500: 'InternalServerError',
  502: 'BadGateway', 503: 'ServiceUnavailable', 504: 'GatewayTimeout' };

function createTenant(seed) {
  let seq = 0;
  let generation = 1;
  let drop = '410';
  const tenant = {
    orgTenant: seed.orgTenant,
    personalTenant: seed.personalTenant,
    domains: seed.domains,
    defaultUser: seed.defaultUser,
    users: Object.fromEntries(Object.entries(seed.users).map(([email, u]) => [email, { ...u }])),
    tenantOf: (u) => (u.tenant === 'personal' ? seed.personalTenant : seed.orgTenant),
    sameTenant: (a, b) => tenant.tenantOf(tenant.users[a]) === tenant.tenantOf(tenant.users[b]),
    /** The change counter behind delta listings. */
    nextSeq: () => ++seq,
    seq: () => seq,
    deltaGeneration: () => generation,
    deltaDrop: () => drop,
    /** Every delta and skip token handed out so far becomes stale: 410, or 400 resyncRequired. */
    dropDeltaState(kind) {
      generation += 1;
      drop = String(kind) === '400' ? '400' : '410';
    },
  };
  return tenant;
}

function userByName(tenant, x) {
  const wanted = decodeURIComponent(x).toLowerCase();
  return Object.keys(tenant.users).find((e) => e === wanted || tenant.users[e].oid === wanted) ?? null;
}

const RELATIVE = /^now((?:[+-]\d+[dhm])*)$/;

/** A seed's times relative to its loading ("now-3d", "now+2d+9h"), so that it never ages out of read windows. */
export function withTimes(value, now = Date.now()) {
  if (typeof value === 'string') {
    const m = RELATIVE.exec(value);
    if (!m) return value;
    const unit = { d: 86400000, h: 3600000, m: 60000 };
    const ms = [...m[1].matchAll(/([+-]\d+)([dhm])/g)].reduce((t, [, n, u]) => t + Number(n) * unit[u], now);
    return new Date(ms).toISOString();
  }
  if (Array.isArray(value)) return value.map((v) => withTimes(v, now));
  if (value && typeof value === 'object') return Object.fromEntries(Object.entries(value).map(([k, v]) => [k, withTimes(v, now)]));
  return value;
}

/** The fake over the seed file; `listen(port)` starts it. */
export function createFake({ seedFile = DEFAULT_SEED } = {}) {
  const seed = withTimes(JSON.parse(readFileSync(seedFile, 'utf8')));
  const control = createControl();
  const stalled = new Set();
  let tenant, tokens, identity, areas, routes, drive, uploaders;

  function build() {
    tenant = createTenant(seed);
    tokens = createTokens();
    identity = createIdentity(tenant, tokens);
    areas = AREAS.map((make) => make(tenant));
    for (const a of areas) a.load?.(seed);
    routes = areas.flatMap((a) => a.routes);
    drive = areas.find((a) => a.uploadChunk);
    // Areas with sessions of their own (mail attachments) claim their upload addresses.
    uploaders = areas.filter((a) => a.uploads);
  }
  build();

  /** One Graph request (top level or inside a batch) → an answer record. */
  function dispatch(req) {
    let rest = req.path;
    const me = /^\/me(\/.*)?$/.exec(req.path);
    const users = /^\/users\/([^/]+)(\/.*)?$/.exec(req.path);
    if (me) {
      req.owner = req.user;
      rest = me[1] ?? '';
    } else if (users) {
      req.owner = userByName(tenant, users[1]);
      if (!req.owner) return graphError(404, 'Request_ResourceNotFound', `Resource '${users[1]}' does not exist.`);
      rest = users[2] ?? '';
    }
    let known = false;
    for (const r of routes) {
      const m = (r.owner ? (req.owner ? r.pattern.exec(rest) : null) : r.pattern.exec(req.path));
      if (!m) continue;
      known = true;
      if (r.method === req.method) return r.handle(req, m);
    }
    return known
      ? graphError(405, 'BadRequest', `The HTTP method '${req.method}' is not allowed for this address.`)
      : graphError(400, 'BadRequest', `Resource not found for the segment '${req.path.split('/')[1] ?? ''}'.`);
  }

  function batch(req) {
    const list = req.json?.requests;
    if (!Array.isArray(list)) return graphError(400, 'BadRequest', 'A batch needs a "requests" list.');
    req.logEntry.batch = list.length;
    if (list.length > BATCH_LIMIT) return graphError(400, 'BadRequest', `A batch holds at most ${BATCH_LIMIT} requests; this one has ${list.length}.`);
    const responses = list.map((sub) => {
      const url = new URL(String(sub.url ?? '').replace(/^\/?/, '/v1.0/'), req.origin);
      const headers = Object.fromEntries(Object.entries(sub.headers ?? {}).map(([k, v]) => [k.toLowerCase(), String(v)]));
      const method = String(sub.method ?? 'GET').toUpperCase();
      const fault = control.take(method, url.pathname);
      let out;
      if (fault?.status) out = faultAnswer(fault);
      else {
        out = dispatch({
          ...req, method, url, path: decodeURIComponent(url.pathname.slice('/v1.0'.length)), query: url.searchParams,
          headers, json: sub.body, prefer: parsePrefer(headers.prefer ?? req.headers.prefer),
        });
      }
      return { id: String(sub.id), status: out.status, headers: { 'content-type': 'application/json', ...out.headers },
        body: out.body instanceof JsonText ? out.body.value() : out.body };
    });
    return answer(200, { responses });
  }

  function faultAnswer(f) {
    const body = f.body !== undefined ? f.body
      : f.status >= 400 ? { error: { code: CODES[f.status] ?? 'Error', message: `Injected ${f.status}` } } : {};
    return answer(f.status, body, control.faultHeaders(f));
  }

  function bearer(req) {
    const m = /^Bearer\s+(\S+)$/i.exec(req.headers.authorization ?? '');
    if (!m) return { id: null, error: 'Access token is empty.' };
    const t = tokens.check(m[1]);
    if (!t) return { id: 'unknown', error: 'Access token validation failure. Invalid audience.' };
    if (!t.valid) return { id: t.id, error: 'Lifetime validation failed, the token is expired.' };
    return { id: t.id, email: t.email };
  }

  function controlChange(change) {
    if (change.reset) {
      for (const res of stalled) res.destroy();
      stalled.clear();
      control.clearFaults();
      control.clearLog();
      control.release(true);
      build();
    }
    identity.control(change);
    if (change.faults) control.addFaults(change.faults);
    // A browser sends a request again by itself when a connection it had kept open closes without
    // an answer, so a dropped request would arrive twice: while a drop is armed, every request
    // comes on a connection of its own.
    if (control.dropArmed()) server.closeIdleConnections();
    if (change.clearFaults) control.clearFaults();
    if (change.clearLog) control.clearLog();
    if (change.expireTokens) tokens.expireAll();
    if (change.release !== undefined) control.release(change.release);
    if (change.dropDeltaState) tenant.dropDeltaState(change.dropDeltaState);
    for (const a of areas) a.control?.(change);
  }

  function corsHeaders(req, preflight) {
    const origin = req.headers.origin;
    if (!origin || !(origin === 'drovanta://localhost' || LOOPBACK_ORIGIN.test(origin))) return {};
    const h = { 'access-control-allow-origin': origin, vary: 'Origin', 'access-control-expose-headers': EXPOSED };
    if (preflight) {
      h['access-control-allow-methods'] = 'GET, POST, PUT, PATCH, DELETE';
      h['access-control-allow-headers'] = req.headers['access-control-request-headers'] ?? 'authorization, content-type';
      h['access-control-max-age'] = '600';
    }
    return h;
  }

  function send(res, out, extra) {
    // Connections stay open between answers, as Graph's do: a pull of hundreds of pages is not a
    // new connection each. Only the scripted faults end or hang one (see controlChange).
    const headers = { ...(control.dropArmed() ? { connection: 'close' } : {}), ...extra, ...out.headers };
    let data = null;
    if (out.body instanceof JsonText) {
      data = Buffer.from(out.body.text);
      headers['content-type'] ??= 'application/json; charset=utf-8';
    } else if (Buffer.isBuffer(out.body)) {
      data = out.body;
      headers['content-type'] ??= 'application/octet-stream';
    } else if (typeof out.body === 'string') {
      data = Buffer.from(out.body);
      headers['content-type'] ??= 'text/plain';
    } else if (out.body !== null && out.body !== undefined) {
      data = Buffer.from(JSON.stringify(out.body));
      headers['content-type'] ??= 'application/json; charset=utf-8';
      if (out.body['@odata.etag'] && !headers.etag) headers.etag = out.body['@odata.etag'];
    }
    if (data) headers['content-length'] = String(data.length);
    res.writeHead(out.status, headers);
    res.end(data ?? undefined);
  }

  async function handle(req, res) {
    const url = new URL(req.url, 'http://127.0.0.1');
    const origin = `http://127.0.0.1:${server.address().port}`;
    if (url.pathname === '/_control' && req.method === 'POST') {
      const raw = (await readBody(req)).toString('utf8');
      const form = (req.headers['content-type'] || '').startsWith('application/x-www-form-urlencoded');
      controlChange(JSON.parse((form ? new URLSearchParams(raw).get('json') : raw) || '{}'));
      return send(res, answer(200, { ok: true }));
    }
    if (url.pathname === '/_stats') return send(res, answer(200, { ...identity.stats, held: control.heldCount() }));
    if (url.pathname === '/_log') {
      const since = Number(url.searchParams.get('since')) || 0;
      return send(res, answer(200, control.log().filter((e) => e.seq > since)));
    }

    const graph = url.pathname === '/v1.0' || url.pathname.startsWith('/v1.0/');
    const entry = control.record({ method: req.method, path: url.pathname + url.search, token: null });
    if (req.headers.origin) entry.origin = req.headers.origin;
    if (graph && req.headers.prefer) entry.prefer = req.headers.prefer;
    if (graph && req.headers['if-match']) entry.ifMatch = req.headers['if-match'];
    const cors = corsHeaders(req, req.method === 'OPTIONS');
    const extra = graph ? { ...cors, 'request-id': crypto.randomUUID() } : cors;
    const finish = (out) => {
      entry.status = out.status;
      send(res, out, extra);
    };
    if (req.method === 'OPTIONS') return finish(answer(204));

    const body = await readBody(req);
    if (req.headers.authorization) entry.token = bearer({ headers: req.headers }).id;
    const fault = control.take(req.method, url.pathname);
    if (fault) {
      entry.fault = true;
      if (fault.delayMs) await new Promise((r) => setTimeout(r, fault.delayMs));
      if (fault.hold) {
        entry.held = true;
        await control.hold(fault.hold === true ? 'default' : fault.hold);
      }
      if (fault.drop) {
        entry.status = 0;
        entry.dropped = true;
        res.socket.destroy();
        return;
      }
      if (fault.stall) {
        entry.status = fault.status ?? 200;
        entry.stalled = true;
        res.writeHead(entry.status, { ...extra, 'content-type': 'application/json', 'content-length': '100000', ...control.faultHeaders(fault) });
        res.write('{"value":[');
        stalled.add(res);
        res.on('close', () => stalled.delete(res));
        return;
      }
      if (fault.status) return finish(faultAnswer(fault));
    }

    const parts = url.pathname.split('/').filter(Boolean);
    const plain = { url, parts, method: req.method, headers: req.headers, body, origin, logEntry: entry };
    if (!graph) {
      const upload = /^\/_upload\/([^/]+)$/.exec(url.pathname);
      const claimed = upload && uploaders.find((a) => a.uploads.owns(upload[1]));
      if (upload && req.method === 'PUT') return finish(claimed ? claimed.uploads.chunk({ ...plain }, upload[1]) : drive.uploadChunk({ ...plain }, upload[1]));
      const out = await identity.handle(plain);
      return finish(out ?? answer(404, 'not found'));
    }
    const who = bearer(req);
    if (!who.email) return finish(graphError(401, 'InvalidAuthenticationToken', who.error, { 'www-authenticate': 'Bearer realm=""' }));
    const graphReq = {
      ...plain,
      path: decodeURIComponent(url.pathname.slice('/v1.0'.length)),
      query: url.searchParams,
      json: jsonOf(body),
      user: who.email,
      prefer: parsePrefer(req.headers.prefer),
      base: `${origin}/v1.0`,
    };
    if (graphReq.path === '/$batch' && req.method === 'POST') return finish(batch(graphReq));
    return finish(dispatch(graphReq));
  }

  const server = http.createServer((req, res) => {
    handle(req, res).catch((e) => {
      if (!res.headersSent) send(res, answer(e.status ?? 500, String(e)));
      else res.destroy();
    });
  });

  return {
    server,
    org: seed.orgTenant,
    listen: (port = 0) => new Promise((resolve) => server.listen(port, '127.0.0.1', () => resolve(server.address().port))),
    close: () => {
      for (const res of stalled) res.destroy();
      return new Promise((resolve) => server.close(resolve));
    },
  };
}
