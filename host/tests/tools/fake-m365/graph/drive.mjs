// OneDrive of every user: the drive, its items, name search (/drive/root/search(q='…'), also
// below any drive: /drives/{d}/search(q='…')),
// Microsoft Search over the tenant's items (POST /search/query with KQL), and upload sessions,
// whose chunks go to an address that carries its own authorisation: a chunk that also carries a
// bearer token is refused, as Graph does. Items are addressed by path (root:/a/b), by id
// (items/{id}, also below another drive: /drives/{d}/…) and in the app folder
// (special/approot, which {appFolder400: true} makes answer 400 as some tenants do); every
// content write changes the item's eTag, and If-Match and conflictBehavior "fail" are honoured.
// PATCH renames and moves an item (409 when the name is taken at the target, 412 on a stale
// If-Match); an upload session may also be made for an item of any drive, by id or by path.
// Users may follow SharePoint sites (seed "followedSites": {email: [site path]}; /me/followedSites).
import { answer, graphError } from '../http.mjs';
import { newId, pageOf, selected } from './odata.mjs';

export const APP_FOLDER = 'Apps/drovanta Zivevuve';

export function createDrive(tenant) {
  let drives = new Map(); // email -> {id, webUrl, items}
  let appFolder400 = false;
  let sites = []; // {id, host, path, webUrl, drives: [drive]}
  let teams = []; // {id, site}
  let hosted = new Map(); // path -> Buffer
  let followed = {}; // email -> [site path]
  const sessions = new Map(); // id -> {email, path, total, received: Buffer[], size}

  function load(seed) {
    drives = new Map();
    appFolder400 = false;
    sessions.clear();
    for (const [email, u] of Object.entries(seed.users)) {
      const drive = { id: newId('D'), rootId: newId('R'), webUrl: u.drive?.webUrl ?? `https://contoso.sharepoint.example/personal/${email.replace(/\W/g, '_')}/Documents`, items: [] };
      for (const it of u.drive?.items ?? []) addItem(drive, it);
      drives.set(email, drive);
    }
    // SharePoint sites with their libraries; a library's drive is kept under "site:" + its id.
    sites = [];
    hosted = new Map();
    for (const site of seed.sites ?? []) {
      const webUrl = `https://${site.host}/${site.path}`;
      const entry = { id: `${site.host},${newId('S')}`, host: site.host, path: site.path, webUrl, displayName: site.displayName ?? site.path, drives: [] };
      for (const lib of site.drives ?? [{ name: 'Dokumente', urlName: 'Shared Documents' }]) {
        const drive = { id: lib.id ?? newId('D'), rootId: newId('R'), name: lib.name, webUrl: `${webUrl}/${lib.urlName ?? lib.name}`, items: [], driveType: 'documentLibrary' };
        for (const it of lib.items ?? []) addItem(drive, it);
        drives.set(`site:${drive.id}`, drive);
        entry.drives.push(drive);
      }
      sites.push(entry);
    }
    teams = (seed.teams ?? []).map((t) => ({ id: t.id, site: t.site }));
    followed = Object.fromEntries(Object.entries(seed.followedSites ?? {}).map(([email, list]) => [email, [...list]]));
  }

  function addItem(drive, it) {
    const path = String(it.path ?? '').replace(/^\/+|\/+$/g, '');
    const content = it.content === undefined ? null
      : Buffer.from(typeof it.content === 'string' ? it.content : JSON.stringify(it.content));
    const item = {
      id: it.id ?? newId('Y'),
      name: it.name,
      path,
      size: content ? content.length : it.size ?? 0,
      folder: it.folder ?? false,
      content,
      version: 1,
      createdDateTime: it.createdDateTime ?? it.lastModifiedDateTime ?? new Date().toISOString(),
      lastModifiedDateTime: it.lastModifiedDateTime ?? new Date().toISOString(),
      lastModifiedBy: it.lastModifiedBy ?? null,
      // A shortcut ("Add shortcut to My files"): a link to a folder of another drive.
      ...(it.remote ? { remote: it.remote } : {}),
    };
    drive.items.push(item);
    return item;
  }

  const view = (req, drive, it) => selected(req, {
    id: it.id,
    name: it.name,
    webUrl: `${drive.webUrl}/${[it.path, it.name].filter(Boolean).map(encodeURIComponent).join('/')}`,
    eTag: etagOf(it),
    cTag: `"c:{${it.id}},${it.version}"`,
    createdDateTime: it.createdDateTime,
    lastModifiedDateTime: it.lastModifiedDateTime,
    ...(it.lastModifiedBy ? { lastModifiedBy: it.lastModifiedBy } : {}),
    size: it.size,
    ...(it.remote ? { remoteItem: { id: it.remote.itemId, folder: {}, parentReference: { driveId: it.remote.driveId } } }
      : it.folder ? { folder: { childCount: drive.items.filter((x) => x.path === [it.path, it.name].filter(Boolean).join('/')).length } } : { file: {} }),
    parentReference: { driveId: drive.id, id: it.path ? byPath(drive, it.path)?.id ?? drive.rootId : drive.rootId, path: `/drive/root:/${it.path}` },
  });

  const etagOf = (it) => `"{${it.id}},${it.version}"`;
  const fullPath = (it) => [it.path, it.name].filter(Boolean).join('/');
  const driveById = (id) => [...drives.entries()].find(([, d]) => d.id === id) ?? null;
  const join = (...parts) => parts.flatMap((p) => String(p ?? '').split('/')).filter(Boolean).join('/');
  const byPath = (drive, path) => drive.items.find((it) => fullPath(it).toLowerCase() === path.toLowerCase()) ?? null;
  const rootView = (drive) => ({ id: drive.rootId, name: 'root', webUrl: drive.webUrl, folder: { childCount: drive.items.filter((x) => !x.path).length },
    root: {}, parentReference: { driveId: drive.id } });

  /** Makes the folders of a path that are missing; answers nothing. */
  function ensureFolders(drive, path) {
    const parts = path.split('/').filter(Boolean);
    for (let i = 1; i <= parts.length; i++) {
      const p = parts.slice(0, i).join('/');
      if (!byPath(drive, p)) addItem(drive, { name: parts[i - 1], path: parts.slice(0, i - 1).join('/'), folder: true });
    }
  }

  const userRef = (email) => ({ user: { displayName: tenant.users[email]?.name ?? email, email, id: tenant.users[email]?.oid } });

  /** Writes a file's content (made with its folders when missing). */
  function writeFile(drive, path, bytes, by) {
    const parts = path.split('/').filter(Boolean);
    const name = parts.pop();
    const parent = parts.join('/');
    ensureFolders(drive, parent);
    let item = byPath(drive, path);
    const created = !item;
    if (!item) item = addItem(drive, { name, path: parent });
    else {
      // The replaced content stays as a version, as the library's version history keeps it.
      (item.history ??= []).unshift({ version: item.version, content: item.content, size: item.size, lastModifiedBy: item.lastModifiedBy, lastModifiedDateTime: item.lastModifiedDateTime });
      item.version += 1;
    }
    item.content = bytes;
    item.size = bytes.length;
    item.lastModifiedDateTime = new Date().toISOString();
    item.lastModifiedBy = by ? userRef(by) : null;
    return { item, created };
  }

  // One address below a drive: anchor (root, special/approot, items/{id}), an optional path after
  // ":/" and what is asked of it ("", "/content", "/children", "/permissions").
  function locate(req, drive, anchor, tail) {
    let base = '';
    if (anchor === 'special/approot') {
      if (appFolder400) return { error: graphError(400, 'invalidRequest', 'The special folder approot is not available for this drive.') };
      base = APP_FOLDER;
    } else if (anchor.startsWith('items/')) {
      const id = anchor.slice(6);
      if (id !== drive.rootId) {
        const it = drive.items.find((x) => x.id === id);
        if (!it) return { error: graphError(404, 'itemNotFound', 'The resource could not be found.') };
        base = fullPath(it);
      }
    }
    const m = /^:\/(.*?)(?::(\/.*)?)?$/.exec(tail);
    const rel = m ? m[1] : '';
    const op = m ? m[2] ?? '' : tail;
    const path = join(base, rel);
    return { path, op, item: path ? byPath(drive, path) : null, isRoot: !path };
  }

  function itemRequest(req, drive, owner, anchor, tail) {
    const at = locate(req, drive, anchor, tail);
    if (at.error) return at.error;
    const missing = () => graphError(404, 'itemNotFound', 'The resource could not be found.');
    const { path, op, item } = at;
    if (op === '' && req.method === 'GET') {
      if (at.isRoot) return answer(200, selected(req, rootView(drive)));
      return item ? answer(200, view(req, drive, item)) : missing();
    }
    if (op === '' && req.method === 'DELETE') {
      if (!item) return missing();
      const gone = fullPath(item);
      drive.items = drive.items.filter((x) => x !== item && !fullPath(x).startsWith(`${gone}/`));
      return answer(204);
    }
    if (op === '/content' && req.method === 'GET') {
      if (!item || item.folder) return missing();
      return answer(200, item.content ?? Buffer.alloc(item.size), { 'content-type': item.name.endsWith('.json') ? 'application/json' : 'application/octet-stream' });
    }
    if (op === '/content' && req.method === 'PUT') {
      const ifMatch = req.headers['if-match'];
      if (item && req.query.get('@microsoft.graph.conflictBehavior') === 'fail')
        return graphError(409, 'nameAlreadyExists', 'The specified item name already exists.');
      if (ifMatch && !item) return missing();
      if (ifMatch && item && ifMatch !== etagOf(item) && ifMatch !== '*')
        return graphError(412, 'resourceModified', 'ETag does not match current item\'s value.');
      const { item: written, created } = writeFile(drive, path, req.body, req.user);
      return answer(created ? 201 : 200, view(req, drive, written));
    }
    if (op === '/children' && req.method === 'GET') {
      if (!at.isRoot && !item) return missing();
      return answer(200, pageOf(req, drive.items.filter((x) => x.path.toLowerCase() === path.toLowerCase()).map((x) => view(req, drive, x)), { defaultSize: 200 }));
    }
    if (op === '/children' && req.method === 'POST') {
      const b = req.json ?? {};
      if (!b.name) return graphError(400, 'invalidRequest', 'A name is required.');
      const existing = byPath(drive, join(path, b.name));
      if (existing) {
        if (b['@microsoft.graph.conflictBehavior'] === 'fail') return graphError(409, 'nameAlreadyExists', 'The specified item name already exists.');
        return answer(200, view(req, drive, existing));
      }
      ensureFolders(drive, path);
      return answer(201, view(req, drive, addItem(drive, { name: b.name, path, folder: !!b.folder })));
    }
    if (op === '' && req.method === 'PATCH') {
      if (!item) return missing();
      const ifMatch = req.headers['if-match'];
      if (ifMatch && ifMatch !== '*' && ifMatch !== etagOf(item)) return graphError(412, 'resourceModified', 'ETag does not match current item\'s value.');
      const b = req.json ?? {};
      const name = typeof b.name === 'string' && b.name ? b.name : item.name;
      let parent = item.path;
      if (b.parentReference?.id) {
        if (b.parentReference.id === drive.rootId) parent = '';
        else {
          const target = drive.items.find((x) => x.id === b.parentReference.id && x.folder);
          if (!target) return missing();
          parent = fullPath(target);
        }
      }
      const clash = byPath(drive, join(parent, name));
      if (clash && clash !== item) return graphError(409, 'nameAlreadyExists', 'The specified item name already exists.');
      const before = fullPath(item);
      item.name = name;
      item.path = parent;
      const after = fullPath(item);
      for (const x of drive.items) if (x.path.toLowerCase() === before.toLowerCase() || x.path.toLowerCase().startsWith(`${before.toLowerCase()}/`)) x.path = after + x.path.slice(before.length);
      item.version += 1;
      return answer(200, view(req, drive, item));
    }
    if (op === '/createUploadSession' && req.method === 'POST') {
      const ifMatch = req.headers['if-match'];
      const behaviour = req.json?.item?.['@microsoft.graph.conflictBehavior'];
      if (item && behaviour === 'fail') return graphError(409, 'nameAlreadyExists', 'The specified item name already exists.');
      if (ifMatch && !item) return missing();
      if (ifMatch && item && ifMatch !== '*' && ifMatch !== etagOf(item)) return graphError(412, 'resourceModified', 'ETag does not match current item\'s value.');
      const id = newId('U');
      sessions.set(id, { drive, path, by: req.user, received: [], size: 0 });
      return answer(200, { uploadUrl: `${req.origin}/_upload/${id}`, expirationDateTime: new Date(Date.now() + 3600e3).toISOString() });
    }
    if (op === '/permissions' && req.method === 'GET') {
      if (!at.isRoot && !item) return missing();
      return answer(200, { value: item?.permissions ?? [] });
    }
    // The version history, newest first with the current content as the first version.
    if (op === '/versions' && req.method === 'GET') {
      if (!item || item.folder) return missing();
      const all = [{ version: item.version, size: item.size, lastModifiedBy: item.lastModifiedBy, lastModifiedDateTime: item.lastModifiedDateTime }, ...(item.history ?? [])];
      return answer(200, pageOf(req, all.map((v) => ({ id: `${v.version}.0`, size: v.size, lastModifiedDateTime: v.lastModifiedDateTime, ...(v.lastModifiedBy ? { lastModifiedBy: v.lastModifiedBy } : {}) })), { defaultSize: 100 }));
    }
    const version = /^\/versions\/([^/]+)\/content$/.exec(op);
    if (version && req.method === 'GET') {
      if (!item || item.folder) return missing();
      const n = Number.parseInt(version[1], 10);
      const v = n === item.version ? item : (item.history ?? []).find((x) => x.version === n);
      return v ? answer(200, v.content ?? Buffer.alloc(v.size ?? 0), { 'content-type': 'application/octet-stream' }) : missing();
    }
    return graphError(400, 'invalidRequest', `Unsupported address ${req.path}`);
  }

  const siteView = (req, site) => selected(req, { id: site.id, displayName: site.displayName, webUrl: site.webUrl, name: site.path.split('/').pop() });
  const driveView = (req, d) => selected(req, { id: d.id, name: d.name, webUrl: d.webUrl, driveType: d.driveType ?? 'business' });

  function siteByPath(req, m) {
    const site = sites.find((x) => x.host.toLowerCase() === m[1].toLowerCase() && x.path.toLowerCase() === decodeURIComponent(m[2]).replace(/^\/|\/$/g, '').toLowerCase());
    return site ? answer(200, siteView(req, site)) : graphError(404, 'itemNotFound', 'Requested site could not be found');
  }

  const teamDrive = (id) => {
    const team = teams.find((x) => x.id === id);
    const site = team && sites.find((x) => x.path === team.site);
    return site?.drives[0] ?? null;
  };

  /** The drive item a sharing address ("u!" + base64url of the address) names. */
  function shared(req, m) {
    const id = m[1];
    if (!id.startsWith('u!')) return graphError(400, 'invalidRequest', 'Invalid shares key.');
    const url = Buffer.from(id.slice(2).replaceAll('_', '/').replaceAll('-', '+'), 'base64').toString('utf8').toLowerCase();
    for (const d of drives.values()) {
      const it = d.items.find((x) => view({ query: new URLSearchParams() }, d, x).webUrl.toLowerCase() === url);
      if (!it) continue;
      if (m[2] === '/content') return it.folder ? graphError(404, 'itemNotFound', 'A folder has no content.') : answer(200, it.content ?? Buffer.alloc(it.size));
      return answer(200, view(req, d, it));
    }
    return graphError(404, 'itemNotFound', 'The sharing link could not be found.');
  }

  const ownerItems = (req, m) => itemRequest(req, drives.get(req.owner), req.owner, m[1], m[2]);
  const driveItems = (req, m) => {
    const found = driveById(m[1]);
    if (!found) return graphError(404, 'itemNotFound', 'The drive could not be found.');
    return itemRequest(req, found[1], found[0], m[2], m[3]);
  };

  const words = (text) => String(text).toLowerCase().split(/\s+/).filter(Boolean);

  const nameSearch = (req, m) => nameSearchIn(req, drives.get(req.owner), m[1]);

  function nameSearchIn(req, drive, query) {
    const q = query.replaceAll("''", "'");
    const hits = drive.items.filter((it) => words(q).every((w) => it.name.toLowerCase().includes(w)));
    return answer(200, { value: hits.map((it) => view(req, drive, it)) });
  }

  // KQL as the program sends it: words, and path:"…" conditions joined by OR in brackets.
  function searchQuery(req) {
    const r = req.json?.requests?.[0];
    if (!r || !Array.isArray(r.entityTypes)) return graphError(400, 'BadRequest', 'requests[0].entityTypes is required');
    const kql = String(r.query?.queryString ?? '');
    const paths = [...kql.matchAll(/path:"([^"]*)"/gi)].map((x) => x[1].toLowerCase());
    // filename:"…" conditions joined by OR: the item's name is one of them.
    const names = [...kql.matchAll(/filename:"([^"]*)"/gi)].map((x) => x[1].toLowerCase());
    const text = kql.replace(/\(?\s*path:"[^"]*"\s*(OR\s*)?\)?/gi, ' ').replace(/filename:"[^"]*"(\s*OR)?/gi, ' ');
    const terms = words(text);
    const hits = [];
    const orgUser = tenant.users[req.user]?.tenant !== 'personal';
    for (const [email, drive] of drives) {
      if (email.startsWith('site:') ? !orgUser : !tenant.sameTenant(email, req.user)) continue;
      for (const it of drive.items) {
        if (it.folder) continue;
        const v = view({ query: new URLSearchParams() }, drive, it);
        if (paths.length && !paths.some((p) => v.webUrl.toLowerCase().startsWith(p))) continue;
        if (names.length && !names.includes(it.name.toLowerCase())) continue;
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
    if (s.drive) {
      const { item: written, created } = writeFile(s.drive, s.path, Buffer.concat(s.received), s.by);
      return answer(created ? 201 : 200, view({ query: new URLSearchParams() }, s.drive, written));
    }
    const drive = drives.get(s.email);
    const parts = s.path.split('/').filter(Boolean);
    const item = addItem(drive, { name: parts.pop(), path: parts.join('/'), size: total });
    return answer(201, view({ query: new URLSearchParams() }, drive, item));
  }

  const routes = [
    { method: 'GET', owner: true, pattern: /^\/drive$/, handle: (req) => answer(200, { id: drives.get(req.owner).id, driveType: 'business', webUrl: drives.get(req.owner).webUrl }) },
    { method: 'GET', owner: true, pattern: /^\/drive\/root\/search\(q='(.*)'\)$/, handle: nameSearch },
    {
      method: 'GET', pattern: /^\/drives\/([^/]+)\/(?:root\/)?search\(q='(.*)'\)$/,
      handle: (req, m) => { const f = driveById(m[1]); return f ? nameSearchIn(req, f[1], m[2]) : graphError(404, 'itemNotFound', 'The drive could not be found.'); },
    },
    { method: 'POST', owner: true, pattern: /^\/drive\/root:\/(.+):\/createUploadSession$/, handle: createSession },
    { method: 'POST', pattern: /^\/search\/query$/, handle: searchQuery },
    {
      method: 'GET', owner: true, pattern: /^\/followedSites$/,
      handle: (req) => answer(200, pageOf(req, (followed[req.owner] ?? []).map((p) => sites.find((x) => x.path === p)).filter(Boolean).map((x) => siteView(req, x)), { defaultSize: 100 })),
    },
    { method: 'GET', pattern: /^\/sites\/root$/, handle: (req) => (sites[0] ? answer(200, siteView(req, sites[0])) : graphError(404, 'itemNotFound', 'No root site')) },
    { method: 'GET', pattern: /^\/sites\/([^/:]+):\/(.+?):?$/, handle: siteByPath },
    {
      method: 'GET', pattern: /^\/sites\/([^/:]+)\/drives$/,
      handle: (req, m) => {
        const site = sites.find((x) => x.id === m[1]);
        return site ? answer(200, pageOf(req, site.drives.map((d) => driveView(req, d)), { defaultSize: 100 })) : graphError(404, 'itemNotFound', 'Requested site could not be found');
      },
    },
    { method: 'GET', pattern: /^\/drives\/([^/]+)$/, handle: (req, m) => { const f = driveById(m[1]); return f ? answer(200, driveView(req, f[1])) : graphError(404, 'itemNotFound', 'The drive could not be found.'); } },
    // A team's files are read and, for the setup's signposts and documents, written.
    ...['GET', 'PUT'].map((method) => ({
      method, pattern: /^\/groups\/([^/]+)\/drive\/(root|items\/[^/:]+)(.*)$/,
      handle: (req, m) => {
        const d = teamDrive(m[1]);
        return d ? itemRequest(req, d, null, m[2], m[3]) : graphError(404, 'itemNotFound', 'The group has no drive.');
      },
    })),
    { method: 'GET', pattern: /^\/shares\/([^/]+)\/driveItem(\/content)?$/, handle: shared },
    {
      method: 'GET', pattern: /^\/(chats|teams)\/.+\/hostedContents\/[^/]+\/\$value$/,
      handle: (req) => (hosted.has(req.path) ? answer(200, hosted.get(req.path), { 'content-type': 'image/png' }) : graphError(404, 'NotFound', 'Hosted content not found.')),
    },
    ...['GET', 'PUT', 'POST', 'PATCH', 'DELETE'].flatMap((method) => [
      { method, owner: true, pattern: /^\/drive\/(root|special\/approot|items\/[^/:]+)(.*)$/, handle: ownerItems },
      { method, pattern: /^\/drives\/([^/]+)\/(root|items\/[^/:]+)(.*)$/, handle: driveItems },
    ]),
  ];

  // {appFolder400: bool} turns the special app-folder address off; {putFile: {user, path, content}}
  // writes a file as another device would ({site, library} in place of user: into a site's library;
  // modifiedAt: its last change at that time instead of now);
  // {putShortcut: {user or site/library, path, target: {user or site/library, path}}} puts a link to
  // the target folder (made when missing) at path; {permissions: {user or site/library, path, value}}
  // sets a folder's sharing; {followSite: {user, site}} makes a user follow a site.
  /** The drive a control change names: {site, library} for a site's library, else {user}'s OneDrive. */
  function driveOf(f, what) {
    const drive = f.site
      ? sites.find((x) => x.path === f.site)?.drives.find((d) => d.name === (f.library ?? d.name))
      : drives.get(f.user ?? tenant.defaultUser);
    if (!drive) throw Object.assign(new Error(`${what}: no library ${f.site}/${f.library}`), { status: 400 });
    return drive;
  }

  function control(change) {
    if (change.appFolder400 !== undefined) appFolder400 = !!change.appFolder400;
    if (change.hostedContent) hosted.set(change.hostedContent.path, Buffer.from(change.hostedContent.contentBytes ?? '', 'base64'));
    if (change.putFile) {
      const f = change.putFile;
      const drive = driveOf(f, 'putFile');
      const content = typeof f.content === 'string' ? f.content : JSON.stringify(f.content);
      const { item } = writeFile(drive, f.path, Buffer.from(content), f.by ?? f.user ?? tenant.defaultUser);
      if (f.modifiedAt) item.lastModifiedDateTime = new Date(f.modifiedAt).toISOString();
    }
    if (change.putShortcut) {
      const { target, ...at } = change.putShortcut;
      const from = driveOf(at, 'putShortcut');
      const to = driveOf(target ?? {}, 'putShortcut target');
      ensureFolders(to, target.path);
      const parts = String(at.path).split('/').filter(Boolean);
      const name = parts.pop();
      ensureFolders(from, parts.join('/'));
      addItem(from, { name, path: parts.join('/'), remote: { driveId: to.id, itemId: byPath(to, target.path).id } });
    }
    if (change.permissions) {
      const { value, ...at } = change.permissions;
      const drive = driveOf(at, 'permissions');
      ensureFolders(drive, at.path);
      byPath(drive, at.path).permissions = value ?? [];
    }
    if (change.followSite) (followed[change.followSite.user ?? tenant.defaultUser] ??= []).push(change.followSite.site);
  }

  return { load, routes, uploadChunk, control };
}
