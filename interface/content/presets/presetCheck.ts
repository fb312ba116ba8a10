// The field-by-field check of a company preset. Presets come from files and
// over the local API, so nothing of one is applied before every field has the
// type it must have and every folder name passes the folder-name rules; a
// preset with any problem is refused whole.
import { t } from "../../shell/lang";
import { checkProjectName } from "../../state/domain/naming/naming";

export interface PresetProblem {
  field: string;
  text: string;
}

type Check = (value: unknown, field: string, out: PresetProblem[]) => void;

const isObject = (v: unknown): v is Record<string, unknown> => typeof v === "object" && v !== null && !Array.isArray(v);

const wrongType = (field: string, out: PresetProblem[]) => out.push({ field, text: t("presets.wrongType", { field }) });

const text: Check = (v, field, out) => {
  if (typeof v !== "string") wrongType(field, out);
};
const bool: Check = (v, field, out) => {
  if (typeof v !== "boolean") wrongType(field, out);
};
const num: Check = (v, field, out) => {
  if (typeof v !== "number" || !Number.isFinite(v)) wrongType(field, out);
};
const listOf = (item: Check): Check => (v, field, out) => {
  if (!Array.isArray(v)) return wrongType(field, out);
  v.forEach((x, i) => item(x, `${field}[${i}]`, out));
};
const mapOf = (item: Check): Check => (v, field, out) => {
  if (!isObject(v)) return wrongType(field, out);
  for (const [k, x] of Object.entries(v)) item(x, `${field}.${k}`, out);
};
const oneOf = (...values: string[]): Check => (v, field, out) => {
  if (typeof v !== "string" || !values.includes(v)) wrongType(field, out);
};
/** An object whose listed fields are checked when present (and required ones must be). */
const shape = (fields: Record<string, Check>, required: string[] = []): Check => (v, field, out) => {
  if (!isObject(v)) return wrongType(field, out);
  for (const key of required) if (v[key] === undefined) out.push({ field: `${field}.${key}`, text: t("presets.missingField", { field: `${field}.${key}` }) });
  for (const [key, check] of Object.entries(fields)) if (v[key] !== undefined) check(v[key], `${field}.${key}`, out);
};

const folderName: Check = (v, field, out) => {
  if (typeof v !== "string") return wrongType(field, out);
  const problem = v.includes("..") ? t("presets.dotDot") : checkProjectName(v);
  if (problem) out.push({ field, text: t("presets.badFolder", { field, name: v, problem }) });
};
const folderTree: Check = (v, field, out) =>
  listOf((x, f, o) => {
    if (!isObject(x)) return wrongType(f, o);
    folderName(x.name, `${f}.name`, o);
    if (x.children !== undefined) folderTree(x.children, `${f}.children`, o);
  })(v, field, out);

/** A "/"-separated path below a library: every part a folder name; rule tokens in braces are kept as they are. */
const folderPath = (tokens: boolean): Check => (v, field, out) => {
  if (typeof v !== "string") return wrongType(field, out);
  for (const part of v.split("/")) {
    if (part === "") continue;
    if (part.trim() === ".." || part.includes("..")) out.push({ field, text: t("presets.badFolder", { field, name: part, problem: t("presets.dotDot") }) });
    else if (!(tokens && /[{}]/.test(part))) folderName(part, field, out);
  }
};

const KINDS = ["open", "active", "waiting", "done", "canceled"];
const status = shape(
  { name: text, kind: oneOf(...KINDS), icon: text, color: text, isDefault: bool, countsDone: bool, countsTotal: bool, actionable: bool, parksProject: bool, reminders: bool, stopsTimer: bool, review: bool },
  ["name", "kind"],
);
const VARIABLE_TYPES = ["text", "number", "date", "money", "address", "boolean"];
const links = shape({ outlook: oneOf("none", "owner", "team"), sharedMailbox: bool, channel: bool, notes: oneOf("none", "notebook", "section") });
const attachmentRule = shape({ enabled: bool, path: folderPath(true), skipInlineImages: bool, emptyFolders: bool });
const template = shape(
  {
    name: text, description: text, icon: text, iconColor: text, folders: folderTree, buckets: listOf(status),
    tasks: listOf(shape({ title: text, bucket: num, color: text, notes: text, assigneeRole: text, checklist: listOf(text) }, ["title"])),
    variables: listOf(shape({ key: text, label: text, type: oneOf(...VARIABLE_TYPES), value: text, required: bool }, ["key", "label", "type"])),
    roles: listOf(shape({ key: text, label: text, kind: oneOf("person", "contact"), required: bool }, ["key", "label"])),
    mailDrafts: listOf(shape({ to: text, subject: text, body: text })),
    links, notesPage: (v, f, o) => {
      if (v !== null) shape({ title: text, text })(v, f, o);
    },
    numberScheme: text, attachmentRule, docFolder: folderPath(false),
    budget: shape({ hours: num, positions: listOf(shape({ id: text, name: text, serviceTypeId: text, hours: num })) }),
  },
  ["name", "folders", "buckets", "tasks", "variables", "roles", "mailDrafts"],
);

const FIELDS: Record<string, Check> = {
  description: text, icon: text, lang: oneOf("de", "en"), workflow: listOf(status), kindLabels: mapOf(text), modules: mapOf(bool),
  behavior: mapOf(shape({ enabled: bool }, ["enabled"])), numberScheme: text, folders: folderTree,
  region: shape({ country: oneOf("DE", "AT", "CH", "none", "custom") }, ["country"]), currency: text, attachmentRule,
  inboxPattern: text, links, absenceCategories: listOf(text), deadlineVariable: text, docTemplatesFolder: folderPath(false),
  categories: listOf(shape({ displayName: text, color: text }, ["displayName"])), templates: listOf(template),
};

/** Every problem of the preset's fields; empty when it may be applied. */
export function presetProblems(preset: unknown): PresetProblem[] {
  const out: PresetProblem[] = [];
  if (!isObject(preset)) {
    wrongType("preset", out);
    return out;
  }
  for (const [key, check] of Object.entries(FIELDS)) if (preset[key] !== undefined) check(preset[key], key, out);
  return out;
}
