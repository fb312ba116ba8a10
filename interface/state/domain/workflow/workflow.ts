// Workflow statuses: kinds, flags, repair, editing, Planner / To Do mapping
// and the task predicates every view uses.
//
// A status stores only the flags in which it differs from its kind, so every
// read goes through `statusFlag`. The functions here change the records they
// are handed (a store draft or a copy) and never touch the store themselves.

import type {
  AppState,
  Bucket,
  BucketFlags,
  BucketKind,
  ProjectTemplate,
  Task,
  TemplateBucket,
} from "../../core/records";
import { msg } from "../shared/domainMessages";
import { bucketIndex, perProjectValue, taskIndex } from "../../core/indexes";

export const STATUS_KINDS = ["open", "active", "waiting", "done", "canceled"] as const satisfies readonly BucketKind[];

export const STATUS_FLAGS = [
  "countsDone",
  "countsTotal",
  "actionable",
  "parksProject",
  "reminders",
  "stopsTimer",
  "review",
] as const satisfies readonly (keyof BucketFlags)[];

export type StatusFlag = (typeof STATUS_FLAGS)[number];

/** A status in any list: a bucket, a template status or a company status. */
export interface StatusLike extends BucketFlags {
  name: string;
  kind: BucketKind;
  icon?: string;
  color?: string;
  isDefault?: boolean;
  unconfirmed?: boolean;
  /** Older templates keep the flags in one object. */
  flags?: BucketFlags;
}

export type Result = { ok: true } | { ok: false; reason: string };

interface KindDefaults {
  icon: string;
  color: string;
  countsDone: boolean;
  countsTotal: boolean;
  actionable: boolean;
  parksProject: boolean;
  reminders: boolean;
  review: boolean;
  plannerPercent: number;
}

export const KIND_DEFAULTS: Readonly<Record<BucketKind, KindDefaults>> = {
  open: { icon: "circle", color: "default", countsDone: false, countsTotal: true, actionable: true, parksProject: false, reminders: true, review: false, plannerPercent: 0 },
  active: { icon: "circle-dot", color: "blue", countsDone: false, countsTotal: true, actionable: true, parksProject: false, reminders: true, review: false, plannerPercent: 50 },
  waiting: { icon: "clock-3", color: "orange", countsDone: false, countsTotal: true, actionable: false, parksProject: true, reminders: true, review: false, plannerPercent: 50 },
  done: { icon: "circle-check", color: "green", countsDone: true, countsTotal: true, actionable: false, parksProject: false, reminders: false, review: false, plannerPercent: 100 },
  canceled: { icon: "circle-slash", color: "grey", countsDone: false, countsTotal: false, actionable: false, parksProject: false, reminders: false, review: false, plannerPercent: 100 },
};

const FLAG_LABEL_KEYS: Record<StatusFlag | "isDefault", string> = {
  countsDone: "status.flagCountsDone",
  countsTotal: "status.flagCountsTotal",
  actionable: "status.flagActionable",
  parksProject: "status.flagParksProject",
  reminders: "status.flagReminders",
  stopsTimer: "status.flagStopsTimer",
  review: "approval.flagReview",
  isDefault: "status.isDefault",
};

const FLAG_TIP_KEYS: Record<StatusFlag | "isDefault", string> = {
  countsDone: "status.tipCountsDone",
  countsTotal: "status.tipCountsTotal",
  actionable: "status.tipActionable",
  parksProject: "status.tipParksProject",
  reminders: "status.tipReminders",
  stopsTimer: "status.tipStopsTimer",
  review: "approval.tipReview",
  isDefault: "status.tipIsDefault",
};

const KIND_LABEL_KEYS: Record<BucketKind, string> = {
  open: "status.kindOpen",
  active: "status.kindActive",
  waiting: "status.kindWaiting",
  done: "status.kindDone",
  canceled: "status.kindCanceled",
};

export function flagLabel(flag: StatusFlag | "isDefault"): string {
  return msg(FLAG_LABEL_KEYS[flag]);
}

export function flagTip(flag: StatusFlag | "isDefault"): string {
  return msg(FLAG_TIP_KEYS[flag]);
}

export function builtInKindLabel(kind: BucketKind): string {
  return msg(KIND_LABEL_KEYS[kind] ?? KIND_LABEL_KEYS.open);
}

/** The company's own label for a kind when it set one, else the built-in label. */
export function kindLabel(state: AppState | undefined, kind: BucketKind): string {
  const own = state?.setup?.kindLabels?.[kind];
  if (typeof own === "string" && own.trim()) return own;
  return builtInKindLabel(kind);
}

function kindOf(status: StatusLike | undefined | null): BucketKind {
  const kind = status?.kind;
  return kind && kind in KIND_DEFAULTS ? kind : "open";
}

function storedFlag(status: StatusLike | undefined | null, flag: StatusFlag): boolean | undefined {
  if (!status) return undefined;
  const own = status[flag];
  if (typeof own === "boolean") return own;
  const nested = status.flags?.[flag];
  return typeof nested === "boolean" ? nested : undefined;
}

/** The value a flag has when the status does not store it. */
function flagDefault(status: StatusLike | undefined | null, flag: StatusFlag): boolean {
  if (flag === "stopsTimer") {
    return !statusFlag(status, "actionable") || !statusFlag(status, "countsTotal") || statusFlag(status, "countsDone");
  }
  return KIND_DEFAULTS[kindOf(status)][flag];
}

/** The stored flag, else the kind's default (kind "open" for a missing status). */
export function statusFlag(status: StatusLike | undefined | null, flag: StatusFlag): boolean {
  return storedFlag(status, flag) ?? flagDefault(status, flag);
}

export function statusIcon(status: StatusLike | undefined | null): string {
  return status?.icon || KIND_DEFAULTS[kindOf(status)].icon;
}

export function statusColor(status: StatusLike | undefined | null): string {
  return status?.color || KIND_DEFAULTS[kindOf(status)].color;
}

/** Workable: neither done nor canceled, and not counting as done. */
export function isOpenStatus(status: StatusLike | undefined | null): boolean {
  if (!status) return false;
  const kind = kindOf(status);
  return kind !== "done" && kind !== "canceled" && !statusFlag(status, "countsDone");
}

export function isReviewStatus(status: StatusLike | undefined | null): boolean {
  return !!status && statusFlag(status, "review");
}

/** The fields copied between status lists, each only when present; nested flags are flattened. */
export function copyStatus<T extends StatusLike>(status: T): StatusLike {
  const out: StatusLike = { name: status.name, kind: status.kind };
  if (status.icon !== undefined) out.icon = status.icon;
  if (status.color !== undefined) out.color = status.color;
  for (const flag of STATUS_FLAGS) {
    const value = storedFlag(status, flag);
    if (value !== undefined) out[flag] = value;
  }
  if (status.isDefault !== undefined) out.isDefault = status.isDefault;
  return out;
}

const COPY_FIELDS = ["name", "icon", "color", "kind", ...STATUS_FLAGS, "isDefault"] as const;

/** Copies the status fields from `source` onto `target`, removing those the source lacks. */
export function applyStatusFields(target: StatusLike, source: StatusLike): void {
  const copy = copyStatus(source) as unknown as Record<string, unknown>;
  const into = target as unknown as Record<string, unknown>;
  for (const field of COPY_FIELDS) {
    if (copy[field] === undefined) delete into[field];
    else into[field] = copy[field];
  }
  delete into.flags;
}

// ------------------------------------------------------------ built-in lists

/** The built-in workflow, named in the interface language of the moment. */
export function defaultWorkflow(): StatusLike[] {
  return [
    { name: msg("status.defaultBacklog"), kind: "open", icon: "circle-dashed", color: "grey" },
    { name: msg("status.defaultTodo"), kind: "open", isDefault: true },
    { name: msg("status.defaultInProgress"), kind: "active" },
    { name: msg("status.defaultWaiting"), kind: "waiting" },
    { name: msg("status.defaultReview"), kind: "active", icon: "eye", color: "purple", review: true },
    { name: msg("status.defaultDone"), kind: "done" },
  ];
}

function builtInDone(): StatusLike {
  return { name: msg("status.defaultDone"), kind: "done" };
}

function builtInStart(): StatusLike {
  return { name: msg("status.defaultTodo"), kind: "open", isDefault: true };
}

/** A copy of the company's stored workflow when it has one, else the built-in workflow. */
export function companyWorkflowList(state: AppState): StatusLike[] {
  const stored = state.setup?.workflow;
  if (Array.isArray(stored) && stored.length > 0) return stored.map((s) => copyStatus(s));
  return defaultWorkflow();
}

/** The company workflow after repair: what new projects without template statuses get. */
export function companyWorkflow(state: AppState): StatusLike[] {
  return repairWorkflow(companyWorkflowList(state));
}

// ------------------------------------------------------------ repair

export interface StatusGaps {
  doneAt?: number;
  addDone?: boolean;
  addStart?: boolean;
}

export function statusGaps(list: readonly StatusLike[]): StatusGaps {
  const gaps: StatusGaps = {};
  if (list.length === 0) return gaps;
  if (!list.some((s) => statusFlag(s, "countsDone"))) {
    for (let i = list.length - 1; i >= 0; i--) {
      if (kindOf(list[i]) === "canceled") continue;
      if (list.some((other, j) => j !== i && isOpenStatus(other))) {
        gaps.doneAt = i;
        break;
      }
    }
    if (gaps.doneAt === undefined) gaps.addDone = true;
  }
  if (!list.some(isOpenStatus)) gaps.addStart = true;
  return gaps;
}

function clearStoredFlags(status: StatusLike): void {
  for (const flag of STATUS_FLAGS) delete status[flag];
  delete status.flags;
}

/** The repaired list and how many statuses were put before the old first one (template task indexes shift by it). */
export function repairWorkflowShift(list: readonly StatusLike[]): { statuses: StatusLike[]; shift: number } {
  const gaps = statusGaps(list);
  const statuses = list.map((s) => copyStatus(s));
  if (gaps.doneAt !== undefined) {
    statuses[gaps.doneAt].kind = "done";
    clearStoredFlags(statuses[gaps.doneAt]);
  }
  if (gaps.addDone) statuses.push(builtInDone());
  let shift = 0;
  if (gaps.addStart) {
    statuses.unshift(builtInStart());
    shift = 1;
  }
  pickDefaultStatus(statuses);
  return { statuses, shift };
}

/** A usable list: something counts as done, something is workable, one start status. */
export function repairWorkflow(list: readonly StatusLike[]): StatusLike[] {
  return repairWorkflowShift(list).statuses;
}

/** Marks the start status and removes every other start mark; answers its index or -1. */
export function pickDefaultStatus(list: StatusLike[]): number {
  let index = list.findIndex((s) => s.isDefault && isOpenStatus(s));
  if (index < 0) index = list.findIndex((s) => kindOf(s) === "open" && isOpenStatus(s) && statusFlag(s, "actionable"));
  if (index < 0) index = list.findIndex(isOpenStatus);
  list.forEach((s, i) => {
    if (i === index) s.isDefault = true;
    else if ("isDefault" in s) delete s.isDefault;
  });
  return index;
}

// ------------------------------------------------------------ editing

export type StatusPatch = Partial<Pick<StatusLike, "name" | "icon" | "color" | "kind" | "isDefault" | StatusFlag>>;

/** Copies each record whole, so a failed check leaves the list untouched. */
function cloneRecord<T extends object>(record: T): T {
  return { ...record };
}

/** Writes `copy` onto `record` field by field; fields the copy lacks are removed. */
function writeBack(record: object, copy: object): void {
  const into = record as Record<string, unknown>;
  const from = copy as Record<string, unknown>;
  for (const key of Object.keys(into)) if (!(key in from)) delete into[key];
  for (const key of Object.keys(from)) if (into[key] !== from[key]) into[key] = from[key];
}

/** Flattens a nested `flags` object into fields so that edits see one place per flag. */
function flatten(status: StatusLike): void {
  if (!status.flags) return;
  for (const flag of STATUS_FLAGS) {
    const value = status.flags[flag];
    if (status[flag] === undefined && typeof value === "boolean") status[flag] = value;
  }
  delete status.flags;
}

export function updateStatus(list: StatusLike[], index: number, patch: StatusPatch): Result {
  if (!list[index]) return { ok: false, reason: msg("tasks.notFound") };
  const copies = list.map(cloneRecord);
  copies.forEach(flatten);
  const target = copies[index];
  if (typeof patch.name === "string" && patch.name.trim()) target.name = patch.name.trim();
  for (const field of ["icon", "color"] as const) {
    if (field in patch) {
      const value = patch[field];
      if (value) target[field] = value;
      else delete target[field];
    }
  }
  const kindChanged = patch.kind !== undefined && patch.kind !== target.kind;
  if (kindChanged) {
    target.kind = patch.kind!;
    clearStoredFlags(target);
  }
  let flagTouched = false;
  for (const flag of STATUS_FLAGS) {
    if (!(flag in patch) || typeof patch[flag] !== "boolean") continue;
    flagTouched = true;
    delete target[flag];
    if (patch[flag] !== flagDefault(target, flag)) target[flag] = patch[flag];
  }
  if (patch.isDefault === true) {
    if (!isOpenStatus(target)) return { ok: false, reason: msg("status.defaultNotDone") };
    copies.forEach((s, i) => {
      if (i === index) s.isDefault = true;
      else delete s.isDefault;
    });
  } else if (patch.isDefault === false) {
    delete target.isDefault;
  }
  if (patch.kind !== undefined || flagTouched) delete target.unconfirmed;
  pickDefaultStatus(copies);
  copies.forEach((copy, i) => writeBack(list[i], copy));
  return { ok: true };
}

/** Answers old index → new index for moving one entry from `from` to `to`. */
export function moveInList<T>(list: T[], from: number, to: number): (old: number) => number {
  const [item] = list.splice(from, 1);
  list.splice(to, 0, item);
  return (old: number) => {
    if (old === from) return to;
    if (from < to && old > from && old <= to) return old - 1;
    if (from > to && old >= to && old < from) return old + 1;
    return old;
  };
}

/** Inserts a status before the first finished one; template tasks at or after it move up. */
export function insertTemplateStatus(template: ProjectTemplate, status: StatusLike): number {
  const fresh = copyStatus(status) as TemplateBucket;
  delete fresh.isDefault;
  let at = template.buckets.findIndex((s) => {
    const kind = kindOf(s);
    return kind === "done" || kind === "canceled" || statusFlag(s, "countsDone");
  });
  if (at < 0) at = template.buckets.length;
  template.buckets.splice(at, 0, fresh);
  for (const task of template.tasks) if (task.bucket >= at) task.bucket += 1;
  return at;
}

export function moveTemplateStatus(template: ProjectTemplate, from: number, to: number): void {
  if (to === from || to < 0 || to >= template.buckets.length || !template.buckets[from]) return;
  const map = moveInList(template.buckets, from, to);
  for (const task of template.tasks) task.bucket = map(task.bucket);
}

export function removeTemplateStatus(template: ProjectTemplate, index: number, target?: number | null): Result {
  if (!template.buckets[index]) return { ok: false, reason: msg("tasks.notFound") };
  const used = template.tasks.some((t) => t.bucket === index);
  const validTarget = target != null && target !== index && !!template.buckets[target];
  if (used && !validTarget) return { ok: false, reason: msg("tasks.chooseTargetBucket") };
  for (const task of template.tasks) {
    if (task.bucket === index) task.bucket = target!;
    if (task.bucket > index) task.bucket -= 1;
  }
  template.buckets.splice(index, 1);
  pickDefaultStatus(template.buckets);
  return { ok: true };
}

export function removeStatus(list: StatusLike[], index: number): Result {
  if (!list[index]) return { ok: false, reason: msg("tasks.notFound") };
  list.splice(index, 1);
  pickDefaultStatus(list);
  return { ok: true };
}

/** Runs `edit` on the stored company workflow (or a copy of the current one) and keeps it unless the edit refused. */
export function editCompanyWorkflow(
  state: AppState,
  edit: (workflow: StatusLike[]) => Result | void,
): Result | void {
  const setup = state.setup;
  if (!setup) return { ok: false, reason: msg("tasks.notFound") };
  const list: StatusLike[] = setup.workflow ?? companyWorkflow(state);
  const answer = edit(list);
  if (answer === undefined || answer.ok) setup.workflow = list as TemplateBucket[];
  return answer;
}

// ------------------------------------------------------------ Planner buckets and old trees

const GUESS_WORDS: readonly [BucketKind, readonly string[]][] = [
  ["done", ["erledigt", "fertig", "abgeschlossen", "done", "complete", "finished", "closed"]],
  ["canceled", ["verworfen", "abgebrochen", "cancel", "discard"]],
  ["waiting", ["wartet", "warten", "waiting", "blocked", "on hold"]],
  ["active", ["arbeit", "progress", "doing", "prüf", "review"]],
  ["open", ["todo", "to do", "offen", "backlog", "open", "später", "later"]],
];

/** The kind of a Planner bucket judged by its name and place; always marked as a guess. */
export function guessStatusKind(name: string, index: number, count: number): { kind: BucketKind; unconfirmed: true } {
  const lower = (name ?? "").toLowerCase();
  for (const [kind, words] of GUESS_WORDS) {
    if (words.some((w) => lower.includes(w))) return { kind, unconfirmed: true };
  }
  if (count > 2 && index === count - 1) return { kind: "done", unconfirmed: true };
  if (index === 0) return { kind: "open", unconfirmed: true };
  return { kind: "active", unconfirmed: true };
}

/** Kind and looks of a status class of version 2 trees. */
export function legacyStatusClass(cls: string | undefined): Pick<StatusLike, "kind" | "icon" | "color" | "review"> {
  switch (cls ?? "todo") {
    case "backlog":
      return { kind: "open", icon: "circle-dashed", color: "grey" };
    case "in_progress":
      return { kind: "active" };
    case "waiting_external":
      return { kind: "waiting" };
    case "review":
      return { kind: "active", icon: "eye", color: "purple", review: true };
    case "completed":
      return { kind: "done" };
    default:
      return { kind: "open" };
  }
}

type LegacyStatus = StatusLike & { cls?: string };

export function upgradeStatuses(list: LegacyStatus[]): void {
  if (!list.some((s) => "cls" in s || !s.kind)) return;
  let firstTodo: LegacyStatus | undefined;
  for (const status of list) {
    const cls = status.cls ?? "todo";
    if (!status.kind) {
      if (cls === "todo" && !firstTodo) firstTodo = status;
      Object.assign(status, legacyStatusClass(cls));
    }
    delete status.cls;
  }
  if (firstTodo && !list.some((s) => s.isDefault)) firstTodo.isDefault = true;
  pickDefaultStatus(list);
}

// ------------------------------------------------------------ Planner and To Do

export type TodoStatus = "notStarted" | "inProgress" | "completed" | "waitingOnOthers" | "deferred";

export function plannerPercent(status: StatusLike | undefined | null): number {
  if (!status) return 0;
  if (statusFlag(status, "countsDone") || KIND_DEFAULTS[kindOf(status)].plannerPercent === 100) return 100;
  if (kindOf(status) === "open") return 0;
  return 50;
}

export function todoStatusOf(list: readonly StatusLike[], status: StatusLike | undefined | null): TodoStatus {
  if (!status) return "notStarted";
  const kind = kindOf(status);
  if (statusFlag(status, "countsDone") || kind === "canceled") return "completed";
  if (kind === "waiting") return "waitingOnOthers";
  if (kind === "active") return "inProgress";
  const at = list.indexOf(status);
  const start = list.findIndex((s) => s.isDefault);
  if (at >= 0 && start >= 0 && at < start) return "deferred";
  return "notStarted";
}

export function statusForTodo<T extends StatusLike>(list: readonly T[], todoStatus: string, current?: T | null): T | undefined {
  if (current && list.includes(current) && todoStatusOf(list, current) === todoStatus) return current;
  let found: T | undefined;
  switch (todoStatus) {
    case "completed":
      found = list.find((s) => statusFlag(s, "countsDone"));
      break;
    case "waitingOnOthers":
      found = list.find((s) => kindOf(s) === "waiting");
      break;
    case "inProgress":
      found = list.find((s) => kindOf(s) === "active" && statusFlag(s, "actionable")) ?? list.find((s) => kindOf(s) === "active");
      break;
    case "deferred":
      found = list.find((s) => todoStatusOf(list, s) === "deferred");
      break;
  }
  return found ?? list.find((s) => s.isDefault) ?? list.find(isOpenStatus);
}

// ------------------------------------------------------------ task predicates

export function bucketsOf(state: AppState, projectId: string): Bucket[] {
  return state.buckets.filter((b) => b.projectId === projectId).sort((a, b) => a.order - b.order);
}

// A committed tree's indexes answer at once; a draft inside a change is scanned.
// Views ask these for every task of every project: scanning all tasks per
// project and all statuses per task made the projects view of the large set
// one long task.
function liveTasksOf(state: AppState, projectId: string): readonly Task[] {
  const ix = taskIndex(state);
  if (ix) return ix.byProject.get(projectId) ?? [];
  return state.tasks.filter((t) => t.projectId === projectId && !t.deleted).sort((a, b) => a.order - b.order);
}

/** The project's tasks that are not deleted, in their order; a list of the caller's own. */
export function tasksOfProject(state: AppState, projectId: string): Task[] {
  return [...liveTasksOf(state, projectId)];
}

export function bucketOfTask(state: AppState, task: Task): Bucket | undefined {
  const ix = bucketIndex(state);
  return ix ? ix.byId.get(task.bucketId) : state.buckets.find((b) => b.id === task.bucketId);
}

export function taskKind(state: AppState, task: Task): BucketKind {
  return bucketOfTask(state, task)?.kind ?? "open";
}

export function taskStatusFlag(state: AppState, task: Task, flag: StatusFlag): boolean {
  return statusFlag(bucketOfTask(state, task), flag);
}

export function isTaskDone(state: AppState, task: Task): boolean {
  return !!task.completedAt || taskStatusFlag(state, task, "countsDone");
}

export function isTaskOpen(state: AppState, task: Task): boolean {
  const bucket = bucketOfTask(state, task);
  return !task.completedAt && !statusFlag(bucket, "countsDone") && statusFlag(bucket, "countsTotal");
}

function localDay(now: Date): string {
  const pad = (n: number) => String(n).padStart(2, "0");
  return `${now.getFullYear()}-${pad(now.getMonth() + 1)}-${pad(now.getDate())}`;
}

/** A task waiting in a parked status whose due day has come. */
export function isDueParked(state: AppState, task: Task, now: Date = new Date()): boolean {
  if (!task.due || !isTaskOpen(state, task)) return false;
  const bucket = bucketOfTask(state, task);
  if (statusFlag(bucket, "actionable")) return false;
  if (!statusFlag(bucket, "parksProject") && (bucket?.kind ?? "open") !== "waiting") return false;
  return task.due.slice(0, 10) <= localDay(now);
}

export function isActionableNow(state: AppState, task: Task, now: Date = new Date()): boolean {
  return isTaskOpen(state, task) && (taskStatusFlag(state, task, "actionable") || isDueParked(state, task, now));
}

export function statusReminders(state: AppState, task: Task): boolean {
  return taskStatusFlag(state, task, "reminders");
}

export interface Progress {
  done: number;
  total: number;
  percent: number | null;
}

export function projectProgress(state: AppState, projectId: string): Progress {
  // Kept per project until its tasks or the statuses change: a large company's table asks for every project.
  return perProjectValue(state, projectId, "progress", () => {
    let done = 0;
    let total = 0;
    for (const task of liveTasksOf(state, projectId)) {
      if (!taskStatusFlag(state, task, "countsTotal")) continue;
      total += 1;
      if (isTaskDone(state, task)) done += 1;
    }
    return { done, total, percent: total === 0 ? null : Math.round((done / total) * 100) };
  });
}

export function progressColor(percent: number | null | undefined): string {
  if (percent == null) return "var(--ui-line-strong)";
  const clamped = Math.min(100, Math.max(0, percent));
  return `hsl(${Math.round((clamped / 100) * 125)} 72% 50%)`;
}
