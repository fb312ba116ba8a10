// OneNote notebooks of users and of teams' groups, added through {addNotebook: {user | group,
// displayName, sections: [{displayName, pages: [{title, content, modified}]}], sectionGroups:
// [{displayName, sections, sectionGroups}]}}. Notebooks expand their sections and section groups
// ({onenoteLevels400: true} makes the nested $levels expansion answer 400, as some tenants do);
// page lists answer at most 100 a page. Notebooks (409 on a name taken, $filter by displayName),
// sections and pages (HTML with its title) are also made by POST.
import { answer, graphError } from '../http.mjs';
import { newId, pageOf } from './odata.mjs';

export function createOneNote() {
  let books = new Map(); // "user:" + email or "group:" + id -> [notebook]
  let pages = new Map(); // section id -> [page]
  let levels400 = false;

  function load() {
    books = new Map();
    pages = new Map();
    levels400 = false;
  }

  const links = (kind, id) => ({
    oneNoteWebUrl: { href: `https://contoso.sharepoint.example/onenote/${kind}/${encodeURIComponent(id)}` },
    oneNoteClientUrl: { href: `onenote:https://contoso.sharepoint.example/onenote/${kind}/${encodeURIComponent(id)}` },
  });
  const stamp = () => new Date().toISOString();

  function section(s) {
    const id = newId('S');
    pages.set(id, (s.pages ?? []).map((p, i) => ({ id: newId('PG'), title: p.title ?? '', content: p.content ?? '<p></p>', createdDateTime: p.modified ?? '2025-01-01T00:00:00Z',
      lastModifiedDateTime: p.modified ?? '2025-01-01T00:00:00Z', order: i })));
    return { id, displayName: s.displayName ?? '', createdDateTime: s.createdDateTime ?? '2025-01-01T00:00:00Z', links: links('sections', id) };
  }
  const group = (g) => ({ id: newId('SG'), displayName: g.displayName ?? '', sections: (g.sections ?? []).map(section), sectionGroups: (g.sectionGroups ?? []).map(group) });

  function notebooks(req, key) {
    const expand = String(req.query.get('$expand') ?? '');
    if (levels400 && expand.includes('$levels')) return graphError(400, 'BadRequest', 'The $levels option is not supported here.');
    const nested = expand.includes('sectionGroups');
    const named = /displayName eq '((?:[^']|'')*)'/.exec(String(req.query.get('$filter') ?? ''));
    const list = (books.get(key) ?? []).filter((n) => !named || n.displayName === named[1].replaceAll("''", "'"));
    return answer(200, pageOf(req, list.map((n) => ({ id: n.id, displayName: n.displayName, links: n.links, sections: n.sections, ...(nested ? { sectionGroups: n.sectionGroups } : {}) })), { defaultSize: 20 }));
  }
  const allNotebooks = () => [...books.values()].flat();
  function newNotebook(req, key) {
    const name = String(req.json?.displayName ?? '');
    if (!name) return graphError(400, 'BadRequest', 'displayName is required.');
    if ((books.get(key) ?? []).some((n) => n.displayName.toLowerCase() === name.toLowerCase())) return graphError(409, 'Conflict', 'A notebook with that name already exists.');
    const id = newId('NB');
    const nb = { id, displayName: name, sections: [], sectionGroups: [], links: links('notebooks', id), createdDateTime: stamp() };
    books.set(key, [...(books.get(key) ?? []), nb]);
    return answer(201, { id, displayName: name, links: nb.links, createdDateTime: nb.createdDateTime });
  }
  function sections(req, id) {
    const nb = allNotebooks().find((n) => n.id === id);
    if (!nb) return graphError(404, 'NotFound', 'The notebook was not found.');
    if (req.method === 'GET') return answer(200, pageOf(req, nb.sections, { defaultSize: 20 }));
    const name = String(req.json?.displayName ?? '');
    if (!name || name.length > 50) return graphError(400, 'BadRequest', 'A section name of at most 50 characters is required.');
    const made = section({ displayName: name, createdDateTime: stamp() });
    nb.sections.push(made);
    return answer(201, made);
  }
  function newPage(req, id) {
    if (!pages.has(id)) return graphError(404, 'NotFound', 'The section was not found.');
    const html = typeof req.body === 'string' ? req.body : Buffer.isBuffer(req.body) ? req.body.toString('utf8') : '';
    const title = /<title>([\s\S]*?)<\/title>/i.exec(html)?.[1] ?? '';
    const content = /<body[^>]*>([\s\S]*)<\/body>/i.exec(html)?.[1] ?? html;
    const pid = newId('PG');
    const page = { id: pid, title, content, createdDateTime: stamp(), lastModifiedDateTime: stamp(), order: pages.get(id).length, links: links('pages', pid) };
    pages.get(id).push(page);
    const { content: _c, ...shown } = page;
    return answer(201, shown);
  }
  function pageList(req, id) {
    if (!pages.has(id)) return graphError(404, 'NotFound', 'The section was not found.');
    if (Number(req.query.get('$top')) > 100) return graphError(400, 'BadRequest', '$top may be at most 100.');
    return answer(200, pageOf(req, pages.get(id).map(({ content, ...p }) => p), { defaultSize: 20 }));
  }
  function content(id) {
    for (const list of pages.values()) {
      const p = list.find((x) => x.id === id);
      if (p) return answer(200, `<html><head><title>${p.title}</title></head><body>${p.content}</body></html>`, { 'content-type': 'text/html' });
    }
    return graphError(404, 'NotFound', 'The page was not found.');
  }

  const routes = [
    { method: 'GET', owner: true, pattern: /^\/onenote\/notebooks$/, handle: (req) => notebooks(req, `user:${req.owner}`) },
    { method: 'POST', owner: true, pattern: /^\/onenote\/notebooks$/, handle: (req) => newNotebook(req, `user:${req.owner}`) },
    { method: 'POST', pattern: /^\/groups\/([^/]+)\/onenote\/notebooks$/, handle: (req, m) => newNotebook(req, `group:${m[1]}`) },
    ...['GET', 'POST'].flatMap((method) => [
      { method, owner: true, pattern: /^\/onenote\/notebooks\/([^/]+)\/sections$/, handle: (req, m) => sections(req, m[1]) },
      { method, pattern: /^\/groups\/[^/]+\/onenote\/notebooks\/([^/]+)\/sections$/, handle: (req, m) => sections(req, m[1]) },
    ]),
    { method: 'POST', owner: true, pattern: /^\/onenote\/sections\/([^/]+)\/pages$/, handle: (req, m) => newPage(req, m[1]) },
    { method: 'POST', pattern: /^\/groups\/[^/]+\/onenote\/sections\/([^/]+)\/pages$/, handle: (req, m) => newPage(req, m[1]) },
    { method: 'GET', pattern: /^\/groups\/([^/]+)\/onenote\/notebooks$/, handle: (req, m) => notebooks(req, `group:${m[1]}`) },
    { method: 'GET', owner: true, pattern: /^\/onenote\/sections\/([^/]+)\/pages$/, handle: (req, m) => pageList(req, m[1]) },
    { method: 'GET', pattern: /^\/groups\/[^/]+\/onenote\/sections\/([^/]+)\/pages$/, handle: (req, m) => pageList(req, m[1]) },
    { method: 'GET', owner: true, pattern: /^\/onenote\/pages\/([^/]+)\/content$/, handle: (req, m) => content(m[1]) },
    { method: 'GET', pattern: /^\/groups\/[^/]+\/onenote\/pages\/([^/]+)\/content$/, handle: (req, m) => content(m[1]) },
  ];

  function control(change) {
    if (change.onenoteLevels400 !== undefined) levels400 = !!change.onenoteLevels400;
    const add = change.addNotebook;
    if (!add) return;
    const key = add.group ? `group:${add.group}` : `user:${add.user}`;
    const nbId = newId('NB');
    const nb = { id: nbId, links: links('notebooks', nbId), displayName: add.displayName ?? '', sections: (add.sections ?? []).map(section), sectionGroups: (add.sectionGroups ?? []).map(group) };
    books.set(key, [...(books.get(key) ?? []), nb]);
  }

  return { load, routes, control };
}
