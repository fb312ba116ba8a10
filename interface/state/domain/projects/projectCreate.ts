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
  FileRoot,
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
  TemplateRole,
  TemplateTask,
} from "../../core/records";
import { stableId, uid } from "../../core/ids";
import { msg } from "../shared/domainMessages";
import { checkProjectName, projectObjectName, projectTitle } from "../naming/naming";
import {
  fillRecipients,
  fillTokens,
  fillTokensOr,
  variableDisplay,
  type TokenContext,
} from "../naming/tokens";
import { companyWorkflow, copyStatus, repairWorkflowShift, type StatusLike } from "../workflow/workflow";
import { DEFAULT_LINKS, defaultProjectFolders, linksForModules, mainStorage } from "../setup/setup";
import { childStorage, projectFolderName } from "../files/storage";
import { withNormalizedPath } from "../mail/attachmentRules";
import { appendSyncLog } from "../shared/syncLog";
import { numberTaken } from "../numbers/projectNumbers";
import { projectColor } from "./colors";
import { storedChannel } from "./channelLink";
import { findIn } from "../../core/indexes";
import { deepCopy, unique } from "./recordCopies";
import { adoptNode, folderKeys, importCandidateFiles, mergeFolders, unreleaseFolders } from "./projectFolders";

export { defaultProjectFolders } from "../setup/setup";
export { folderKeys, folderNodeStorage, folderTreeOf, importCandidateFiles, mergeFolders } from "./projectFolders";
export {
  defaultTemplateDraft,
  saveAsTemplate,
  templateRoleOptions,
  type SaveTemplateInput,
  type TemplateRoleOption,
} from "./projectTemplateSave";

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

