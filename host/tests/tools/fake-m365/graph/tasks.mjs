// Planner plans of the teams' groups (plans, buckets, tasks, task details) and every user's To Do
// lists (with the well-known "flaggedEmails" list, checklist items, linked resources and
// attachments). Seed: "planner": [{group, title, buckets: [name], tasks: [{title, bucket,
// description}]}] and users[email].todo: [{displayName, wellknownListName, tasks: [{title,
// checklist: [text], links: [{webUrl, applicationName}], attachments: [{name, size}]}]}].
// Planner answers at most 100 tasks per page; To Do pages by $top (at most 100 a page).
import { answer, graphError } from '../http.mjs';
import { newId, pageOf, selected } from './odata.mjs';

export function createTasks(tenant) {
  let plans = []; // {id, group, title, buckets, tasks, details}
  let lists = new Map(); // email -> [{id, displayName, wellknownListName, tasks}]
  const etag = () => `W/"${newId('T').slice(-16)}"`;

  function load(seed) {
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

  const routes = [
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

  return { load, routes };
}
