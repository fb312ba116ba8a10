// Item links: every item of the program has an address inside the page
// ("#/project/p1/tasks?item=t7"); copied items carry it as text and as an
// anchor, and texts that hold such addresses show them as item cards.
import type { AppState } from '../../state/core/records';
import { t } from '../../shell/lang';
import type { DragPayload } from './engine';

export type RefKind = 'task' | 'file' | 'mail' | 'event' | 'contact' | 'note' | 'project';

export interface ItemRef {
  kind: RefKind;
  id: string;
  projectId: string | null;
  scope: 'personal' | 'company';
}

const TAB_OF: Record<Exclude<RefKind, 'project'>, string> = { task: 'tasks', file: 'files', mail: 'mail', event: 'calendar', contact: 'contacts', note: 'notes' };
const KIND_OF: Record<string, RefKind> = { tasks: 'task', files: 'file', mail: 'mail', calendar: 'event', contacts: 'contact', notes: 'note' };

/** The page's own address of a route path ("/project/p1/files"); only "#" and the path where no location exists. */
export function appLink(routePath: string): string {
  const loc = typeof location !== 'undefined' ? location : null;
  if (!loc || !loc.origin || loc.origin === 'null') return `#${routePath}`;
  return `${loc.origin}${loc.pathname}#${routePath}`;
}

const escapeHtml = (text: string) => text.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;').replace(/"/g, '&quot;');

export function linkHtml(href: string, text: string): string {
  return `<a href="${escapeHtml(href)}">${escapeHtml(text)}</a>`;
}

export function itemRoute(ref: ItemRef): string {
  const base = ref.projectId ? `/project/${ref.projectId}` : `/${ref.scope}`;
  if (ref.kind === 'project') return `${base}/files`;
  return `${base}/${TAB_OF[ref.kind]}?item=${encodeURIComponent(ref.id)}`;
}

/** The reference of an item of the tree, or null when the tree has no such item. */
export function itemRefOf(state: AppState, kind: string, id: string): ItemRef | null {
  const ref = (projectId: string | null | undefined, scope: ItemRef['scope'] = 'personal'): ItemRef => ({ kind: kind as RefKind, id, projectId: projectId || null, scope });
  switch (kind) {
    case 'task': {
      const task = state.tasks.find((x) => x.id === id && !x.deleted);
      return task ? ref(task.projectId) : null;
    }
    case 'file': {
      const node = state.files.find((f) => f.id === id);
      const root = node ? state.fileRoots.find((r) => r.id === node.rootId) : undefined;
      return root ? ref(root.projectId, root.kind === 'company' ? 'company' : 'personal') : null;
    }
    case 'mail':
      return state.mails.some((m) => m.conversationId === id) ? ref(state.conversations[id]) : null;
    case 'event': {
      const event = state.events.find((e) => e.id === id) ?? state.events.find((e) => e.id === id.split('@')[0]);
      return event ? ref(event.projectId) : null;
    }
    case 'contact': {
      const contact = state.contacts.find((c) => c.id === id);
      return contact ? ref(contact.projectIds[0]) : null;
    }
    case 'note': {
      const page = state.pages.find((p) => p.id === id);
      const section = page ? state.sections.find((s) => s.id === page.sectionId) : undefined;
      const notebook = section ? state.notebooks.find((n) => n.id === section.notebookId) : undefined;
      return page ? ref(notebook?.projectId) : null;
    }
    case 'project':
      return state.projects.some((p) => p.id === id) ? ref(id) : null;
    default:
      return null;
  }
}

export function itemRefsOf(state: AppState, payload: DragPayload): ItemRef[] {
  return payload.items.map((i) => itemRefOf(state, i.kind, i.id)).filter((r): r is ItemRef => r !== null);
}

const LINK = /\S*#\/(?:project\/([A-Za-z0-9_.:-]+)|(personal|company))\/(tasks|files|mail|calendar|contacts|notes)(?:\?(\S*))?/g;

function refOfMatch(m: RegExpExecArray): ItemRef | null {
  const [, projectId, scope, tab, query] = m;
  const item = query ? new URLSearchParams(query).get('item') : null;
  if (!item) return projectId ? { kind: 'project', id: projectId, projectId, scope: 'personal' } : null;
  return { kind: KIND_OF[tab], id: item, projectId: projectId ?? null, scope: (scope as ItemRef['scope']) ?? 'personal' };
}

export type LinkSegment = { text: string; ref?: undefined } | { text: string; ref: ItemRef };

/** The text cut into plain parts and item links. */
export function linkSegments(text: string): LinkSegment[] {
  const out: LinkSegment[] = [];
  let at = 0;
  for (const m of text.matchAll(LINK)) {
    const ref = refOfMatch(m as RegExpExecArray);
    if (!ref) continue;
    if (m.index! > at) out.push({ text: text.slice(at, m.index) });
    out.push({ text: m[0], ref });
    at = m.index! + m[0].length;
  }
  if (at < text.length) out.push({ text: text.slice(at) });
  return out;
}

/** Lines made only of item links become cards; the other lines stay as text. */
export function splitLinkLines(text: string): { text: string; cards: ItemRef[] } {
  const cards: ItemRef[] = [];
  const rest: string[] = [];
  for (const line of text.split('\n')) {
    const words = line.trim().split(/\s+/).filter(Boolean);
    const refs = words.map((w) => {
      const seg = linkSegments(w);
      return seg.length === 1 && seg[0].ref && seg[0].text === w ? seg[0].ref : null;
    });
    if (words.length && refs.every((r) => r)) {
      for (const r of refs) if (!cards.some((c) => c.kind === r!.kind && c.id === r!.id)) cards.push(r!);
    } else rest.push(line);
  }
  return { text: rest.join('\n').replace(/^(\s*\n)+/, '').replace(/(\n\s*)+$/, ''), cards };
}

export function withItemLinks(text: string, refs: readonly ItemRef[], base: string): string {
  return [text.trim(), ...refs.map((r) => `${base}#${itemRoute(r)}`)].filter(Boolean).join('\n');
}

export function chatQuote(state: AppState, chatId: string): string | null {
  const m = state.chat.find((c) => c.id === chatId);
  if (!m || m.deleted) return null;
  const author = state.people.find((p) => p.id === m.authorId)?.name || t('common.unknown');
  const at = new Date(m.at);
  const day = new Intl.DateTimeFormat(document.documentElement.lang || 'de', { day: 'numeric', month: 'numeric' }).format(at);
  const time = new Intl.DateTimeFormat(document.documentElement.lang || 'de', { hour: '2-digit', minute: '2-digit' }).format(at);
  return `${author}, ${day} ${time}: ${t('common.quoted', { text: m.text.trim() })}`;
}

/** One line per item: a chat quote, "title: link", or the title. */
export function itemsText(state: AppState, payload: DragPayload): string {
  return payload.items
    .map((i) => {
      if (i.kind === 'chat') return chatQuote(state, i.id) ?? i.title;
      const ref = itemRefOf(state, i.kind, i.id);
      return ref ? `${i.title}: ${appLink(itemRoute(ref))}` : i.title;
    })
    .join('\n');
}
