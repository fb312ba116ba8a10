// The interface's one state tree and its records.
//
// The tree is plain JSON (strings, numbers, booleans, arrays, plain objects):
// it is saved whole as a snapshot, changed step by step through the store and
// compared by the patch generator, so no Date, Map, Set or class instance may
// ever live in it. Optional fields are absent rather than null or empty unless
// a comment says otherwise. Times are ISO 8601 texts in UTC; a "day" is
// "YYYY-MM-DD" (local calendar day), a clock time "HH:MM".

/** Current format version of the tree. Version 2 is accepted on load and upgraded. */
export const STATE_VERSION = 3;

export type { IsoTime, Day, ClockTime, GraphRef } from "./recordBasics";
export type { MailCategory, WorkingHours, Mailbox, MailFolderKind, MailFolder, MailAddress, MailAttachment, Mail, Channel, ChatMessage } from "./mailChatRecords";
export type { EventResponse, ShowAs, Recurrence, CalendarEvent, WorkInterval, Activity, TimerMemory } from "./calendarTimeRecords";
export type { Contact, Notebook, Section, PageBlock, Page } from "./contactNoteRecords";
export type { StorageLocation, ExtraRootPreset, FileRoot, FileContent, FileVersion, FileShare, FileNode } from "./fileRecords";

import type { IsoTime, Day, GraphRef } from "./recordBasics";
import type { Mailbox, MailFolder, Mail, Channel, ChatMessage } from "./mailChatRecords";
import type { CalendarEvent, WorkInterval, Activity, TimerMemory } from "./calendarTimeRecords";
import type { Contact, Notebook, Section, Page } from "./contactNoteRecords";
import type { StorageLocation, FileRoot, FileNode } from "./fileRecords";

// ---------------------------------------------------------------- project work

export interface Address {
  street: string;
  postalCode: string;
  city: string;
  country: string;
}

export interface Company {
  id: string; // always "co"
  name: string;
  domain: string;
  sharedMailboxId: string;
  teamName: string;
  address?: Address;
}

export type MsRole =
  | "global-admin"
  | "privileged-role-admin"
  | "app-admin"
  | "exchange-admin"
  | "sharepoint-admin"
  | "teams-admin"
  | "team-owner"
  | "team-member"
  | "shared-mailbox-full-access"
  | "shared-mailbox-send-as";

export interface Person {
  id: string;
  name: string;
  initials: string;
  email: string;
  title: string;
  phone?: string;
  /** Absent when unknown. */
  msRoles?: MsRole[];
  /** The colour of the person's Outlook calendar, as one of the person colours. */
  calendarColor?: string;
  graph?: GraphRef;
}

export type ProjectVariableType = "text" | "number" | "date" | "money" | "address" | "boolean";

export interface ProjectVariable {
  key: string;
  label: string;
  type: ProjectVariableType;
  value: string;
  required?: boolean;
}

export interface ProjectRole {
  key: string;
  label: string;
  /** "person" for a role filled by colleagues; absent for a contact role. */
  kind?: "person";
  contactIds: string[];
  personIds?: string[];
  required?: boolean;
}

export interface ProjectLinks {
  outlook: "none" | "owner" | "team";
  sharedMailbox: boolean;
  channel: boolean;
  notes: "none" | "notebook" | "section";
}

/** Mail-attachment filing rule; its members belong to the filing-rule module. */
export type AttachmentRule = Record<string, unknown>;

/** Per-automation override of a template or project. */
export interface AutomationOverride {
  enabled?: boolean;
  values?: Record<string, unknown>;
}

export interface Project {
  id: string;
  number: string;
  name: string;
  icon: string;
  iconColor?: string;
  createdAt: IsoTime;
  ownerId: string;
  memberIds: string[];
  templateId?: string;
  templateVersion?: number;
  archived: boolean;
  variables: ProjectVariable[];
  roles: ProjectRole[];
  outlookFolderIds: string[];
  teamsChannelId: string;
  notebookId: string;
  noteSectionId?: string;
  lastActivity: IsoTime;
  links: ProjectLinks;
  attachmentRule?: AttachmentRule;
  automations?: unknown[];
  automationOverrides?: Record<string, AutomationOverride>;
  contactSuggestions?: boolean;
  budget?: unknown;
  costCenter?: unknown;
  folderOnly?: true;
  baseId?: string;
  groupId?: string;
  vanishedAt?: IsoTime;
  vanishSeen?: boolean;
  /** A folder scan that could read the storage did not find the project's folder (the first such scan). */
  folderMissedAt?: IsoTime;
  graph?: GraphRef;
}

export type BucketKind = "open" | "active" | "waiting" | "done" | "canceled";

/** The seven status flags; stored on a bucket only where they differ from its kind's defaults. */
export interface BucketFlags {
  countsDone?: boolean;
  countsTotal?: boolean;
  actionable?: boolean;
  parksProject?: boolean;
  reminders?: boolean;
  stopsTimer?: boolean;
  review?: boolean;
}

/** One workflow status of one project. */
export interface Bucket extends BucketFlags {
  id: string;
  projectId: string;
  name: string;
  kind: BucketKind;
  /** 0-based position among the project's buckets. */
  order: number;
  icon?: string;
  color?: string;
  isDefault?: boolean;
  /** Kind guessed from a Planner bucket name. */
  unconfirmed?: boolean;
  graph?: GraphRef;
}

export type TaskColor =
  | "default" | "pink" | "red" | "yellow" | "green" | "blue" | "purple" | "grey" | "brown" | "orange";

export interface ChecklistItem {
  id: string;
  text: string;
  done: boolean;
}

export interface TaskComment {
  id: string;
  by: string;
  at: IsoTime;
  text: string;
}

export interface TaskAttachment {
  id: string;
  name: string;
  /** Exactly one of fileId, url, conversationId. */
  fileId?: string;
  url?: string;
  conversationId?: string;
  error?: { code: string };
  inM365?: boolean;
}

export interface TaskHistoryEntry {
  at: IsoTime;
  by: string;
  text: string;
  fromBucketId?: string;
}

export type TaskPriority = "urgent" | "important" | "low";
export type RepeatRule = "daily" | "weekdays" | "weekly" | "monthly" | "yearly";

export interface Task {
  id: string;
  projectId: string;
  bucketId: string;
  title: string;
  notes: string;
  assigneeIds: string[];
  externalIds?: string[];
  createdBy?: string;
  createdAt: IsoTime;
  due?: Day;
  color: TaskColor;
  /** Position inside its bucket, spaced by 10. */
  order: number;
  checklist: ChecklistItem[];
  completedAt?: IsoTime;
  /** Absent means medium. */
  priority?: TaskPriority;
  reminder?: IsoTime;
  repeat?: RepeatRule;
  repeatDay?: number;
  comments?: TaskComment[];
  attachments?: TaskAttachment[];
  /** The last 50 entries. */
  history?: TaskHistoryEntry[];
  deleted?: true;
  graph?: GraphRef;
}

export interface FolderTemplate {
  name: string;
  children: FolderTemplate[];
}

export interface TemplateBucket extends BucketFlags {
  name: string;
  kind: BucketKind;
  icon?: string;
  color?: string;
  isDefault?: boolean;
  /** Some stored templates keep the flags in one object. */
  flags?: BucketFlags;
}

export interface TemplateTask {
  title: string;
  /** Index into the template's buckets. */
  bucket: number;
  color: TaskColor;
  notes: string;
  /** A role key or "lead". */
  assigneeRole?: string;
  checklist?: string[];
}

export interface TemplateRole {
  key: string;
  label: string;
  required?: boolean;
  kind?: "person";
}

export interface MailDraftTemplate {
  to: string;
  subject: string;
  body: string;
}

export interface ProjectTemplate {
  id: string;
  name: string;
  description?: string;
  icon: string;
  iconColor?: string;
  /** Raised by 1 on every save. */
  version: number;
  createdAt: IsoTime;
  createdBy: string;
  sourceProjectId?: string;
  active: boolean;
  folders: FolderTemplate[];
  buckets: TemplateBucket[];
  tasks: TemplateTask[];
  variables: ProjectVariable[];
  roles: TemplateRole[];
  mailDrafts: MailDraftTemplate[];
  attachmentRule?: AttachmentRule;
  links?: ProjectLinks;
  numberScheme?: unknown;
  /** null: no start page; absent: the built-in start page. */
  notesPage?: { title: string; text: string } | null;
  automationOverrides?: Record<string, AutomationOverride>;
  /** "/"-separated folder path in the company files holding the template's Word templates. */
  docFolder?: string;
  budget?: unknown;
  graph?: GraphRef;
}

export interface ProjectGroup {
  id: string;
  name: string;
  parentId: string | null;
  order: number;
  storage: StorageLocation;
  graph?: GraphRef;
  baseId?: string;
}

export interface FolderCandidate {
  id: string;
  name: string;
  storage: StorageLocation;
  modifiedAt: IsoTime;
  modifiedBy: string;
  folders: FolderTemplate[];
  files: { path: string; name: string; mime: string; size: number }[];
  ignored?: boolean;
}

export type DevicePlatform = "windows" | "mac" | "linux" | "ios" | "android";

export interface Device {
  /** The installation's device id. */
  id: string;
  userId: string;
  /** The host name, else "Computer". */
  name: string;
  platform: DevicePlatform;
  lastSeen: IsoTime;
  /** Libraries that a sync client keeps on this device. */
  syncs: { url: string; localPath: string }[];
}

export type SyncDirection = "to-outlook" | "from-outlook" | "to-teams" | "provision" | (string & {});

export interface SyncLogEntry {
  id: string;
  at: IsoTime;
  direction: SyncDirection;
  text: string;
}

/** The fields of the Microsoft 365 connection state that the domain library reads;
 *  the rest belongs to the sync engine. */
export interface GraphState {
  account?: unknown;
  lastSync?: IsoTime;
  available?: Record<string, boolean | null>;
  docs?: { setup?: unknown; storageRead?: unknown; [doc: string]: unknown };
  joinedTeams?: { name: string; driveUrl: string; driveName: string }[];
  teamRolesAt?: IsoTime;
  stewardDeleted?: string;
  baseShares?: Record<string, unknown>;
  tasksAccess?: { read?: string; team?: unknown; missingPlans?: unknown };
  pending?: number;
  [engineField: string]: unknown;
}

// ------------------------------------------------------------ company and personal setup
// The records are carried here; their defaults and rules live in the setup module.

export interface CompanySetup {
  tenant?: string;
  projectsStorage?: StorageLocation;
  createProjects?: string;
  createProjectsIds?: string[];
  editTemplates?: string;
  editTemplatesIds?: string[];
  attachmentRule?: AttachmentRule;
  links?: ProjectLinks;
  shareProjectMails?: boolean;
  projectDepth?: number;
  folders?: FolderTemplate[];
  numberScheme?: unknown;
  workflow?: TemplateBucket[];
  kindLabels?: Record<string, unknown>;
  modules?: Record<string, boolean>;
  approval?: { who: string; ids: string[] };
  contactSuggestions?: { enabled: boolean; excludeDomains: string[] };
  mailboxAccess?: Record<string, { policy: string; personIds: string[] }>;
  behavior?: Record<string, { enabled?: boolean; months?: number }>;
  unassignedTasksFor?: string;
  intakeFolders?: unknown[];
  region?: { country: string; [k: string]: unknown };
  absenceCategories?: unknown[];
  currency?: string;
  companyMailbox?: { kind: "list"; address: string };
  inboxPattern?: string;
  teamNotebookId?: string;
  automations?: unknown[];
  steward?: unknown;
  coStewards?: unknown[];
  origin?: unknown;
  history?: unknown[];
  completedAt?: IsoTime;
  completedBy?: string;
  consentAt?: IsoTime;
  consentBy?: string;
  billing?: unknown;
  insights?: unknown;
  holidays?: unknown;
  docTemplatesFolder?: unknown;
  deadlineVariable?: unknown;
  presets?: unknown;
  teamId?: string;
  [carried: string]: unknown;
}

export interface PersonalSetup {
  oneDriveConfirmed?: boolean;
  mailboxIds?: string[];
  calendarIds?: string[];
  hiddenTabs?: string[];
  hiddenMailFolders?: string[];
  privateMail?: string[];
  behavior?: Record<string, { enabled?: boolean; months?: number }>;
  timeClock?: { on: boolean; at?: IsoTime };
  timeTracking?: unknown;
  workDays?: unknown;
  weekHours?: unknown;
  eventCount?: "day" | "eve" | "now";
  areaCount?: "intake" | "all";
  intakeFolders?: unknown[];
  downloads?: { count?: "all" | "off"; from?: IsoTime; done?: unknown };
  since?: IsoTime;
  completedAt?: IsoTime;
  projectFolders?: unknown[];
  pinnedProjects?: string[];
  releasedFolders?: unknown[];
  signatures?: Record<string, unknown>;
  automations?: unknown[];
  noReply?: unknown;
  [carried: string]: unknown;
}

// ------------------------------------------------------------ mail links

export interface MailLinkEntry {
  at: IsoTime;
  by: string;
  firstBy?: string;
  removed?: unknown;
}

// ------------------------------------------------------------ the tree

export interface AppState {
  version: number;
  /** Id of the signed-in Person; empty when nobody. */
  me: string;
  signedIn: boolean;
  company: Company;
  people: Person[];
  projects: Project[];
  buckets: Bucket[];
  tasks: Task[];
  fileRoots: FileRoot[];
  files: FileNode[];
  mailboxes: Mailbox[];
  mailFolders: MailFolder[];
  mails: Mail[];
  /** Conversation id → project id; a conversation without entry belongs to none. */
  conversations: Record<string, string>;
  channels: Channel[];
  chat: ChatMessage[];
  events: CalendarEvent[];
  work: WorkInterval[];
  activities: Activity[];
  timerMemory: TimerMemory | null;
  contacts: Contact[];
  notebooks: Notebook[];
  sections: Section[];
  pages: Page[];
  templates: ProjectTemplate[];
  /** At most 200 entries. */
  sync: SyncLogEntry[];

  setup?: CompanySetup;
  /** Person id → personal settings. */
  personalSetup?: Record<string, PersonalSetup>;
  graph?: GraphState;
  devices?: Device[];
  folderCandidates?: FolderCandidate[];
  projectGroups?: ProjectGroup[];
  /** Project id → mails shared with the project team by link. */
  mailLinks?: Record<string, { entries: Record<string, MailLinkEntry> }>;
  mailLinkApplied?: Record<string, unknown>;
  eventLinks?: Record<string, unknown>;
  timeNotices?: unknown;
  automationQueue?: unknown;
  automationRuns?: unknown;
  demoFlavor?: string;
  demoLang?: string;
}

/** The list-valued keys of the tree, in the order the snapshot writes them. */
export const LIST_KEYS = [
  "people", "projects", "buckets", "tasks", "fileRoots", "files", "mailboxes", "mailFolders",
  "mails", "channels", "chat", "events", "work", "activities", "contacts", "notebooks",
  "sections", "pages", "templates", "sync",
] as const satisfies readonly (keyof AppState)[];

export type ListKey = (typeof LIST_KEYS)[number];

/** The tree a fresh start begins with. */
export function emptyState(): AppState {
  return {
    version: STATE_VERSION,
    me: "",
    signedIn: false,
    company: { id: "co", name: "", domain: "", sharedMailboxId: "", teamName: "" },
    people: [],
    projects: [],
    buckets: [],
    tasks: [],
    fileRoots: [],
    files: [],
    mailboxes: [],
    mailFolders: [],
    mails: [],
    conversations: {},
    channels: [],
    chat: [],
    events: [],
    work: [],
    activities: [],
    timerMemory: null,
    contacts: [],
    notebooks: [],
    sections: [],
    pages: [],
    templates: [],
    sync: [],
  };
}
