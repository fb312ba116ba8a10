// Project numbers from the company's scheme, e.g. "{JJ}-{NNN}".
//
// The next number is worked out from the numbers already in use, including
// numbers that only appear at the start of folder names that are no projects
// yet, so that two installations which see the same folders propose the same
// next number. A proposal is not reserved.

import type { AppState } from "../../core/records";
import { domainLanguage, msg } from "../shared/domainMessages";

type Part =
  | { type: "text"; text: string }
  | { type: "year2" }
  | { type: "year4" }
  | { type: "counter"; digits: number };

interface ParsedScheme {
  parts: Part[];
  /** The first placeholder that is none of the known ones, with its braces; the whole scheme when braces don't pair. */
  unknown?: string;
  counters: number;
}

function parseScheme(scheme: string): ParsedScheme {
  const parts: Part[] = [];
  let counters = 0;
  let unknown: string | undefined;
  let rest = scheme;
  let literal = "";
  while (rest.length) {
    const open = rest.indexOf("{");
    const close = rest.indexOf("}");
    if (open < 0) {
      if (close >= 0 && unknown === undefined) unknown = scheme;
      literal += rest;
      break;
    }
    if (close >= 0 && close < open && unknown === undefined) unknown = scheme;
    const end = rest.indexOf("}", open);
    const nextOpen = rest.indexOf("{", open + 1);
    if (end < 0 || (nextOpen >= 0 && nextOpen < end)) {
      if (unknown === undefined) unknown = scheme;
      literal += rest;
      break;
    }
    literal += rest.slice(0, open);
    const inner = rest.slice(open + 1, end).trim().toUpperCase();
    let part: Part | null = null;
    if (inner === "JJ" || inner === "YY") part = { type: "year2" };
    else if (inner === "JJJJ" || inner === "YYYY") part = { type: "year4" };
    else if (/^N+$/.test(inner)) part = { type: "counter", digits: inner.length };
    if (!part) {
      if (unknown === undefined) unknown = rest.slice(open, end + 1);
    } else {
      if (literal) parts.push({ type: "text", text: literal });
      literal = "";
      if (part.type === "counter") counters += 1;
      parts.push(part);
    }
    rest = rest.slice(end + 1);
  }
  if (literal) parts.push({ type: "text", text: literal });
  return { parts, unknown, counters };
}

function usable(scheme: string): ParsedScheme | null {
  if (!scheme || !scheme.trim()) return null;
  const parsed = parseScheme(scheme);
  if (parsed.unknown !== undefined || parsed.counters > 1) return null;
  return parsed;
}

/** "{YY}-{NNN}" in English, "{JJ}-{NNN}" otherwise. */
export function defaultNumberScheme(): string {
  return domainLanguage() === "en" ? "{YY}-{NNN}" : "{JJ}-{NNN}";
}

/** The three placeholders in the interface language's spelling, with their labels. */
export function numberSchemeTokens(): { token: string; label: string }[] {
  const en = domainLanguage() === "en";
  return [
    { token: en ? "{YY}" : "{JJ}", label: msg("numbering.year2") },
    { token: en ? "{YYYY}" : "{JJJJ}", label: msg("numbering.year4") },
    { token: "{NNN}", label: msg("numbering.counter") },
  ];
}

function schemeText(value: unknown): string {
  return typeof value === "string" ? value : "";
}

/** The template's scheme, else the company's, else the empty text. */
export function numberSchemeOf(state: AppState, templateId?: string | null): string {
  const template = templateId ? state.templates.find((t) => t.id === templateId) : undefined;
  const own = schemeText(template?.numberScheme);
  if (own.trim()) return own;
  return schemeText(state.setup?.numberScheme);
}

/** The problems of a scheme as messages; a blank scheme has none. */
export function checkNumberScheme(scheme: string): string[] {
  if (!scheme || !scheme.trim()) return [];
  const parsed = parseScheme(scheme);
  const problems: string[] = [];
  if (parsed.unknown !== undefined) problems.push(msg("setup.unknownPlaceholder", { name: parsed.unknown }));
  if (parsed.counters > 1) problems.push(msg("numbering.oneCounter"));
  return problems;
}

/** The scheme written out for one year and counter; the empty text for a blank or unusable scheme. */
export function formatNumber(scheme: string, year: number, counter: number): string {
  const parsed = usable(scheme);
  if (!parsed) return "";
  return parsed.parts
    .map((part) => {
      switch (part.type) {
        case "text":
          return part.text;
        case "year2":
          return String(((year % 100) + 100) % 100).padStart(2, "0");
        case "year4":
          return String(year).padStart(4, "0");
        case "counter":
          return String(counter).padStart(part.digits, "0");
      }
    })
    .join("");
}

interface Reader {
  whole: RegExp;
  start: RegExp;
  hasYear: boolean;
}

const SPECIAL = /[\\^$.*+?()[\]{}|/]/g;

function literalPattern(text: string): string {
  let out = "";
  let inSpace = false;
  for (const ch of text) {
    if (/\s/.test(ch)) {
      if (!inSpace) out += "\\s+";
      inSpace = true;
      continue;
    }
    inSpace = false;
    out += ch === "-" || ch === "_" || ch === "." ? "[-_.]" : ch.replace(SPECIAL, "\\$&");
  }
  return out;
}

function readerOf(parsed: ParsedScheme): Reader {
  let body = "";
  let hasYear = false;
  for (const part of parsed.parts) {
    switch (part.type) {
      case "text":
        body += literalPattern(part.text);
        break;
      case "year2":
        body += "(?<y2>\\d{2})";
        hasYear = true;
        break;
      case "year4":
        body += "(?<y4>\\d{4})";
        hasYear = true;
        break;
      case "counter":
        body += `(?<n>\\d{${Math.max(1, part.digits)},})`;
        break;
    }
  }
  return {
    whole: new RegExp(`^${body}$`, "i"),
    start: new RegExp(`^${body}(?=$|\\s|_|–|-)`, "i"),
    hasYear,
  };
}

interface Reading {
  year?: number;
  counter?: number;
}

function reading(match: RegExpExecArray | null): Reading | null {
  if (!match) return null;
  const g = match.groups ?? {};
  const year = g.y4 !== undefined ? Number(g.y4) : g.y2 !== undefined ? 2000 + Number(g.y2) : undefined;
  return { year, counter: g.n !== undefined ? Number(g.n) : undefined };
}

/** The next number of `scheme` in the year of `now`, or the empty text. */
export function makeNumber(state: AppState, scheme: string, now: Date = new Date()): string {
  const parsed = usable(scheme);
  if (!parsed) return "";
  const reader = readerOf(parsed);
  const year = now.getFullYear();
  let highest = 0;
  const take = (r: Reading | null) => {
    if (!r || r.counter === undefined) return;
    if (reader.hasYear && r.year !== year) return;
    if (r.counter > highest) highest = r.counter;
  };
  for (const project of state.projects) {
    take(reading(reader.whole.exec((project.number ?? "").trim())));
    take(reading(reader.start.exec((project.name ?? "").trim())));
  }
  for (const candidate of state.folderCandidates ?? []) {
    if (candidate.ignored) continue;
    take(reading(reader.start.exec((candidate.name ?? "").trim())));
  }
  return formatNumber(scheme, year, highest + 1);
}

export function nextProjectNumber(state: AppState, templateId?: string | null, now: Date = new Date()): string {
  return makeNumber(state, numberSchemeOf(state, templateId), now);
}

export function needsNumber(state: AppState, projectId: string): boolean {
  const project = state.projects.find((p) => p.id === projectId);
  if (!project || (project.number ?? "").trim()) return false;
  return !!numberSchemeOf(state, project.templateId).trim();
}

/** Gives a project without number the next number of its scheme and answers it; the empty text otherwise. */
export function assignProjectNumber(state: AppState, projectId: string, now: Date = new Date()): string {
  const project = state.projects.find((p) => p.id === projectId);
  if (!project || (project.number ?? "").trim()) return "";
  const number = nextProjectNumber(state, project.templateId, now);
  if (number) project.number = number;
  return number;
}

/** Whether proposals can be trusted: without Microsoft 365 always, else once the main storage has been read. */
export function numbersKnown(state: AppState): boolean {
  if (!state.signedIn) return true;
  return !!state.graph?.docs?.storageRead;
}

/**
 * Whether another project already carries this number. One rule for every
 * place a number is entered: trimmed and ignoring case, so "26-014" and
 * "26-014 " or "nl-2026-1" and "NL-2026-1" are the same number.
 */
export function numberTaken(state: AppState, number: string, exceptProjectId?: string): boolean {
  const wanted = (number ?? "").trim().toLowerCase();
  if (!wanted) return false;
  return state.projects.some((p) => p.id !== exceptProjectId && (p.number ?? "").trim().toLowerCase() === wanted);
}
