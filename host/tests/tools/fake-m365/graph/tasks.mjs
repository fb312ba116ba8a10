// Planner plans of the teams' groups (plans, buckets, tasks, task details) and every user's To Do
// lists (with the well-known "flaggedEmails" list, checklist items, linked resources and
// attachments). Seed: "planner": [{group, title, buckets: [name], tasks: [{title, bucket,
// description}]}] and users[email].todo: [{displayName, wellknownListName, tasks: [{title,
// checklist: [text], links: [{webUrl, applicationName}], attachments: [{name, size}]}]}].
// Planner answers at most 100 tasks per page; To Do pages by $top (at most 100 a page).
//
// Writes: Planner plans, buckets, tasks and details carry "@odata.etag"; a write without If-Match
// is refused (400), one whose tag moved answers 412, and "prefer: return=representation" answers
// the changed item (else 204). Controls: {plannerWrites403: bool} refuses every Planner write as a
// user outside the group would see it; {plannerChange: {task: title, set: {...}}} changes a task
// (or, with `details`, its details) as another person would, moving its tag. To Do lists, tasks
// and their checklist items are written without tags; a To Do attachment above 3 MiB comes through
// an upload session whose last chunk answers the attachment's address in its Location header.
import { answer, graphError } from '../http.mjs';
import { newId, pageOf, selected } from './odata.mjs';

export function createTasks(tenant) {
  let plans = [];
  let writes403 = false; // {id, group, title, buckets, tasks, details}
  let lists = new Map(); // email -> [{id, displayName, wellknownListName, tasks}]
  const sessions = new Map(); // upload id -> {task, name, size, contentType, received}
  const etag = () => `W/"${newId('T').slice(-16)}"`;

  function load(seed) {
    writes403 = false;
    plans = (seed.planner ?? []).map((p) => {
      const plan = { id: newId('P'), group: p.group, title: p.title ?? 'Plan', etag: etag(), buckets: [], tasks: [], details: new Map() };
      for (const name of p.buckets ?? []) plan.buckets.push({ id: newId('B'), name, planId: plan.id, orderHint: ' !', etag: etag() });
      for (const t of p.tasks ?? []) {
        const bucket = plan.buckets.find((b) => b.name === t.bucket) ?? plan.buckets[0];
        const task = { id: newId('A'), planId: plan.id, bucketId: bucket?.id ?? null, title: t.title ?? '', percentComplete: t.percentComplete ?? 0, etag: etag() };
        plan.tasks.push(task);
        plan.details.set(task.id, { id: task.id, description: t.description ?? '', checklist: {}, references: {}, etag: etag() });
      }
      return plan;
    });
    lists = new Map();
    for (const [email, u] of Object.entries(seed.users)) {
      const own = [{ displayName: 'Aufgaben', wellknownListName: 'defaultList', tasks: [] }, { displayName: 'Gekennzeichnete E-Mail', wellknownListName: 'flaggedEmails', tasks: [{ title: 'Mail' }] }, ...(u.todo ?? [])];
      lists.set(email, own.map((l) => ({
        id: newId('L'),
        displayName: l.displayName,
        wellknownListName: l.wellknownListName ?? 'none',
        tasks: (l.tasks ?? []).map((t) => ({
          id: newId('O'),
          title: t.title ?? '',
          status: t.status ?? 'notStarted',
          checklistItems: (t.checklist ?? []).map((text) => ({ id: newId('I'), displayName: text, isChecked: false })),
          linkedResources: (t.links ?? []).map((r) => ({ id: newId('R'), ...r })),
          attachments: (t.attachments ?? []).map((a) => ({ id: newId('F'), name: a.name, size: a.size ?? 1, contentType: a.contentType ?? 'application/octet-stream' })),
        })),
      })));
    }
  }

  const planView = (req, p) => selected(req, { '@odata.etag': p.etag, id: p.id, title: p.title, owner: p.group, container: { containerId: p.group, type: 'group' } });
  const withEtag = (x) => {
    const { etag: e, ...rest } = x;
    return { '@odata.etag': e, ...rest };
  };
  const planOf = (id) => plans.find((p) => p.id === id);

  function todoTask(req, t) {
    const expand = String(req.query.get('$expand') ?? '');
    const { checklistItems, linkedResources, attachments, ...rest } = t;
    return {
      ...rest,
      hasAttachments: attachments.length > 0,
      ...(/checklistItems/.test(expand) ? { checklistItems } : {}),
      ...(/linkedResources/.test(expand) ? { linkedResources } : {}),
    };
  }
  const listOf = (req, id) => (lists.get(req.owner) ?? []).find((l) => l.id === id);

  const now = () => new Date().toISOString();
  const notFound = () => graphError(404, 'NotFound', 'The requested item is not found.');
  const taskOf = (id) => {
    for (const p of plans) {
      const t = p.tasks.find((x) => x.id === id);
      if (t) return { plan: p, task: t };
    }
    return null;
  };
  const bucketOf = (id) => {
    for (const p of plans) {
      const b = p.buckets.find((x) => x.id === id);
      if (b) return { plan: p, bucket: b };
    }
    return null;
  };
  /** The refusal of a Planner write, or null when it may go ahead (the item's tag matches). */
  function refuseWrite(req, item) {
    if (writes403) return graphError(403, 'Forbidden', 'You do not have the required permissions to access this item.');
    const ifMatch = req.headers['if-match'];
    if (!ifMatch) return graphError(400, 'MissingIfMatch', 'The If-Match header must be specified for this kind of request.');
    if (item && ifMatch !== '*' && ifMatch !== item.etag) return graphError(412, 'PreconditionFailed', 'The If-Match header does not match the current version.');
    return null;
  }
  const written = (req, item) => (/return=representation/i.test(String(req.headers.prefer ?? '')) ? answer(200, withEtag(item)) : answer(204));
  /** Sets the fields of a PATCH body; `null` inside a map removes that key. */
  function patchInto(item, body, maps) {
    for (const [k, v] of Object.entries(body ?? {})) {
      if (maps.includes(k) && v && typeof v === 'object') {
        const into = { ...(item[k] ?? {}) };
        for (const [mk, mv] of Object.entries(v)) {
          if (mv === null) delete into[mk];
          else into[mk] = { ...(into[mk] ?? {}), ...mv };
        }
        item[k] = into;
      } else item[k] = v;
    }
    item.etag = etag();
  }
  const todoTaskOf = (req, list, id) => listOf(req, list)?.tasks.find((x) => x.id === id);
  const noTodo = () => graphError(404, 'ErrorItemNotFound', 'The specified object was not found in the store.');

  const writeRoutes = [
    {
      method: 'POST', pattern: /^\/planner\/plans$/,
      handle: (req) => {
        if (writes403) return graphError(403, 'Forbidden', 'You do not have the required permissions to access this item.');
        const m = /\/groups\/([^/]+)$/.exec(String(req.json?.container?.url ?? ''));
        if (!m || !req.json?.title) return graphError(400, 'BadRequest', 'A plan needs a title and a group container url.');
        const plan = { id: newId('P'), group: m[1], title: req.json.title, etag: etag(), buckets: [], tasks: [], details: new Map() };
        plans.push(plan);
        return answer(201, planView(req, plan));
      },
    },
    { method: 'GET', pattern: /^\/planner\/plans\/([^/]+)$/, handle: (req, m) => (planOf(m[1]) ? answer(200, planView(req, planOf(m[1]))) : notFound()) },
    {
      method: 'DELETE', pattern: /^\/planner\/plans\/([^/]+)$/,
      handle: (req, m) => {
        const p = planOf(m[1]);
        if (!p) return notFound();
        const refused = refuseWrite(req, p);
        if (refused) return refused;
        plans = plans.filter((x) => x !== p);
        return answer(204);
      },
    },
    {
      method: 'POST', pattern: /^\/planner\/buckets$/,
      handle: (req) => {
        if (writes403) return graphError(403, 'Forbidden', 'You do not have the required permissions to access this item.');
        const b = req.json ?? {};
        const p = planOf(b.planId);
        if (!p || !b.name) return graphError(400, 'BadRequest', 'A bucket needs a name and a known planId.');
        const bucket = { id: newId('B'), name: b.name, planId: p.id, orderHint: `${b.orderHint ?? ' !'}${p.buckets.length}`, etag: etag() };
        p.buckets.push(bucket);
        return answer(201, withEtag(bucket));
      },
    },
    { method: 'GET', pattern: /^\/planner\/buckets\/([^/]+)$/, handle: (req, m) => { const f = bucketOf(m[1]); return f ? answer(200, withEtag(f.bucket)) : notFound(); } },
    {
      method: 'PATCH', pattern: /^\/planner\/buckets\/([^/]+)$/,
      handle: (req, m) => {
        const f = bucketOf(m[1]);
        if (!f) return notFound();
        const refused = refuseWrite(req, f.bucket);
        if (refused) return refused;
        patchInto(f.bucket, req.json, []);
        return written(req, f.bucket);
      },
    },
    {
      method: 'DELETE', pattern: /^\/planner\/buckets\/([^/]+)$/,
      handle: (req, m) => {
        const f = bucketOf(m[1]);
        if (!f) return notFound();
        const refused = refuseWrite(req, f.bucket);
        if (refused) return refused;
        f.plan.buckets = f.plan.buckets.filter((x) => x !== f.bucket);
        return answer(204);
      },
    },
    {
      method: 'POST', pattern: /^\/planner\/tasks$/,
      handle: (req) => {
        if (writes403) return graphError(403, 'Forbidden', 'You do not have the required permissions to access this item.');
        const b = req.json ?? {};
        const p = planOf(b.planId);
        if (!p || !b.title) return graphError(400, 'BadRequest', 'A task needs a title and a known planId.');
        const task = { percentComplete: 0, priority: 5, assignments: {}, appliedCategories: {}, ...b, id: newId('A'), createdDateTime: now(), etag: etag() };
        p.tasks.push(task);
        p.details.set(task.id, { id: task.id, description: '', checklist: {}, references: {}, previewType: 'automatic', etag: etag() });
        return answer(201, withEtag(task));
      },
    },
    { method: 'GET', pattern: /^\/planner\/tasks\/([^/]+)$/, handle: (req, m) => { const f = taskOf(m[1]); return f ? answer(200, withEtag(f.task)) : notFound(); } },
    {
      method: 'PATCH', pattern: /^\/planner\/tasks\/([^/]+)$/,
      handle: (req, m) => {
        const f = taskOf(m[1]);
        if (!f) return notFound();
        const refused = refuseWrite(req, f.task);
        if (refused) return refused;
        patchInto(f.task, req.json, ['assignments']);
        return written(req, f.task);
      },
    },
    {
      method: 'DELETE', pattern: /^\/planner\/tasks\/([^/]+)$/,
      handle: (req, m) => {
        const f = taskOf(m[1]);
        if (!f) return notFound();
        const refused = refuseWrite(req, f.task);
        if (refused) return refused;
        f.plan.tasks = f.plan.tasks.filter((x) => x !== f.task);
        f.plan.details.delete(f.task.id);
        return answer(204);
      },
    },
    {
      method: 'PATCH', pattern: /^\/planner\/tasks\/([^/]+)\/details$/,
      handle: (req, m) => {
        const f = taskOf(m[1]);
        const d = f?.plan.details.get(m[1]);
        if (!d) return notFound();
        const refused = refuseWrite(req, d);
        if (refused) return refused;
        patchInto(d, req.json, ['checklist', 'references']);
        return written(req, d);
      },
    },
    {
      method: 'POST', owner: true, pattern: /^\/todo\/lists$/,
      handle: (req) => {
        if (!req.json?.displayName) return graphError(400, 'invalidRequest', 'A list needs a displayName.');
        const list = { id: newId('L'), displayName: req.json.displayName, wellknownListName: 'none', tasks: [] };
        lists.set(req.owner, [...(lists.get(req.owner) ?? []), list]);
        const { tasks, ...view } = list;
        return answer(201, view);
      },
    },
    {
      method: 'POST', owner: true, pattern: /^\/todo\/lists\/([^/]+)\/tasks$/,
      handle: (req, m) => {
        const l = listOf(req, m[1]);
        if (!l) return noTodo();
        if (!req.json?.title) return graphError(400, 'invalidRequest', 'A task needs a title.');
        const task = { status: 'notStarted', importance: 'normal', ...req.json, id: newId('O'), createdDateTime: now(), '@odata.etag': etag(), checklistItems: [], linkedResources: [], attachments: [] };
        l.tasks.push(task);
        return answer(201, todoTask(req, task));
      },
    },
    ...['GET', 'PATCH', 'DELETE'].map((method) => ({
      method, owner: true, pattern: /^\/todo\/lists\/([^/]+)\/tasks\/([^/]+)$/,
      handle: (req, m) => {
        const l = listOf(req, m[1]);
        const task = l?.tasks.find((x) => x.id === m[2]);
        if (!task) return noTodo();
        if (method === 'DELETE') {
          l.tasks = l.tasks.filter((x) => x !== task);
          return answer(204);
        }
        if (method === 'PATCH') Object.assign(task, req.json ?? {}, { '@odata.etag': etag() });
        return answer(200, todoTask(req, task));
      },
    })),
    {
      method: 'GET', owner: true, pattern: /^\/todo\/lists\/([^/]+)\/tasks\/([^/]+)\/checklistItems$/,
      handle: (req, m) => { const task = todoTaskOf(req, m[1], m[2]); return task ? answer(200, { value: task.checklistItems }) : noTodo(); },
    },
    {
      method: 'POST', owner: true, pattern: /^\/todo\/lists\/([^/]+)\/tasks\/([^/]+)\/checklistItems$/,
      handle: (req, m) => {
        const task = todoTaskOf(req, m[1], m[2]);
        if (!task) return noTodo();
        const item = { id: newId('I'), displayName: String(req.json?.displayName ?? ''), isChecked: req.json?.isChecked === true, createdDateTime: now() };
        task.checklistItems.push(item);
        return answer(201, item);
      },
    },
    {
      method: 'POST', owner: true, pattern: /^\/todo\/lists\/([^/]+)\/tasks\/([^/]+)\/attachments\/createUploadSession$/,
      handle: (req, m) => {
        const task = todoTaskOf(req, m[1], m[2]);
        if (!task) return noTodo();
        const info = req.json?.attachmentInfo ?? {};
        if (info.attachmentType !== 'file' || !info.name || !(info.size > 0)) return graphError(400, 'invalidRequest', 'attachmentInfo needs attachmentType "file", a name and a size.');
        const id = `todo-${newId('S')}`;
        sessions.set(id, { task, name: info.name, size: info.size, contentType: info.contentType ?? 'application/octet-stream', received: 0, base: `${req.base}${req.path.replace(/\/createUploadSession$/, '')}` });
        return answer(200, { uploadUrl: `${req.origin}/_upload/${id}`, expirationDateTime: new Date(Date.now() + 3600e3).toISOString() });
      },
    },
    {
      method: 'GET', owner: true, pattern: /^\/todo\/lists\/([^/]+)\/tasks\/([^/]+)\/linkedResources$/,
      handle: (req, m) => { const task = todoTaskOf(req, m[1], m[2]); return task ? answer(200, { value: task.linkedResources }) : noTodo(); },
    },
    {
      // Attachments are posted whole (at most 3 MiB, as To Do takes them); linked resources need a webUrl.
      method: 'POST', owner: true, pattern: /^\/todo\/lists\/([^/]+)\/tasks\/([^/]+)\/(attachments|linkedResources)$/,
      handle: (req, m) => {
        const task = todoTaskOf(req, m[1], m[2]);
        if (!task) return noTodo();
        const b = req.json ?? {};
        if (m[3] === 'linkedResources') {
          if (!b.webUrl) return graphError(400, 'invalidRequest', 'A webUrl is required.');
          const link = { id: newId('R'), webUrl: b.webUrl, displayName: b.displayName, applicationName: b.applicationName };
          task.linkedResources.push(link);
          return answer(201, link);
        }
        const size = Buffer.from(String(b.contentBytes ?? ''), 'base64').length;
        if (!b.name || size > 3 * 1024 * 1024) return graphError(400, 'invalidRequest', 'An attachment needs a name and at most 3 MiB.');
        const att = { id: newId('F'), name: b.name, size, contentType: b.contentType ?? 'application/octet-stream' };
        task.attachments.push(att);
        return answer(201, att);
      },
    },
    {
      method: 'DELETE', owner: true, pattern: /^\/todo\/lists\/([^/]+)\/tasks\/([^/]+)\/(attachments|linkedResources)\/([^/]+)$/,
      handle: (req, m) => {
        const task = todoTaskOf(req, m[1], m[2]);
        const list = task?.[m[3]];
        const at = list ? list.findIndex((x) => x.id === m[4]) : -1;
        if (at < 0) return noTodo();
        list.splice(at, 1);
        return answer(204);
      },
    },
    ...['PATCH', 'DELETE'].map((method) => ({
      method, owner: true, pattern: /^\/todo\/lists\/([^/]+)\/tasks\/([^/]+)\/checklistItems\/([^/]+)$/,
      handle: (req, m) => {
        const task = todoTaskOf(req, m[1], m[2]);
        const item = task?.checklistItems.find((x) => x.id === m[3]);
        if (!item) return noTodo();
        if (method === 'DELETE') {
          task.checklistItems = task.checklistItems.filter((x) => x !== item);
          return answer(204);
        }
        Object.assign(item, req.json ?? {});
        return answer(200, item);
      },
    })),
  ];

  /** One chunk of a To Do upload session (outside /v1.0, without a bearer). */
  function uploadChunk(req, id) {
    const s = sessions.get(id);
    if (!s) return graphError(404, 'itemNotFound', 'The upload session was not found.');
    if (req.headers.authorization) return graphError(401, 'InvalidAuthenticationToken', 'An upload session address must not carry an Authorization header.');
    const range = /^bytes (\d+)-(\d+)\/(\d+)$/.exec(String(req.headers['content-range'] ?? ''));
    if (!range || Number(range[1]) !== s.received || Number(range[2]) - Number(range[1]) + 1 !== req.body.length || Number(range[3]) !== s.size)
      return graphError(416, 'invalidRange', 'The Content-Range does not fit the session.');
    s.received += req.body.length;
    if (s.received < s.size) return answer(200, { nextExpectedRanges: [`${s.received}-${s.size - 1}`] });
    sessions.delete(id);
    const att = { id: newId('F'), name: s.name, size: s.size, contentType: s.contentType };
    s.task.attachments.push(att);
    return answer(201, null, { location: `${s.base}('${att.id}')` });
  }

  function control(change) {
    if (change.plannerWrites403 !== undefined) writes403 = !!change.plannerWrites403;
    const c = change.plannerChange;
    if (c) {
      const found = plans.flatMap((p) => p.tasks.map((t) => ({ p, t }))).find((x) => x.t.title === c.task);
      if (!found) throw Object.assign(new Error(`plannerChange: no task ${c.task}`), { status: 400 });
      const target = c.details ? found.p.details.get(found.t.id) : found.t;
      patchInto(target, c.set, ['checklist', 'references', 'assignments']);
    }
  }

  const routes = [
    ...writeRoutes,
    {
      method: 'GET', pattern: /^\/groups\/([^/]+)\/planner\/plans$/,
      handle: (req, m) => answer(200, pageOf(req, plans.filter((p) => p.group === m[1]).map((p) => planView(req, p)), { defaultSize: 100 })),
    },
    {
      method: 'GET', pattern: /^\/planner\/plans\/([^/]+)\/(buckets|tasks)$/,
      handle: (req, m) => {
        const p = planOf(m[1]);
        if (!p) return graphError(404, 'NotFound', 'The requested item is not found.');
        return answer(200, pageOf(req, (m[2] === 'buckets' ? p.buckets : p.tasks).map(withEtag), { defaultSize: 100 }));
      },
    },
    {
      method: 'GET', pattern: /^\/planner\/tasks\/([^/]+)\/details$/,
      handle: (req, m) => {
        for (const p of plans) if (p.details.has(m[1])) return answer(200, withEtag(p.details.get(m[1])));
        return graphError(404, 'NotFound', 'The requested item is not found.');
      },
    },
    { method: 'GET', owner: true, pattern: /^\/todo\/lists$/, handle: (req) => answer(200, pageOf(req, (lists.get(req.owner) ?? []).map(({ tasks, ...l }) => l), { defaultSize: 100 })) },
    {
      method: 'GET', owner: true, pattern: /^\/todo\/lists\/([^/]+)\/tasks$/,
      handle: (req, m) => {
        const l = listOf(req, m[1]);
        if (!l) return graphError(404, 'ErrorItemNotFound', 'The specified object was not found in the store.');
        if (Number(req.query.get('$top')) > 100) return graphError(400, 'invalidRequest', '$top may be at most 100.');
        return answer(200, pageOf(req, l.tasks.map((t) => todoTask(req, t)), { defaultSize: 10 }));
      },
    },
    {
      method: 'GET', owner: true, pattern: /^\/todo\/lists\/([^/]+)\/tasks\/([^/]+)\/attachments$/,
      handle: (req, m) => {
        const t = listOf(req, m[1])?.tasks.find((x) => x.id === m[2]);
        return t ? answer(200, { value: t.attachments.map((a) => selected(req, a)) }) : graphError(404, 'ErrorItemNotFound', 'The specified object was not found in the store.');
      },
    },
  ];

  return { load, routes, control, uploads: { owns: (id) => String(id).startsWith('todo-'), chunk: uploadChunk } };
}
