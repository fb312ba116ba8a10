// Creating a project from a template, saving a project as a template, and the
// single provisioning steps a project's settings can trigger later.
//
// Creation is one change of the tree that plans everything a project gets:
// statuses, tasks, folder with its folder template, mail folders, Teams
// channel, notebook or section with a start page, and prepared mail drafts.
// Nothing is made in Microsoft 365 or on disk here: the sync engine and the
// file mirror carry the new records out and report in the sync log.

import type {
  AppState,
  AttachmentRule,
  AutomationOverride,
  Bucket,
  FileNode,
  FileRoot,
  FolderCandidate,
  FolderTemplate,
  Mail,
  MailDraftTemplate,
  MailFolder,
  Notebook,
  Page,
  PageBlock,
  Project,
  ProjectLinks,
  ProjectRole,
  ProjectTemplate,
  StorageLocation,
  Task,
  TemplateBucket,
  TemplateRole,
  TemplateTask,
} from "../../core/records";
import { stableId, uid } from "../../core/ids";
import { msg } from "../shared/domainMessages";
import { checkProjectName, cleanFolderName, projectObjectName, projectTitle } from "../naming/naming";
import {
  canonicalTokens,
  fillRecipients,
  fillTokens,
  fillTokensOr,
  normalizeAddress,
  reverseTokens,
  roleToken,
  variableDisplay,
  type TokenContext,
} from "../naming/tokens";
import { bucketsOf, companyWorkflow, copyStatus, repairWorkflowShift, tasksOfProject, type StatusLike } from "../workflow/workflow";
import { DEFAULT_LINKS, defaultProjectFolders, linksForModules, mainStorage } from "../setup/setup";
import { childStorage, itemKey, projectFolderName, storageKey } from "../files/storage";
import { withNormalizedPath } from "../mail/attachmentRules";
import { appendSyncLog } from "../shared/syncLog";
import { numberTaken } from "../numbers/projectNumbers";
import { projectColor } from "./colors";
import { storedChannel } from "./channelLink";
import { findIn } from "../../core/indexes";

export { defaultProjectFolders } from "../setup/setup";

export interface ProjectCreateInput {
  templateId?: string | null;
  name: string;
  number?: string;
  ownerId: string;
  id?: string;
  memberIds?: string[];
  links?: ProjectLinks;
  icon?: string;
  /** Variable key → value. */
  variables?: Record<string, string>;
  /** Role key → person ids. */
  rolePeople?: Record<string, string[]>;
  /** Role key → contact ids. */
  roleContacts?: Record<string, string[]>;
  attachmentRule?: AttachmentRule;
  automationOverrides?: Record<string, AutomationOverride>;
  /** A folder candidate of the main storage to adopt. */
  fromFolderId?: string;
  /** An existing folder node that becomes the project's root. */
  fromNodeId?: string;
  storage?: StorageLocation;
  noFolder?: boolean;
  addTemplateFolders?: boolean;
  now?: Date | string;
}

/** JSON copy: records handed in may be store drafts, which structuredClone can't copy. */
function deepCopy<T>(value: T): T {
  return value === undefined ? value : (JSON.parse(JSON.stringify(value)) as T);
}

function unique(ids: readonly (string | undefined | null)[]): string[] {
  return [...new Set(ids.filter((id): id is string => !!id))];
}

// ------------------------------------------------------------ defaults and lookups

export function companyFolders(state: AppState): FolderTemplate[] {
  return state.setup?.folders ?? defaultProjectFolders();
}

/** Default links, overlaid by the company's and then the template's, fitted to the modules. */
export function linksFor(state: AppState, templateId?: string | null): ProjectLinks {
  const template = templateId ? state.templates.find((t) => t.id === templateId) : undefined;
  return linksForModules(state, { ...DEFAULT_LINKS, ...(state.setup?.links ?? {}), ...(template?.links ?? {}) });
}

/** The project folder's default place: a child of the main storage named after the project. */
export function defaultProjectStorage(state: AppState, name: string): StorageLocation {
  return childStorage(mainStorage(state), projectFolderName(name));
}

/** The people whose personal mailboxes get a project folder. */
export function outlookPeople(links: ProjectLinks, ownerId: string, memberIds: readonly string[]): string[] {
  if (links.outlook === "none") return [];
  if (links.outlook === "owner") return unique([ownerId]);
  return unique([ownerId, ...memberIds]);
}

/** The folder template reached by a list of child indexes; undefined when a step is missing. */
export function folderAtPath(tree: readonly FolderTemplate[], indexes: readonly number[]): FolderTemplate | undefined {
  let level: readonly FolderTemplate[] = tree;
  let found: FolderTemplate | undefined;
  for (const index of indexes) {
    found = level[index];
    if (!found) return undefined;
    level = found.children ?? [];
  }
  return found;
}

/** The live folder tree of a root, without folders made for mails, sorted by name. */
export function folderTreeOf(state: AppState, rootId: string): FolderTemplate[] {
  const folders = state.files.filter((f) => f.rootId === rootId && f.kind === "folder" && !f.trashedAt && !f.sourceMailId && !f.mailCopy);
  const ids = new Set(folders.map((f) => f.id));
  const collator = new Intl.Collator("de", { numeric: true });
  const build = (parentId: string | null): FolderTemplate[] =>
    folders
      .filter((f) => (parentId === null ? !f.parentId || !ids.has(f.parentId) : f.parentId === parentId))
      .sort((a, b) => collator.compare(a.name, b.name))
      .map((f) => ({ name: f.name, children: build(f.id) }));
  return build(null);
}

function templateFolderNames(tree: readonly FolderTemplate[], into = new Set<string>()): Set<string> {
  for (const folder of tree) {
    into.add((folder.name ?? "").toLowerCase());
    templateFolderNames(folder.children ?? [], into);
  }
  return into;
}

/** The active template whose folders best match a folder tree, by share of the tree's names, then of the template's. */
export function suggestTemplate(state: AppState, tree: readonly FolderTemplate[]): { templateId: string; score: number } | null {
  const names = templateFolderNames(tree);
  if (!names.size) return null;
  let best: { templateId: string; score: number; fit: number } | null = null;
  for (const template of state.templates) {
    if (!template.active) continue;
    const own = templateFolderNames(template.folders ?? []);
    if (!own.size) continue;
    let shared = 0;
    for (const n of own) if (names.has(n)) shared += 1;
    if (!shared) continue;
    const score = shared / names.size;
    const fit = shared / own.size;
    if (!best || score > best.score || (score === best.score && fit > best.fit)) best = { templateId: template.id, score, fit };
  }
  return best && { templateId: best.templateId, score: best.score };
}

const FRESH_COLOR_ORDER = ["brown", "orange", "yellow", "green", "blue", "purple", "pink", "red"] as const;

/** The palette colour fewest projects use; on a tie the earlier in the palette. */
export function freshProjectColor(state: AppState): string {
  const counts = new Map<string, number>();
  for (const project of state.projects) {
    const color = projectColor(project);
    counts.set(color, (counts.get(color) ?? 0) + 1);
  }
  let best: string = FRESH_COLOR_ORDER[0];
  for (const color of FRESH_COLOR_ORDER) if ((counts.get(color) ?? 0) < (counts.get(best) ?? 0)) best = color;
  return best;
}

// ------------------------------------------------------------ validation

export function validateNewProject(state: AppState, input: ProjectCreateInput): string[] {
  const problems: string[] = [];
  if (!input.fromFolderId && !input.fromNodeId) {
    const name = (input.name ?? "").trim() || msg("common.newProject");
    const problem = checkProjectName(name, state.projects.map((p) => p.name));
    if (problem) problems.push(problem);
  }
  if (numberTaken(state, input.number ?? "", input.id)) problems.push(msg("projects.projectNumberIsAlreadyTaken"));
  const storage = input.storage;
  if (storage && state.fileRoots.some((r) => r.storage && r.storage.url === storage.url && r.storage.path === storage.path)) {
    problems.push(msg("projects.folderAlreadyBelongsToA"));
  }
  return problems;
}

// ------------------------------------------------------------ folders

interface FolderWork {
  rootId: string;
  at: string;
  by: string;
}

function newFolder(work: FolderWork, name: string, parentId: string | null): FileNode {
  return { id: uid("f"), rootId: work.rootId, parentId, name, kind: "folder", createdAt: work.at, modifiedAt: work.at, modifiedBy: work.by };
}

/**
 * Creates every folder of `tree` that the root does not yet hold under the same
 * parent with the same name (ignoring case). Names are filled with project
 * values first, so they pass the same folder-name rules as any other folder
 * name; a name that cannot be a folder is left out with its sub-folders.
 */
export function mergeFolders(
  state: AppState,
  rootId: string,
  tree: readonly FolderTemplate[],
  options: { at: string; by: string; fill?: (name: string) => string },
): void {
  const work: FolderWork = { rootId, at: options.at, by: options.by };
  const walk = (level: readonly FolderTemplate[], parentId: string | null) => {
    for (const folder of level) {
      const name = cleanFolderName(options.fill ? options.fill(folder.name ?? "") : folder.name ?? "");
      if (!name) continue;
      const lower = name.toLowerCase();
      let node = state.files.find(
        (f) => f.rootId === rootId && f.kind === "folder" && !f.trashedAt && (f.parentId ?? null) === parentId && f.name.toLowerCase() === lower,
      );
      if (!node) {
        node = newFolder(work, name, parentId);
        state.files.push(node);
      }
      walk(folder.children ?? [], node.id);
    }
  };
  walk(tree, null);
}

const SHEET_MIME = /sheet|excel|csv/i;

function previewOf(name: string, mime: string): string {
  const lower = name.toLowerCase();
  if ((mime ?? "").startsWith("image/")) return "photo";
  if (lower.endsWith(".dwg") || lower.endsWith(".dxf")) return "cad";
  if (SHEET_MIME.test(mime ?? "")) return "sheet";
  if (lower.includes("plan")) return "plan";
  if (mime === "application/pdf") return "pdf";
  return "doc";
}

function folderPath(state: AppState, work: FolderWork, parts: readonly string[]): string | null {
  let parentId: string | null = null;
  for (const part of parts) {
    let node: FileNode | undefined = state.files.find(
      (f) => f.rootId === work.rootId && f.kind === "folder" && !f.trashedAt && (f.parentId ?? null) === parentId && f.name === part,
    );
    if (!node) {
      node = newFolder(work, part, parentId);
      state.files.push(node);
    }
    parentId = node.id;
  }
  return parentId;
}

/** The candidate's folders and files become nodes of the root (the files as placeholders until the mirror reads them). */
export function importCandidateFiles(state: AppState, candidate: FolderCandidate, rootId: string, personId: string): void {
  const work: FolderWork = { rootId, at: candidate.modifiedAt, by: candidate.modifiedBy || personId };
  const walk = (level: readonly FolderTemplate[], parts: string[]) => {
    for (const folder of level) {
      const path = [...parts, folder.name];
      folderPath(state, work, path);
      walk(folder.children ?? [], path);
    }
  };
  walk(candidate.folders ?? [], []);
  for (const file of candidate.files ?? []) {
    const parts = (file.path ?? "").split("/").filter(Boolean);
    if (parts[parts.length - 1] === file.name) parts.pop();
    const parentId = folderPath(state, work, parts);
    state.files.push({
      id: uid("f"), rootId, parentId, name: file.name, kind: "file", mime: file.mime, size: file.size,
      createdAt: candidate.modifiedAt, modifiedAt: candidate.modifiedAt, modifiedBy: work.by,
      content: { type: "generated", preview: previewOf(file.name, file.mime), seed: (file.size ?? 0) % 997, title: file.name.replace(/\.[^.]*$/, "") },
    });
  }
}

/** The storage of a folder node: its root's storage with each ancestor's name and its own appended. */
export function folderNodeStorage(state: AppState, node: FileNode): StorageLocation | undefined {
  const root = state.fileRoots.find((r) => r.id === node.rootId);
  if (!root?.storage) return undefined;
  const names: string[] = [];
  const seen = new Set<string>();
  for (let cur: FileNode | undefined = node; cur && !seen.has(cur.id); cur = state.files.find((f) => f.id === cur!.parentId)) {
    seen.add(cur.id);
    names.unshift(cur.name);
  }
  return names.reduce((storage, name) => childStorage(storage, name), root.storage);
}

/** The keys under which a person may have released the project's folder. */
export function folderKeys(state: AppState, project: Project): string[] {
  const keys: string[] = [];
  const extra = (project.graph?.extra ?? {}) as Record<string, unknown>;
  if (typeof extra.driveId === "string" && typeof extra.folderId === "string") keys.push(itemKey(extra.driveId, extra.folderId));
  const root = state.fileRoots.find((r) => r.id === `root:${project.id}`);
  const rootDrive = (root?.graph?.extra as Record<string, unknown> | undefined)?.driveId;
  if (root?.graph?.id && typeof rootDrive === "string") keys.push(itemKey(rootDrive, root.graph.id));
  if (root?.storage) keys.push(storageKey(root.storage));
  return unique(keys);
}

function unreleaseFolders(state: AppState, personId: string, keys: readonly string[]): void {
  const record = state.personalSetup?.[personId];
  if (!record?.releasedFolders) return;
  const drop = new Set(keys);
  const rest = record.releasedFolders.filter((k) => !drop.has(k as string));
  if (rest.length) record.releasedFolders = rest;
  else delete record.releasedFolders;
}

/** Turns a folder node with everything below it into the project's root. */
function adoptNode(state: AppState, node: FileNode, rootId: string, project: Project): void {
  if (!state.fileRoots.some((r) => r.id === rootId)) {
    const root: FileRoot = { id: rootId, kind: "project", projectId: project.id, label: project.name };
    const storage = folderNodeStorage(state, node);
    if (storage) root.storage = storage;
    if (node.graph) root.graph = deepCopy(node.graph);
    state.fileRoots.push(root);
  }
  const below = new Set<string>([node.id]);
  let grew = true;
  while (grew) {
    grew = false;
    for (const f of state.files) {
      if (f.rootId === node.rootId && f.parentId && below.has(f.parentId) && !below.has(f.id)) {
        below.add(f.id);
        grew = true;
      }
    }
  }
  for (const f of state.files) {
    if (f.id === node.id || !below.has(f.id)) continue;
    if (f.parentId === node.id) f.parentId = null;
    f.rootId = rootId;
  }
  const at = state.files.findIndex((f) => f.id === node.id);
  if (at >= 0) state.files.splice(at, 1);
}

// ------------------------------------------------------------ notes start page

function block(type: PageBlock["type"], text: string): PageBlock {
  return { id: uid("blk"), type, text };
}

function startPageBlocks(template: ProjectTemplate | undefined, ctx: TokenContext): { title: string; blocks: PageBlock[] } | null {
  const page = template?.notesPage;
  if (page === null) return null;
  if (page) {
    const title = fillTokens(page.title ?? "", ctx).text.trim() || msg("common.projectStart");
    const gap = (info: { label: string }) => msg("fill.gap", { label: info.label });
    const blocks: PageBlock[] = [];
    for (const line of (page.text ?? "").split("\n")) {
      if (!line.trim()) continue;
      const raw = line.trimStart();
      let type: PageBlock["type"] = "p";
      let rest = raw;
      const heading = /^#{1,3}\s/.exec(raw);
      if (heading) {
        type = "h2";
        rest = raw.slice(heading[0].length);
      } else if (/^[-*]\s/.test(raw)) {
        type = "bullet";
        rest = raw.slice(2);
      } else if (/^\[ \]\s/.test(raw)) {
        type = "todo";
        rest = raw.slice(4);
      }
      blocks.push(block(type, fillTokensOr(rest, ctx, gap).trim()));
    }
    return { title, blocks };
  }
  const blocks = [block("h2", msg("projects.keyFacts"))];
  for (const variable of ctx.project.variables ?? []) {
    const shown = variableDisplay(variable, ctx.state);
    if (shown) blocks.push(block("bullet", `${variable.label}: ${shown}`));
  }
  blocks.push(block("h2", msg("domain.notes")), block("p", ""));
  return { title: msg("common.projectStart"), blocks };
}

function addStartPage(state: AppState, template: ProjectTemplate | undefined, project: Project, sectionId: string, by: string, at: string, now: Date): void {
  const content = startPageBlocks(template, { state, project, now });
  if (!content) return;
  const page: Page = { id: uid("pg"), sectionId, title: content.title, blocks: content.blocks, createdAt: at, updatedAt: at, updatedBy: by, order: 0 };
  state.pages.push(page);
}

function nextSectionOrder(state: AppState, notebookId: string): number {
  const orders = state.sections.filter((s) => s.notebookId === notebookId).map((s) => s.order);
  return orders.length ? Math.max(...orders) + 1 : 0;
}

function teamNotebook(state: AppState): Notebook | undefined {
  const id = state.setup?.teamNotebookId;
  return id ? state.notebooks.find((n) => n.id === id) : undefined;
}

// ------------------------------------------------------------ creation

function projectsFolderOf(state: AppState, mailboxId: string): MailFolder | undefined {
  return state.mailFolders.find((f) => f.mailboxId === mailboxId && f.kind === "projects");
}

function projectMailFolder(state: AppState, project: Project, mailboxId: string, parentId: string | null): MailFolder {
  return {
    id: `${mailboxId}:p:${project.id}`, mailboxId, parentId, name: projectObjectName(state, "outlook", project),
    kind: "project", projectId: project.id,
  };
}

function rolesOf(template: ProjectTemplate | undefined, input: ProjectCreateInput): ProjectRole[] {
  return (template?.roles ?? []).map((role: TemplateRole): ProjectRole => {
    const base = { key: role.key, label: role.label, ...(role.required !== undefined ? { required: role.required } : {}) };
    if (role.kind === "person") return { ...base, kind: "person", contactIds: [], personIds: [...(input.rolePeople?.[role.key] ?? [])] };
    return { ...base, contactIds: [...(input.roleContacts?.[role.key] ?? [])] };
  });
}

function assigneesOf(project: Project, task: TemplateTask): { assigneeIds: string[]; externalIds?: string[] } {
  const key = task.assigneeRole;
  if (!key) return { assigneeIds: [] };
  if (key === "lead" || key.toLowerCase() === "projektleitung") return { assigneeIds: project.ownerId ? [project.ownerId] : [] };
  const role = project.roles.find((r) => r.key === key);
  if (!role) return { assigneeIds: [] };
  if (role.kind === "person") return { assigneeIds: [...(role.personIds ?? [])] };
  return { assigneeIds: [], externalIds: [...role.contactIds] };
}

function addDraftMails(state: AppState, project: Project, drafts: readonly MailDraftTemplate[], at: string, now: Date): void {
  if (!drafts.length) return;
  const personal = (personId: string) => state.mailboxes.find((m) => m.kind === "personal" && m.ownerId === personId);
  const mailbox = personal(project.ownerId) ?? personal(state.me);
  const owner = mailbox && state.people.find((p) => p.id === mailbox.ownerId);
  if (!mailbox || !owner) return;
  const ctx: TokenContext = { state, project, now };
  for (const draft of drafts) {
    const subject = fillTokens(draft.subject ?? "", ctx);
    const body = fillTokens(draft.body ?? "", ctx);
    const recipients = fillRecipients(draft.to ?? "", ctx);
    const conversationId = uid("conv");
    state.conversations[conversationId] = project.id;
    const mail: Mail = {
      id: uid("m"), mailboxId: mailbox.id, folderId: `${mailbox.id}:drafts`, conversationId, direction: "out",
      from: { name: owner.name, email: owner.email }, to: recipients.to, cc: [], subject: subject.text, body: body.text,
      date: at, read: true, done: true, flagged: false, attachments: [], isDraft: true,
      templateSource: {
        subject: draft.subject ?? "", body: draft.body ?? "", to: draft.to ?? "",
        filled: { subject: subject.values, body: body.values, to: recipients.to.map((r) => r.email) },
      },
    };
    state.mails.push(mail);
  }
}

/** Plans a new project with everything it gets, in one change of the tree; answers its id. */
export function createProject(state: AppState, input: ProjectCreateInput): string {
  const now = input.now ? new Date(input.now) : new Date();
  const at = now.toISOString();
  const template = input.templateId ? state.templates.find((t) => t.id === input.templateId) : undefined;
  const id = input.id || uid("p");

  // Links and the ids of the objects they ask for.
  const links = linksForModules(state, { ...(input.links ?? linksFor(state, input.templateId)) });
  const team = links.notes === "section" ? teamNotebook(state) : undefined;
  if (links.notes === "section" && !team) links.notes = "notebook";
  const channelId = links.channel ? uid("ch") : "";
  const notebookId = links.notes === "none" ? "" : links.notes === "section" ? team!.id : uid("nb");

  // The project record.
  const name = (input.name ?? "").trim() || msg("common.newProject");
  const people = new Set(state.people.map((p) => p.id));
  const rolePeople = Object.values(input.rolePeople ?? {}).flat().filter((pid) => people.has(pid));
  const project: Project = {
    id,
    number: (input.number ?? "").trim(),
    name,
    icon: input.icon || template?.icon || "folder-kanban",
    createdAt: at,
    ownerId: input.ownerId ?? "",
    memberIds: unique([input.ownerId, ...(input.memberIds ?? []), ...rolePeople]),
    ...(template ? { templateId: template.id, templateVersion: template.version } : {}),
    archived: false,
    // A variable holds only plain values, so a spread copies it whole (a JSON copy of a draft costs far more).
    variables: (template?.variables ?? []).map((v) => ({ ...v, value: input.variables?.[v.key] ?? v.value ?? "" })),
    roles: rolesOf(template, input),
    outlookFolderIds: [],
    teamsChannelId: channelId,
    notebookId,
    lastActivity: at,
    links,
  };
  const rule = input.attachmentRule ?? template?.attachmentRule;
  if (rule) project.attachmentRule = withNormalizedPath(rule);
  if (input.automationOverrides) project.automationOverrides = deepCopy(input.automationOverrides);
  state.projects.push(project);
  const p = state.projects[state.projects.length - 1];

  for (const contactIds of Object.values(input.roleContacts ?? {})) {
    for (const contactId of contactIds) {
      const contact = findIn(state.contacts, (c) => c.id === contactId);
      if (contact && !contact.projectIds.includes(id)) contact.projectIds.push(id);
    }
  }

  // Statuses: the template's (repaired), none for an empty template, else the company workflow.
  let statuses: StatusLike[] = [];
  let shift = 0;
  if (template?.buckets?.length) ({ statuses, shift } = repairWorkflowShift(template.buckets));
  else if (!template || template.tasks?.length) statuses = companyWorkflow(state);
  const buckets: Bucket[] = statuses.map((status, order) => ({
    ...(copyStatus(status) as Omit<Bucket, "id" | "projectId" | "order">),
    // Stable, so that two installations planning the same project agree on the ids.
    id: stableId("b", `${id}|ablauf|${order}`),
    projectId: id,
    order,
  }));
  state.buckets.push(...buckets);

  // Tasks of the template.
  const ctx: TokenContext = { state, project: p, now };
  (template?.tasks ?? []).forEach((tt, order) => {
    const bucket = buckets[tt.bucket + shift] ?? buckets[0];
    const task: Task = {
      id: uid("t"), projectId: id, bucketId: bucket?.id ?? "", title: fillTokens(tt.title ?? "", ctx).text,
      notes: fillTokens(tt.notes ?? "", ctx).text, ...assigneesOf(p, tt), createdAt: at, color: tt.color ?? "default",
      order, checklist: (tt.checklist ?? []).map((text) => ({ id: uid("cl"), text: fillTokens(text, ctx).text, done: false })),
    };
    state.tasks.push(task);
  });

  // The project folder.
  const creator = state.people.some((x) => x.id === p.ownerId) ? p.ownerId : state.me;
  const rootId = `root:${id}`;
  const fill = (text: string) => fillTokensOr(text, ctx, () => "");
  const folders = template?.folders ?? companyFolders(state);
  const node = input.fromNodeId ? state.files.find((f) => f.id === input.fromNodeId && f.kind === "folder" && !f.trashedAt) : undefined;
  const candidate = input.fromFolderId ? state.folderCandidates?.find((c) => c.id === input.fromFolderId) : undefined;
  let folderMade: "linked" | "created" | null = null;
  if (node) {
    adoptNode(state, node, rootId, p);
    if (input.addTemplateFolders !== false) mergeFolders(state, rootId, folders, { at, by: creator, fill });
    folderMade = "linked";
  } else if (!input.noFolder || candidate) {
    const storage = input.storage ?? candidate?.storage ?? defaultProjectStorage(state, name);
    state.fileRoots.push({ id: rootId, kind: "project", projectId: id, label: name, storage: deepCopy(storage) });
    if (candidate) {
      importCandidateFiles(state, candidate, rootId, creator);
      if (input.addTemplateFolders ?? !!template) mergeFolders(state, rootId, folders, { at, by: creator, fill });
      state.folderCandidates = state.folderCandidates!.filter((c) => c.id !== candidate.id);
      folderMade = "linked";
    } else {
      mergeFolders(state, rootId, folders, { at, by: creator, fill });
      folderMade = "created";
    }
  }
  if (folderMade === "linked") unreleaseFolders(state, state.me, folderKeys(state, p));

  // Mail folders.
  const outlook = new Set(outlookPeople(links, p.ownerId, p.memberIds));
  for (const mailbox of state.mailboxes) {
    if (mailbox.id.startsWith("share:")) continue;
    const wanted = mailbox.kind === "personal" ? !!mailbox.ownerId && outlook.has(mailbox.ownerId) : links.sharedMailbox;
    if (!wanted) continue;
    const folder = projectMailFolder(state, p, mailbox.id, projectsFolderOf(state, mailbox.id)?.id ?? null);
    if (!state.mailFolders.some((f) => f.id === folder.id)) state.mailFolders.push(folder);
    p.outlookFolderIds.push(folder.id);
  }

  // Teams channel.
  if (channelId) state.channels.push({ id: channelId, kind: "channel", projectId: id, name: projectObjectName(state, "channel", p), memberIds: [...p.memberIds] });

  // Notes with the start page.
  if (notebookId) {
    const sectionId = uid("sec");
    if (team) {
      state.sections.push({ id: sectionId, notebookId: team.id, name: projectObjectName(state, "section", p), order: nextSectionOrder(state, team.id) });
      p.noteSectionId = sectionId;
    } else {
      state.notebooks.push({ id: notebookId, name: projectObjectName(state, "notebook", p), scope: "project", projectId: id });
      state.sections.push({ id: sectionId, notebookId, name: msg("common.project"), order: 0 });
    }
    addStartPage(state, template, p, sectionId, creator, at, now);
  }

  // Prepared mails.
  addDraftMails(state, p, template?.mailDrafts ?? [], at, now);

  // What was planned, for the sync log (appended without cutting; the next cut trims it).
  const done: string[] = [];
  if (folderMade) done.push(msg(folderMade === "linked" ? "projects.folderLinked" : "projects.folderCreated"));
  if (p.outlookFolderIds.length) done.push(msg("common.outlookFolder"));
  if (channelId) done.push(msg("common.teamsChannel"));
  if (team) done.push("OneNote-Abschnitt");
  else if (notebookId) done.push(msg("common.notebook"));
  state.sync.push({ id: uid("sync"), at, direction: "provision", text: `${projectTitle(p)}: ${done.join(", ")}` });
  return id;
}

// ------------------------------------------------------------ templates

export interface TemplateRoleOption {
  key: string;
  label: string;
  kind: "lead" | "person" | "contact";
}

export function templateRoleOptions(template: ProjectTemplate): TemplateRoleOption[] {
  return [
    { key: "lead", label: msg("common.projectLead"), kind: "lead" },
    ...(template.roles ?? []).map((r): TemplateRoleOption => ({ key: r.key, label: r.label, kind: r.kind ?? "contact" })),
  ];
}

/** A new draft for the template editor: to the first contact role, greeting that role by name. */
export function defaultTemplateDraft(template: ProjectTemplate): MailDraftTemplate {
  const role = (template.roles ?? []).find((r) => r.kind !== "person");
  return {
    to: role ? roleToken(role.key) : "",
    subject: "f{project.title}",
    body: msg("projects.defaultDraftBody", { name: role ? ` ${roleToken(role.key, "name")}` : "" }),
  };
}

export interface SaveTemplateInput {
  projectId: string;
  name: string;
  description?: string;
  include: { buckets?: boolean; tasks?: boolean; folders?: boolean; variables?: boolean; roles?: boolean; rules?: boolean };
  /** The variables as edited in the dialog; the project's when absent. */
  variables?: Project["variables"];
  draftMailIds?: string[];
}

function roleAddresses(state: AppState, project: Project): Map<string, string> {
  const byAddress = new Map<string, string>();
  const add = (address: string | undefined, key: string) => {
    const a = normalizeAddress(address ?? "");
    if (a && !byAddress.has(a)) byAddress.set(a, key);
  };
  add(state.people.find((x) => x.id === project.ownerId)?.email, "lead");
  for (const role of project.roles ?? []) {
    if (role.kind === "person") for (const id of role.personIds ?? []) add(state.people.find((x) => x.id === id)?.email, role.key);
    else for (const id of role.contactIds ?? []) for (const e of findIn(state.contacts, (c) => c.id === id)?.emails ?? []) add(e, role.key);
  }
  return byAddress;
}

function draftOf(state: AppState, project: Project, mail: Mail): MailDraftTemplate {
  const roles = roleAddresses(state, project);
  const source = mail.templateSource;
  const parts: string[] = source ? source.to.split(/[,;]/).map((x) => canonicalTokens(x.trim())).filter(Boolean) : [];
  const filled = new Set((source?.filled.to ?? []).map(normalizeAddress));
  for (const r of [...(mail.to ?? []), ...(mail.cc ?? [])]) {
    const address = normalizeAddress(r.email);
    if (!address || filled.has(address)) continue;
    const key = roles.get(address);
    const part = key ? roleToken(key) : r.email.trim();
    if (!parts.includes(part)) parts.push(part);
  }
  return {
    to: parts.join(", "),
    subject: source ? canonicalTokens(source.subject) : reverseTokens(mail.subject ?? "", project),
    body: source ? canonicalTokens(source.body) : reverseTokens(mail.body ?? "", project),
  };
}

/** Saves a project as a reusable template (an existing one of the same name gets a new version); answers its id. */
export function saveAsTemplate(state: AppState, input: SaveTemplateInput): string {
  const project = state.projects.find((x) => x.id === input.projectId);
  if (!project) return "";
  const name = (input.name ?? "").trim();
  const existing = state.templates.find((t) => (t.name ?? "").trim().toLowerCase() === name.toLowerCase());
  const include = input.include ?? {};

  let statuses: StatusLike[];
  const own = bucketsOf(state, project.id);
  if (include.buckets) {
    const source: StatusLike[] = own.length ? own : (state.templates.find((t) => t.id === project.templateId)?.buckets ?? []);
    statuses = source.map((s) => copyStatus(s));
  } else {
    statuses = companyWorkflow(state).map((s) => copyStatus(s));
  }
  const start = Math.max(0, statuses.findIndex((s) => s.isDefault));

  const tasks: TemplateTask[] = [];
  if (include.tasks) {
    const order = new Map(own.map((b, i) => [b.id, i]));
    const list = tasksOfProject(state, project.id).sort(
      (a, b) => (order.get(a.bucketId) ?? own.length) - (order.get(b.bucketId) ?? own.length) || a.order - b.order,
    );
    for (const task of list) {
      const bucketIndex = order.get(task.bucketId);
      const keepsStatus = include.buckets && own.length > 0 && bucketIndex !== undefined && own[bucketIndex].kind === "open";
      const assigneeRole = task.assigneeIds.includes(project.ownerId) && project.ownerId
        ? "lead"
        : project.roles.find(
            (r) => (r.personIds ?? []).some((id) => task.assigneeIds.includes(id)) || r.contactIds.some((id) => (task.externalIds ?? []).includes(id)),
          )?.key;
      const entry: TemplateTask = {
        title: reverseTokens(task.title ?? "", project),
        bucket: keepsStatus ? bucketIndex! : start,
        color: task.color,
        notes: reverseTokens(task.notes ?? "", project),
      };
      if (assigneeRole) entry.assigneeRole = assigneeRole;
      if (task.checklist?.length) entry.checklist = task.checklist.map((c) => reverseTokens(c.text, project));
      tasks.push(entry);
    }
  }

  const mails = (input.draftMailIds ?? []).map((mid) => state.mails.find((m) => m.id === mid)).filter((m): m is Mail => !!m);
  const record: ProjectTemplate = {
    ...(existing ? deepCopy(existing) : {}),
    id: existing?.id ?? uid("tpl"),
    name,
    description: input.description ?? "",
    icon: project.icon,
    version: existing ? (existing.version ?? 0) + 1 : 1,
    createdAt: new Date().toISOString(),
    createdBy: state.me,
    sourceProjectId: project.id,
    active: true,
    folders: include.folders ? folderTreeOf(state, `root:${project.id}`) : [],
    buckets: statuses as TemplateBucket[],
    tasks,
    variables: include.variables ? (input.variables ?? project.variables).map((v) => ({ ...deepCopy(v), value: "" })) : [],
    roles: include.roles
      ? project.roles.map((r) => ({ key: r.key, label: r.label, ...(r.required !== undefined ? { required: r.required } : {}), ...(r.kind === "person" ? { kind: "person" as const } : {}) }))
      : [],
    mailDrafts: mails.map((m) => draftOf(state, project, m)),
  };
  if (include.rules) {
    if (project.attachmentRule) record.attachmentRule = deepCopy(project.attachmentRule);
    else delete record.attachmentRule;
    record.links = deepCopy(project.links);
  }
  if (existing) {
    const at = state.templates.indexOf(existing);
    state.templates[at] = record;
  } else {
    state.templates.push(record);
  }
  return record.id;
}

// ------------------------------------------------------------ provisioning later

function log(state: AppState, direction: string, text: string): void {
  appendSyncLog(state, { id: uid("sync"), at: new Date().toISOString(), direction, text });
}

export function createProjectChannel(state: AppState, projectId: string): AppState["channels"][number] | undefined {
  const project = state.projects.find((x) => x.id === projectId);
  if (!project) return undefined;
  const existing = storedChannel(state, project);
  if (existing) return existing;
  const channel = { id: uid("ch"), kind: "channel" as const, projectId, name: projectObjectName(state, "channel", project), memberIds: [...project.memberIds] };
  state.channels.push(channel);
  project.teamsChannelId = channel.id;
  project.links = { ...project.links, channel: true };
  log(state, "to-teams", msg("setup.channelCreatedIn", { name: channel.name, teamName: state.company?.teamName ?? "" }));
  return channel;
}

export function createProjectNotes(state: AppState, projectId: string, mode: "section" | "notebook", personId: string = state.me): Notebook | undefined {
  const project = state.projects.find((x) => x.id === projectId);
  if (!project) return undefined;
  const existing = state.notebooks.find((n) => (project.notebookId && n.id === project.notebookId) || (n.scope === "project" && n.projectId === projectId));
  if (existing) return existing;
  const at = new Date().toISOString();
  const sectionId = uid("sec");
  const team = mode === "section" ? teamNotebook(state) : undefined;
  let notebook: Notebook;
  if (team) {
    state.sections.push({ id: sectionId, notebookId: team.id, name: projectObjectName(state, "section", project), order: nextSectionOrder(state, team.id) });
    project.notebookId = team.id;
    project.noteSectionId = sectionId;
    notebook = team;
  } else {
    notebook = { id: uid("nb"), name: projectObjectName(state, "notebook", project), scope: "project", projectId };
    state.notebooks.push(notebook);
    state.sections.push({ id: sectionId, notebookId: notebook.id, name: msg("common.project"), order: 0 });
    project.notebookId = notebook.id;
    delete project.noteSectionId;
  }
  const template = project.templateId ? state.templates.find((t) => t.id === project.templateId) : undefined;
  addStartPage(state, template, project, sectionId, personId, at, new Date(at));
  project.links = { ...project.links, notes: team ? "section" : "notebook" };
  return notebook;
}

/** The mailbox's parent folder of project folders, made when missing. */
export function ensureProjectsParent(state: AppState, mailboxId: string): MailFolder {
  const found = projectsFolderOf(state, mailboxId);
  if (found) return found;
  const folder: MailFolder = { id: `${mailboxId}:projects`, mailboxId, parentId: null, name: msg("domain.projects"), kind: "projects" };
  state.mailFolders.push(folder);
  return folder;
}

export function setOutlookFolder(state: AppState, projectId: string, mailboxId: string, on: boolean): void {
  const project = state.projects.find((x) => x.id === projectId);
  const mailbox = state.mailboxes.find((m) => m.id === mailboxId);
  if (!project || !mailbox) return;
  const folderId = `${mailboxId}:p:${projectId}`;
  const mailboxName = mailbox.address || mailbox.id;
  if (on) {
    const parent = ensureProjectsParent(state, mailboxId);
    if (!state.mailFolders.some((f) => f.id === folderId)) state.mailFolders.push(projectMailFolder(state, project, mailboxId, parent.id));
    if (!project.outlookFolderIds.includes(folderId)) project.outlookFolderIds.push(folderId);
    log(state, "to-outlook", msg("setup.outlookFolderCreatedIn", { project: projectTitle(project), mailboxName }));
    return;
  }
  for (const mail of state.mails) if (mail.folderId === folderId) mail.folderId = `${mailboxId}:archive`;
  state.mailFolders = state.mailFolders.filter((f) => f.id !== folderId);
  project.outlookFolderIds = project.outlookFolderIds.filter((id) => id !== folderId);
  log(state, "to-outlook", msg("setup.outlookFolderRemovedFrom", { project: projectTitle(project), mailboxName }));
}

/** Gives a project without folder its root: from a candidate, else in the default project storage. */
export function linkProjectFolder(state: AppState, projectId: string, candidateId?: string | null, personId: string = state.me): FileRoot | undefined {
  const project = state.projects.find((x) => x.id === projectId);
  if (!project) return undefined;
  const rootId = `root:${projectId}`;
  const existing = state.fileRoots.find((r) => r.id === rootId);
  if (existing) return existing;
  const candidate = candidateId ? state.folderCandidates?.find((c) => c.id === candidateId) : undefined;
  const root: FileRoot = {
    id: rootId, kind: "project", projectId, label: project.name,
    storage: deepCopy(candidate?.storage ?? defaultProjectStorage(state, project.name)),
  };
  state.fileRoots.push(root);
  if (candidate) {
    importCandidateFiles(state, candidate, rootId, personId);
    state.folderCandidates = state.folderCandidates!.filter((c) => c.id !== candidate.id);
  }
  log(state, "provision", msg("setup.folder", { project: projectTitle(project), value: msg(candidate ? "setup.linked" : "setup.created") }));
  return state.fileRoots.find((r) => r.id === rootId);
}

export function projectSectionIds(state: AppState, projectId: string): string[] {
  const project = state.projects.find((x) => x.id === projectId);
  if (!project) return [];
  if (project.noteSectionId) return [project.noteSectionId];
  return state.sections.filter((s) => s.notebookId === project.notebookId && !!project.notebookId).map((s) => s.id);
}

