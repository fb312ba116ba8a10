// Company presets: reading a preset file, what applying it would change, and
// applying it. A preset only fills what the company has not set yet (before
// the first project also what is still at its default) and adds templates
// whose names are new; it never overwrites a choice the company made.
import { t } from "../../shell/lang";
import { uid } from "../../state/core/ids";
import type { AppState, CompanySetup, FolderTemplate, ProjectLinks, ProjectTemplate, TemplateBucket } from "../../state/core/records";
import { COMPANY_ROOT } from "../../state/domain/files/fileTree";
import { mergeFolders } from "../../state/domain/projects/projectCreate";
import { behaviorLabel, companySetup, defaultProjectFolders, defaultSetup } from "../../state/domain/setup/setup";
import { defaultWorkflow } from "../../state/domain/workflow/workflow";
import { presetProblems } from "./presetCheck";

export type PresetTemplate = Omit<ProjectTemplate, "id" | "version" | "createdAt" | "createdBy" | "active">;

export interface CompanyPreset {
  format: "drovanta.company-preset";
  version: 1;
  id: string;
  name: string;
  description?: string;
  icon?: string;
  lang?: "de" | "en";
  workflow?: TemplateBucket[];
  kindLabels?: Record<string, string>;
  modules?: Record<string, boolean>;
  behavior?: Record<string, { enabled: boolean }>;
  numberScheme?: string;
  folders?: FolderTemplate[];
  region?: { country: string; [k: string]: unknown };
  currency?: string;
  attachmentRule?: Record<string, unknown>;
  inboxPattern?: string;
  links?: ProjectLinks;
  absenceCategories?: string[];
  deadlineVariable?: string;
  docTemplatesFolder?: string;
  categories?: { displayName: string; color: string }[];
  templates?: PresetTemplate[];
}

export interface PresetChange {
  key: string;
  area: "workflow" | "kindLabels" | "setup" | "modules" | "behavior" | "template" | "category";
  label: string;
  detail: string;
  status: "new" | "kept" | "external";
}

/** The preset in a preset file's text, or null when it is no preset of this format and version. */
export function parsePreset(text: string): CompanyPreset | null {
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch {
    return null;
  }
  if (!value || typeof value !== "object") return null;
  const p = value as Partial<CompanyPreset>;
  if (p.format !== "drovanta.company-preset" || p.version !== 1) return null;
  if (typeof p.id !== "string" || !p.id.trim() || typeof p.name !== "string" || !p.name.trim()) return null;
  return p as CompanyPreset;
}

/** The general preset, built in the current message language. */
export function generalPreset(): CompanyPreset {
  const folders = defaultProjectFolders();
  return {
    format: "drovanta.company-preset", version: 1, id: "allgemein", name: t("presets.generalName"), description: t("presets.generalDescription"),
    icon: "briefcase", lang: t("presets.lang") === "en" ? "en" : "de", folders, deadlineVariable: "deadline",
    templates: [{
      name: t("presets.generalTemplate"), description: "", icon: "folder-kanban", folders: defaultProjectFolders(),
      buckets: defaultWorkflow() as TemplateBucket[], tasks: [],
      variables: [{ key: "deadline", label: t("presets.deadline"), type: "date", value: "" }],
      roles: [{ key: "client", label: t("presets.client") }], mailDrafts: [],
    }],
  };
}

const SETTINGS = ["numberScheme", "folders", "region", "currency", "attachmentRule", "inboxPattern", "links", "absenceCategories", "deadlineVariable", "docTemplatesFolder"] as const;
type Setting = (typeof SETTINGS)[number];
const ADDABLE_LATER = new Set<Setting>(["docTemplatesFolder", "deadlineVariable", "absenceCategories"]);
const SETTING_LABEL: Record<Setting, string> = {
  numberScheme: "common.projectNumber", folders: "folderRoles.foldersWithoutTemplate", region: "presets.region", currency: "presets.currency",
  attachmentRule: "common.emailAttachments", inboxPattern: "setup.inboxPattern", links: "common.links", absenceCategories: "presets.absence",
  deadlineVariable: "presets.deadlineColumn", docTemplatesFolder: "docTemplates.folder",
};
const MODULE_LABEL: Record<string, string> = { tasks: "common.tasks", chat: "Chat", notes: "common.notes", time: "common.timeClock" };

const same = (a: unknown, b: unknown) => JSON.stringify(a) === JSON.stringify(b);
const fold = (text: string) => text.trim().toLowerCase();

function comparisonDefault(setting: Setting, state: AppState): unknown {
  switch (setting) {
    case "numberScheme": return "";
    case "folders": return defaultProjectFolders();
    case "region": return { country: "DE" };
    case "currency": return "EUR";
    default: return (defaultSetup(state) as Record<string, unknown>)[setting];
  }
}

function settingDetail(setting: Setting, value: unknown): string {
  switch (setting) {
    case "folders": return ((value as FolderTemplate[]) ?? []).map((f) => f.name).join(", ");
    case "region": return String((value as { country?: string })?.country ?? "");
    case "attachmentRule": {
      const rule = value as { enabled?: boolean; path?: string };
      return rule?.enabled ? String(rule.path ?? "") : t("presets.off");
    }
    case "links": {
      const l = value as ProjectLinks;
      return [l.outlook !== "none" && t("common.outlookFolder"), l.sharedMailbox && t("common.companyMailbox"), l.channel && t("common.channel"), l.notes !== "none" && "OneNote"].filter(Boolean).join(", ");
    }
    case "absenceCategories": return ((value as string[]) ?? []).join(", ");
    default: return String(value ?? "");
  }
}

/** What applying the preset would change, in its fixed order: workflow, kind names, settings, modules, switches, templates, categories. */
export function presetChanges(state: AppState, preset: CompanyPreset): PresetChange[] {
  const stored = state.setup ?? {};
  const setup = companySetup(state) as CompanySetup & Record<string, unknown>;
  const fresh = state.projects.length === 0;
  const out: PresetChange[] = [];
  if (preset.workflow?.length) {
    out.push({ key: "workflow", area: "workflow", label: t("status.workflow"), detail: preset.workflow.map((s) => s.name).join(", "), status: fresh && !stored.workflow ? "new" : "kept" });
  }
  for (const [kind, name] of Object.entries(preset.kindLabels ?? {})) {
    const own = stored.kindLabels?.[kind];
    out.push({ key: `kind:${kind}`, area: "kindLabels", label: t("presets.kindName", { kind }), detail: name, status: fresh && !(typeof own === "string" && own.trim()) ? "new" : "kept" });
  }
  for (const setting of SETTINGS) {
    if (preset[setting] === undefined) continue;
    const mine = (stored as Record<string, unknown>)[setting];
    const current = mine ?? setup[setting];
    const differs = !same(preset[setting], current);
    const unset = mine === undefined || mine === null;
    const isNew = differs && ((unset && (fresh || ADDABLE_LATER.has(setting))) || (fresh && same(current, comparisonDefault(setting, state))));
    out.push({ key: `setup:${setting}`, area: "setup", label: t(SETTING_LABEL[setting]), detail: settingDetail(setting, preset[setting]), status: isNew ? "new" : "kept" });
  }
  for (const [module, on] of Object.entries(preset.modules ?? {})) {
    const has = stored.modules?.[module] !== undefined;
    out.push({ key: `module:${module}`, area: "modules", label: t(MODULE_LABEL[module] ?? "common.analytics"), detail: t(on ? "presets.on" : "presets.off"), status: fresh && !has ? "new" : "kept" });
  }
  for (const [id, rule] of Object.entries(preset.behavior ?? {})) {
    const has = stored.behavior?.[id]?.enabled !== undefined;
    out.push({ key: `behavior:${id}`, area: "behavior", label: behaviorLabel(id), detail: t(rule.enabled ? "presets.on" : "presets.off"), status: fresh && !has ? "new" : "kept" });
  }
  const names = new Set(state.templates.map((x) => fold(x.name)));
  for (const tpl of preset.templates ?? []) {
    const detail = [t("presets.statuses", { count: tpl.buckets.length }), t("presets.tasks", { count: tpl.tasks.length }), ...tpl.variables.map((v) => v.label)].join(", ");
    out.push({ key: `template:${tpl.name}`, area: "template", label: tpl.name, detail, status: names.has(fold(tpl.name)) ? "kept" : "new" });
  }
  const mine = state.mailboxes.find((m) => m.kind === "personal" && m.ownerId === state.me);
  const categories = new Set((mine?.categories ?? []).map((c) => fold(c.displayName)));
  for (const c of preset.categories ?? []) {
    out.push({ key: `category:${c.displayName}`, area: "category", label: c.displayName, detail: c.color, status: categories.has(fold(c.displayName)) ? "kept" : "external" });
  }
  return out;
}

const FLAG_KEYS = ["countsDone", "countsTotal", "actionable", "parksProject", "reminders", "stopsTimer", "review"] as const;
const copy = <T>(value: T): T => JSON.parse(JSON.stringify(value)) as T;

/** Applies the chosen entries that are new; answers how many. Runs inside a store change on its draft. */
export function applyPreset(state: AppState, preset: CompanyPreset, chosen: ReadonlySet<string> | readonly string[], now: Date = new Date()): number {
  // A preset with a single bad field is refused whole, before anything of it is touched.
  if (presetProblems(preset).length) return 0;
  const keys = new Set(chosen);
  const todo = presetChanges(state, preset).filter((c) => c.status === "new" && keys.has(c.key) && c.area !== "category");
  if (!todo.length) return 0;
  state.setup ??= defaultSetup(state);
  const setup = state.setup as CompanySetup & Record<string, unknown>;
  const at = now.toISOString();
  for (const change of todo) {
    const [area, name] = [change.area, change.key.slice(change.key.indexOf(":") + 1)];
    if (area === "workflow") {
      setup.workflow = preset.workflow!.map((s) => {
        const status: TemplateBucket = { name: s.name, kind: s.kind };
        for (const k of FLAG_KEYS) if (s[k] !== undefined) status[k] = s[k];
        if (s.isDefault) status.isDefault = true;
        if (s.icon) status.icon = s.icon;
        if (s.color) status.color = s.color;
        return status;
      });
    } else if (area === "kindLabels") {
      setup.kindLabels = { ...(setup.kindLabels ?? {}), [name]: preset.kindLabels![name] };
    } else if (area === "setup") {
      const setting = name as Setting;
      (setup as Record<string, unknown>)[setting] = copy(preset[setting]);
      if (setting === "docTemplatesFolder") {
        const tree: FolderTemplate[] = [];
        let level = tree;
        for (const part of String(preset.docTemplatesFolder).split("/").filter(Boolean)) {
          const node: FolderTemplate = { name: part, children: [] };
          level.push(node);
          level = node.children;
        }
        mergeFolders(state, COMPANY_ROOT, tree, { at, by: state.me });
      }
    } else if (area === "modules") {
      setup.modules = { ...(setup.modules ?? {}), [name]: preset.modules![name] };
    } else if (area === "behavior") {
      setup.behavior = { ...(setup.behavior ?? {}), [name]: { ...preset.behavior![name] } };
    } else if (area === "template") {
      const tpl = preset.templates!.find((x) => x.name === name);
      if (tpl) state.templates.push({ ...copy(tpl), id: uid("tpl"), version: 1, createdAt: at, createdBy: state.me, active: true });
    }
  }
  const applied = Array.isArray(setup.presets) ? (setup.presets as unknown[]) : [];
  setup.presets = [...applied, { id: preset.id, name: preset.name, at, by: state.me }];
  return todo.length;
}
