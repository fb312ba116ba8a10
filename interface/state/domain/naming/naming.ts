// Names of projects and of everything that carries a project's name: folders,
// Outlook folders, Teams channels, OneNote notebooks and sections.
//
// Each place has its own forbidden characters and length limit. A project's
// name is also its folder name, so new names are checked against the folder
// rules of the strictest platform the company's files reach (Windows).

import type { AppState, Project } from "../../core/records";
import { domainLocale, msg } from "../shared/domainMessages";
import { storedChannel } from "../projects/channelLink";

export type ObjectKind = "channel" | "notebook" | "section" | "folder" | "outlook" | "title" | (string & {});

const CHANNEL_CHARS = /[~#%&*{}+/\\:<>?|'"]/g;
const NOTEBOOK_CHARS = /[?*\\/:<>|&#'%~"]/g;
const FOLDER_RUNS = /[\\/:*?<>|"]+/g;

function cut(text: string, limit: number): string {
  // A text no longer than the limit in UTF-16 units holds no more characters than that.
  if (text.length <= limit) return text.trim();
  return Array.from(text).slice(0, limit).join("").trim();
}

function squeeze(text: string): string {
  return text.replace(/\s+/g, " ").trim();
}

/** `text` made fit for the place `kind`: forbidden characters become blanks, blanks collapse, cut to the limit. */
export function objectName(kind: ObjectKind, text: string): string {
  const raw = text ?? "";
  switch (kind) {
    case "channel": {
      const name = cut(squeeze(raw.replace(CHANNEL_CHARS, " ")), 50);
      return name.replace(/^[_.]+/, "").replace(/\.+$/, "").trim();
    }
    case "notebook":
      return cut(squeeze(raw.replace(NOTEBOOK_CHARS, " ")), 128);
    case "section":
      return cut(squeeze(raw.replace(NOTEBOOK_CHARS, " ")), 50);
    case "folder":
      return cut(squeeze(raw.replace(FOLDER_RUNS, " ")), 255);
    default:
      return raw.trim();
  }
}

/** Runs of the characters no file system takes become one blank; blanks collapse. */
export function safeName(text: string): string {
  return squeeze((text ?? "").replace(FOLDER_RUNS, " "));
}

/** The name under which a project shows in texts, logs and lists. */
export function projectTitle(project: Pick<Project, "name"> | undefined | null): string {
  return (project?.name ?? "").trim() || msg("common.newProject");
}

export function projectObjectName(_state: AppState, kind: ObjectKind, project: Pick<Project, "name">): string {
  return objectName(kind, project.name ?? "") || msg("common.newProject");
}

const FOLDER_CHAR = /[\\/:*?<>|"]/g;
const RESERVED = /^(con|prn|aux|nul|com[0-9]|lpt[0-9])$/i;

/** The folder-name rules alone (no length or uniqueness check): a message, or null when the name may be a folder. */
function folderRuleProblem(name: string): string | null {
  const bad = name.match(FOLDER_CHAR);
  if (bad) return msg("bez.badChars", { chars: [...new Set(bad)].join(" ") });
  if (name.endsWith(".")) return msg("bez.trailingDot");
  if (RESERVED.test(name) || name.startsWith("~$") || name.startsWith(".")) return msg("bez.reserved");
  return null;
}

/** The check of a new project name; the first failing rule's message, or null. */
export function checkProjectName(name: string, existingNames: readonly string[] = []): string | null {
  const trimmed = (name ?? "").trim();
  if (!trimmed) return msg("bez.missing");
  const rule = folderRuleProblem(trimmed);
  if (rule) return rule;
  if (trimmed.length > 200) return msg("bez.tooLong");
  const lower = trimmed.toLowerCase();
  if (existingNames.some((n) => (n ?? "").trim().toLowerCase() === lower)) return msg("bez.exists");
  return null;
}

/**
 * A folder name made from outside input (a template's folder name filled with
 * project values): cleaned like any folder name, leading and trailing dots
 * dropped (no hidden, "." or ".." folders), and refused (null) when what is
 * left is empty or a name no folder may have.
 */
export function cleanFolderName(text: string): string | null {
  const name = objectName("folder", text).replace(/^[.\s]+|[.\s]+$/g, "");
  if (!name || folderRuleProblem(name)) return null;
  return name;
}

export function otherProjectNames(state: AppState, projectId: string): string[] {
  return state.projects.filter((p) => p.id !== projectId).map((p) => p.name);
}

/** The project's own folders, not the extra folders linked to it. */
function ownRoots(state: AppState, projectId: string) {
  return state.fileRoots.filter((r) => r.kind === "project" && r.projectId === projectId && !r.linked);
}

/** Renames a project and everything that follows its name here; a message when refused, else null. */
export function renameProject(state: AppState, projectId: string, newName: string): string | null {
  const project = state.projects.find((p) => p.id === projectId);
  if (!project) return msg("tasks.notFound");
  const name = squeeze(newName ?? "");
  if (name === project.name) return null;
  const problem = checkProjectName(name, otherProjectNames(state, projectId));
  if (problem) return problem;
  const roots = ownRoots(state, projectId);
  if (roots.some((r) => r.storage?.kind === "network")) return msg("bez.renameInExplorer");
  const oldName = (project.name ?? "").trim();
  project.name = name;
  for (const root of roots) {
    root.label = name;
    if (root.storage) {
      const parts = root.storage.path ? root.storage.path.split("/") : [];
      parts[Math.max(0, parts.length - 1)] = objectName("folder", name);
      root.storage.path = parts.join("/");
      delete root.location;
    }
  }
  const target = projectObjectName(state, "outlook", project);
  for (const folder of projectMailFolders(state, project)) {
    if (folder.name === oldName) folder.name = target;
  }
  return null;
}

function projectMailFolders(state: AppState, project: Project) {
  const ids = new Set(project.outlookFolderIds ?? []);
  return state.mailFolders.filter((f) => ids.has(f.id) || (f.kind === "project" && f.projectId === project.id));
}

export interface RenameEntry {
  target: "outlook" | "channel" | "section" | "notebook";
  app: "outlook" | "teams" | "onenote";
  ref: string;
  from: string;
  to: string;
  renamable: boolean;
  key: string;
  projectId: string;
  mailboxId?: string;
}

/** Every object whose name no longer follows its project's name. */
export function renamePlan(state: AppState, projectIds?: readonly string[]): RenameEntry[] {
  const wanted = projectIds ? new Set(projectIds) : null;
  const projects = state.projects.filter((p) => (wanted ? wanted.has(p.id) : !p.archived));
  const plan: RenameEntry[] = [];
  const add = (entry: Omit<RenameEntry, "key">) => {
    if (entry.from !== entry.to) plan.push({ ...entry, key: `${entry.target}:${entry.ref}` });
  };
  for (const project of projects) {
    for (const folder of projectMailFolders(state, project)) {
      add({
        target: "outlook", app: "outlook", ref: folder.id, from: folder.name,
        to: projectObjectName(state, "outlook", project), renamable: true, projectId: project.id, mailboxId: folder.mailboxId,
      });
    }
    const channel = storedChannel(state, project);
    if (channel) {
      add({ target: "channel", app: "teams", ref: channel.id, from: channel.name, to: projectObjectName(state, "channel", project), renamable: false, projectId: project.id });
    }
    const section = project.noteSectionId ? state.sections.find((s) => s.id === project.noteSectionId) : undefined;
    if (section) {
      add({ target: "section", app: "onenote", ref: section.id, from: section.name, to: projectObjectName(state, "section", project), renamable: false, projectId: project.id });
    } else {
      const notebook = state.notebooks.find(
        (n) => n.scope === "project" && (n.projectId === project.id || (!!project.notebookId && n.id === project.notebookId)),
      );
      if (notebook) {
        add({ target: "notebook", app: "onenote", ref: notebook.id, from: notebook.name, to: projectObjectName(state, "notebook", project), renamable: false, projectId: project.id });
      }
    }
  }
  return plan;
}

/** Renames the chosen mail folders of the plan (archived projects included); channels and notes are only reported. */
export function applyRenames(state: AppState, keys: readonly string[]): number {
  const chosen = new Set(keys);
  let count = 0;
  for (const entry of renamePlan(state, state.projects.map((p) => p.id))) {
    if (!entry.renamable || !chosen.has(entry.key)) continue;
    const folder = state.mailFolders.find((f) => f.id === entry.ref);
    if (!folder) continue;
    folder.name = entry.to;
    count += 1;
  }
  return count;
}

const collators = new Map<string, Intl.Collator>();

/** Comparator of projects: by name, then number; numeric, ignoring case and accents, in the interface locale. */
export function projectOrder(a: Pick<Project, "name" | "number">, b: Pick<Project, "name" | "number">): number {
  const locale = domainLocale();
  let collator = collators.get(locale);
  if (!collator) collators.set(locale, (collator = new Intl.Collator(locale, { numeric: true, sensitivity: "base" })));
  return collator.compare(a.name ?? "", b.name ?? "") || collator.compare(a.number ?? "", b.number ?? "");
}
