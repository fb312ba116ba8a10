// Template tokens: "f{" path "}" in templates, mail drafts, notes pages and
// automations, filled from a project's values.
//
// Paths are stored in their canonical (English) form and shown in the
// interface language; the German aliases are accepted in any letter case.
// A backslash right before "f{" keeps the token as plain text.

import type { AppState, Contact, Person, Project, ProjectRole, ProjectVariable } from "../../core/records";
import { domainLanguage, msg, type Language } from "../shared/domainMessages";
import { formatDate, formatMoney } from "../../core/format";
import { projectTitle } from "./naming";
import { findIn } from "../../core/indexes";

/** One token: an optional escaping backslash, then "f{", a path without braces, "}". */
export const TOKEN_PATTERN = /(\\?)f\{([^{}]*)\}/g;

const SIMPLE_KEYS: readonly [canonical: string, german: string, labelKey: string][] = [
  ["project.name", "projekt.name", "projects.projectName"],
  ["project.number", "projekt.nummer", "common.projectNumber"],
  ["project.title", "projekt.titel", "projects.projectTitle"],
  ["me.name", "ich.name", "projects.myName"],
  ["me.email", "ich.email", "projects.myEmail"],
  ["me.phone", "ich.telefon", "projects.myPhoneNumber"],
  ["company.name", "unternehmen.name", "common.company"],
  ["today", "heute", "projects.todaySDate"],
];

export type RoleField = "name" | "email" | "organization" | "address" | "phone";
const ROLE_FIELDS: readonly [RoleField, string][] = [
  ["name", "name"],
  ["email", "email"],
  ["organization", "organisation"],
  ["address", "anschrift"],
  ["phone", "telefon"],
];

const SIMPLE_BY_ALIAS = new Map<string, string>();
for (const [canonical, german] of SIMPLE_KEYS) {
  SIMPLE_BY_ALIAS.set(canonical, canonical);
  SIMPLE_BY_ALIAS.set(german, canonical);
}
const FIELD_BY_ALIAS = new Map<string, RoleField>();
for (const [english, german] of ROLE_FIELDS) {
  FIELD_BY_ALIAS.set(english, english);
  FIELD_BY_ALIAS.set(german, english);
}

/** The canonical key of a token path; an unrecognised path comes back trimmed and otherwise unchanged. */
export function canonicalToken(token: string): string {
  const path = (token ?? "").trim();
  const simple = SIMPLE_BY_ALIAS.get(path.toLowerCase());
  if (simple) return simple;
  const parts = path.split(".");
  if (parts.length > 3) return path;
  const group = parts[0].toLowerCase();
  if ((group === "variables" || group === "variablen") && parts.length === 2) return `variables.${parts[1]}`;
  if ((group === "roles" || group === "rollen") && parts.length === 3) {
    const field = FIELD_BY_ALIAS.get(parts[2].toLowerCase());
    if (field) return `roles.${parts[1]}.${field}`;
  }
  return path;
}

/** The path of a canonical key as shown in `language`. */
export function displayToken(key: string, language: Language = domainLanguage()): string {
  if (language !== "de") return key;
  const simple = SIMPLE_KEYS.find(([canonical]) => canonical === key);
  if (simple) return simple[1];
  const parts = key.split(".");
  if (parts[0] === "variables" && parts.length === 2) return `variablen.${parts[1]}`;
  if (parts[0] === "roles" && parts.length === 3) {
    const german = ROLE_FIELDS.find(([english]) => english === parts[2])?.[1] ?? parts[2];
    return `rollen.${parts[1]}.${german}`;
  }
  return key;
}

function rewriteTokens(text: string, rewrite: (path: string) => string): string {
  if (!text || !text.includes("f{")) return text;
  return text.replace(TOKEN_PATTERN, (whole, escape: string, path: string) =>
    escape ? whole : `f{${rewrite(path)}}`,
  );
}

/** Every unescaped token of `text` in canonical form. */
export function canonicalTokens(text: string): string {
  return rewriteTokens(text, (path) => canonicalToken(path));
}

/** Every unescaped token of `text` in the display form of `language`; unrecognised paths stay as written. */
export function localizeTokens(text: string, language: Language = domainLanguage()): string {
  return rewriteTokens(text, (path) => {
    const key = canonicalToken(path);
    return isKnownShape(key) ? displayToken(key, language) : path;
  });
}

function isKnownShape(key: string): boolean {
  if (SIMPLE_KEYS.some(([k]) => k === key)) return true;
  const parts = key.split(".");
  return (parts[0] === "variables" && parts.length === 2) || (parts[0] === "roles" && parts.length === 3 && FIELD_BY_ALIAS.has(parts[2]));
}

export function roleToken(roleKey: string, field: RoleField = "email"): string {
  return `f{roles.${roleKey}.${field}}`;
}

// ------------------------------------------------------------ values

export interface TokenContext {
  project: Project;
  state: AppState;
  /** The moment "today" means; the present when absent. */
  now?: Date;
}

export type TokenOrigin =
  | { kind: "project"; field: "name" | "number" | "title" }
  | { kind: "variable"; key: string }
  | { kind: "role"; key: string; field: RoleField }
  | { kind: "me"; field: "name" | "email" | "phone" }
  | { kind: "company" }
  | { kind: "today" }
  | { kind: "unknown" };

export interface TokenValue {
  key: string;
  label: string;
  value: string;
  /** The path in the interface language. */
  path: string;
  origin: TokenOrigin;
}

export const VARIABLE_TYPES = [
  ["text", "projects.text"],
  ["number", "projects.number"],
  ["date", "common.date"],
  ["money", "common.amount"],
  ["address", "common.address"],
  ["boolean", "projects.yesNo"],
] as const;

function currencyOfState(state: AppState | undefined): string {
  return state?.setup?.currency || "EUR";
}

/** Day, short month and year in the interface locale. */
function shortDateWithYear(date: Date): string {
  return formatDate(date, { year: true });
}

/** The value of a project variable as it shows in texts. */
export function variableDisplay(variable: Pick<ProjectVariable, "type" | "value">, state?: AppState): string {
  const value = variable.value ?? "";
  if (value === "") return "";
  switch (variable.type) {
    case "money": {
      const n = Number(value.replace(",", "."));
      if (!Number.isFinite(n) || value.trim() === "") return value;
      return formatMoney(n, currencyOfState(state));
    }
    case "date": {
      const m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(value);
      return m ? shortDateWithYear(new Date(Number(m[1]), Number(m[2]) - 1, Number(m[3]))) : value;
    }
    case "boolean":
      return value === "true" ? msg("insights.yes") : msg("insights.no");
    default:
      return value;
  }
}

/** The lead role every project has before its own roles. */
function leadRole(project: Project): ProjectRole {
  return { key: "lead", label: msg("common.projectLead"), kind: "person", contactIds: [], personIds: project.ownerId ? [project.ownerId] : [] };
}

/** The project's roles with the lead first. */
export function projectRoles(project: Project): ProjectRole[] {
  return [leadRole(project), ...(project.roles ?? []).filter((r) => r.key !== "lead")];
}

function roleValues(state: AppState, role: ProjectRole): Record<RoleField, string> {
  if (role.kind === "person") {
    const personId = role.personIds?.[0];
    const person = personId ? findIn(state.people, (p) => p.id === personId) : undefined;
    return {
      name: person?.name ?? "",
      email: person?.email ?? "",
      organization: person ? state.company?.name ?? "" : "",
      address: "",
      phone: person?.phone ?? "",
    };
  }
  const contactId = role.contactIds?.[0];
  const contact = contactId ? findIn(state.contacts, (c) => c.id === contactId) : undefined;
  return {
    name: contact?.name ?? "",
    email: contact?.emails?.[0] ?? "",
    organization: contact?.organization ?? "",
    address: contact?.address ?? "",
    phone: contact?.phones?.[0] ?? "",
  };
}

function roleFieldLabel(label: string, field: RoleField): string {
  switch (field) {
    case "name":
      return msg("projects.name", { label });
    case "email":
      return `${label} · Mail`;
    case "organization":
      return msg("projects.organization", { label });
    case "address":
      return msg("projects.address", { label });
    case "phone":
      return msg("projects.phone", { label });
  }
}

/** Every token a project offers, with label and value, in the order they are listed. */
export function tokenValues(context: TokenContext): TokenValue[] {
  const { project, state } = context;
  const me: Person | undefined = findIn(state.people, (p) => p.id === state.me);
  const simple: Record<string, [string, TokenOrigin]> = {
    "project.name": [project.name ?? "", { kind: "project", field: "name" }],
    "project.number": [project.number ?? "", { kind: "project", field: "number" }],
    "project.title": [projectTitle(project), { kind: "project", field: "title" }],
    "me.name": [me?.name ?? "", { kind: "me", field: "name" }],
    "me.email": [me?.email ?? "", { kind: "me", field: "email" }],
    "me.phone": [me?.phone ?? "", { kind: "me", field: "phone" }],
    "company.name": [state.company?.name ?? "", { kind: "company" }],
    today: [shortDateWithYear(context.now ?? new Date()), { kind: "today" }],
  };
  const list: TokenValue[] = SIMPLE_KEYS.map(([key, , labelKey]) => ({
    key, label: msg(labelKey), value: simple[key][0], path: displayToken(key), origin: simple[key][1],
  }));
  for (const variable of project.variables ?? []) {
    const key = `variables.${variable.key}`;
    list.push({ key, label: variable.label, value: variableDisplay(variable, state), path: displayToken(key), origin: { kind: "variable", key: variable.key } });
  }
  for (const role of projectRoles(project)) {
    const values = roleValues(state, role);
    for (const [field] of ROLE_FIELDS) {
      if (field === "address" && role.kind === "person") continue;
      const key = `roles.${role.key}.${field}`;
      list.push({ key, label: roleFieldLabel(role.label, field), value: values[field], path: displayToken(key), origin: { kind: "role", key: role.key, field } });
    }
  }
  return list;
}

// ------------------------------------------------------------ filling

/** Token keys by canonical key; variable and role keys also match in other letter case. */
function valueLookup(context: TokenContext): (path: string) => TokenValue | undefined {
  const values = tokenValues(context);
  const exact = new Map(values.map((v) => [v.key, v]));
  const folded = new Map<string, TokenValue>();
  for (const v of values) if (!folded.has(v.key.toLowerCase())) folded.set(v.key.toLowerCase(), v);
  return (path) => {
    const key = canonicalToken(path);
    return exact.get(key) ?? folded.get(key.toLowerCase());
  };
}

export interface TokenProblem {
  token: string;
  message: string;
}

export interface FillResult {
  text: string;
  problems: TokenProblem[];
  /** Per token in order: the value put in, or the token left in place. */
  values: string[];
}

export function fillTokensWithValues(text: string, context: TokenContext): FillResult {
  if (!text || !text.includes("f{")) return { text, problems: [], values: [] };
  const lookup = valueLookup(context);
  const problems: TokenProblem[] = [];
  const values: string[] = [];
  const filled = text.replace(TOKEN_PATTERN, (whole, escape: string, path: string) => {
    if (escape) return whole.slice(1);
    const entry = lookup(path);
    if (!entry) {
      problems.push({ token: whole, message: msg("projects.unknown", { path: path.trim() }) });
      values.push(whole);
      return whole;
    }
    if (!entry.value) {
      problems.push({ token: whole, message: msg("projects.noValue", { path: path.trim() }) });
      values.push(whole);
      return whole;
    }
    values.push(entry.value);
    return entry.value;
  });
  return { text: filled, problems, values };
}

/** Fills every token of `text`; tokens without value stay and are reported. */
export function fillTokens(text: string, context: TokenContext): FillResult {
  return fillTokensWithValues(text, context);
}

/**
 * Fills tokens the way finished documents need them: an escaped token keeps
 * its text, a token with a value becomes the value, any other becomes what
 * `gap` answers for it.
 */
export function fillTokensOr(text: string, context: TokenContext, gap: (info: TokenInfo) => string): string {
  if (!text || !text.includes("f{")) return text;
  const lookup = valueLookup(context);
  return text.replace(TOKEN_PATTERN, (whole, escape: string, path: string) => {
    if (escape) return whole.slice(1);
    const entry = lookup(path);
    if (entry?.value) return entry.value;
    return gap(infoOf(path, entry));
  });
}

export interface TokenInfo {
  key: string;
  display: string;
  label: string;
  value: string;
  status: "ok" | "empty" | "unknown";
  origin: TokenOrigin;
}

function infoOf(path: string, entry: TokenValue | undefined): TokenInfo {
  const key = canonicalToken(path);
  if (!entry) {
    return { key, display: `f{${path.trim()}}`, label: path.trim(), value: "", status: "unknown", origin: { kind: "unknown" } };
  }
  return {
    key, display: `f{${entry.path}}`, label: entry.label, value: entry.value,
    status: entry.value ? "ok" : "empty", origin: entry.origin,
  };
}

/** What a token stands for; accepts the bare path or the whole "f{…}" text. */
export function tokenInfo(token: string, context: TokenContext): TokenInfo {
  const m = /^\s*f\{([^{}]*)\}\s*$/.exec(token ?? "");
  const path = m ? m[1] : token ?? "";
  return infoOf(path, valueLookup(context)(path));
}

export interface TokenSpan {
  start: number;
  end: number;
  info: TokenInfo;
}

export function tokenSpans(text: string, context: TokenContext): TokenSpan[] {
  if (!text || !text.includes("f{")) return [];
  const lookup = valueLookup(context);
  const spans: TokenSpan[] = [];
  for (const m of text.matchAll(TOKEN_PATTERN)) {
    if (m[1]) continue;
    spans.push({ start: m.index!, end: m.index! + m[0].length, info: infoOf(m[2], lookup(m[2])) });
  }
  return spans;
}

/** Writes an edited token value back into the project where that is possible. */
export function writeTokenValue(state: AppState, projectId: string, origin: TokenOrigin, value: string): boolean {
  const project = state.projects.find((p) => p.id === projectId);
  if (!project) return false;
  if (origin.kind === "project" && origin.field === "number") {
    project.number = (value ?? "").trim();
    return true;
  }
  if (origin.kind === "project" && origin.field === "name") {
    const name = (value ?? "").trim();
    if (!name) return false;
    project.name = name;
    return true;
  }
  if (origin.kind === "variable") {
    const variable = project.variables.find((v) => v.key === origin.key);
    if (!variable) return false;
    variable.value = value;
    return true;
  }
  return false;
}

// ------------------------------------------------------------ recipients

export interface Recipient {
  name: string;
  email: string;
}

export function normalizeAddress(text: string): string {
  return (text ?? "").trim().toLowerCase();
}

function looksLikeAddress(text: string): boolean {
  if (!text || /\s/.test(text)) return false;
  const at = text.indexOf("@");
  if (at < 0 || text.indexOf("@", at + 1) >= 0) return false;
  return text.indexOf(".", at + 1) > at;
}

function roleAddresses(state: AppState, role: ProjectRole): string[] {
  if (role.kind === "person") {
    return (role.personIds ?? []).map((id) => findIn(state.people, (p) => p.id === id)?.email ?? "").filter(Boolean);
  }
  return (role.contactIds ?? []).map((id) => findIn(state.contacts, (c) => c.id === id)?.emails?.[0] ?? "").filter(Boolean);
}

/** The recipients of a template's "to" text: role e-mail tokens give all of the role's addresses. */
export function fillRecipients(text: string, context: TokenContext): { to: Recipient[]; problems: TokenProblem[] } {
  const { project, state } = context;
  const roles = projectRoles(project);
  const problems: TokenProblem[] = [];
  const addresses: string[] = [];
  for (const part of (text ?? "").split(/[,;]/).map((p) => p.trim()).filter(Boolean)) {
    const single = /^f\{([^{}]*)\}$/.exec(part);
    if (single) {
      const parts = canonicalToken(single[1]).split(".");
      const role = parts[0] === "roles" && parts[2] === "email" ? roles.find((r) => r.key === parts[1]) : undefined;
      if (role) {
        addresses.push(...roleAddresses(state, role));
        continue;
      }
    }
    const filled = fillTokensWithValues(part, context);
    problems.push(...filled.problems);
    for (const piece of filled.text.split(/[,;]/).map((p) => p.trim())) if (looksLikeAddress(piece)) addresses.push(piece);
  }
  const seen = new Set<string>();
  const to: Recipient[] = [];
  for (const address of addresses) {
    const key = normalizeAddress(address);
    if (!key || seen.has(key)) continue;
    seen.add(key);
    const email = address.trim();
    const contact: Contact | undefined = findIn(state.contacts, (c) => (c.emails ?? []).some((e) => normalizeAddress(e) === key));
    const person = contact ? undefined : findIn(state.people, (p) => normalizeAddress(p.email) === key);
    to.push({ name: contact?.name || person?.name || email, email });
  }
  return { to, problems };
}

// ------------------------------------------------------------ keys and generalising

/** A variable key made from its label: lower case, umlauts spelled out, other runs as "_". */
export function variableKey(label: string): string {
  return (label ?? "")
    .toLowerCase()
    .replace(/ä/g, "ae")
    .replace(/ö/g, "oe")
    .replace(/ü/g, "ue")
    .replace(/ß/g, "ss")
    .replace(/[^a-z0-9]+/g, "_")
    .replace(/^_+|_+$/g, "");
}

/** Shortest project name or number that is turned back into a token; shorter ones match too much ordinary text. */
const MIN_REVERSE_LENGTH = 3;

/**
 * Turns a project's concrete texts back into tokens (saving a project as a
 * template): its name, its number and every variable value longer than three
 * characters. Empty and very short values are skipped, longer values go
 * first, and text inside tokens already in place is never touched, so one
 * value can't break another value's token.
 */
export function reverseTokens(text: string, project: Project): string {
  if (!text) return text;
  const pairs: [string, string][] = [];
  const name = (project.name ?? "").trim();
  const number = (project.number ?? "").trim();
  if (name.length >= MIN_REVERSE_LENGTH) pairs.push([name, "f{project.name}"]);
  if (number.length >= MIN_REVERSE_LENGTH) pairs.push([number, "f{project.number}"]);
  for (const variable of project.variables ?? []) {
    const value = (variable.value ?? "").trim();
    if (value.length > 3) pairs.push([value, `f{variables.${variable.key}}`]);
  }
  pairs.sort((a, b) => b[0].length - a[0].length);
  let pieces: { text: string; token: boolean }[] = splitByTokens(text);
  for (const [value, token] of pairs) {
    const next: typeof pieces = [];
    for (const piece of pieces) {
      if (piece.token || !piece.text.includes(value)) {
        next.push(piece);
        continue;
      }
      piece.text.split(value).forEach((part, i) => {
        if (i > 0) next.push({ text: token, token: true });
        if (part) next.push({ text: part, token: false });
      });
    }
    pieces = next;
  }
  return canonicalTokens(pieces.map((p) => p.text).join(""));
}

function splitByTokens(text: string): { text: string; token: boolean }[] {
  const out: { text: string; token: boolean }[] = [];
  let last = 0;
  for (const m of text.matchAll(TOKEN_PATTERN)) {
    if (m.index! > last) out.push({ text: text.slice(last, m.index), token: false });
    out.push({ text: m[0], token: true });
    last = m.index! + m[0].length;
  }
  if (last < text.length) out.push({ text: text.slice(last), token: false });
  return out;
}
