// OneNote notebooks of users and of teams' groups, added through {addNotebook: {user | group,
// displayName, sections: [{displayName, pages: [{title, content, modified}]}], sectionGroups:
// [{displayName, sections, sectionGroups}]}}. Notebooks expand their sections and section groups
// ({onenoteLevels400: true} makes the nested $levels expansion answer 400, as some tenants do);
// page lists answer at most 100 a page.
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

  function section(s) {
    const id = newId('S');
    pages.set(id, (s.pages ?? []).map((p, i) => ({ id: newId('PG'), title: p.title ?? '', content: p.content ?? '<p></p>', createdDateTime: p.modified ?? '2025-01-01T00:00:00Z',
      lastModifiedDateTime: p.modified ?? '2025-01-01T00:00:00Z', order: i })));
    return { id, displayName: s.displayName ?? '' };
  }
  const group = (g) => ({ id: newId('SG'), displayName: g.displayName ?? '', sections: (g.sections ?? []).map(section), sectionGroups: (g.sectionGroups ?? []).map(group) });

  function notebooks(req, key) {
    const expand = String(req.query.get('$expand') ?? '');
    if (levels400 && expand.includes('$levels')) return graphError(400, 'BadRequest', 'The $levels option is not supported here.');
    const nested = expand.includes('sectionGroups');
    return answer(200, pageOf(req, (books.get(key) ?? []).map((n) => ({ id: n.id, displayName: n.displayName, sections: n.sections, ...(nested ? { sectionGroups: n.sectionGroups } : {}) })), { defaultSize: 20 }));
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
    const nb = { id: newId('NB'), displayName: add.displayName ?? '', sections: (add.sections ?? []).map(section), sectionGroups: (add.sectionGroups ?? []).map(group) };
    books.set(key, [...(books.get(key) ?? []), nb]);
  }

  return { load, routes, control };
}
