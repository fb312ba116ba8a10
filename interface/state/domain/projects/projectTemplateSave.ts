// Saving a project as a template, and the template editor's roles and new drafts.

import type { AppState, Mail, MailDraftTemplate, Project, ProjectTemplate, TemplateBucket, TemplateTask } from "../../core/records";
import { uid } from "../../core/ids";
import { msg } from "../shared/domainMessages";
import { canonicalTokens, normalizeAddress, reverseTokens, roleToken } from "../naming/tokens";
import { bucketsOf, companyWorkflow, copyStatus, tasksOfProject, type StatusLike } from "../workflow/workflow";
import { findIn } from "../../core/indexes";
import { folderTreeOf } from "./projectFolders";
import { deepCopy } from "./recordCopies";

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
