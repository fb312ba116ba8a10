// Outlook mail of every user: folders, messages with the program's extended properties, drafts,
// moves and the per-folder delta. Outlook's ids change when a message moves; the immutable id
// (asked for with Prefer IdType="ImmutableId") does not, and an old id no longer finds it.
import { answer, graphError, recordOf, tokenOf } from '../http.mjs';
import { expandedOf, expandedProperties, hasProperty, newId, pageOf, propertyFilter, selected } from './odata.mjs';

const escapeHtml = (s) => String(s).replace(/[&<>"]/g, (c) => ({ '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;' })[c]);

export function createMail(tenant) {
  let boxes = new Map(); // email -> {folders, messages, removed}

  function load(seed) {
    boxes = new Map();
    for (const [email, u] of Object.entries(seed.users)) {
      const box = { folders: [], messages: [], removed: [] };
      for (const f of u.mail?.folders ?? []) box.folders.push({ id: newId('F'), ...f, parentFolderId: null });
      for (const m of u.mail?.messages ?? []) add(box, m.folder, m);
      boxes.set(email, box);
    }
  }

  function add(box, folderKey, fields) {
    const folder = findFolder(box, folderKey) ?? box.folders[0];
    const at = fields.receivedDateTime ?? new Date().toISOString();
    const sender = fields.from ? (typeof fields.from === 'string' ? { address: fields.from, name: tenant.users[fields.from]?.name ?? fields.from } : fields.from) : null;
    const m = {
      immutableId: newId('I'),
      restId: newId('M'),
      folderId: folder.id,
      seq: tenant.nextSeq(),
      changeKey: newId('C').slice(-12),
      subject: fields.subject ?? '',
      body: fields.body ?? '',
      from: sender,
      to: fields.to ?? [],
      receivedDateTime: at,
      createdDateTime: at,
      isDraft: fields.isDraft ?? false,
      isRead: fields.isRead ?? false,
      props: fields.singleValueExtendedProperties ?? [],
    };
    box.messages.push(m);
    return m;
  }

  const findFolder = (box, key) => box.folders.find((f) => f.id === key || f.key === key || f.wellKnownName === String(key).toLowerCase());
  const findMessage = (box, id) => box.messages.find((m) => m.immutableId === id || m.restId === id);
  const idOf = (req, m) => (req.prefer.immutable ? m.immutableId : m.restId);

  function view(req, m) {
    const id = idOf(req, m);
    const body = req.prefer.bodyType === 'text'
      ? { contentType: 'text', content: m.body }
      : { contentType: 'html', content: `<html><body><p>${escapeHtml(m.body)}</p></body></html>` };
    const r = {
      '@odata.etag': `W/"${m.changeKey}"`,
      id,
      changeKey: m.changeKey,
      createdDateTime: m.createdDateTime,
      receivedDateTime: m.receivedDateTime,
      subject: m.subject,
      bodyPreview: m.body.slice(0, 255),
      body,
      from: m.from ? { emailAddress: m.from } : null,
      toRecipients: m.to.map((a) => ({ emailAddress: a })),
      isDraft: m.isDraft,
      isRead: m.isRead,
      parentFolderId: m.folderId,
      webLink: `https://outlook.office.example/owa/?ItemID=${encodeURIComponent(id)}`,
    };
    const ids = expandedProperties(req.query.get('$expand'));
    if (ids) r.singleValueExtendedProperties = expandedOf(m.props, ids);
    return selected(req, r);
  }

  const folderView = (f, box) => ({
    id: f.id,
    displayName: f.displayName,
    parentFolderId: f.parentFolderId,
    totalItemCount: box.messages.filter((m) => m.folderId === f.id).length,
  });

  /** Messages of a listing after the request's own-property $filter. */
  function filtered(req, list) {
    const want = propertyFilter(req.query.get('$filter'));
    return want ? list.filter((m) => hasProperty(m.props, want)) : list;
  }

  function touch(m) {
    m.seq = tenant.nextSeq();
    m.changeKey = newId('C').slice(-12);
  }

  function remove(box, m) {
    box.removed.push({ immutableId: m.immutableId, restId: m.restId, folderId: m.folderId, seq: tenant.nextSeq() });
    box.messages = box.messages.filter((x) => x !== m);
  }

  function move(box, m, folder) {
    if (m.folderId === folder.id) return;
    box.removed.push({ immutableId: m.immutableId, restId: m.restId, folderId: m.folderId, seq: tenant.nextSeq() });
    m.folderId = folder.id;
    m.restId = newId('M');
    touch(m);
  }

  // A delta listing of one folder: the first request fixes the upper end of the changes, so that
  // the pages of one round agree; the delta link starts the next round there.
  function delta(req, box, folder) {
    const page = recordOf(req.query.get('$skiptoken') ?? '');
    const token = req.query.has('$deltatoken') ? recordOf(req.query.get('$deltatoken')) : null;
    const asked = page ?? token;
    if (asked && asked.g !== tenant.deltaGeneration()) {
      return tenant.deltaDrop() === '400'
        ? graphError(400, 'resyncRequired', 'Resync required. Replace any local cached copies of the items with the items in this response.')
        : graphError(410, 'SyncStateNotFound', 'The sync state generation is not found.');
    }
    const since = page ? page.since : token ? token.s : -1;
    const until = page ? page.until : tenant.seq();
    const offset = page ? page.o : 0;
    const changed = box.messages.filter((m) => m.folderId === folder.id && m.seq > since && m.seq <= until)
      .sort((a, b) => a.seq - b.seq).map((m) => view(req, m));
    const gone = since < 0 ? [] : box.removed.filter((r) => r.folderId === folder.id && r.seq > since && r.seq <= until)
      .map((r) => ({ '@odata.type': '#microsoft.graph.message', id: req.prefer.immutable ? r.immutableId : r.restId, '@removed': { reason: 'deleted' } }));
    const all = [...changed, ...gone];
    const size = req.prefer.maxPageSize ?? 10;
    const link = (q) => `${req.base}${req.path}?${new URLSearchParams(q)}`;
    const body = { value: all.slice(offset, offset + size) };
    if (offset + size < all.length) body['@odata.nextLink'] = link({ $skiptoken: tokenOf({ since, until, o: offset + size, g: tenant.deltaGeneration() }) });
    else body['@odata.deltaLink'] = link({ $deltatoken: tokenOf({ s: until, g: tenant.deltaGeneration() }) });
    return answer(200, body);
  }

  const boxOf = (req) => boxes.get(req.owner);
  const notFound = () => graphError(404, 'ErrorItemNotFound', 'The specified object was not found in the store.');
  const withFolder = (fn) => (req, m) => {
    const box = boxOf(req);
    const folder = box && findFolder(box, m[1]);
    return folder ? fn(req, box, folder, m) : graphError(404, 'ErrorInvalidIdMalformed', 'Id is malformed.');
  };
  const withMessage = (fn) => (req, m) => {
    const box = boxOf(req);
    const msg = box && findMessage(box, m[1]);
    return msg ? fn(req, box, msg, m) : notFound();
  };
  const created = (req, box, folderKey) => {
    const b = req.json ?? {};
    const m = add(box, folderKey, {
      subject: b.subject,
      body: b.body?.content ?? '',
      to: (b.toRecipients ?? []).map((r) => r.emailAddress),
      isDraft: true,
      singleValueExtendedProperties: b.singleValueExtendedProperties,
      from: { address: req.owner, name: tenant.users[req.owner]?.name },
    });
    return answer(201, view(req, m));
  };

  const routes = [
    { method: 'GET', owner: true, pattern: /^\/mailFolders$/, handle: (req) => answer(200, pageOf(req, boxOf(req).folders.map((f) => folderView(f, boxOf(req))))) },
    { method: 'GET', owner: true, pattern: /^\/mailFolders\/([^/]+)$/, handle: withFolder((req, box, f) => answer(200, folderView(f, box))) },
    { method: 'GET', owner: true, pattern: /^\/mailFolders\/([^/]+)\/messages\/delta$/, handle: withFolder((req, box, f) => delta(req, box, f)) },
    {
      method: 'GET', owner: true, pattern: /^\/mailFolders\/([^/]+)\/messages$/,
      handle: withFolder((req, box, f) => answer(200, pageOf(req, filtered(req, box.messages.filter((m) => m.folderId === f.id)).map((m) => view(req, m))))),
    },
    { method: 'POST', owner: true, pattern: /^\/mailFolders\/([^/]+)\/messages$/, handle: withFolder((req, box, f) => created(req, box, f.id)) },
    { method: 'GET', owner: true, pattern: /^\/messages$/, handle: (req) => answer(200, pageOf(req, filtered(req, boxOf(req).messages).map((m) => view(req, m)))) },
    { method: 'POST', owner: true, pattern: /^\/messages$/, handle: (req) => created(req, boxOf(req), 'drafts') },
    { method: 'GET', owner: true, pattern: /^\/messages\/([^/]+)$/, handle: withMessage((req, box, msg) => answer(200, view(req, msg))) },
    {
      method: 'PATCH', owner: true, pattern: /^\/messages\/([^/]+)$/,
      handle: withMessage((req, box, msg) => {
        const b = req.json ?? {};
        if (typeof b.subject === 'string') msg.subject = b.subject;
        if (typeof b.body?.content === 'string') msg.body = b.body.content;
        if (typeof b.isRead === 'boolean') msg.isRead = b.isRead;
        for (const p of b.singleValueExtendedProperties ?? []) {
          msg.props = [...msg.props.filter((x) => x.id.toLowerCase() !== p.id.toLowerCase()), p];
        }
        touch(msg);
        return answer(200, view(req, msg));
      }),
    },
    { method: 'DELETE', owner: true, pattern: /^\/messages\/([^/]+)$/, handle: withMessage((req, box, msg) => (remove(box, msg), answer(204))) },
    {
      method: 'POST', owner: true, pattern: /^\/messages\/([^/]+)\/move$/,
      handle: withMessage((req, box, msg) => {
        const folder = findFolder(box, req.json?.destinationId ?? '');
        if (!folder) return graphError(400, 'ErrorInvalidIdMalformed', 'Id is malformed.');
        move(box, msg, folder);
        return answer(201, view(req, msg));
      }),
    },
    {
      method: 'POST', owner: true, pattern: /^\/messages\/([^/]+)\/send$/,
      handle: withMessage((req, box, msg) => {
        if (!msg.isDraft) return graphError(400, 'ErrorInvalidOperation', 'Only drafts can be sent.');
        msg.isDraft = false;
        move(box, msg, findFolder(box, 'sentitems') ?? box.folders[0]);
        return answer(202);
      }),
    },
  ];

  // {generate: {user, folder, messages: n}} fills a folder with n plain messages.
  function control(change) {
    const g = change.generate;
    if (!g?.messages) return;
    const box = boxes.get(g.user ?? tenant.defaultUser);
    for (let i = 0; i < g.messages; i++) add(box, g.folder ?? 'inbox', { subject: `Nachricht ${i + 1}`, body: `Text ${i + 1}` });
  }

  return { load, routes, control };
}
