// Outlook mail of every user: folders and child folders (well-known names answer too), messages
// with the program's extended properties, attachments and their $value, drafts, moves, the
// master categories, the mailbox settings and the per-folder delta with its receivedDateTime
// window. Outlook's ids change when a message moves; the immutable id (asked for with Prefer
// IdType="ImmutableId") does not, and an old id no longer finds it. Drafts are made from JSON or
// from a MIME text (base64, content type text/plain), by createReply and createForward; sending
// files the message in Sent Items and delivers a copy to every recipient of the tenant. Large
// attachments come through upload sessions (upload.mjs); the last chunk's answer names the new
// attachment in its Location header. Folders are made by name (an existing name answers 409, or
// 400 while {mailFolder400: true}) and found with $filter=displayName eq '…'.
//
// Controls: {generate: {user, folder, messages, folders, attachmentsEvery}} fills folders;
// {mailExpand400: bool} refuses $expand on message deltas; {partialMail: {user, folder, count}} makes
// the newest messages (of a folder) answer only in part in the delta, as Graph sometimes does.
import { answer, graphError, JsonText, recordOf, tokenOf } from '../http.mjs';
import { expandedOf, expandedProperties, hasProperty, newChangeKey, newId, pageOf, propertyFilter, selected } from './odata.mjs';
import { createUploads } from './upload.mjs';

const escapeHtml = (s) => String(s).replace(/[&<>"]/g, (c) => ({ '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;' })[c]);

export function createMail(tenant) {
  let boxes = new Map(); // email -> {folders, messages, removed, categories, workingHours}
  const listed = new Map(); // a delta round's list of changed messages, by folder, round and window
  let expand400 = false;
  let folder400 = false;
  const uploads = createUploads('MU');

  function load(seed) {
    boxes = new Map();
    listed.clear();
    expand400 = false;
    folder400 = false;
    uploads.clear();
    for (const [email, u] of Object.entries(seed.users)) {
      const box = { rootId: newId('F'), folders: [], messages: [], byId: new Map(), removed: [], categories: u.mail?.categories ?? [], workingHours: u.mail?.workingHours ?? null };
      for (const f of u.mail?.folders ?? []) {
        const parent = f.parent ? box.folders.find((x) => x.key === f.parent) : null;
        box.folders.push({ id: newId('F'), ...f, parentFolderId: parent?.id ?? null });
      }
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
      changeKey: newChangeKey(),
      subject: fields.subject ?? '',
      body: fields.body ?? '',
      from: sender,
      to: fields.to ?? [],
      receivedDateTime: at,
      createdDateTime: at,
      isDraft: fields.isDraft ?? false,
      isRead: fields.isRead ?? false,
      props: fields.singleValueExtendedProperties ?? [],
      cc: fields.cc ?? [],
      bcc: fields.bcc ?? [],
      flag: fields.flag ?? { flagStatus: 'notFlagged' },
      inReplyTo: fields.inReplyTo ?? null,
      categories: fields.categories ?? [],
      conversationId: fields.conversationId ?? newId('V'),
      internetMessageId: fields.internetMessageId ?? `<${newId('N').slice(4, 20)}@contoso.example>`,
      attachments: (fields.attachments ?? []).map((a) => ({
        id: newId('A'), name: a.name, contentType: a.contentType ?? 'application/octet-stream', isInline: !!a.isInline, contentId: a.contentId ?? null,
        bytes: Buffer.from(a.contentBytes ?? '', a.contentBytes ? 'base64' : 'utf8'),
      })),
      partial: false,
      bodyHtml: fields.bodyHtml ?? null,
      eventMessage: fields.eventMessage ?? null,
    };
    box.messages.push(m);
    box.byId.set(m.immutableId, m).set(m.restId, m);
    return m;
  }

  const findFolder = (box, key) => box.folders.find((f) => f.id === key || f.key === key || f.wellKnownName === String(key).toLowerCase());
  // By immutable id and by current id: a batch of attachment reads finds each message without
  // walking a mailbox of many thousand messages.
  const findMessage = (box, id) => box.byId.get(id);
  const idOf = (req, m) => (req.prefer.immutable ? m.immutableId : m.restId);

  function view(req, m) {
    const id = idOf(req, m);
    const body = req.prefer.bodyType === 'text'
      ? { contentType: 'text', content: m.bodyHtml ? m.bodyHtml.replace(/<[^>]*>/g, '') : m.body }
      : { contentType: 'html', content: m.bodyHtml ?? `<html><body><p>${escapeHtml(m.body)}</p></body></html>` };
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
      ccRecipients: m.cc.map((a) => ({ emailAddress: a })),
      bccRecipients: m.bcc.map((a) => ({ emailAddress: a })),
      sentDateTime: m.receivedDateTime,
      conversationId: m.conversationId,
      internetMessageId: m.internetMessageId,
      categories: m.categories,
      flag: m.flag,
      hasAttachments: m.attachments.some((a) => !a.isInline),
      isDraft: m.isDraft,
      isRead: m.isRead,
      parentFolderId: m.folderId,
      webLink: `https://outlook.office.example/owa/?ItemID=${encodeURIComponent(id)}`,
    };
    const ids = expandedProperties(req.query.get('$expand'));
    if (ids) r.singleValueExtendedProperties = expandedOf(m.props, ids);
    if (m.eventMessage) {
      r['@odata.type'] = '#microsoft.graph.eventMessageRequest';
      Object.assign(r, { meetingMessageType: m.eventMessage.meetingMessageType ?? 'meetingRequest', startDateTime: m.eventMessage.event?.start,
        endDateTime: m.eventMessage.event?.end, isAllDay: !!m.eventMessage.event?.isAllDay, location: m.eventMessage.event?.location ?? { displayName: '' }, isOutOfDate: false });
      if (/microsoft\.graph\.eventMessage\/event/.test(req.query.get('$expand') ?? '')) r.event = m.eventMessage.event ?? null;
    }
    return selected(req, r);
  }

  /** A message as a delta page may answer it: in part when the message is marked so. */
  function deltaView(req, m) {
    const r = view(req, m);
    if (!m.partial) return r;
    const { subject: _s, from: _f, receivedDateTime: _r, ...rest } = r;
    return rest;
  }

  // The JSON text of a message in a delta page, kept until the message changes: every change
  // (edit, move, partial answer) gives it a new change key, and the text also depends on the
  // request's id kind, body type, $select and $expand. A pull of a large mailbox then costs the
  // fake a join of kept texts per page, not a serialisation of every record again.
  const deltaTexts = new WeakMap(); // message -> {key, text}
  const textKind = (req) => `${req.prefer.immutable}|${req.prefer.bodyType}|${req.query.get('$select') ?? ''}|${req.query.get('$expand') ?? ''}`;
  function deltaText(req, kind, m) {
    const kept = deltaTexts.get(m);
    if (kept?.changeKey === m.changeKey && kept.kind === kind) return kept.text;
    const text = JSON.stringify(deltaView(req, m));
    deltaTexts.set(m, { changeKey: m.changeKey, kind, text });
    return text;
  }

  const folderView = (f, box) => ({
    id: f.id,
    displayName: f.displayName,
    parentFolderId: f.parentFolderId ?? box.rootId,
    childFolderCount: box.folders.filter((x) => x.parentFolderId === f.id).length,
    totalItemCount: box.messages.filter((m) => m.folderId === f.id).length,
  });

  const attachmentView = (req, a) => selected(req, {
    '@odata.type': '#microsoft.graph.fileAttachment', id: a.id, name: a.name, contentType: a.contentType, size: a.bytes.length,
    isInline: a.isInline, contentId: a.contentId, contentBytes: a.bytes.toString('base64'),
  });

  /** The receivedDateTime lower bound of a delta's $filter, or null. */
  function windowOf(filter) {
    const m = /receivedDateTime\s+ge\s+([0-9T:.\-]+Z?)/i.exec(String(filter ?? ''));
    return m ? Date.parse(m[1]) : null;
  }

  /**
   * Messages of a listing after the request's own-property $filter, a receivedDateTime bound
   * ("lt" or "ge"), $search (words of subject or body) and $orderby receivedDateTime desc.
   */
  function filtered(req, list) {
    const filter = req.query.get('$filter') ?? '';
    const want = propertyFilter(filter);
    let out = want ? list.filter((m) => hasProperty(m.props, want)) : list;
    const bound = /receivedDateTime\s+(lt|ge)\s+([0-9T:.\-]+Z?)/i.exec(filter);
    if (bound) {
      const at = Date.parse(bound[2]);
      out = out.filter((m) => (bound[1].toLowerCase() === 'lt' ? Date.parse(m.receivedDateTime) < at : Date.parse(m.receivedDateTime) >= at));
    }
    const search = (req.query.get('$search') ?? '').replace(/^"|"$/g, '').toLowerCase().split(/\s+/).filter(Boolean);
    if (search.length) out = out.filter((m) => search.every((w) => `${m.subject} ${m.body}`.toLowerCase().includes(w)));
    if (/receivedDateTime\s+desc/i.test(req.query.get('$orderby') ?? '')) out = [...out].sort((a, b) => Date.parse(b.receivedDateTime) - Date.parse(a.receivedDateTime));
    return out;
  }

  function touch(m) {
    m.seq = tenant.nextSeq();
    m.changeKey = newChangeKey();
  }

  function remove(box, m) {
    box.removed.push({ immutableId: m.immutableId, restId: m.restId, folderId: m.folderId, seq: tenant.nextSeq() });
    box.messages = box.messages.filter((x) => x !== m);
    box.byId.delete(m.immutableId);
    box.byId.delete(m.restId);
  }

  function move(box, m, folder) {
    if (m.folderId === folder.id) return;
    box.removed.push({ immutableId: m.immutableId, restId: m.restId, folderId: m.folderId, seq: tenant.nextSeq() });
    m.folderId = folder.id;
    box.byId.delete(m.restId);
    m.restId = newId('M');
    box.byId.set(m.restId, m);
    touch(m);
  }

  // A folder's messages in the order of their last change, kept until anything changes: a delta
  // round of an unchanged folder is a search in it, not a walk over the whole mailbox.
  function bySeq(box, folder) {
    const stamp = `${tenant.seq()}|${box.messages.length}`;
    const kept = box.bySeq?.get(folder.id);
    if (kept?.stamp === stamp) return kept.list;
    if (box.bySeq?.stamp !== stamp) box.bySeq = Object.assign(new Map(), { stamp });
    const list = box.messages.filter((m) => m.folderId === folder.id).sort((a, b) => a.seq - b.seq);
    box.bySeq.set(folder.id, { stamp, list });
    return list;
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
    if (expand400 && req.query.get('$expand')) return graphError(400, 'ErrorInvalidProperty', 'The $expand of this property is not supported on delta.');
    const since = page ? page.since : token ? token.s : -1;
    const until = page ? page.until : tenant.seq();
    const offset = page ? page.o : 0;
    const from = asked ? asked.w ?? null : windowOf(req.query.get('$filter'));
    // Only the page asked for is turned into records: a folder of many thousand messages is
    // listed in pages without building every record again for each page.
    // The pages of one round share their list until anything changes.
    const key = `${folder.id}|${since}|${until}|${from}|${tenant.seq()}|${box.messages.length}`;
    let changed = listed.get(key);
    if (!changed) {
      const inFolder = bySeq(box, folder);
      let lo = 0;
      for (let hi = inFolder.length; lo < hi;) {
        const mid = (lo + hi) >> 1;
        if (inFolder[mid].seq > since) hi = mid;
        else lo = mid + 1;
      }
      changed = [];
      for (let i = lo; i < inFolder.length && inFolder[i].seq <= until; i++) {
        const m = inFolder[i];
        if (from === null || (m.receivedMs ??= Date.parse(m.receivedDateTime)) >= from) changed.push(m);
      }
      if (listed.size > 64) listed.clear();
      listed.set(key, changed);
    }
    const gone = since < 0 ? [] : box.removed.filter((r) => r.folderId === folder.id && r.seq > since && r.seq <= until);
    const total = changed.length + gone.length;
    const size = req.prefer.maxPageSize ?? 10;
    const kind = textKind(req);
    const pick = (i) => (i < changed.length ? deltaText(req, kind, changed[i])
      : JSON.stringify({ '@odata.type': '#microsoft.graph.message', id: req.prefer.immutable ? gone[i - changed.length].immutableId : gone[i - changed.length].restId, '@removed': { reason: 'deleted' } }));
    const value = [];
    for (let i = offset; i < Math.min(offset + size, total); i++) value.push(pick(i));
    const kept = {};
    for (const k of ['$select', '$expand']) if (req.query.get(k)) kept[k] = req.query.get(k);
    const link = (q) => `${req.base}${req.path}?${new URLSearchParams({ ...kept, ...q })}`;
    const next = offset + size < total
      ? ['@odata.nextLink', link({ $skiptoken: tokenOf({ since, until, o: offset + size, g: tenant.deltaGeneration(), w: from }) })]
      : ['@odata.deltaLink', link({ $deltatoken: tokenOf({ s: until, g: tenant.deltaGeneration(), w: from }) })];
    return answer(200, new JsonText(`{"value":[${value.join(',')}],${JSON.stringify(next[0])}:${JSON.stringify(next[1])}}`));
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
  const addresses = (list) => (list ?? []).map((r) => r.emailAddress);

  /** The fields of a draft from a JSON message body. */
  const draftFields = (b) => ({
    subject: b.subject,
    body: b.body?.content ?? '',
    to: addresses(b.toRecipients),
    cc: addresses(b.ccRecipients),
    bcc: addresses(b.bccRecipients),
    singleValueExtendedProperties: b.singleValueExtendedProperties,
  });

  const created = (req, box, folderKey) => {
    const mime = !req.json && /^text\/plain/i.test(String(req.headers['content-type'] ?? ''));
    const fields = mime ? mimeFields(req.body.toString('utf8')) : draftFields(req.json ?? {});
    if (!fields) return graphError(400, 'ErrorMimeContentInvalid', 'The MIME content is not valid.');
    const m = add(box, folderKey, { ...fields, isDraft: true, from: fields.from ?? { address: req.owner, name: tenant.users[req.owner]?.name } });
    return answer(201, view(req, m));
  };

  /** A reply or forward draft of a message, in Drafts. */
  const answerDraft = (forward) => withMessage((req, box, msg) => {
    const m = add(box, 'drafts', {
      subject: `${forward ? 'FW' : 'RE'}: ${msg.subject}`,
      body: '',
      to: forward || !msg.from ? [] : [msg.from],
      isDraft: true,
      conversationId: msg.conversationId,
      inReplyTo: msg.internetMessageId,
      from: { address: req.owner, name: tenant.users[req.owner]?.name },
      attachments: forward ? msg.attachments.map((a) => ({ name: a.name, contentType: a.contentType, isInline: a.isInline, contentId: a.contentId, contentBytes: a.bytes.toString('base64') })) : [],
    });
    return answer(201, view(req, m));
  });

  /** The message itself, and a copy in the inbox of every recipient the tenant knows. */
  const send = withMessage((req, box, msg) => {
    if (!msg.isDraft) return graphError(400, 'ErrorInvalidOperation', 'Only drafts can be sent.');
    msg.isDraft = false;
    msg.receivedDateTime = new Date().toISOString();
    move(box, msg, findFolder(box, 'sentitems') ?? box.folders[0]);
    for (const r of [...msg.to, ...msg.cc, ...msg.bcc]) {
      const other = boxes.get(String(r.address ?? '').toLowerCase());
      if (!other) continue;
      add(other, 'inbox', {
        subject: msg.subject, body: msg.body, from: msg.from, to: msg.to, cc: msg.cc, conversationId: msg.conversationId, internetMessageId: msg.internetMessageId,
        attachments: msg.attachments.map((a) => ({ name: a.name, contentType: a.contentType, isInline: a.isInline, contentBytes: a.bytes.toString('base64') })),
      });
    }
    return answer(202);
  });

  const attachmentOf = (msg, fields, bytes) => {
    const a = { id: newId('A'), name: fields.name ?? '', contentType: fields.contentType ?? 'application/octet-stream', isInline: !!fields.isInline, contentId: fields.contentId ?? null, bytes };
    msg.attachments.push(a);
    touch(msg);
    return a;
  };

  const uploadSession = withMessage((req, box, msg) => {
    const item = req.json?.AttachmentItem ?? {};
    if (item.attachmentType !== 'file' || !item.name || !(Number(item.size) > 0)) return graphError(400, 'ErrorInvalidRequest', 'AttachmentItem needs attachmentType "file", a name and a size.');
    const owner = req.owner;
    const messageId = idOf(req, msg);
    const session = uploads.open(req, item.size, (bytes) => {
      const a = attachmentOf(msg, item, bytes);
      return answer(201, null, { location: `https://outlook.office.example/api/v2.0/Users('${owner}')/Messages('${messageId}')/Attachments('${a.id}')` });
    });
    return answer(201, session);
  });

  const folderFilter = (req, list) => {
    const m = /displayName\s+eq\s+'((?:[^']|'')*)'/i.exec(req.query.get('$filter') ?? '');
    return m ? list.filter((f) => f.displayName === m[1].replaceAll("''", "'")) : list;
  };
  const folderList = (req, box, parentId) => answer(200, pageOf(req, folderFilter(req, box.folders.filter((f) => (f.parentFolderId ?? null) === parentId)).map((f) => selected(req, folderView(f, box)))));

  function newFolder(req, box, parentId) {
    const name = String(req.json?.displayName ?? '').trim();
    if (!name) return graphError(400, 'ErrorInvalidRequest', 'A folder needs a displayName.');
    if (box.folders.some((f) => (f.parentFolderId ?? null) === parentId && f.displayName.toLowerCase() === name.toLowerCase())) {
      return folder400
        ? graphError(400, 'ErrorFolderExists', 'A folder with the specified name already exists.')
        : graphError(409, 'ErrorFolderExists', 'A folder with the specified name already exists.');
    }
    const f = { id: newId('F'), displayName: name, parentFolderId: parentId };
    box.folders.push(f);
    return answer(201, folderView(f, box));
  }

  const routes = [
    { method: 'GET', owner: true, pattern: /^\/mailFolders$/, handle: (req) => folderList(req, boxOf(req), null) },
    { method: 'POST', owner: true, pattern: /^\/mailFolders$/, handle: (req) => newFolder(req, boxOf(req), null) },
    { method: 'GET', owner: true, pattern: /^\/mailFolders\/([^/]+)\/childFolders$/, handle: withFolder((req, box, f) => folderList(req, box, f.id)) },
    { method: 'POST', owner: true, pattern: /^\/mailFolders\/([^/]+)\/childFolders$/, handle: withFolder((req, box, f) => newFolder(req, box, f.id)) },
    {
      method: 'PATCH', owner: true, pattern: /^\/mailFolders\/([^/]+)$/,
      handle: withFolder((req, box, f) => {
        if (typeof req.json?.displayName === 'string') f.displayName = req.json.displayName;
        return answer(200, folderView(f, box));
      }),
    },
    {
      method: 'POST', owner: true, pattern: /^\/mailFolders\/([^/]+)\/move$/,
      handle: withFolder((req, box, f) => {
        const to = findFolder(box, req.json?.destinationId ?? '');
        if (!to) return graphError(400, 'ErrorInvalidIdMalformed', 'Id is malformed.');
        f.parentFolderId = to.id;
        return answer(201, folderView(f, box));
      }),
    },
    {
      method: 'DELETE', owner: true, pattern: /^\/mailFolders\/([^/]+)$/,
      handle: withFolder((req, box, f) => {
        const gone = new Set([f.id]);
        for (let grew = true; grew;) {
          grew = false;
          for (const x of box.folders) if (!gone.has(x.id) && gone.has(x.parentFolderId)) grew = !!gone.add(x.id);
        }
        for (const m of box.messages.filter((x) => gone.has(x.folderId))) remove(box, m);
        box.folders = box.folders.filter((x) => !gone.has(x.id));
        return answer(204);
      }),
    },
    {
      method: 'POST', owner: true, pattern: /^\/messages\/([^/]+)\/attachments$/,
      handle: withMessage((req, box, msg) => {
        const b = req.json ?? {};
        if (b['@odata.type'] !== '#microsoft.graph.fileAttachment' || typeof b.contentBytes !== 'string') return graphError(400, 'ErrorInvalidRequest', 'Only file attachments with contentBytes.');
        return answer(201, attachmentView(req, attachmentOf(msg, b, Buffer.from(b.contentBytes, 'base64'))));
      }),
    },
    { method: 'POST', owner: true, pattern: /^\/messages\/([^/]+)\/attachments\/createUploadSession$/, handle: uploadSession },
    {
      method: 'DELETE', owner: true, pattern: /^\/messages\/([^/]+)\/attachments\/([^/]+)$/,
      handle: withMessage((req, box, msg, m) => {
        const at = msg.attachments.findIndex((x) => x.id === m[2]);
        if (at < 0) return notFound();
        msg.attachments.splice(at, 1);
        touch(msg);
        return answer(204);
      }),
    },
    { method: 'POST', owner: true, pattern: /^\/messages\/([^/]+)\/createReply$/, handle: answerDraft(false) },
    { method: 'POST', owner: true, pattern: /^\/messages\/([^/]+)\/createForward$/, handle: answerDraft(true) },
    { method: 'POST', owner: true, pattern: /^\/messages\/([^/]+)\/permanentDelete$/, handle: withMessage((req, box, msg) => (remove(box, msg), answer(204))) },
    { method: 'GET', owner: true, pattern: /^\/outlook\/masterCategories$/, handle: (req) => answer(200, pageOf(req, boxOf(req).categories, { defaultSize: 100 })) },
    {
      method: 'GET', owner: true, pattern: /^\/mailboxSettings$/,
      handle: (req) => answer(200, { timeZone: 'W. Europe Standard Time', workingHours: boxOf(req).workingHours ?? { daysOfWeek: ['monday', 'tuesday', 'wednesday', 'thursday', 'friday'], startTime: '08:00:00.0000000', endTime: '17:00:00.0000000', timeZone: { name: 'W. Europe Standard Time' } } }),
    },
    { method: 'GET', owner: true, pattern: /^\/messages\/([^/]+)\/attachments$/, handle: withMessage((req, box, msg) => answer(200, pageOf(req, msg.attachments.map((a) => attachmentView(req, a)), { defaultSize: 100 }))) },
    {
      method: 'GET', owner: true, pattern: /^\/messages\/([^/]+)\/attachments\/([^/]+)$/,
      handle: withMessage((req, box, msg, m) => {
        const a = msg.attachments.find((x) => x.id === m[2]);
        return a ? answer(200, attachmentView(req, a)) : notFound();
      }),
    },
    {
      method: 'GET', owner: true, pattern: /^\/messages\/([^/]+)\/attachments\/([^/]+)\/\$value$/,
      handle: withMessage((req, box, msg, m) => {
        const a = msg.attachments.find((x) => x.id === m[2]);
        return a ? answer(200, a.bytes, { 'content-type': a.contentType }) : notFound();
      }),
    },
    { method: 'GET', owner: true, pattern: /^\/mailFolders\/([^/]+)$/, handle: withFolder((req, box, f) => answer(200, selected(req, folderView(f, box)))) },
    { method: 'GET', owner: true, pattern: /^\/mailFolders\/([^/]+)\/messages\/delta$/, handle: withFolder((req, box, f) => delta(req, box, f)) },
    {
      method: 'GET', owner: true, pattern: /^\/mailFolders\/([^/]+)\/messages$/,
      handle: withFolder((req, box, f) => answer(200, pageOf(req, filtered(req, box.messages.filter((m) => m.folderId === f.id)).map((m) => view(req, m))))),
    },
    { method: 'POST', owner: true, pattern: /^\/mailFolders\/([^/]+)\/messages$/, handle: withFolder((req, box, f) => created(req, box, f.id)) },
    { method: 'GET', owner: true, pattern: /^\/messages$/, handle: (req) => answer(200, pageOf(req, filtered(req, boxOf(req).messages).map((m) => view(req, m)))) },
    { method: 'POST', owner: true, pattern: /^\/messages$/, handle: (req) => created(req, boxOf(req), 'drafts') },
    { method: 'GET', owner: true, pattern: /^\/messages\/([^/]+)$/, handle: withMessage((req, box, msg) => answer(200, view(req, msg))) },
    { method: 'GET', owner: true, pattern: /^\/messages\/([^/]+)\/\$value$/, handle: withMessage((req, box, msg) => answer(200, Buffer.from(mimeOf(msg)), { 'content-type': 'message/rfc822' })) },
    {
      method: 'PATCH', owner: true, pattern: /^\/messages\/([^/]+)$/,
      handle: withMessage((req, box, msg) => {
        const b = req.json ?? {};
        if (typeof b.subject === 'string') msg.subject = b.subject;
        if (typeof b.body?.content === 'string') msg.body = b.body.content;
        if (typeof b.isRead === 'boolean') msg.isRead = b.isRead;
        for (const [key, field] of [['toRecipients', 'to'], ['ccRecipients', 'cc'], ['bccRecipients', 'bcc']]) if (Array.isArray(b[key])) msg[field] = addresses(b[key]);
        if (b.flag && typeof b.flag.flagStatus === 'string') msg.flag = b.flag;
        if (Array.isArray(b.categories)) msg.categories = b.categories;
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
    { method: 'POST', owner: true, pattern: /^\/messages\/([^/]+)\/send$/, handle: send },
  ];

  function control(change) {
    // {addMessage: {user, folder, subject, bodyHtml, attachments, eventMessage, …}} adds one message.
    if (change.addMessage) {
      const { user, folder, ...fields } = change.addMessage;
      add(boxes.get(user ?? tenant.defaultUser), folder ?? 'inbox', fields);
    }
    if (change.mailExpand400 !== undefined) expand400 = !!change.mailExpand400;
    if (change.mailFolder400 !== undefined) folder400 = !!change.mailFolder400;
    if (change.partialMail) {
      const box = boxes.get(change.partialMail.user ?? tenant.defaultUser);
      const folder = change.partialMail.folder ? findFolder(box, change.partialMail.folder) : null;
      for (const m of box.messages.filter((x) => !folder || x.folderId === folder.id).slice(-(change.partialMail.count ?? 1))) {
        m.partial = true;
        touch(m);
      }
    }
    const g = change.generate;
    if (!g?.messages) return;
    const box = boxes.get(g.user ?? tenant.defaultUser);
    // {folders: n} makes n folders ("Ordner 1" …, the first below the inbox) and spreads the messages over them.
    const targets = [];
    if (g.folders) {
      const inbox = findFolder(box, 'inbox');
      for (let i = 0; i < g.folders; i++) {
        const f = { id: newId('F'), key: `gen-${i + 1}`, displayName: `Ordner ${i + 1}`, parentFolderId: i === 0 && inbox ? inbox.id : null };
        box.folders.push(f);
        targets.push(f.id);
      }
    } else targets.push(g.folder ?? 'inbox');
    const start = Date.parse(g.since ?? new Date(Date.now() - 20 * 86400000).toISOString());
    const span = Date.now() - 60000 - start;
    for (let i = 0; i < g.messages; i++) {
      const at = new Date(start + Math.floor((span * i) / g.messages)).toISOString();
      const attach = g.attachmentsEvery && i % g.attachmentsEvery === 0 ? [{ name: `Anlage ${i + 1}.pdf`, contentType: 'application/pdf', contentBytes: 'JVBERi0=' }] : [];
      add(box, targets[i % targets.length], { subject: `Nachricht ${i + 1}`, body: `Text ${i + 1}`, from: 'ben@contoso.example', receivedDateTime: at, attachments: attach });
    }
  }

  return { load, routes, control, uploads };
}

/** A message as the RFC 5322 text Outlook answers for $value (one text part, base64). */
function mimeOf(m) {
  const party = (a) => (a.name ? `${a.name} <${a.address}>` : a.address);
  const lines = [
    m.from ? `From: ${party(m.from)}` : '',
    m.to.length ? `To: ${m.to.map(party).join(', ')}` : '',
    m.cc.length ? `Cc: ${m.cc.map(party).join(', ')}` : '',
    `Subject: ${m.subject}`,
    `Date: ${new Date(m.receivedDateTime).toUTCString()}`,
    `Message-ID: ${m.internetMessageId}`,
    'MIME-Version: 1.0',
    'Content-Type: text/plain; charset="utf-8"',
    'Content-Transfer-Encoding: base64',
  ].filter(Boolean);
  return `${lines.join('\r\n')}\r\n\r\n${Buffer.from(m.body.replace(/\r?\n/g, '\r\n')).toString('base64')}\r\n`;
}

/** The fields of a draft from a plain RFC 5322 text (one text part, base64 or as is), or null. */
function mimeFields(text) {
  let raw;
  try {
    raw = Buffer.from(text.trim(), 'base64').toString('utf8');
  } catch {
    return null;
  }
  const split = raw.indexOf('\r\n\r\n');
  if (split < 0) return null;
  const headers = {};
  for (const line of raw.slice(0, split).split('\r\n')) {
    const at = line.indexOf(':');
    if (at > 0) headers[line.slice(0, at).trim().toLowerCase()] = line.slice(at + 1).trim();
  }
  const party = (value) => String(value ?? '').split(',').map((p) => p.trim()).filter(Boolean).map((p) => {
    const m = /^(.*?)\s*<([^>]+)>$/.exec(p);
    return m ? { name: m[1].replace(/^"|"$/g, ''), address: m[2] } : { name: p, address: p };
  });
  const content = raw.slice(split + 4);
  const body = /base64/i.test(headers['content-transfer-encoding'] ?? '') ? Buffer.from(content.replace(/\s+/g, ''), 'base64').toString('utf8') : content;
  return {
    subject: headers.subject ?? '',
    body: body.replace(/\r\n/g, '\n'),
    from: party(headers.from)[0] ?? null,
    to: party(headers.to),
    cc: party(headers.cc),
    bcc: party(headers.bcc),
    inReplyTo: headers['in-reply-to'] ?? null,
    internetMessageId: headers['message-id'] || undefined,
  };
}
