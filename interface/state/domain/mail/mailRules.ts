// Mail filing rules: where a project's mail attachments and mail copies go.
//
// A rule path is a "/"-separated list of folder names with placeholders in
// braces ("{Eingang}/{Jahr}/{Datum} - {Betreff}"). A segment may hold "*" to
// match an existing folder. Everything that comes from the mail (sender,
// subject, attachment names) passes the file-name rules before it names a
// folder or file.

import type { AppState, AttachmentRule, FileContent, FileNode, FileRoot, FolderTemplate, Mail, MailAttachment } from "../../core/records";
import { domainLanguage, msg, type Language } from "../shared/domainMessages";
import { uid } from "../../core/ids";
import { safeName } from "../naming/naming";
import { defaultRule as companyDefaultRule, incomingPattern, normalizeRulePath } from "./attachmentRules";
import { isDraftMail, isSharedCopy, conversationProject } from "./mailBasics";
import { cutName, outsideName } from "../shared/fileNames";
import { childrenOf, uniqueName } from "../files/fileTree";
import { isoDay, plainCopy } from "../shared/days";
import { isMyFiling } from "./sharedMail";

export { incomingPattern, normalizeRulePath, safeName };

export const ATTACHMENTS_AUTOMATION = "drovanta.mail-attachments";

export const FILING_ROLES = ["incoming", "outgoing"] as const;
export type FilingRole = (typeof FILING_ROLES)[number];

/** The members of a filing rule (stored loosely typed on projects, templates and the setup). */
export interface FilingRule {
  enabled: boolean;
  path: string;
  skipInlineImages?: boolean;
  emptyFolders?: boolean;
}

export type PlaceholderKey = "date" | "year" | "month" | "sender" | "subject" | "incoming" | "outgoing";

const PLACEHOLDERS: Record<PlaceholderKey, readonly [string, string]> = {
  date: ["Datum", "Date"],
  year: ["Jahr", "Year"],
  month: ["Monat", "Month"],
  sender: ["Absender", "Sender"],
  subject: ["Betreff", "Subject"],
  incoming: ["Eingang", "Incoming"],
  outgoing: ["Ausgang", "Outgoing"],
};

const VALUE_KEYS: readonly PlaceholderKey[] = ["date", "year", "month", "sender", "subject"];
const PLACEHOLDER = /\{([^{}]*)\}/g;

/** The key of a placeholder's inner text in either language, matched exactly. */
export function placeholderKey(inner: string): PlaceholderKey | undefined {
  for (const [key, names] of Object.entries(PLACEHOLDERS)) if (names.includes(inner)) return key as PlaceholderKey;
  return undefined;
}

export function ruleToken(key: PlaceholderKey, language: Language = domainLanguage()): string {
  return `{${PLACEHOLDERS[key][language === "en" ? 1 : 0]}}`;
}

export function translateRuleTokens(text: string, language: Language = domainLanguage()): string {
  return (text ?? "").replace(PLACEHOLDER, (whole, inner: string) => {
    const key = placeholderKey(inner);
    return key ? ruleToken(key, language) : whole;
  });
}

export function roleTokenNames(role: FilingRole): string[] {
  return PLACEHOLDERS[role].map((n) => `{${n}}`);
}

export function outgoingPattern(): string {
  return `*${msg("setup.outgoingFolder")}*`;
}

export function rolePattern(state: AppState | undefined, role: FilingRole): string {
  return role === "incoming" ? incomingPattern(state) : outgoingPattern();
}

/** The patterns tried to find a role folder: the one in force, and without a company pattern the German and English names too. */
export function rolePatterns(state: AppState | undefined, role: FilingRole): string[] {
  const list = [rolePattern(state, role)];
  const own = role === "incoming" && normalizeRulePath(state?.setup?.inboxPattern ?? "");
  if (!own) for (const name of PLACEHOLDERS[role]) list.push(`*${name.toLowerCase()}*`);
  return [...new Set(list)];
}

export function defaultRule(state?: AppState): FilingRule {
  return companyDefaultRule(state) as unknown as FilingRule;
}

function asRule(rule: AttachmentRule | FilingRule | undefined): FilingRule | undefined {
  if (!rule || typeof rule !== "object") return undefined;
  const r = rule as Record<string, unknown>;
  const out: FilingRule = { enabled: r.enabled !== false, path: typeof r.path === "string" ? r.path : "" };
  if (r.skipInlineImages !== undefined) out.skipInlineImages = r.skipInlineImages !== false;
  if (r.emptyFolders !== undefined) out.emptyFolders = r.emptyFolders !== false;
  return out;
}

// ------------------------------------------------------------ rules from automations

export interface AutomationRecord {
  id: string;
  manifest?: { id?: string; settings?: Record<string, { default?: unknown }> };
  values?: Record<string, unknown>;
  approved?: unknown;
  enabled?: boolean;
}

export interface AutomationOverrideRecord {
  enabled?: boolean;
  values?: Record<string, unknown>;
}

function isAttachmentsAutomation(a: unknown): a is AutomationRecord {
  const r = a as AutomationRecord | null;
  return !!r && typeof r === "object" && (r.id === ATTACHMENTS_AUTOMATION || r.manifest?.id === ATTACHMENTS_AUTOMATION);
}

export function attachmentsAutomation(state: AppState): AutomationRecord | undefined {
  return (state.setup?.automations ?? []).find(isAttachmentsAutomation);
}

export function automationRule(automation: AutomationRecord, overrides: readonly (AutomationOverrideRecord | undefined)[] = []): FilingRule {
  const settings: Record<string, unknown> = {};
  for (const [key, spec] of Object.entries(automation.manifest?.settings ?? {})) settings[key] = spec?.default;
  Object.assign(settings, automation.values ?? {});
  let enabled = !!automation.enabled;
  for (const o of overrides) {
    if (!o) continue;
    Object.assign(settings, o.values ?? {});
    if (typeof o.enabled === "boolean") enabled = o.enabled;
  }
  const path = typeof settings.path === "string" && settings.path.trim() ? settings.path : defaultRule().path;
  const rule: FilingRule = { enabled: !!automation.approved && enabled, path: normalizeRulePath(path), skipInlineImages: settings.skipInlineImages !== false };
  if (settings.emptyFolders !== undefined) rule.emptyFolders = settings.emptyFolders !== false;
  return rule;
}

function overrideFor(holder: { automationOverrides?: Record<string, AutomationOverrideRecord> } | undefined, automation: AutomationRecord) {
  return holder?.automationOverrides?.[automation.id] ?? holder?.automationOverrides?.[ATTACHMENTS_AUTOMATION];
}

export function ruleOf(state: AppState, projectId: string): FilingRule {
  const project = state.projects.find((p) => p.id === projectId);
  const automation = attachmentsAutomation(state);
  if (automation) {
    const template = project?.templateId ? state.templates.find((t) => t.id === project.templateId) : undefined;
    return automationRule(automation, [overrideFor(template, automation), overrideFor(project, automation)]);
  }
  return asRule(project?.attachmentRule) ?? asRule(state.setup?.attachmentRule) ?? defaultRule(state);
}

export function ruleFor(state: AppState, templateId: string): FilingRule {
  const template = state.templates.find((t) => t.id === templateId);
  const automation = attachmentsAutomation(state);
  if (automation) return automationRule(automation, [overrideFor(template, automation)]);
  return asRule(template?.attachmentRule) ?? asRule(state.setup?.attachmentRule) ?? defaultRule(state);
}

/** Filing on arrival is left to the automation when the company or the signed-in person runs it. */
export function legacyFilingOff(state: AppState): boolean {
  if (attachmentsAutomation(state)) return true;
  const mine = state.personalSetup?.[state.me]?.automations ?? [];
  return mine.some((a) => (a as AutomationRecord | null)?.manifest?.id === ATTACHMENTS_AUTOMATION);
}

export function setAttachmentRule(state: AppState, projectId: string, rule: FilingRule | null): void {
  const project = state.projects.find((p) => p.id === projectId);
  if (!project) return;
  if (!rule) {
    delete project.attachmentRule;
    return;
  }
  const copy = plainCopy(rule);
  copy.path = normalizeRulePath(copy.path);
  project.attachmentRule = copy as unknown as AttachmentRule;
}

// ------------------------------------------------------------ paths

function segmentsOf(path: string): string[] {
  const normal = normalizeRulePath(path);
  return normal ? normal.split("/") : [];
}

export function ruleProblems(path: string): string[] {
  return normalizeRulePath(path) ? [] : [msg("setup.pathMissing")];
}

export function ruleRole(path: string): FilingRole | null {
  const first = segmentsOf(path)[0];
  for (const role of FILING_ROLES) if (first && roleTokenNames(role).includes(first)) return role;
  return null;
}

/** Every placeholder that is not a value (and not a role standing as the whole first segment), once each, as a note. */
export function ruleLiterals(path: string): string[] {
  const seen = new Set<string>();
  const out: string[] = [];
  segmentsOf(path).forEach((segment, i) => {
    if (i === 0 && ruleRole(segment)) return;
    for (const m of segment.matchAll(PLACEHOLDER)) {
      const key = placeholderKey(m[1]);
      if (key && VALUE_KEYS.includes(key)) continue;
      if (seen.has(m[0])) continue;
      seen.add(m[0]);
      out.push(msg("setup.pathLiteral", { name: m[0] }));
    }
  });
  return out;
}

export function withRuleRole(path: string, role: FilingRole | null): string {
  const segments = segmentsOf(path);
  if (ruleRole(path)) segments.shift();
  if (role) segments.unshift(ruleToken(role));
  return segments.join("/");
}

/** "*Eingang*" or "*Incoming*" as first segment means the incoming folder. */
export function withInboxToken(path: string): string {
  const segments = segmentsOf(path);
  const first = (segments[0] ?? "").toLowerCase();
  if (first === "*eingang*" || first === "*incoming*") segments[0] = ruleToken("incoming");
  return segments.join("/");
}

function hasValuePlaceholder(segment: string): boolean {
  for (const m of segment.matchAll(PLACEHOLDER)) {
    const key = placeholderKey(m[1]);
    if (key && VALUE_KEYS.includes(key)) return true;
  }
  return false;
}

export function isPerMailPath(path: string): boolean {
  const segments = segmentsOf(path);
  if (ruleRole(path)) segments.shift();
  const last = segments[segments.length - 1];
  return !!last && hasValuePlaceholder(last);
}

const SUBJECT_PREFIX = /^\s*(?:(?:re|aw|wg|fwd|fw)\s*:\s*)+/i;

export function ruleValues(mail: Pick<Mail, "date" | "direction" | "from" | "to" | "subject">): Record<"date" | "year" | "month" | "sender" | "subject", string> {
  const date = isoDay(mail.date);
  const party = mail.direction === "out" ? mail.to?.[0] : mail.from;
  const sender = party?.name?.trim() || party?.email?.trim() || msg("common.unknown");
  const subject = cutName((mail.subject ?? "").replace(SUBJECT_PREFIX, ""), 60).trim() || msg("setup.noSubject");
  return { date, year: date.slice(0, 4), month: date.slice(5, 7), sender, subject };
}

/** One part of a segment between wildcards as a name part: no path characters, no leading or trailing dots at the ends. */
function cleanPart(part: string, first: boolean, last: boolean): string {
  let text = safeName(part);
  if (first) text = text.replace(/^[.\s]+/, "");
  if (last) text = text.replace(/[.\s]+$/, "");
  return text;
}

function resolveSegment(segment: string, values: Record<string, string>): string {
  const filled = segment.replace(PLACEHOLDER, (_w, inner: string) => {
    const key = placeholderKey(inner);
    const value = key && key in values ? values[key] : inner;
    return value.replace(/\*/g, " ");
  });
  const parts = filled.split("*");
  const cleaned = parts.map((p, i) => cleanPart(p, i === 0, i === parts.length - 1)).join("*");
  if (!cleaned.includes("*")) return outsideName(cleaned, "");
  return cleaned.replace(/\*/g, "") ? cleaned : "";
}

/** The rule's folders for one mail, without the role segment; segments left empty are dropped. */
export function resolveRulePath(path: string, mail: Pick<Mail, "date" | "direction" | "from" | "to" | "subject">): string[] {
  const values = ruleValues(mail);
  const segments = segmentsOf(path);
  if (ruleRole(path)) segments.shift();
  return segments.map((s) => resolveSegment(s, values)).filter(Boolean);
}

/** The pattern without "*", trimmed of blanks, "_", "." and "-". */
export function literalName(pattern: string): string {
  const bare = (pattern ?? "").replace(/\*/g, "");
  return bare.replace(/^[\s_.-]+|[\s_.-]+$/g, "") || bare;
}

// The few patterns in use (the role folders', the rules' segments) are compiled once each: every
// filed mail and every project record asks for them again. Bounded, since rule texts are typed.
const compiledPatterns = new Map<string, RegExp>();

function patternRegex(pattern: string): RegExp {
  let re = compiledPatterns.get(pattern);
  if (!re) {
    const body = pattern.split("*").map((p) => p.replace(/[.*+?^${}()|[\]\\]/g, "\\$&")).join(".*");
    re = new RegExp(`^${body}$`, "i");
    if (compiledPatterns.size >= 256) compiledPatterns.clear();
    compiledPatterns.set(pattern, re);
  }
  return re;
}

const byFolderName = new Intl.Collator("de", { numeric: true, sensitivity: "base" });

function matchesTemplate(folders: readonly FolderTemplate[], pattern: string): FolderTemplate | undefined {
  if (!pattern.includes("*")) return folders.find((f) => f.name.toLowerCase() === pattern.toLowerCase());
  const re = patternRegex(pattern);
  return folders.find((f) => re.test(f.name));
}

export function ruleExample(path: string, folderTree: readonly FolderTemplate[] = [], incoming?: string): string {
  const role = ruleRole(path);
  const parts: string[] = [];
  if (role) {
    const pattern = role === "incoming" ? (incoming ?? incomingPattern()) : outgoingPattern();
    const first = normalizeRulePath(pattern).split("/")[0] ?? "";
    parts.push(matchesTemplate(folderTree, first)?.name ?? literalName(first));
  }
  const example = {
    date: new Date().toISOString(),
    direction: "in" as const,
    from: { name: msg("setup.exampleSender"), email: "kim@example.com" },
    to: [],
    subject: msg("setup.exampleSubject"),
  };
  parts.push(...resolveRulePath(path, example));
  return parts.join(" › ");
}

export function ruleTokens(): { key: PlaceholderKey; token: string; label: string }[] {
  return [
    { key: "incoming", token: ruleToken("incoming"), label: msg("folderRoles.incomingFolder") },
    { key: "date", token: ruleToken("date"), label: msg("setup.dateExample", { example: "2026-11-11" }) },
    { key: "year", token: ruleToken("year"), label: msg("common.year") },
    { key: "month", token: ruleToken("month"), label: msg("setup.monthExample", { example: "11" }) },
    { key: "sender", token: ruleToken("sender"), label: msg("common.sender") },
    { key: "subject", token: ruleToken("subject"), label: msg("common.subject") },
  ];
}

/** Inline pictures and small images are left out when a rule skips inline images. */
export function isInlineImage(attachment: Pick<MailAttachment, "inline" | "mime" | "size">): boolean {
  const image = !!attachment.mime && attachment.mime.toLowerCase().startsWith("image/");
  if (attachment.inline && (image || !attachment.mime)) return true;
  return image && (attachment.size ?? 0) < 30_000;
}

// ------------------------------------------------------------ folders

export function projectRoot(state: AppState, projectId: string): FileRoot | undefined {
  return (
    state.fileRoots.find((r) => r.id === `root:${projectId}`) ??
    state.fileRoots.find((r) => r.kind === "project" && r.projectId === projectId && !r.linked && !r.extra)
  );
}

function matchFolder(state: AppState, rootId: string, parentId: string | null, segment: string, notes?: string[]): FileNode | undefined {
  const folders = childrenOf(state, rootId, parentId).filter((f) => f.kind === "folder");
  if (!segment.includes("*")) return folders.find((f) => f.name.toLowerCase() === segment.toLowerCase());
  const re = patternRegex(segment);
  const hits = folders.filter((f) => re.test(f.name)).sort((a, b) => byFolderName.compare(a.name, b.name));
  if (hits.length > 1) notes?.push(msg("setup.pathWildcard", { pattern: segment, count: hits.length, name: hits[0].name }));
  return hits[0];
}

function newFolder(state: AppState, rootId: string, parentId: string | null, name: string, at: string): FileNode {
  const node: FileNode = { id: uid("f"), rootId, parentId, name, kind: "folder", createdAt: at, modifiedAt: at, modifiedBy: state.me };
  state.files.push(node);
  return node;
}

function matchOrCreate(state: AppState, rootId: string, parentId: string | null, segment: string, notes: string[] | undefined, at: string): string {
  const found = matchFolder(state, rootId, parentId, segment, notes);
  if (found) return found.id;
  const name = literalName(segment);
  notes?.push(msg("setup.pathCreated", { name }));
  return newFolder(state, rootId, parentId, name, at).id;
}

export function findRoleFolder(state: AppState, projectId: string, role: FilingRole, notes?: string[]): string | null {
  const root = projectRoot(state, projectId);
  if (!root) return null;
  for (const pattern of rolePatterns(state, role)) {
    let current: string | null = null;
    let ok = true;
    for (const segment of segmentsOf(pattern)) {
      const found = matchFolder(state, root.id, current, segment, notes);
      if (!found) {
        ok = false;
        break;
      }
      current = found.id;
    }
    if (ok && current) return current;
  }
  return null;
}

/** Which existing items filing may take over instead of creating new ones (after a rescan found them on disk). */
export interface Adopt {
  /** "any", or a folder id: take an existing folder of the per-mail name (marked with the mail unless "any"). */
  folder?: string;
  /** Names of files already present; "any" for every name. */
  files?: readonly string[] | "any";
}

function lastSegment(path: string): string {
  const segments = segmentsOf(path);
  return segments[segments.length - 1] ?? "";
}

/**
 * The folder a mail of the project is filed into: null for the root's top,
 * undefined when the project has no folder root. Missing folders are created.
 */
export function filingFolder(
  state: AppState,
  projectId: string,
  mail: Mail,
  rule: FilingRule,
  notes?: string[],
  adopt?: Adopt,
): string | null | undefined {
  const root = projectRoot(state, projectId);
  if (!root) return undefined;
  const now = new Date().toISOString();
  const working =
    mail.direction === "in"
      ? withInboxToken(rule.path)
      : isPerMailPath(rule.path)
        ? `${ruleToken("outgoing")}/${lastSegment(withRuleRole(rule.path, null))}`
        : ruleToken("outgoing");
  notes?.push(...ruleLiterals(working));
  const role = ruleRole(working);
  let current: string | null = null;
  if (role) {
    current = findRoleFolder(state, projectId, role, notes);
    if (!current) for (const segment of segmentsOf(rolePattern(state, role))) current = matchOrCreate(state, root.id, current, segment, notes, now);
  }
  const segments = resolveRulePath(working, mail);
  const perMail = isPerMailPath(working) && segments.length > 0;
  const walk = perMail ? segments.slice(0, -1) : segments;
  for (const segment of walk) current = matchOrCreate(state, root.id, current, segment, notes, now);
  if (!perMail) return current;
  const below = childrenOf(state, root.id, current).filter((f) => f.kind === "folder");
  const made = below.find((f) => f.sourceMailId === mail.id);
  if (made) return made.id;
  const last = segments[segments.length - 1];
  const name = last.includes("*") ? literalName(last) : last;
  if (adopt?.folder) {
    const existing = below.find((f) => f.name.toLowerCase() === name.toLowerCase());
    if (existing) {
      if (adopt.folder !== "any") existing.sourceMailId = mail.id;
      return existing.id;
    }
  }
  const folder = newFolder(state, root.id, current, uniqueName(state, root.id, current, name, { folder: true }), mail.date);
  folder.sourceMailId = mail.id;
  return folder.id;
}

function adopts(adopt: Adopt | undefined, name: string): boolean {
  if (!adopt?.files) return false;
  return adopt.files === "any" || adopt.files.some((n) => n.toLowerCase() === name.toLowerCase());
}

/** Files the attachments of an incoming project mail by the project's rule; answers the file nodes made or taken over. */
export function fileAttachments(state: AppState, mail: Mail, rule?: FilingRule, notes?: string[], adopt?: Adopt): string[] {
  if (!rule && legacyFilingOff(state)) return [];
  if (mail.direction !== "in" || isDraftMail(mail) || mail.archivedFolderId || isSharedCopy(mail)) return [];
  if (!isMyFiling(state, mail)) return [];
  const projectId = conversationProject(state, mail.conversationId);
  if (!projectId) return [];
  const r = rule ?? ruleOf(state, projectId);
  if (!r.enabled) return [];
  const attachments = (mail.attachments ?? []).filter((a) => r.skipInlineImages === false || !isInlineImage(a));
  const root = projectRoot(state, projectId);
  if (attachments.length === 0 && r.emptyFolders === false) {
    if (root) mail.archivedFolderId = root.id;
    return [];
  }
  const folder = filingFolder(state, projectId, mail, r, notes, adopt);
  if (folder === undefined || !root) return [];
  const out: string[] = [];
  for (const attachment of attachments) {
    const name = outsideName(attachment.name, msg("common.unknown"));
    if (adopts(adopt, name)) {
      const existing = childrenOf(state, root.id, folder).find((f) => f.kind === "file" && f.name.toLowerCase() === name.toLowerCase());
      if (existing) {
        existing.sourceMailId = mail.id;
        out.push(existing.id);
        continue;
      }
    }
    const node: FileNode = {
      id: uid("f"),
      rootId: root.id,
      parentId: folder,
      name: uniqueName(state, root.id, folder, name),
      kind: "file",
      mime: attachment.mime,
      size: attachment.size,
      createdAt: mail.date,
      modifiedAt: mail.date,
      modifiedBy: state.me,
      sourceMailId: mail.id,
    };
    if (attachment.content) node.content = plainCopy(attachment.content);
    state.files.push(node);
    out.push(node.id);
  }
  mail.archivedFolderId = folder ?? root.id;
  return out;
}

/** The file name of a mail's .eml copy: the pattern resolved for the mail, at most 120 characters. */
export function emlName(mail: Pick<Mail, "date" | "direction" | "from" | "to" | "subject">, pattern?: string): string {
  const text = (pattern ?? `${ruleToken("date")} ${ruleToken("subject")}`).replace(/\.eml$/i, "").replace(/[/*]/g, " ");
  const first = resolveRulePath(text, mail)[0] ?? "";
  const name = outsideName(cutName(first, 120).trim(), msg("common.message"));
  return `${name}.eml`;
}

export interface MailCopyOptions {
  notes?: string[];
  adopt?: Adopt;
  name?: string;
  size: number;
  content?: FileContent;
}

/** The .eml copy of the mail already in its project's storage, if there is one. */
export function mailCopyOf(state: AppState, mail: Pick<Mail, "id" | "conversationId">): FileNode | undefined {
  const projectId = conversationProject(state, mail.conversationId);
  const root = projectId ? projectRoot(state, projectId) : undefined;
  return root ? state.files.find((f) => f.rootId === root.id && f.mailCopy && f.sourceMailId === mail.id && !f.trashedAt) : undefined;
}

/** Files a whole mail as an .eml copy next to its attachments; an existing copy is answered instead of a second one. */
export function fileMailCopy(
  state: AppState,
  mail: Mail,
  rule: FilingRule | undefined,
  options: MailCopyOptions,
): { node: FileNode; already: boolean } | null {
  const projectId = conversationProject(state, mail.conversationId);
  if (!projectId || isDraftMail(mail) || isSharedCopy(mail)) return null;
  const root = projectRoot(state, projectId);
  if (!root) return null;
  const existing = mailCopyOf(state, mail);
  if (existing) return { node: existing, already: true };
  const folder = filingFolder(state, projectId, mail, rule ?? ruleOf(state, projectId), options.notes, options.adopt);
  if (folder === undefined) return null;
  const name = options.name ? `${outsideName(options.name.replace(/\.eml$/i, ""), msg("common.message"))}.eml` : emlName(mail);
  if (options.adopt) {
    const adopted = childrenOf(state, root.id, folder).find((f) => f.kind === "file" && f.name.toLowerCase() === name.toLowerCase());
    if (adopted) {
      adopted.sourceMailId = mail.id;
      adopted.mailCopy = true;
      return { node: adopted, already: true };
    }
  }
  const now = new Date().toISOString();
  const node: FileNode = {
    id: uid("f"),
    rootId: root.id,
    parentId: folder,
    name: uniqueName(state, root.id, folder, name),
    kind: "file",
    mime: "message/rfc822",
    size: options.size,
    createdAt: now,
    modifiedAt: now,
    modifiedBy: state.me,
    sourceMailId: mail.id,
    mailCopy: true,
  };
  if (options.content) node.content = plainCopy(options.content);
  state.files.push(node);
  return { node, already: false };
}
