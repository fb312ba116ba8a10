// The new-project dialog's state, the creation input made from it, its
// errors, and the preview: the creation run on a copy-on-write draft of the
// tree, so only the lists it adds to are copied, never the whole tree.
import type { AppState, Bucket, FileNode, FileRoot, FolderCandidate, Mail, MailFolder, Project, ProjectLinks, ProjectTemplate, StorageLocation, Task } from '../state/core/records';
import { produceDraft } from '../state/core/patches';
import { createProject, freshProjectColor, validateNewProject, type ProjectCreateInput } from '../state/domain/projects/projectCreate';
import { detectFolders, folderNodeStorage, suggestTemplate, type DetectedFolder } from '../state/domain/projects/folderProjects';
import { projectFromMailProposal, templateContactRole, type MailProjectProposal } from '../state/domain/mail/projectFromMail';
import { nextProjectNumber } from '../state/domain/numbers/projectNumbers';
import { checkProjectName } from '../state/domain/naming/naming';
import { childStorage, projectFolderName } from '../state/domain/files/storage';
import { mainStorage } from '../state/domain/setup/setup';
import { liveChildrenRaw, nodeById } from '../state/domain/files/fileLookups';
import { t } from '../shell/lang';

export type Source = 'template' | 'folder' | 'empty';
export type Step = 'source' | 'project' | 'storage' | 'team' | 'links' | 'properties' | 'preview';

export interface NewProjectRequest {
  type: string;
  templateId?: string;
  folderId?: string;
  /** A folder node of the company files to turn into the project. */
  nodeId?: string;
  /** A mail conversation to start from. */
  fromConversation?: string;
}

/** The synthetic candidate id of a folder node. */
export const NODE_PREFIX = 'node:';

/**
 * A folder node offered as a candidate: its name, its place (the root's
 * storage extended by the names down to it), its folders and files below it.
 * Only a node in a root with a storage can become a project's folder.
 */
export function nodeCandidate(s: AppState, nodeId: string | undefined): DetectedFolder | null {
  if (!nodeId) return null;
  const node = nodeById(s, nodeId);
  if (!node || node.kind !== 'folder' || node.trashedAt) return null;
  const storage = folderNodeStorage(s, node);
  if (!storage) return null;
  type Tree = { name: string; children: Tree[] };
  const files: FolderCandidate['files'] = [];
  // The folder's own tree through the file index: its live children, level by level.
  const walk = (parent: string, path: string): Tree[] =>
    liveChildrenRaw(s, node.rootId, parent).flatMap((f) => {
      if (f.kind === 'folder') return [{ name: f.name, children: walk(f.id, `${path}${f.name}/`) }];
      files.push({ path: `${path}${f.name}`, name: f.name, mime: f.mime ?? '', size: f.size ?? 0 });
      return [];
    });
  const folders = walk(node.id, '');
  const candidate: FolderCandidate = {
    id: `${NODE_PREFIX}${node.id}`,
    name: node.name,
    storage,
    modifiedAt: node.modifiedAt ?? node.createdAt ?? '',
    modifiedBy: node.modifiedBy ?? '',
    folders,
    files,
  };
  const suggestion = suggestTemplate(s, folders);
  return { candidate, name: node.name, ...(suggestion ? { suggestedTemplateId: suggestion.templateId } : {}) };
}

export interface DialogState {
  source: Source;
  templateId: string | null;
  folderId: string | null;
  /** What the conversation the dialog started from brings, when it did. */
  seed: MailProjectProposal | null;
  name: string;
  number: string;
  numberTyped: boolean;
  icon: string | null;
  iconColor: string | null;
  /** The colour a new project gets when none is chosen; worked out once when the dialog opens. */
  freshColor: string;
  library: StorageLocation;
  addTemplateFolders: boolean;
  folderLater: boolean;
  ownerId: string;
  memberIds: string[];
  variables: Record<string, string>;
  roleContacts: Record<string, string>;
  rolePeople: Record<string, string>;
  links: ProjectLinks | null;
  step: Step;
  attempted: boolean;
}

export const activeTemplates = (s: AppState): ProjectTemplate[] => s.templates.filter((x) => x.active !== false);

export function initialState(s: AppState, request: NewProjectRequest, now: Date = new Date()): DialogState {
  const candidate = nodeCandidate(s, request.nodeId)?.candidate ?? (request.folderId ? (s.folderCandidates ?? []).find((c) => c.id === request.folderId) : undefined);
  const seed = request.fromConversation ? projectFromMailProposal(s, request.fromConversation) : null;
  const templates = activeTemplates(s);
  const requested = request.templateId ? templates.find((x) => x.id === request.templateId) : undefined;
  const source: Source = candidate ? 'folder' : requested || templates.length ? 'template' : 'empty';
  const templateId = candidate ? null : (requested ?? templates[0])?.id ?? null;
  // A known contact on the other side of the conversation fills the template's first contact role.
  const role = seed?.contactId && source !== 'empty' ? templateContactRole(s, templateId) : undefined;
  return {
    source,
    templateId: source === 'empty' ? null : templateId,
    folderId: candidate?.id ?? null,
    seed,
    name: candidate?.name ?? seed?.name ?? '',
    number: nextProjectNumber(s, source === 'empty' ? null : templateId, now),
    numberTyped: false,
    icon: null,
    iconColor: null,
    freshColor: freshProjectColor(s),
    library: mainStorage(s),
    addTemplateFolders: true,
    folderLater: false,
    ownerId: s.me,
    memberIds: [],
    variables: {},
    roleContacts: role && seed?.contactId ? { [role.key]: seed.contactId } : {},
    rolePeople: {},
    links: null,
    step: candidate ? 'project' : 'source',
    attempted: false,
  };
}

/** Switching template or source: links start over, and an untyped number follows the new scheme. */
export function withTemplate(s: AppState, d: DialogState, source: Source, templateId: string | null, now: Date = new Date()): DialogState {
  const next = { ...d, source, templateId: source === 'empty' ? null : templateId, links: templateId === d.templateId ? d.links : null };
  if (!d.numberTyped) next.number = nextProjectNumber(s, next.templateId, now);
  return next;
}

export function templateOf(s: AppState, d: DialogState): ProjectTemplate | undefined {
  return d.templateId ? s.templates.find((x) => x.id === d.templateId) : undefined;
}

export function buildInput(s: AppState, d: DialogState): ProjectCreateInput {
  const one = (m: Record<string, string>) => Object.fromEntries(Object.entries(m).filter(([, v]) => v).map(([k, v]) => [k, [v]]));
  const folderSource = d.source === 'folder';
  const input: ProjectCreateInput = {
    templateId: d.templateId,
    name: d.name,
    number: d.number,
    ownerId: d.ownerId,
    memberIds: d.memberIds.filter((id) => id !== d.ownerId),
    variables: { ...d.variables },
    roleContacts: one(d.roleContacts),
    rolePeople: one(d.rolePeople),
    addTemplateFolders: d.addTemplateFolders,
  };
  if (d.icon) input.icon = d.icon;
  if (d.links) input.links = d.links;
  if (folderSource) {
    if (d.folderId?.startsWith(NODE_PREFIX)) input.fromNodeId = d.folderId.slice(NODE_PREFIX.length);
    else if (d.folderId) input.fromFolderId = d.folderId;
  } else if (d.folderLater) {
    input.noFolder = true;
  } else {
    input.storage = childStorage(d.library, projectFolderName(d.name.trim() || t('common.newProject')));
  }
  void s;
  return input;
}

export interface DialogErrors {
  list: string[];
  source: boolean;
  project: boolean;
  storage: boolean;
  name: string | null;
}

export function dialogErrors(s: AppState, d: DialogState, input: ProjectCreateInput): DialogErrors {
  const list: string[] = [];
  let source = false;
  if (d.source === 'folder' && !d.folderId) {
    list.push(t('projects.chooseFolder'));
    source = true;
  }
  const found = validateNewProject(s, input);
  list.push(...found);
  const taken = t('projects.projectNumberIsAlreadyTaken');
  const belongs = t('projects.folderAlreadyBelongsToA');
  const name = d.source === 'folder' ? null : checkProjectName(d.name.trim() || t('common.newProject'), s.projects.map((p) => p.name));
  return {
    list,
    source,
    project: found.some((e) => e !== belongs),
    storage: found.includes(belongs),
    name: found.includes(taken) && !name ? null : name,
  };
}

export interface Preview {
  project: Project;
  root?: FileRoot;
  folders: FileNode[];
  buckets: Bucket[];
  tasks: Task[];
  drafts: Mail[];
  mailFolders: MailFolder[];
  channelName: string;
  notebookName: string;
  sectionName: string;
}

/**
 * The tree the preview's creation runs on: the tree itself, except that the
 * long lists the creation only appends to (tasks, mails, statuses, the sync
 * log, note pages, conversation assignments) start empty and the file list holds only the
 * folder node being adopted with its root's files. A keystroke then costs the
 * same on a small and on a large company, and the real tree is never touched.
 */
function previewBase(s: AppState, input: ProjectCreateInput): AppState {
  const node = input.fromNodeId ? s.files.find((f) => f.id === input.fromNodeId) : undefined;
  return {
    ...s,
    files: node ? s.files.filter((f) => f.rootId === node.rootId) : [],
    tasks: [],
    mails: [],
    buckets: [],
    sync: [],
    activities: [],
    pages: [],
    conversations: {},
  };
}

/** What the creation would make: everything it adds lies at the end of the lists it touches. */
export function previewOf(s: AppState, input: ProjectCreateInput): Preview | null {
  const base = previewBase(s, input);
  const before = {
    files: base.files.length, mailFolders: base.mailFolders.length, channels: base.channels.length, notebooks: base.notebooks.length, sections: base.sections.length,
  };
  let id = '';
  const { next } = produceDraft(base, (draft) => {
    id = createProject(draft, { ...input, id: 'p-preview' });
  });
  const project = next.projects[next.projects.length - 1];
  if (!project || project.id !== id) return null;
  const rootId = `root:${id}`;
  const section = next.sections.slice(before.sections).concat(next.sections.filter((x) => x.id === project.noteSectionId)).find(Boolean);
  return {
    project,
    root: next.fileRoots.find((r) => r.id === rootId),
    folders: next.files.slice(node0(before.files, input)).filter((f) => f.rootId === rootId && f.kind === 'folder'),
    buckets: next.buckets,
    tasks: next.tasks,
    drafts: next.mails,
    mailFolders: next.mailFolders.slice(before.mailFolders),
    channelName: next.channels.slice(before.channels)[0]?.name ?? '',
    notebookName: next.notebooks.slice(before.notebooks)[0]?.name ?? '',
    sectionName: section?.name ?? '',
  };
}

/** An adopted node's files move to the new root, so they count from the start of the list. */
const node0 = (count: number, input: ProjectCreateInput) => (input.fromNodeId ? 0 : count);

/** The folder tree of the preview's root, for showing. */
export function previewTree(folders: readonly FileNode[]): { name: string; children: { name: string; children: never[] }[] }[] {
  type T = { name: string; children: T[] };
  const byParent = new Map<string | null, FileNode[]>();
  for (const f of folders) {
    const list = byParent.get(f.parentId) ?? [];
    list.push(f);
    byParent.set(f.parentId, list);
  }
  const known = new Set(folders.map((f) => f.id));
  const build = (parent: string | null): T[] =>
    (byParent.get(parent) ?? []).map((f) => ({ name: f.name, children: build(f.id) }));
  const tops = folders.filter((f) => f.parentId === null || !known.has(f.parentId)).map((f) => f.parentId);
  return [...new Set(tops)].flatMap((p) => build(p)) as never;
}

export function candidates(s: AppState) {
  return detectFolders(s);
}
