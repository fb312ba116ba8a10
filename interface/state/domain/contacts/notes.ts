// Notes: the OneNote notebooks, sections and pages mirrored in the tree.
// Which notebooks a place shows, ordering, search, new and duplicated pages,
// list numbering, and a page saved as a Markdown file.

import type { AppState, FileNode, Notebook, Page, PageBlock, Section } from "../../core/records";
import { msg } from "../shared/domainMessages";
import { uid } from "../../core/ids";
import { plainCopy, toMs, type Moment, isoTime as iso } from "../shared/days";
import { outsideName, utf8Size } from "../shared/fileNames";
import { uniqueName } from "../files/fileTree";

export function notebooksFor(state: AppState, scope: string, projectId?: string): Notebook[] {
  if (projectId) {
    const project = state.projects.find((p) => p.id === projectId);
    const own = state.notebooks.find((n) => n.id === project?.notebookId);
    const rest = state.notebooks.filter((n) => n.scope === "project" && n.projectId === projectId && n !== own);
    return own ? [own, ...rest] : rest;
  }
  const company = state.notebooks.filter((n) => n.scope === "company");
  if (scope === "personal") return [...state.notebooks.filter((n) => n.scope === "personal" && n.ownerId === state.me), ...company];
  const projects = state.projects
    .filter((p) => !p.archived)
    .sort((a, b) => (a.number ?? "").localeCompare(b.number ?? "", "de", { numeric: true }));
  const ofProjects = projects.flatMap((p) => state.notebooks.filter((n) => n.scope === "project" && (n.projectId === p.id || n.id === p.notebookId)));
  return [...company, ...new Set(ofProjects)];
}

export function sectionsOf(state: AppState, notebookId: string): Section[] {
  return state.sections.filter((s) => s.notebookId === notebookId).sort((a, b) => a.order - b.order);
}

export function pagesOf(state: AppState, sectionId: string): Page[] {
  return state.pages.filter((p) => p.sectionId === sectionId).sort((a, b) => a.order - b.order);
}

export function blocksText(blocks: readonly PageBlock[] | undefined): string {
  const lines: string[] = [];
  const walk = (list: readonly PageBlock[]) => {
    for (const b of list) {
      lines.push(b.text ?? "");
      if (b.children?.length) walk(b.children);
    }
  };
  walk(blocks ?? []);
  return lines.join("\n");
}

/** Pages of the notebooks holding every word of the query in title or text, newest first, with the first matching line. */
export function searchPages(state: AppState, notebookIds: readonly string[], query: string): { page: Page; snippet: string }[] {
  const words = (query ?? "").toLowerCase().split(/\s+/).filter(Boolean);
  if (!words.length) return [];
  const sections = new Set(state.sections.filter((s) => notebookIds.includes(s.notebookId)).map((s) => s.id));
  const out: { page: Page; snippet: string }[] = [];
  for (const page of state.pages) {
    if (!sections.has(page.sectionId)) continue;
    const text = blocksText(page.blocks);
    const haystack = `${page.title}\n${text}`.toLowerCase();
    if (!words.every((w) => haystack.includes(w))) continue;
    const lines = text.split("\n");
    const line = lines.find((l) => words.some((w) => l.toLowerCase().includes(w))) ?? lines[0] ?? "";
    out.push({ page, snippet: Array.from(line).slice(0, 140).join("") });
  }
  return out.sort((a, b) => toMs(b.page.updatedAt) - toMs(a.page.updatedAt));
}

export function createPage(state: AppState, sectionId: string, title = "", now: Moment = new Date()): Page {
  const page: Page = {
    id: uid("pg"),
    sectionId,
    title: (title ?? "").trim(),
    blocks: [],
    createdAt: iso(now),
    updatedAt: iso(now),
    updatedBy: state.me,
    order: Math.max(0, ...pagesOf(state, sectionId).map((p) => p.order)) + 1,
  };
  state.pages.push(page);
  return state.pages[state.pages.length - 1];
}

/** The number shown before a "number" block: one more than the "number" blocks right before it. */
export function numberOf(blocks: readonly PageBlock[], index: number): number {
  let n = 1;
  for (let i = index - 1; i >= 0 && blocks[i]?.type === "number"; i--) n += 1;
  return n;
}

export function duplicatePage(state: AppState, pageId: string, sectionId?: string | null, now: Moment = new Date()): string | null {
  const page = state.pages.find((p) => p.id === pageId);
  if (!page) return null;
  const copy = plainCopy(page);
  const target = sectionId || page.sectionId;
  copy.id = uid("pg");
  copy.sectionId = target;
  if (target === page.sectionId) copy.title = msg("shell.copy", { value: page.title || msg("common.untitled2") });
  copy.createdAt = iso(now);
  copy.updatedAt = iso(now);
  copy.updatedBy = state.me;
  copy.order = Math.max(0, ...pagesOf(state, target).map((p) => p.order)) + 1;
  delete copy.graph;
  state.pages.push(copy);
  return copy.id;
}

function markdownLine(block: PageBlock): string {
  const text = block.text ?? "";
  switch (block.type) {
    case "h1":
      return `# ${text}`;
    case "h2":
      return `## ${text}`;
    case "h3":
      return `### ${text}`;
    case "todo":
      return `- [${block.checked ? "x" : " "}] ${text}`;
    case "bullet":
      return `- ${text}`;
    case "number":
      return `1. ${text}`;
    default:
      return text;
  }
}

/** The page as a Markdown file in the folder; null when the page or the root is missing. */
export function pageToFile(state: AppState, pageId: string, target: { rootId: string; parentId: string | null }, now: Moment = new Date()): string | null {
  const page = state.pages.find((p) => p.id === pageId);
  if (!page || !state.fileRoots.some((r) => r.id === target.rootId)) return null;
  const text = [`# ${page.title || "Unbenannt"}`, "", ...page.blocks.map(markdownLine)].join("\n");
  const base = outsideName(page.title, msg("common.note"));
  const at = iso(now);
  const node: FileNode = {
    id: uid("f"),
    rootId: target.rootId,
    parentId: target.parentId,
    name: uniqueName(state, target.rootId, target.parentId, `${base}.md`),
    kind: "file",
    mime: "text/markdown",
    size: utf8Size(text),
    content: { type: "text", text },
    createdAt: at,
    modifiedAt: at,
    modifiedBy: state.me,
  };
  state.files.push(node);
  return node.id;
}
