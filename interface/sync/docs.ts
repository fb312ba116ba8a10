// The shared documents and their forms: what a project, its team cards, the company setup, my
// personal settings and my time records look like in the JSON documents that the installations
// of a company share, and how a read document is applied to the state tree.
//
// A shared document is data written by others. Applying one never applies a newer format, never
// takes over an automation approval that this installation does not already hold (so it never
// makes an automation run), and never makes me owner of a project or steward of the setup.
import type {
  Activity,
  AppState,
  Bucket,
  CompanySetup,
  Contact,
  Device,
  PersonalSetup,
  Project,
  Task,
  WorkInterval,
} from '../state/core/records';
import { readable } from './docFormat';
import { sameValue } from './docMerge';
import { DEFAULT_LINKS } from '../state/domain/setup/setup';

/** The app folder by path, where Graph refuses the special "approot" address. */
export const APP_FOLDER = 'Apps/drovanta Zivevuve';
export const TEAM_DOC = 'projekt-team.json';
export const PROJECT_DOC = 'projekt.json';
export const SETUP_DOC = 'einrichtung.json';
export const PERSONAL_DOC = 'einstellungen.json';
export const TIME_DOC = 'zeiten.json';

/** A document in the app folder, by its special address or, after a 400, by path. */
export const appFolderPath = (name: string, byPath = false): string =>
  byPath ? `/me/drive/root:/${APP_FOLDER.split('/').map(encodeURIComponent).join('/')}/${encodeURIComponent(name)}` : `/me/drive/special/approot:/${encodeURIComponent(name)}`;

type Obj = Record<string, unknown>;
const isObject = (v: unknown): v is Obj => !!v && typeof v === 'object' && !Array.isArray(v);
const defined = (o: Obj): Obj => Object.fromEntries(Object.entries(o).filter(([, v]) => v !== undefined));
const copy = <T>(v: T): T => (v === undefined ? v : (JSON.parse(JSON.stringify(v)) as T));

// ---------------------------------------------------------------- automations in documents

interface AutomationLike {
  id?: string;
  approved?: unknown;
}

/**
 * Automations from a document with their approval only where this installation holds the same
 * one: a document can withdraw an approval, never grant one.
 */
export function withoutForeignApprovals(incoming: unknown, local: readonly unknown[] | undefined): unknown[] | undefined {
  if (!Array.isArray(incoming)) return undefined;
  const known = new Map((local ?? []).filter(isObject).map((a) => [(a as AutomationLike).id, a as AutomationLike]));
  return incoming.filter(isObject).map((a) => {
    const auto = { ...(a as AutomationLike & Obj) };
    const mine = known.get(auto.id);
    if (auto.approved !== undefined && !(mine && sameValue(mine.approved, auto.approved))) delete auto.approved;
    return auto;
  });
}

// ---------------------------------------------------------------- projekt.json

const isTodoTask = (state: AppState, task: Task) => {
  const project = state.projects.find((p) => p.id === task.projectId);
  return !!(task.graph?.extra?.listId || project?.graph?.extra?.todoListId);
};

function taskExtras(state: AppState, task: Task): Obj | undefined {
  const people = new Set(state.people.map((p) => p.id));
  const others = (task.assigneeIds ?? []).filter((id) => !people.has(id));
  const extras = defined({
    reminder: isTodoTask(state, task) ? undefined : task.reminder,
    repeat: task.repeat,
    repeatDay: task.repeat ? task.repeatDay : undefined,
    comments: task.comments?.length ? task.comments : undefined,
    attachments: task.attachments?.length ? task.attachments : undefined,
    history: task.history?.length ? task.history.slice(-30) : undefined,
    assigneeIds: others.length ? others : undefined,
  });
  return Object.keys(extras).length ? extras : undefined;
}

const STATUS_FIELDS = ['name', 'kind', 'icon', 'color', 'countsDone', 'countsTotal', 'actionable', 'parksProject', 'reminders', 'stopsTimer', 'review', 'isDefault'] as const;

function statusEntry(bucket: Bucket): Obj {
  const entry: Obj = {};
  for (const f of STATUS_FIELDS) if (bucket[f] !== undefined) entry[f] = bucket[f];
  entry.order = bucket.order;
  if (bucket.graph?.id) entry.graphId = bucket.graph.id;
  else entry.id = bucket.id;
  return entry;
}

/** The shared form of a project (projekt.json). */
export function projectDoc(state: AppState, project: Project): Obj {
  const tasks: Obj = {};
  for (const task of state.tasks) {
    if (task.projectId !== project.id || task.deleted || !task.graph?.id) continue;
    const extras = taskExtras(state, task);
    if (extras) tasks[task.graph.id] = extras;
  }
  const channels = state.channels.filter((c) => c.kind === 'channel' && c.projectId === project.id);
  let channelPins: Obj | undefined;
  if (channels.length) {
    channelPins = {};
    const ids = new Set(channels.map((c) => c.id));
    for (const m of state.chat) if (ids.has(m.channelId) && m.pinned && m.graph?.id) channelPins[m.graph.id] = m.pinned;
  }
  const statuses = state.buckets.filter((b) => b.projectId === project.id && !b.unconfirmed).sort((a, b) => a.order - b.order).map(statusEntry);
  const graphIdOf = <T extends { id: string; graph?: { id: string } }>(list: readonly T[], id: string | undefined) =>
    (id && list.find((x) => x.id === id)?.graph?.id) || undefined;
  const extra = project.graph?.extra ?? {};
  const outlookFolders: Obj = {};
  for (const folderId of project.outlookFolderIds ?? []) {
    const folder = state.mailFolders.find((f) => f.id === folderId);
    const box = folder && state.mailboxes.find((m) => m.id === folder.mailboxId);
    if (folder?.graph?.id && box) outlookFolders[box.address.toLowerCase()] = folder.graph.id;
  }
  return defined({
    format: 1,
    id: project.id,
    number: project.number,
    name: project.name,
    icon: project.icon,
    iconColor: project.iconColor,
    createdAt: project.createdAt,
    ownerId: project.ownerId,
    memberIds: project.memberIds,
    templateId: project.templateId,
    templateVersion: project.templateVersion,
    archived: project.archived,
    variables: project.variables,
    roles: project.roles,
    lastActivity: project.lastActivity,
    attachmentRule: project.attachmentRule,
    automations: project.automations?.length ? project.automations : undefined,
    automationOverrides: project.automationOverrides,
    contactSuggestions: project.contactSuggestions,
    links: project.links,
    budget: project.budget,
    costCenter: project.costCenter,
    tasks: Object.keys(tasks).length ? tasks : undefined,
    channelPins,
    statuses,
    m365: defined({
      planId: extra.planId,
      channelId: graphIdOf(state.channels, project.teamsChannelId) ?? extra.channelId,
      notebookId: graphIdOf(state.notebooks, project.notebookId) ?? extra.notebookId,
      sectionId: graphIdOf(state.sections, project.noteSectionId) ?? extra.sectionId,
      outlookFolders,
    }),
  });
}

const DOC_PROJECT_FIELDS = ['id', 'number', 'name', 'icon', 'iconColor', 'createdAt', 'templateId', 'templateVersion', 'archived', 'variables',
  'roles', 'attachmentRule', 'automationOverrides', 'contactSuggestions', 'links', 'budget', 'costCenter'] as const;

/**
 * The project a read projekt.json describes, over the existing one. The owner stays when the
 * document would make me the owner of a project that is not mine.
 */
export function fromProjectDoc(doc: Obj, existing: Project | undefined, me = ''): Project | undefined {
  if (!readable(doc, PROJECT_DOC)) return existing;
  // A new project gets every list and setting a document written elsewhere may leave out.
  const base: Project = existing ? copy(existing) : ({ id: '', number: '', name: '', icon: 'folder-kanban', createdAt: '', ownerId: '', memberIds: [], archived: false, variables: [], roles: [],
    outlookFolderIds: [], teamsChannelId: '', notebookId: '', lastActivity: '', links: { ...DEFAULT_LINKS } } as Project);
  const out = base as unknown as Obj;
  for (const f of DOC_PROJECT_FIELDS) if (doc[f] !== undefined) out[f] = copy(doc[f]);
  const owner = typeof doc.ownerId === 'string' ? doc.ownerId : base.ownerId;
  out.ownerId = me && owner === me && existing && existing.ownerId !== me ? existing.ownerId : owner;
  if (Array.isArray(doc.memberIds)) out.memberIds = [...(doc.memberIds as string[])];
  if (doc.automations !== undefined || existing?.automations) {
    const automations = withoutForeignApprovals(doc.automations ?? [], existing?.automations);
    if (automations?.length) out.automations = automations;
    else delete out.automations;
  }
  const later = [existing?.lastActivity, doc.lastActivity].filter((x): x is string => typeof x === 'string').sort().pop();
  if (later) out.lastActivity = later;
  return base;
}

// ---------------------------------------------------------------- projekt-team.json

interface TeamProject extends Project {
  contactCards?: Record<string, Obj>;
  stamps?: Obj;
  conflicts?: Record<string, Obj[]>;
}

function contactCard(c: Contact): Obj {
  const x = c as unknown as Obj;
  return defined({ name: x.name, emails: x.emails, phones: x.phones, organization: x.organization || undefined, jobTitle: x.jobTitle || undefined, address: x.address || undefined });
}

/** The project's contact cards, stamps and conflicts (projekt-team.json). */
export function teamDoc(state: AppState, project: Project): Obj {
  const p = project as TeamProject;
  const ids = new Set<string>();
  for (const role of project.roles ?? []) for (const id of ((role as unknown as { contactIds?: string[] }).contactIds ?? [])) ids.add(id);
  for (const c of state.contacts) {
    const x = c as unknown as { ownerId?: string; projectIds?: string[]; fromProject?: string };
    if (x.projectIds?.includes(project.id) && (x.ownerId || x.fromProject)) ids.add(c.id);
  }
  const contacts: Obj = {};
  for (const id of ids) {
    const c = state.contacts.find((x) => x.id === id) as (Contact & { ownerId?: string; fromProject?: string; unconfirmed?: boolean }) | undefined;
    if (c && c.ownerId && !c.fromProject && !c.unconfirmed) contacts[id] = contactCard(c);
    else if (p.contactCards?.[id]) contacts[id] = p.contactCards[id];
  }
  const conflicts: Obj = {};
  for (const [field, entries] of Object.entries(p.conflicts ?? {})) {
    const kept = (entries ?? []).filter((e) => !e.overwritten);
    if (kept.length) conflicts[field] = kept;
  }
  return defined({
    format: 1,
    contacts,
    stamps: p.stamps && Object.keys(p.stamps).length ? p.stamps : undefined,
    conflicts: Object.keys(conflicts).length ? conflicts : undefined,
  });
}

/** Sets the project's cards, stamps and conflicts from the document (absent or empty removes them). */
export function applyTeamDoc(project: Project, doc: Obj): void {
  if (!readable(doc, TEAM_DOC)) return;
  const p = project as TeamProject;
  const take = (field: 'contactCards' | 'stamps' | 'conflicts', value: unknown) => {
    if (isObject(value) && Object.keys(value).length) (p as unknown as Obj)[field] = copy(value);
    else delete p[field];
  };
  take('contactCards', doc.contacts);
  take('stamps', doc.stamps);
  take('conflicts', doc.conflicts);
}

// ---------------------------------------------------------------- einrichtung.json

/** The company setup document; none without a setup. */
export function setupDoc(state: AppState): Obj | undefined {
  if (!state.setup) return undefined;
  const { teamNotebookId, ...setup } = state.setup;
  const notebook = teamNotebookId ? state.notebooks.find((n) => n.id === teamNotebookId) : undefined;
  const box = state.mailboxes.find((m) => m.id === state.company.sharedMailboxId);
  return {
    format: 1,
    company: defined({ name: state.company.name, domain: state.company.domain, teamName: state.company.teamName, sharedMailbox: box?.address }),
    setup: defined({ ...copy(setup), teamNotebookGraphId: notebook?.graph?.id }),
    templates: copy(state.templates),
  };
}

/** Keys of the setup that name who stewards it: a document never makes me steward or co-steward. */
function keepMyStewardship(state: AppState, incoming: CompanySetup, local: CompanySetup | undefined): void {
  const me = state.me;
  if (!me) return;
  const names = (v: unknown) => JSON.stringify(v ?? null).includes(JSON.stringify(me));
  if (names(incoming.steward) && !names(local?.steward)) {
    if (local?.steward !== undefined) incoming.steward = copy(local.steward);
    else delete incoming.steward;
  }
  if (names(incoming.coStewards) && !names(local?.coStewards)) {
    if (local?.coStewards !== undefined) incoming.coStewards = copy(local.coStewards);
    else delete incoming.coStewards;
  }
}

interface WithBuckets {
  buckets?: unknown[];
}

const normalizeStatus = (s: unknown): unknown => {
  if (!isObject(s)) return s;
  const { flags, ...rest } = s as Obj & { flags?: Obj };
  return isObject(flags) ? { ...flags, ...rest } : rest;
};

/** Applies a read company setup document; answers whether it was applied. */
export function applySetupDoc(state: AppState, doc: Obj): boolean {
  if (!readable(doc, SETUP_DOC) || !isObject(doc.setup)) return false;
  const incoming = copy(doc.setup) as CompanySetup & { teamNotebookGraphId?: string };
  const notebookGraphId = incoming.teamNotebookGraphId;
  delete incoming.teamNotebookGraphId;
  const local = state.setup;
  const notebook = notebookGraphId ? state.notebooks.find((n) => n.graph?.id === notebookGraphId) : undefined;
  const teamNotebookId = notebook?.id ?? local?.teamNotebookId;
  if (teamNotebookId) incoming.teamNotebookId = teamNotebookId;
  if (Array.isArray(incoming.workflow)) incoming.workflow = incoming.workflow.map(normalizeStatus) as CompanySetup['workflow'];
  keepMyStewardship(state, incoming, local);
  incoming.automations = withoutForeignApprovals(incoming.automations, local?.automations);
  if (!incoming.automations) delete incoming.automations;
  state.setup = incoming;
  if (Array.isArray(doc.templates)) {
    state.templates = (copy(doc.templates) as (AppState['templates'][number] & WithBuckets & { automations?: unknown[] })[]).map((tpl) => {
      const old = state.templates.find((t) => t.id === tpl.id) as { automations?: unknown[] } | undefined;
      const out = { ...tpl };
      if (Array.isArray(out.buckets)) (out as WithBuckets).buckets = out.buckets.map(normalizeStatus);
      if (out.automations !== undefined) {
        const kept = withoutForeignApprovals(out.automations, old?.automations);
        if (kept) out.automations = kept;
      }
      return out;
    });
  }
  const company = isObject(doc.company) ? doc.company : {};
  for (const key of ['name', 'domain', 'teamName'] as const) {
    if (typeof company[key] === 'string' && company[key]) state.company[key] = company[key];
  }
  if (typeof company.sharedMailbox === 'string' && company.sharedMailbox) {
    const wanted = company.sharedMailbox.toLowerCase();
    const box = state.mailboxes.find((m) => m.address.toLowerCase() === wanted);
    if (box) state.company.sharedMailboxId = box.id;
  }
  return true;
}

// ---------------------------------------------------------------- einstellungen.json

/** My personal setup and my devices, one key per entry (format 2). */
export function personalDoc(state: AppState): Obj {
  const doc: Obj = { format: 2 };
  const mine = state.personalSetup?.[state.me] ?? {};
  for (const [k, v] of Object.entries(mine)) if (v !== undefined) doc[`setup.${k}`] = copy(v);
  for (const d of state.devices ?? []) if (d.userId === state.me) doc[`device.${d.id}`] = copy(d);
  return doc;
}

/** A personal document in format 2 (an older format 1 {personalSetup, devices} is spread out into keys). */
export function normalizePersonalDoc(json: unknown): Obj | null {
  if (!isObject(json)) return null;
  if (json.format === 2) return json;
  if (json.format !== 1 && json.format !== undefined) return json;
  const doc: Obj = { format: 2 };
  if (isObject(json.personalSetup)) for (const [k, v] of Object.entries(json.personalSetup)) if (v !== undefined) doc[`setup.${k}`] = v;
  if (Array.isArray(json.devices)) for (const d of json.devices) if (isObject(d) && typeof d.id === 'string') doc[`device.${d.id}`] = d;
  return doc;
}

/** The personal setup and the devices a format-2 document holds. */
export function splitPersonalDoc(doc: Obj): { setup: PersonalSetup | null; devices: Device[] } {
  let setup: PersonalSetup | null = null;
  const devices: Device[] = [];
  for (const [k, v] of Object.entries(doc)) {
    if (k.startsWith('setup.')) (setup ??= {})[k.slice(6)] = copy(v);
    else if (k.startsWith('device.') && isObject(v)) devices.push(copy(v) as unknown as Device);
  }
  return { setup, devices };
}

/** Applies my personal document: my setup is replaced, my devices refreshed unless mine were seen later. */
export function applyPersonalDoc(state: AppState, json: unknown): boolean {
  const doc = normalizePersonalDoc(json);
  if (!doc || !readable(doc, PERSONAL_DOC) || !state.me) return false;
  const { setup, devices } = splitPersonalDoc(doc);
  if (setup) state.personalSetup = { ...(state.personalSetup ?? {}), [state.me]: setup };
  const list = [...(state.devices ?? [])];
  for (const d of devices) {
    const device = { ...d, userId: state.me };
    const i = list.findIndex((x) => x.id === device.id && x.userId === state.me);
    if (i < 0) list.push(device);
    else if (!(list[i].lastSeen > device.lastSeen)) list[i] = device;
  }
  state.devices = list;
  return true;
}

// ---------------------------------------------------------------- zeiten.json

const toDocTask = (state: AppState, taskId: string | undefined) => {
  if (!taskId) return taskId;
  const task = state.tasks.find((t) => t.id === taskId);
  return task?.graph?.id ? `g:${task.graph.id}` : taskId;
};

const fromDocTask = (state: AppState, taskId: unknown) => {
  if (typeof taskId !== 'string' || !taskId.startsWith('g:')) return taskId as string | undefined;
  return state.tasks.find((t) => t.graph?.id === taskId.slice(2))?.id ?? taskId;
};

/** My work intervals, activities and timer memory (zeiten.json). */
export function timeDoc(state: AppState): Obj {
  return {
    format: 1,
    work: state.work.filter((w) => w.userId === state.me).map((w) => copy(w)),
    activities: state.activities.filter((a) => a.userId === state.me).map((a) => defined({ ...copy(a), taskId: toDocTask(state, a.taskId) })),
    timerMemory: state.timerMemory ? defined({ ...state.timerMemory, taskId: toDocTask(state, state.timerMemory.taskId) }) : null,
  };
}

function mergeMine<T extends { id: string; userId: string; start: string; end?: string }>(me: string, local: readonly T[], incoming: readonly T[]): T[] {
  const out = [...local];
  for (const r of incoming) {
    if (!r || typeof r.id !== 'string') continue;
    const record = { ...r, userId: me };
    const i = out.findIndex((x) => x.id === record.id && x.userId === me);
    if (i < 0) out.push(record);
    else if (!out[i].end && record.end) out[i] = record;
  }
  return out.sort((a, b) => (a.start < b.start ? -1 : a.start > b.start ? 1 : 0));
}

/** Applies my time document: records missing here, or ended there while open here, are taken. */
export function applyTimeDoc(state: AppState, doc: Obj): boolean {
  if (!readable(doc, TIME_DOC) || !state.me) return false;
  const work = (Array.isArray(doc.work) ? doc.work : []) as WorkInterval[];
  const activities = ((Array.isArray(doc.activities) ? doc.activities : []) as Activity[])
    .map((a) => defined({ ...a, taskId: fromDocTask(state, a.taskId) }) as unknown as Activity);
  state.work = mergeMine(state.me, state.work, work);
  state.activities = mergeMine(state.me, state.activities, activities);
  if (!state.timerMemory && isObject(doc.timerMemory)) {
    const tm = doc.timerMemory as { projectId: string; taskId?: string };
    state.timerMemory = defined({ ...tm, taskId: fromDocTask(state, tm.taskId) }) as unknown as AppState['timerMemory'];
  }
  return true;
}
