// Mail-attachment filing rules: the parts that company setup and project
// creation need. The filing itself (placeholders, role folders, filing of a
// mail) belongs beside these in the filing module.

import type { AppState, AttachmentRule } from "../../core/records";
import { domainLanguage, msg } from "../shared/domainMessages";

/** Segments split at "/" and "\", trimmed, empty ones dropped, joined with "/". */
export function normalizeRulePath(path: string): string {
  return (path ?? "")
    .split(/[\\/]/)
    .map((s) => s.trim())
    .filter(Boolean)
    .join("/");
}

/** The pattern of the project's incoming folder: the company's own, else "*Eingang*" / "*Incoming*". */
export function incomingPattern(state?: AppState): string {
  const own = normalizeRulePath(state?.setup?.inboxPattern ?? "");
  return own || `*${msg("setup.incomingFolder")}*`;
}

/** Attachments go to the incoming folder, one sub-folder per mail named by date and sender. */
export function defaultRule(state?: AppState): AttachmentRule {
  const en = domainLanguage() === "en";
  const date = en ? "{Date}" : "{Datum}";
  const sender = en ? "{Sender}" : "{Absender}";
  return { enabled: true, path: `${incomingPattern(state)}/${date} - ${sender}`, skipInlineImages: true };
}

/** A copy of a rule with its path normalised. */
export function withNormalizedPath(rule: AttachmentRule): AttachmentRule {
  // JSON copy: the rule may be a store draft, which structuredClone can't copy.
  const copy = JSON.parse(JSON.stringify(rule)) as AttachmentRule;
  if (typeof copy.path === "string") copy.path = normalizeRulePath(copy.path);
  return copy;
}
