// What several Graph areas of the fake share: paging with "@odata.nextLink", the Prefer header,
// $select, the program's extended properties in $filter and $expand, and id making.
import { recordOf, tokenOf } from '../http.mjs';

/** The parts of a Prefer header the fake honours. */
export function parsePrefer(header) {
  const text = String(header ?? '');
  const size = /odata\.maxpagesize\s*=\s*(\d+)/i.exec(text);
  const body = /outlook\.body-content-type\s*=\s*"?(\w+)"?/i.exec(text);
  return {
    immutable: /IdType\s*=\s*"?ImmutableId"?/i.test(text),
    maxPageSize: size ? Number(size[1]) : null,
    bodyType: body ? body[1].toLowerCase() : 'html',
  };
}

/**
 * One page of `items` for the request: the page size is $top, else odata.maxpagesize, else
 * `defaultSize` (the smaller of $top and odata.maxpagesize when both are given); the next page's
 * address keeps the request's query with its own $skiptoken.
 */
export function pageOf(req, items, { defaultSize = 10, extra = {} } = {}) {
  const top = Number(req.query.get('$top')) || null;
  const max = req.prefer.maxPageSize;
  const size = Math.max(1, top && max ? Math.min(top, max) : top ?? max ?? defaultSize);
  const skipped = recordOf(req.query.get('$skiptoken') ?? '')?.o ?? (Number(req.query.get('$skip')) || 0);
  const value = items.slice(skipped, skipped + size);
  const body = { '@odata.context': `${req.base}/$metadata`, ...extra, value };
  if (skipped + size < items.length) {
    const q = new URLSearchParams(req.query);
    q.delete('$skip');
    q.set('$skiptoken', tokenOf({ o: skipped + size }));
    body['@odata.nextLink'] = `${req.base}${req.path}?${q}`;
  }
  return body;
}

/** The record cut to $select (id, the entity tag, the type and what $expand asked for always stay). */
export function selected(req, record) {
  const select = req.query.get('$select');
  if (!select) return record;
  const keep = new Set(['id', '@odata.etag', '@odata.type', 'singleValueExtendedProperties', 'attachments', 'event', ...select.split(',').map((s) => s.trim())]);
  return Object.fromEntries(Object.entries(record).filter(([k]) => keep.has(k)));
}

const sameId = (a, b) => String(a).toLowerCase() === String(b).toLowerCase();

/** The {id, value} an own-property $filter asks for, or null when the filter is of another kind. */
export function propertyFilter(filter) {
  const m = /singleValueExtendedProperties\/Any\(\s*(\w+)\s*:\s*\1\/id\s+eq\s+'((?:[^']|'')*)'\s+and\s+\1\/value\s+eq\s+'((?:[^']|'')*)'\s*\)/i
    .exec(String(filter ?? ''));
  return m ? { id: m[2].replaceAll("''", "'"), value: m[3].replaceAll("''", "'") } : null;
}

/** Whether a record's extended properties hold the filter's value. */
export const hasProperty = (props, want) => (props ?? []).some((p) => sameId(p.id, want.id) && p.value === want.value);

/** The property ids an $expand of singleValueExtendedProperties asks for, or null when it asks for none. */
export function expandedProperties(expand) {
  const m = /singleValueExtendedProperties\(\s*\$filter\s*=\s*([^)]*)\)/i.exec(String(expand ?? ''));
  if (!m) return null;
  return [...m[1].matchAll(/id\s+eq\s+'((?:[^']|'')*)'/gi)].map((x) => x[1].replaceAll("''", "'"));
}

/** The record's properties among the expanded ids. */
export const expandedOf = (props, ids) => (props ?? []).filter((p) => ids.some((id) => sameId(id, p.id)));

let counter = 0;
/** A new id in the style of Outlook's long base64 ids; `kind` keeps areas apart. */
export function newId(kind) {
  counter += 1;
  return `AAMk${kind}${Buffer.from(`${process.pid}:${counter}:${Date.now()}`).toString('base64url')}`;
}

/** A new change key: unique within the server's life, also for changes within one millisecond
 * (If-Match compares them, so two versions must never share one). */
export function newChangeKey() {
  counter += 1;
  return Buffer.from(`${counter}:${process.pid}:${Date.now()}`).toString('base64url');
}
