// OneDrive of every user: the drive, its items, name search (/drive/root/search(q='…')),
// Microsoft Search over the tenant's items (POST /search/query with KQL), and upload sessions,
// whose chunks go to an address that carries its own authorisation: a chunk that also carries a
// bearer token is refused, as Graph does.
import { answer, graphError } from '../http.mjs';
import { newId, selected } from './odata.mjs';

export function createDrive(tenant) {
  let drives = new Map(); // email -> {id, webUrl, items}
  const sessions = new Map(); // id -> {email, path, total, received: Buffer[], size}

  function load(seed) {
    drives = new Map();
    sessions.clear();
    for (const [email, u] of Object.entries(seed.users)) {
      const drive = { id: newId('D'), webUrl: u.drive?.webUrl ?? `https://contoso.sharepoint.example/personal/${email.replace(/\W/g, '_')}/Documents`, items: [] };
      for (const it of u.drive?.items ?? []) addItem(drive, it);
      drives.set(email, drive);
    }
  }

  function addItem(drive, it) {
    const path = String(it.path ?? '').replace(/^\/+|\/+$/g, '');
    const item = {
      id: newId('Y'),
      name: it.name,
      path,
      size: it.size ?? 0,
      folder: it.folder ?? false,
      lastModifiedDateTime: it.lastModifiedDateTime ?? new Date().toISOString(),
    };
    drive.items.push(item);
    return item;
  }

  const view = (req, drive, it) => selected(req, {
    id: it.id,
    name: it.name,
    webUrl: `${drive.webUrl}/${[it.path, it.name].filter(Boolean).map(encodeURIComponent).join('/')}`,
    lastModifiedDateTime: it.lastModifiedDateTime,
    size: it.size,
    ...(it.folder ? { folder: { childCount: drive.items.filter((x) => x.path === [it.path, it.name].filter(Boolean).join('/')).length } } : { file: {} }),
    parentReference: { driveId: drive.id, path: `/drive/root:/${it.path}` },
  });

  const words = (text) => String(text).toLowerCase().split(/\s+/).filter(Boolean);

  function nameSearch(req, m) {
    const drive = drives.get(req.owner);
    const q = m[1].replaceAll("''", "'");
    const hits = drive.items.filter((it) => words(q).every((w) => it.name.toLowerCase().includes(w)));
    return answer(200, { value: hits.map((it) => view(req, drive, it)) });
  }

  // KQL as the program sends it: words, and path:"…" conditions joined by OR in brackets.
  function searchQuery(req) {
    const r = req.json?.requests?.[0];
    if (!r || !Array.isArray(r.entityTypes)) return graphError(400, 'BadRequest', 'requests[0].entityTypes is required');
    const kql = String(r.query?.queryString ?? '');
    const paths = [...kql.matchAll(/path:"([^"]*)"/gi)].map((x) => x[1].toLowerCase());
    const text = kql.replace(/\(?\s*path:"[^"]*"\s*(OR\s*)?\)?/gi, ' ');
    const terms = words(text);
    const hits = [];
    for (const [email, drive] of drives) {
      if (!tenant.sameTenant(email, req.user)) continue;
      for (const it of drive.items) {
        if (it.folder) continue;
        const v = view({ query: new URLSearchParams() }, drive, it);
        if (paths.length && !paths.some((p) => v.webUrl.toLowerCase().startsWith(p))) continue;
        if (!terms.every((w) => it.name.toLowerCase().includes(w))) continue;
        hits.push({ hitId: it.id, rank: hits.length + 1, summary: `${terms.map((w) => `<c0>${w}</c0>`).join(' ')}<ddd/>`, resource: { '@odata.type': '#microsoft.graph.driveItem', ...v } });
      }
    }
    const from = Number(r.from) || 0;
    const size = Number(r.size) || 25;
    return answer(200, {
      value: [{ searchTerms: terms, hitsContainers: [{ hits: hits.slice(from, from + size), total: hits.length, moreResultsAvailable: from + size < hits.length }] }],
    });
  }

  function createSession(req, m) {
    const id = newId('U');
    sessions.set(id, { email: req.owner, path: m[1], received: [], size: 0 });
    return answer(200, { uploadUrl: `${req.origin}/_upload/${id}`, expirationDateTime: new Date(Date.now() + 3600e3).toISOString() });
  }

  /** PUT of one chunk to an upload session (outside /v1.0, without a bearer). */
  function uploadChunk(req, id) {
    if (req.headers.authorization) return graphError(401, 'InvalidAuthenticationToken', 'An upload session address must not carry an Authorization header.');
    const s = sessions.get(id);
    if (!s) return graphError(404, 'itemNotFound', 'The upload session was not found.');
    const range = /^bytes (\d+)-(\d+)\/(\d+)$/.exec(String(req.headers['content-range'] ?? ''));
    if (!range || Number(range[1]) !== s.size || Number(range[2]) - Number(range[1]) + 1 !== req.body.length)
      return graphError(416, 'invalidRange', 'The Content-Range does not fit the session.');
    s.received.push(req.body);
    s.size += req.body.length;
    const total = Number(range[3]);
    if (s.size < total) return answer(202, { expirationDateTime: new Date(Date.now() + 3600e3).toISOString(), nextExpectedRanges: [`${s.size}-`] });
    sessions.delete(id);
    const drive = drives.get(s.email);
    const parts = s.path.split('/').filter(Boolean);
    const item = addItem(drive, { name: parts.pop(), path: parts.join('/'), size: total });
    return answer(201, view({ query: new URLSearchParams() }, drive, item));
  }

  const routes = [
    { method: 'GET', owner: true, pattern: /^\/drive$/, handle: (req) => answer(200, { id: drives.get(req.owner).id, driveType: 'business', webUrl: drives.get(req.owner).webUrl }) },
    { method: 'GET', owner: true, pattern: /^\/drive\/root\/search\(q='(.*)'\)$/, handle: nameSearch },
    { method: 'POST', owner: true, pattern: /^\/drive\/root:\/(.+):\/createUploadSession$/, handle: createSession },
    { method: 'POST', pattern: /^\/search\/query$/, handle: searchQuery },
  ];

  return { load, routes, uploadChunk };
}
