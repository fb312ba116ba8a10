// The automations a context menu offers to run by hand on a project, a mail
// or a file: mine, then the shared ones of the company, the project's
// template and the project, each shared one only when it is approved here.
import type { AppState, AutomationOverride, Project } from "../../core/records";
import { conversationProject } from "../mail/mailBasics";
import { nodeById, rootById } from "../files/fileLookups";

export type ManualTarget = "project" | "mail" | "file";

export interface ManualTrigger {
  manual?: string;
  extensions?: string[];
  event?: unknown;
  schedule?: unknown;
}

/** What this module reads of an automation record. */
export interface ManualAutomation {
  id: string;
  enabled?: boolean;
  trigger?: ManualTrigger;
  manifest?: { name?: string; trigger?: ManualTrigger };
}

/** Whether a shared automation may run on this installation. */
export type ApprovedHere = (def: ManualAutomation) => boolean;

/** Until approvals can be checked, no shared automation counts as approved. */
export const noneApproved: ApprovedHere = () => false;

function records(list: unknown): ManualAutomation[] {
  return Array.isArray(list) ? list.filter((d): d is ManualAutomation => !!d && typeof d === "object" && typeof (d as ManualAutomation).id === "string") : [];
}

function overridesOf(owner: { automationOverrides?: Record<string, AutomationOverride> } | undefined, id: string): (AutomationOverride & { trigger?: ManualTrigger }) | undefined {
  return owner?.automationOverrides?.[id];
}

/** The project an item belongs to: the project itself, the mail's conversation's, or the file's root's. */
export function itemProject(state: AppState, kind: ManualTarget, itemId: string): Project | undefined {
  let id: string | undefined;
  if (kind === "project") id = itemId;
  else if (kind === "mail") {
    const mail = state.mails.find((m) => m.id === itemId);
    id = mail ? conversationProject(state, mail.conversationId) : undefined;
  } else {
    const node = nodeById(state, itemId);
    id = node ? rootById(state, node.rootId)?.projectId : undefined;
  }
  return id ? state.projects.find((p) => p.id === id && !p.archived) : undefined;
}

/** The file types of a file trigger: blank entries dropped, a leading dot added, lower case. */
export function triggerExtensions(trigger: ManualTrigger | undefined): string[] {
  return (trigger?.extensions ?? [])
    .map((e) => String(e ?? "").trim().toLowerCase())
    .filter(Boolean)
    .map((e) => (e.startsWith(".") ? e : `.${e}`));
}

function offeredFor(trigger: ManualTrigger | undefined, kind: ManualTarget, file: { name: string; folder: boolean } | undefined): boolean {
  if (!trigger || "event" in trigger || "schedule" in trigger || trigger.manual !== kind) return false;
  if (kind !== "file") return true;
  const list = triggerExtensions(trigger);
  if (!list.length) return true;
  if (!file || file.folder) return false;
  const name = file.name.toLowerCase();
  return list.some((e) => name.endsWith(e));
}

/**
 * The automations to offer on the item, in order: my personal ones, the
 * approved company ones (under the template's and the project's overrides),
 * the approved ones of the project's template (under the project's override)
 * and the approved ones of the project; enabled and trigger come from the
 * last layer that sets them.
 */
export function manualAutomations(
  state: AppState,
  kind: ManualTarget,
  projectId: string | null | undefined,
  itemId: string,
  approvedHere: ApprovedHere = noneApproved,
): ManualAutomation[] {
  const project = projectId ? state.projects.find((p) => p.id === projectId && !p.archived) : undefined;
  const template = project?.templateId ? state.templates.find((t) => t.id === project.templateId) : undefined;
  const node = kind === "file" ? nodeById(state, itemId) : undefined;
  const file = node ? { name: node.name, folder: node.kind === "folder" } : undefined;
  const out: ManualAutomation[] = [];
  const consider = (def: ManualAutomation, layers: (AutomationOverride & { trigger?: ManualTrigger })[]) => {
    let enabled = def.enabled === true;
    let trigger = def.trigger ?? def.manifest?.trigger;
    for (const layer of layers) {
      if (layer.enabled !== undefined) enabled = layer.enabled;
      if (layer.trigger !== undefined) trigger = layer.trigger;
    }
    if (enabled && offeredFor(trigger, kind, file)) out.push(def);
  };
  const layered = (...owners: ({ automationOverrides?: Record<string, AutomationOverride> } | undefined)[]) => (def: ManualAutomation) =>
    owners.map((o) => overridesOf(o, def.id)).filter((o): o is AutomationOverride => !!o);
  for (const def of records(state.personalSetup?.[state.me]?.automations)) consider(def, []);
  const shared: [unknown, ReturnType<typeof layered>][] = [
    [state.setup?.automations, layered(template, project)],
    [(template as { automations?: unknown } | undefined)?.automations, layered(project)],
    [project?.automations, layered()],
  ];
  for (const [list, layers] of shared) {
    for (const def of records(list)) if (approvedHere(def)) consider(def, layers(def));
  }
  return out;
}

export function automationName(def: ManualAutomation): string {
  return def.manifest?.name?.trim() || def.id;
}
