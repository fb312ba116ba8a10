// Company setup and personal setup, read with defaults that are never stored.
//
// A missing setup or a missing field always has a defined value through the
// readers here; the writers keep the stored records minimal (a value equal to
// its default is removed, an emptied list or map goes away).

import type {
  AppState,
  CompanySetup,
  FolderTemplate,
  Mailbox,
  Person,
  PersonalSetup,
  ProjectLinks,
  StorageLocation,
  Task,
} from "../../core/records";
import { domainLocale, msg } from "../shared/domainMessages";
import { defaultRule } from "../mail/attachmentRules";
import { defaultWorkflow } from "../workflow/workflow";
import { currentDevice, ensurePersonalRoot, sharePointLibrary, syncState, tenantWord } from "../files/storage";
import { appendSyncLog } from "../shared/syncLog";

export { tenantWord } from "../files/storage";

export const DEFAULT_LINKS: Readonly<ProjectLinks> = { outlook: "owner", sharedMailbox: true, channel: true, notes: "notebook" };

export const COMPANY_MODULES = ["tasks", "chat", "notes", "time", "insights"] as const;
export type CompanyModule = (typeof COMPANY_MODULES)[number];

/** The module a tab belongs to; tabs not listed have none. */
const TAB_MODULES: Record<string, CompanyModule> = { tasks: "tasks", chat: "chat", notes: "notes", insights: "insights" };

export const CURRENCIES = ["EUR", "CHF", "USD", "GBP", "SEK", "NOK", "DKK", "PLN", "CZK"] as const;

export const SETTLED_MONTH_CHOICES = [3, 6, 12, 24, 36] as const;
const DEFAULT_SETTLED_MONTHS = 12;

export interface BehaviorRule {
  id: string;
  labelKey: string;
}

export const BEHAVIOR_RULES: readonly BehaviorRule[] = [
  { id: "pref.mail.counts-as-open", labelKey: "behavior.mailsCountAsOpen" },
  { id: "pref.mail.older-than-year-settled", labelKey: "mailview.oldMailsSettled" },
  { id: "pref.mail.before-start-settled", labelKey: "mailview.preStartMailsSettled" },
  { id: "pref.inbox.hide-assigned", labelKey: "behavior.hideAssignedInInbox" },
  { id: "std.task-from-mail.complete-mail", labelKey: "behavior.taskFromMailCompletesMail" },
];

/** The switch "mark the mail done after a task or event from it" is also an automation rule. */
export const TASK_FROM_MAIL_RULE = {
  id: "std.task-from-mail.complete-mail",
  trigger: "task.created",
  when: ["source: mail"],
  then: ["mail.markDone: conversation"],
  enabled: true,
} as const;

// ------------------------------------------------------------ company setup

export function defaultProjectFolders(): FolderTemplate[] {
  return [
    { name: msg("setup.incomingFolder"), children: [] },
    { name: msg("setup.outgoingFolder"), children: [] },
  ];
}

/** The setup a company has before anybody set it up. */
export function defaultSetup(state: AppState): CompanySetup {
  return {
    tenant: `${tenantWord(state)}.onmicrosoft.com`,
    projectsStorage: sharePointLibrary(state, "Projekte", msg("domain.projects")),
    createProjects: "members",
    createProjectsIds: [],
    editTemplates: "owners",
    editTemplatesIds: [],
    attachmentRule: defaultRule(state),
    links: { ...DEFAULT_LINKS },
    shareProjectMails: false,
    projectDepth: 0,
    folders: defaultProjectFolders(),
    workflow: defaultWorkflow(),
    approval: { who: "members", ids: [] },
    contactSuggestions: { enabled: true, excludeDomains: [] },
    intakeFolders: [],
    region: { country: "DE" },
    currency: "EUR",
  };
}

/** The stored setup, else the default one (not stored). */
export function companySetup(state: AppState): CompanySetup {
  return state.setup ?? defaultSetup(state);
}

/** Stores the default setup when there is none and answers the stored one. */
export function ensureSetup(state: AppState): CompanySetup {
  if (!state.setup) state.setup = defaultSetup(state);
  return state.setup;
}

/** Merges fields into the stored setup, creating it with defaults first. */
export function updateSetup(state: AppState, patch: Partial<CompanySetup>): CompanySetup {
  const setup = ensureSetup(state);
  Object.assign(setup, patch);
  return setup;
}

/** Where the company's project folders live. */
export function mainStorage(state: AppState): StorageLocation {
  return companySetup(state).projectsStorage ?? defaultSetup(state).projectsStorage!;
}

/** A stored setup without the key shares project mails; the default record does not. */
export function shareProjectMails(state: AppState): boolean {
  if (!state.setup) return false;
  return state.setup.shareProjectMails ?? true;
}

// ------------------------------------------------------------ personal setup

function meOr(state: AppState, personId?: string): string {
  return personId ?? state.me;
}

function personalMailbox(state: AppState, personId: string): Mailbox | undefined {
  return state.mailboxes.find((m) => m.kind === "personal" && m.ownerId === personId);
}

function personalDefaults(state: AppState, personId: string): PersonalSetup {
  const own = personalMailbox(state, personId);
  return {
    oneDriveConfirmed: false,
    mailboxIds: [...(own ? [own.id] : []), ...state.mailboxes.filter((m) => m.kind === "shared").map((m) => m.id)],
    calendarIds: [personId],
  };
}

/** The person's settings over their defaults. */
export function personalSetupOf(state: AppState, personId?: string): PersonalSetup {
  const id = meOr(state, personId);
  return { ...personalDefaults(state, id), ...(state.personalSetup?.[id] ?? {}) };
}

/**
 * The person's stored record, created empty: defaults are computed on every
 * read and never stored, so a shared mailbox added later is selected like the
 * others, and no frozen copy of today's defaults travels to other devices.
 */
export function ensurePersonalSetup(state: AppState, personId?: string): PersonalSetup {
  const id = meOr(state, personId);
  state.personalSetup ??= {};
  if (!state.personalSetup[id]) state.personalSetup[id] = {};
  return state.personalSetup[id];
}

/** Equal as setting values: lists of ids compare as sets (their order means nothing). */
function sameValue(a: unknown, b: unknown): boolean {
  if (Array.isArray(a) && Array.isArray(b)) return a.length === b.length && a.every((v) => b.includes(v));
  return a === b;
}

/** Shallow merge of `patch` over the person's stored settings; a value equal to its default is not stored. */
export function updatePersonalSetup(state: AppState, patch: Partial<PersonalSetup>, personId?: string): PersonalSetup {
  const id = meOr(state, personId);
  const record = ensurePersonalSetup(state, id);
  const defaults = personalDefaults(state, id) as Record<string, unknown>;
  const target = record as Record<string, unknown>;
  for (const [key, value] of Object.entries(patch)) {
    if (value === undefined || (key in defaults && sameValue(value, defaults[key]))) delete target[key];
    else target[key] = value;
  }
  return record;
}

// ------------------------------------------------------------ modules and tabs

export function moduleOn(state: AppState, module: CompanyModule | string): boolean {
  const own = state.setup?.modules?.[module];
  if (typeof own === "boolean") return own;
  const offered = state.graph?.available?.[module];
  if (typeof offered === "boolean") return offered;
  return true;
}

/** Whether the tenant offers the module (true while unknown). */
export function moduleAvailable(state: AppState, module: CompanyModule | string): boolean {
  return state.graph?.available?.[module] !== false;
}

export function setModule(state: AppState, module: CompanyModule | string, value: boolean | null): void {
  const setup = state.setup;
  if (!setup) return;
  const modules = { ...(setup.modules ?? {}) };
  if (value === null) delete modules[module];
  else modules[module] = value;
  if (Object.keys(modules).length) setup.modules = modules;
  else delete setup.modules;
}

export interface GraphFindings {
  planner?: unknown;
  teams?: boolean;
  chats?: boolean;
  onenote?: boolean;
}

export function availableFromGraph(found: GraphFindings): { tasks: boolean; chat: boolean; notes: boolean } {
  return {
    tasks: found.planner !== null && found.planner !== undefined,
    chat: !!(found.teams || found.chats),
    notes: !!found.onenote,
  };
}

/** Links fitted to the modules: no channel without chat, no notes without notes. */
export function linksForModules(state: AppState, links: ProjectLinks): ProjectLinks {
  return {
    ...links,
    channel: links.channel && moduleOn(state, "chat"),
    notes: moduleOn(state, "notes") ? links.notes : "none",
  };
}

export function tabAllowed(state: AppState, tab: string): boolean {
  const module = TAB_MODULES[tab];
  return !module || moduleOn(state, module);
}

export function canHideTab(tab: string): boolean {
  return tab !== "files";
}

export function hiddenTabs(state: AppState, personId?: string): string[] {
  return (state.personalSetup?.[meOr(state, personId)]?.hiddenTabs ?? []).filter(canHideTab);
}

export function tabVisible(state: AppState, tab: string, personId?: string): boolean {
  return tabAllowed(state, tab) && !hiddenTabs(state, personId).includes(tab);
}

export function setTabHidden(state: AppState, tab: string, hidden: boolean, personId?: string): void {
  if (!canHideTab(tab)) return;
  const record = ensurePersonalSetup(state, personId);
  const list = (record.hiddenTabs ?? []).filter((t) => t !== tab);
  if (hidden) list.push(tab);
  if (list.length) record.hiddenTabs = list;
  else delete record.hiddenTabs;
}

// ------------------------------------------------------------ behaviour switches

type BehaviorMap = NonNullable<CompanySetup["behavior"]>;

function isRule(id: string): boolean {
  return BEHAVIOR_RULES.some((r) => r.id === id);
}

export function behaviorLabel(id: string): string {
  const rule = BEHAVIOR_RULES.find((r) => r.id === id);
  return rule ? msg(rule.labelKey) : id;
}

export function behaviorHint(id: string): string {
  const rule = BEHAVIOR_RULES.find((r) => r.id === id);
  return rule ? msg(`${rule.labelKey}Hint`) : "";
}

export function companyBehavior(state: AppState, id: string): boolean {
  const own = state.setup?.behavior?.[id]?.enabled;
  return typeof own === "boolean" ? own : isRule(id);
}

/** The person's own setting of a switch, undefined when they follow the company. */
export function personalBehavior(state: AppState, id: string, personId?: string): boolean | undefined {
  const own = state.personalSetup?.[meOr(state, personId)]?.behavior?.[id]?.enabled;
  return typeof own === "boolean" ? own : undefined;
}

export function behaviorOn(state: AppState, id: string, personId?: string): boolean {
  return personalBehavior(state, id, personId) ?? companyBehavior(state, id);
}

/** Merges {enabled} or {months} into one switch's entry; null removes a field, empty entries and maps go. */
function writeBehavior(holder: { behavior?: BehaviorMap }, id: string, field: "enabled" | "months", value: boolean | number | null): void {
  const map: BehaviorMap = { ...(holder.behavior ?? {}) };
  const entry = { ...(map[id] ?? {}) } as Record<string, unknown>;
  if (value === null) delete entry[field];
  else entry[field] = value;
  if (Object.keys(entry).length) map[id] = entry as BehaviorMap[string];
  else delete map[id];
  if (Object.keys(map).length) holder.behavior = map;
  else delete holder.behavior;
}

export function setCompanyBehavior(state: AppState, id: string, enabled: boolean | null): void {
  if (!state.setup) return;
  writeBehavior(state.setup, id, "enabled", enabled);
}

export function setPersonalBehavior(state: AppState, id: string, enabled: boolean | null, personId?: string): void {
  writeBehavior(ensurePersonalSetup(state, personId), id, "enabled", enabled);
}

const SETTLED = "pref.mail.older-than-year-settled";

function clampMonths(months: number): number {
  return Math.min(120, Math.max(1, Math.round(months)));
}

export function companySettledMonths(state: AppState): number {
  const own = state.setup?.behavior?.[SETTLED]?.months;
  return typeof own === "number" ? own : DEFAULT_SETTLED_MONTHS;
}

export function settledMonths(state: AppState, personId?: string): number {
  const own = state.personalSetup?.[meOr(state, personId)]?.behavior?.[SETTLED]?.months;
  return typeof own === "number" ? own : companySettledMonths(state);
}

/** Stores a period in months (clamped 1–120) for the company or the person; values equal to what applies anyway store nothing. */
export function setSettledMonths(state: AppState, months: number | null, scope: "company" | "personal", personId?: string): void {
  const value = months === null || !Number.isFinite(months) ? null : clampMonths(months);
  if (scope === "company") {
    if (!state.setup) return;
    writeBehavior(state.setup, SETTLED, "months", value === DEFAULT_SETTLED_MONTHS ? null : value);
    return;
  }
  const same = value !== null && value === companySettledMonths(state);
  writeBehavior(ensurePersonalSetup(state, personId), SETTLED, "months", same ? null : value);
}

// ------------------------------------------------------------ mailboxes and calendars

export interface MailboxRule {
  policy: "all" | "selected";
  personIds: string[];
}

export function mailboxAccess(state: AppState, mailboxId: string): MailboxRule {
  const rule = state.setup?.mailboxAccess?.[mailboxId];
  return rule ? { policy: rule.policy === "all" ? "all" : "selected", personIds: rule.personIds ?? [] } : { policy: "all", personIds: [] };
}

export function hasMailboxAccess(state: AppState, mailboxId: string, personId?: string): boolean {
  const id = meOr(state, personId);
  const mailbox = state.mailboxes.find((m) => m.id === mailboxId);
  if (!mailbox) return false;
  if (mailbox.kind === "personal") return mailbox.ownerId === id;
  const rule = mailboxAccess(state, mailboxId);
  return rule.policy === "all" || rule.personIds.includes(id);
}

export function companyMailboxFor(state: AppState, personId?: string): string | null {
  const id = state.company?.sharedMailboxId;
  return id && hasMailboxAccess(state, id, personId) ? id : null;
}

export function setMailboxAccess(state: AppState, mailboxId: string, rule: { policy: string; personIds?: string[] }): void {
  const setup = state.setup;
  if (!setup) return;
  const map = { ...(setup.mailboxAccess ?? {}) };
  if (rule.policy === "all") delete map[mailboxId];
  else map[mailboxId] = { policy: "selected", personIds: [...new Set(rule.personIds ?? [])] };
  if (Object.keys(map).length) setup.mailboxAccess = map;
  else delete setup.mailboxAccess;
}

export function selectedMailboxes(state: AppState, personId?: string): string[] {
  const id = meOr(state, personId);
  const own = personalMailbox(state, id);
  const stored = state.personalSetup?.[id]?.mailboxIds;
  const rest = stored ?? state.mailboxes.filter((m) => m.kind === "shared").map((m) => m.id);
  return [...new Set([...(own ? [own.id] : []), ...rest])];
}

export function setMailboxSelected(state: AppState, mailboxId: string, on: boolean, personId?: string): void {
  const id = meOr(state, personId);
  if (!on && personalMailbox(state, id)?.id === mailboxId) return;
  const list = selectedMailboxes(state, id).filter((m) => m !== mailboxId);
  if (on) list.push(mailboxId);
  updatePersonalSetup(state, { mailboxIds: list }, id);
}

export function setCalendarSelected(state: AppState, calendarId: string, on: boolean, personId?: string): void {
  const id = meOr(state, personId);
  if (!on && calendarId === id) return;
  const list = (personalSetupOf(state, id).calendarIds ?? []).filter((c) => c !== calendarId);
  if (on) list.push(calendarId);
  updatePersonalSetup(state, { calendarIds: list }, id);
}

/** Who has full access to a shared mailbox, as far as this installation can know. */
export function sharedMailboxPeople(state: AppState, mailbox: Mailbox): { people: Person[]; othersUnknown: boolean } {
  if (!state.signedIn) {
    return { people: state.people.filter((p) => p.msRoles?.includes("shared-mailbox-full-access")), othersUnknown: false };
  }
  const me = state.people.find((p) => p.id === state.me);
  const mirrored = mailbox.kind === "shared" && !!mailbox.graph;
  return { people: mirrored && me ? [me] : [], othersUnknown: true };
}

// ------------------------------------------------------------ contact suggestions

export function contactSuggestionSettings(state: AppState): { enabled: boolean; excludeDomains: string[] } {
  const own = state.setup?.contactSuggestions;
  return { enabled: own?.enabled ?? true, excludeDomains: own?.excludeDomains ?? [] };
}

export function suggestContactsFor(state: AppState, address: string, projectId?: string): boolean {
  const project = projectId ? state.projects.find((p) => p.id === projectId) : undefined;
  const settings = contactSuggestionSettings(state);
  if (project?.contactSuggestions === false) return false;
  if (project?.contactSuggestions === undefined && !settings.enabled) return false;
  const domain = (address ?? "").trim().toLowerCase().split("@").pop() ?? "";
  const excluded = settings.excludeDomains.map((d) => d.trim().toLowerCase().replace(/^@/, "")).filter(Boolean);
  return !excluded.some((d) => domain === d || domain.endsWith(`.${d}`));
}

/** Domains from free text: split at blanks, commas and semicolons, only what follows the last "@". */
export function parseDomains(text: string): string[] {
  const out: string[] = [];
  for (const part of (text ?? "").split(/[\s,;]+/)) {
    const domain = part.slice(part.lastIndexOf("@") + 1).toLowerCase();
    if (domain && !out.includes(domain)) out.push(domain);
  }
  return out;
}

// ------------------------------------------------------------ currency

export function currencyOf(state: AppState): string {
  return state.setup?.currency || "EUR";
}

export function currencySymbol(code: string): string {
  try {
    const part = new Intl.NumberFormat(domainLocale(), { style: "currency", currency: code, currencyDisplay: "narrowSymbol" })
      .formatToParts(0)
      .find((p) => p.type === "currency");
    return part?.value || code;
  } catch {
    return code;
  }
}

export function currencyLabel(code: string): string {
  let name = code;
  try {
    name = new Intl.DisplayNames([domainLocale()], { type: "currency" }).of(code) ?? code;
  } catch {
    // an unknown code shows as itself
  }
  const symbol = currencySymbol(code);
  return `${name} (${symbol === code ? code : symbol})`;
}

// ------------------------------------------------------------ tasks and counting settings

export function unassignedTasksRole(state: AppState): string | undefined {
  return state.setup?.unassignedTasksFor || undefined;
}

export function isMyTask(state: AppState, task: Task, personId?: string): boolean {
  const id = meOr(state, personId);
  if (task.assigneeIds.includes(id)) return true;
  const role = unassignedTasksRole(state);
  if (!role || task.assigneeIds.length || task.externalIds?.length) return false;
  const project = state.projects.find((p) => p.id === task.projectId);
  if (!project) return false;
  if (role === "lead") return project.ownerId === id;
  const own = project.roles.find((r) => r.key === role && r.kind === "person");
  return !!own?.personIds?.includes(id);
}

export function unassignedRoleOptions(state: AppState): { key: string; label: string }[] {
  const options: { key: string; label: string }[] = [{ key: "lead", label: msg("common.projectLead") }];
  const add = (key: string, label: string) => {
    if (!options.some((o) => o.key === key)) options.push({ key, label });
  };
  for (const template of state.templates) for (const r of template.roles ?? []) if (r.kind === "person") add(r.key, r.label);
  for (const project of state.projects) for (const r of project.roles ?? []) if (r.kind === "person") add(r.key, r.label);
  const stored = unassignedTasksRole(state);
  if (stored) add(stored, stored);
  return options;
}

export function eventCountOf(state: AppState, personId?: string): "day" | "eve" | "now" {
  return state.personalSetup?.[meOr(state, personId)]?.eventCount ?? "day";
}

export function areaCountOf(state: AppState, personId?: string): "intake" | "all" {
  return state.personalSetup?.[meOr(state, personId)]?.areaCount ?? "intake";
}

// ------------------------------------------------------------ setup steps

export interface SetupStep {
  key: string;
  label: string;
  state: "done" | "open";
}

const step = (key: string, label: string, done: boolean): SetupStep => ({ key, label, state: done ? "done" : "open" });

export function companySetupSteps(state: AppState): SetupStep[] {
  const setup = state.setup;
  const completed = !!setup?.completedAt;
  return [
    step("account", "Microsoft 365", !!setup?.consentAt),
    step("storage", msg("common.mainStorage"), completed || !!setup),
    step("team", msg("setup.teamAndMailbox"), completed || (!!state.company?.teamName && !!state.company?.sharedMailboxId)),
    step("modules", msg("modules.title"), completed || !!setup?.modules),
    step("rights", msg("setup.permissions"), completed),
    step("attachments", msg("common.emailAttachments"), completed),
    step("work", msg("work.title"), completed),
  ];
}

export function personalSetupSteps(state: AppState, mobile: boolean, personId?: string): SetupStep[] {
  const id = meOr(state, personId);
  const personal = personalSetupOf(state, id);
  const completed = !!personal.completedAt;
  const synced = syncState(currentDevice(state, mobile), mainStorage(state)) !== "missing";
  return [
    step("account", msg("common.account"), state.signedIn),
    step("onedrive", "OneDrive", !!personal.oneDriveConfirmed),
    step("sync", mobile ? msg("common.sync") : msg("common.thisDevice"), synced),
    step("mail", msg("setup.mailboxesAndCalendars"), completed),
    step("time", msg("work.workingTime"), completed),
  ];
}

export function completeSetup(state: AppState, personId?: string, now: Date = new Date()): void {
  updateSetup(state, { completedAt: now.toISOString(), completedBy: meOr(state, personId) });
}

export function completePersonalSetup(state: AppState, personId?: string, now: Date = new Date()): void {
  const id = meOr(state, personId);
  ensurePersonalRoot(state, id);
  const record = ensurePersonalSetup(state, id);
  record.completedAt = now.toISOString();
  if (!record.since) record.since = now.toISOString();
}

/** Records the admin consent; a message when the person may not give it, else null. */
export function grantAdminConsent(state: AppState, personId?: string, now: Date = new Date()): string | null {
  const id = meOr(state, personId);
  const person = state.people.find((p) => p.id === id);
  const roles = person?.msRoles ?? [];
  if (!roles.includes("global-admin") && !roles.includes("privileged-role-admin")) {
    return msg("setup.onlyAGlobalAdministratorOr");
  }
  updateSetup(state, { consentAt: now.toISOString(), consentBy: id });
  appendSyncLog(state, {
    id: `sync-consent-${now.getTime()}`,
    at: now.toISOString(),
    direction: "provision",
    text: msg("setup.adminConsentGrantedForDrovanta", { name: person!.name }),
  });
  return null;
}
