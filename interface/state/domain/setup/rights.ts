// Who may change the company's settings, create projects, edit templates and
// approve finished tasks.
//
// These are gates of the interface: they decide what the views offer. The
// security boundary is Microsoft 365 itself (the permissions of the company's
// SharePoint libraries, Teams and mailboxes), which these answers never
// replace. So where roles are not known, the gates stay open: "members" lets a
// person without known roles through, and with nobody holding a team role
// every person may create projects.
//
// Directory roles come from Microsoft 365.

import type { AppState, Bucket, MsRole, Person, Task } from "../../core/records";
import { msg } from "../shared/domainMessages";
import { bucketOfTask, bucketsOf, isReviewStatus, statusFlag } from "../workflow/workflow";
import { ensureSetup } from "./setup";

export { isReviewStatus } from "../workflow/workflow";

export const DIRECTORY_ROLE_LABELS: Readonly<Record<MsRole, string>> = {
  "global-admin": "setup.globalAdministrator",
  "privileged-role-admin": "setup.privilegedRoleAdministrator",
  "app-admin": "setup.applicationAdministrator",
  "exchange-admin": "setup.exchangeAdministrator",
  "sharepoint-admin": "setup.sharepointAdministrator",
  "teams-admin": "setup.teamsAdministrator",
  "team-owner": "setup.teamOwner",
  "team-member": "setup.teamMember",
  "shared-mailbox-full-access": "setup.fullAccessToCompanyMailbox",
  "shared-mailbox-send-as": "setup.sendAsCompanyMailbox",
};

/** The label of a directory role in the interface language. */
export function directoryRoleLabel(role: MsRole): string {
  return msg(DIRECTORY_ROLE_LABELS[role] ?? role);
}

export type SetupRight = "createProjects" | "editTemplates";
export type RightPolicy = "members" | "owners" | "selected";
export type ApprovalWho = "members" | "owners" | "lead" | "selected";

/** Label keys of the policies. */
export const APPROVAL_POLICY_LABELS: Readonly<Record<RightPolicy, string>> = {
  members: "common.everyoneOnTheTeam",
  owners: "setup.teamOwner",
  selected: "setup.selected",
};

/** The labels of the two rights, read in the interface language each time. */
export const RIGHT_LABELS: Readonly<Record<SetupRight, string>> = {
  get createProjects() {
    return msg("setup.createProjects");
  },
  get editTemplates() {
    return msg("setup.editTemplates");
  },
};

export interface Steward {
  id: string;
  email?: string;
  /** Directory object id. */
  aad?: string;
  since?: string;
  via?: "setup" | "handover" | "takeover";
  role?: string;
}

type PersonRef = { id?: string; email?: string };

/** Same person: equal ids, or both have e-mail addresses that are equal ignoring case. */
export function samePerson(a: PersonRef | undefined | null, b: PersonRef | undefined | null): boolean {
  if (!a || !b) return false;
  if (a.id && b.id && a.id === b.id) return true;
  return !!a.email && !!b.email && a.email.toLowerCase() === b.email.toLowerCase();
}

export function hasDirectoryRole(person: Person | undefined | null, ...roles: MsRole[]): boolean {
  return !!person?.msRoles?.some((r) => roles.includes(r));
}

export function isTeamOwner(person: Person | undefined | null): boolean {
  return hasDirectoryRole(person, "team-owner");
}

/** Owner or member of the company's team. */
export function isTeamMember(person: Person | undefined | null): boolean {
  return hasDirectoryRole(person, "team-owner", "team-member");
}

function isGlobalAdmin(person: Person | undefined | null): boolean {
  return hasDirectoryRole(person, "global-admin");
}

/** Nobody has any of the roles team-owner, team-member, global-admin. */
export function noRolesKnown(state: AppState): boolean {
  return !state.people.some((p) => hasDirectoryRole(p, "team-owner", "team-member", "global-admin"));
}

function stewardOf(state: AppState): Steward | undefined {
  const steward = state.setup?.steward as Steward | undefined;
  return steward && (steward.id || steward.email) ? steward : undefined;
}

function coStewardsOf(state: AppState): Steward[] {
  return ((state.setup?.coStewards ?? []) as Steward[]).filter(Boolean);
}

export function isCoSteward(state: AppState, person: PersonRef | undefined | null): boolean {
  return coStewardsOf(state).some((c) => samePerson(c, person));
}

/** The steward left: their account was deleted, or the team's roles are known and they are not in it. */
export function stewardGone(state: AppState): boolean {
  const steward = stewardOf(state);
  if (!steward) return false;
  const person = state.people.find((p) => samePerson(p, steward));
  if (person && person.id === state.me) return false;
  const deleted = state.graph?.stewardDeleted?.toLowerCase();
  if (deleted && (deleted === steward.aad?.toLowerCase() || deleted === steward.email?.toLowerCase())) return true;
  if (state.graph?.teamRolesAt) return !person || !isTeamMember(person);
  return false;
}

function nobodyLeads(state: AppState): boolean {
  return !state.people.some((p) => isGlobalAdmin(p) || isTeamOwner(p));
}

export function isSteward(person: Person | undefined | null, state: AppState): boolean {
  const steward = stewardOf(state);
  if (steward && person) {
    if (samePerson(person, steward) || isCoSteward(state, person)) return true;
    if (stewardGone(state)) {
      if (isGlobalAdmin(person) || isTeamOwner(person)) return true;
      return nobodyLeads(state);
    }
    if (steward.via === "setup") return false;
    return isGlobalAdmin(person) || isTeamOwner(person);
  }
  // No steward yet: whoever sets the company up first.
  if (state.signedIn && person && !state.setup?.origin) return true;
  if (!person) return false;
  if (isGlobalAdmin(person) || isTeamOwner(person)) return true;
  return noRolesKnown(state) || nobodyLeads(state);
}

function rightPolicy(state: AppState, right: SetupRight): RightPolicy {
  const stored = state.setup?.[right];
  if (stored === "members" || stored === "owners" || stored === "selected") return stored;
  return right === "createProjects" ? "members" : "owners";
}

function rightIds(state: AppState, right: SetupRight): string[] {
  return (right === "createProjects" ? state.setup?.createProjectsIds : state.setup?.editTemplatesIds) ?? [];
}

export function hasSetupRight(state: AppState, right: SetupRight, personId: string = state.me): boolean {
  const person = state.people.find((p) => p.id === personId);
  if (!person) return false;
  if (isGlobalAdmin(person)) return true;
  if (stewardOf(state) && isSteward(person, state)) return true;
  switch (rightPolicy(state, right)) {
    case "members":
      if (isTeamMember(person)) return true;
      return !person.msRoles?.length;
    case "owners":
      return isTeamOwner(person);
    case "selected":
      return isTeamOwner(person) || rightIds(state, right).includes(person.id);
  }
}

/** Everybody who has the right, for texts such as "Allowed to edit templates: …". */
export function peopleWithRight(state: AppState, right: SetupRight): Person[] {
  return state.people.filter((p) => hasSetupRight(state, right, p.id));
}

export function setRightPolicy(state: AppState, right: SetupRight, policy: RightPolicy): void {
  ensureSetup(state)[right] = policy;
}

export function setRightPerson(state: AppState, right: SetupRight, personId: string, on: boolean): void {
  const setup = ensureSetup(state);
  const key = right === "createProjects" ? "createProjectsIds" : "editTemplatesIds";
  const ids = (setup[key] ?? []).filter((id) => id !== personId);
  if (on) ids.push(personId);
  setup[key] = ids;
}

// ------------------------------------------------------------ approval

export interface ApprovalSettings {
  who: ApprovalWho;
  ids: string[];
}

export function approvalSettings(state: AppState): ApprovalSettings {
  const stored = state.setup?.approval;
  if (!stored) return { who: "members", ids: [] };
  const who = (["members", "owners", "lead", "selected"] as const).find((w) => w === stored.who) ?? "members";
  return { who, ids: stored.ids ?? [] };
}

function approvalRequired(state: AppState): boolean {
  return approvalSettings(state).who !== "members";
}

export function canApprove(state: AppState, projectId: string, personId: string = state.me): boolean {
  const { who, ids } = approvalSettings(state);
  if (who === "members") return true;
  const person = state.people.find((p) => p.id === personId);
  if (isGlobalAdmin(person) || ids.includes(personId)) return true;
  if (who === "owners") return isTeamOwner(person);
  if (who === "lead") return state.projects.find((p) => p.id === projectId)?.ownerId === personId;
  return false;
}

export function approvers(state: AppState, projectId: string): Person[] {
  return state.people.filter((p) => canApprove(state, projectId, p.id));
}

export function approversMessage(state: AppState, projectId: string): string {
  const names = approvers(state, projectId).map((p) => p.name);
  return names.length ? msg("approval.onlyApprovers", { names: names.join(", ") }) : "—";
}

/** The project's first review status that does not count as done. */
export function reviewStatusOf(state: AppState, projectId: string): Bucket | undefined {
  return bucketsOf(state, projectId).find((b) => isReviewStatus(b) && !statusFlag(b, "countsDone"));
}

export type ApprovalDecision =
  | { kind: "ok" }
  | { kind: "review"; bucket: Bucket }
  | { kind: "blocked"; reason: string };

/** Decides a move of a task into `target`: allowed, sent to review instead, or blocked. */
export function approvalCheck(state: AppState, task: Task, target: Bucket | undefined, personId: string = state.me): ApprovalDecision {
  if (!statusFlag(target, "countsDone") || !approvalRequired(state)) return { kind: "ok" };
  if (statusFlag(bucketOfTask(state, task), "countsDone")) return { kind: "ok" };
  if (canApprove(state, task.projectId, personId)) return { kind: "ok" };
  const review = reviewStatusOf(state, task.projectId);
  if (!review) return { kind: "ok" };
  if (isReviewStatus(bucketOfTask(state, task))) return { kind: "blocked", reason: approversMessage(state, task.projectId) };
  return { kind: "review", bucket: review };
}

/** What checking a task off does for this person. */
export function doneAction(state: AppState, task: Task, personId: string = state.me): "done" | "review" | "waiting" {
  const target = bucketsOf(state, task.projectId).find((b) => statusFlag(b, "countsDone"));
  const decision = approvalCheck(state, task, target ?? { id: "", projectId: task.projectId, name: "", kind: "done", order: 0 }, personId);
  return decision.kind === "ok" ? "done" : decision.kind === "review" ? "review" : "waiting";
}

export function setApproval(state: AppState, who: ApprovalWho): void {
  const setup = state.setup;
  if (!setup) return;
  const ids = setup.approval?.ids ?? [];
  if (who === "members" && !ids.length) delete setup.approval;
  else setup.approval = { who, ids };
}

export function setApprover(state: AppState, personId: string, on: boolean): void {
  const setup = state.setup;
  if (!setup) return;
  const current = approvalSettings(state);
  const ids = current.ids.filter((id) => id !== personId);
  if (on) ids.push(personId);
  setup.approval = { who: current.who === "members" ? "selected" : current.who, ids };
}

export function canGrantConsent(person: Person | undefined | null): boolean {
  return hasDirectoryRole(person, "global-admin", "privileged-role-admin");
}
