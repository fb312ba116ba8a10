// Governance where a setup document is applied. Whoever can write into the ".drovanta" folder
// can write einrichtung.json straight through Microsoft 365, past this program's views; so the
// installation that reads it judges every change against the last setup it accepted, by the
// writer Microsoft 365 attests (lastModifiedBy.user), and keeps the accepted value of every key
// the writer may not change. The rest applies.

import type { AppState, CompanySetup, Person, ProjectTemplate } from "../../core/records";
import { canManageCoStewards, canTakeOver, coStewardsOf, historyOf, stewardOf, type HistoryEntry, type StewardRecord } from "./einrichtung";
import { hasSetupRight, isSteward, samePerson } from "./rights";

/** The writer of a document version as Microsoft 365 reports it. */
export interface SetupWriter {
  /** The Entra object id. */
  id?: string;
  email?: string;
  name?: string;
}

export interface SetupDoc {
  setup: CompanySetup;
  templates?: ProjectTemplate[];
}

/** One stored version of the document, newest first; the first is the content being applied. */
export interface SetupVersion {
  writer: SetupWriter | null;
  doc: SetupDoc;
}

export interface GateResult {
  setup: CompanySetup;
  templates?: ProjectTemplate[];
  /** The keys whose change was refused ("templates" for the template list). */
  refused: string[];
  /** The name of the writer whose changes were refused, for the notice. */
  writerName: string;
}

/** How many stored versions are read to find who introduced a value. */
export const VERSION_WALK = 20;

const GOVERNANCE = new Set(["origin", "history", "steward", "coStewards"]);
const TEMPLATE_KEYS = new Set(["automations"]);

function canonical(value: unknown): string {
  return JSON.stringify(value, (_key, v: unknown) => {
    if (v && typeof v === "object" && !Array.isArray(v)) {
      return Object.fromEntries(Object.entries(v as Record<string, unknown>).sort(([a], [b]) => (a < b ? -1 : a > b ? 1 : 0)));
    }
    return v;
  }) ?? "undefined";
}

const same = (a: unknown, b: unknown) => canonical(a) === canonical(b);

/** The person of the accepted state the writer is: by Entra id, else by e-mail address. */
export function writerPerson(accepted: AppState, writer: SetupWriter | null | undefined): Person | undefined {
  if (!writer || (!writer.id && !writer.email)) return undefined;
  const byId = writer.id ? accepted.people.find((p) => p.graph?.id === writer.id) : undefined;
  if (byId) return byId;
  const email = writer.email?.toLowerCase();
  return email ? accepted.people.find((p) => p.email && p.email.toLowerCase() === email) : undefined;
}

type Judge = (key: string, writer: SetupWriter | null) => boolean;

function valueOf(doc: SetupDoc, key: string): unknown {
  return key === "templates" ? doc.templates : (doc.setup as Record<string, unknown>)[key];
}

/** May the writer change a plain setup key or the templates? */
function plainJudge(accepted: AppState): Judge {
  return (key, writer) => {
    const person = writerPerson(accepted, writer);
    if (!person) return false;
    if (key === "templates" || TEMPLATE_KEYS.has(key)) return hasSetupRight(accepted, "editTemplates", person.id);
    return isSteward(person, accepted);
  };
}

/**
 * The writer who introduced the current value of a key, found in the stored versions (newest
 * first): the oldest version of the run that still holds that value. Null when the run reaches
 * past the versions read.
 */
function introducer(versions: readonly SetupVersion[], key: string, value: unknown): SetupWriter | null | undefined {
  const walk = versions.slice(0, VERSION_WALK);
  let found: SetupVersion | undefined;
  let i = 0;
  for (; i < walk.length && same(valueOf(walk[i].doc, key), value); i++) found = walk[i];
  if (!found || i === walk.length) return undefined;
  return found.writer;
}

function appended(accepted: HistoryEntry[], incoming: unknown): HistoryEntry[] | null {
  if (!Array.isArray(incoming)) return accepted.length ? null : [];
  if (incoming.length < accepted.length) return null;
  for (let i = 0; i < accepted.length; i++) if (!same(accepted[i], incoming[i])) return null;
  return incoming.slice(accepted.length) as HistoryEntry[];
}

/** Judges an incoming setup document against the last accepted one. */
export function setupGate(accepted: AppState, incoming: SetupDoc, writer: SetupWriter | null, versions: readonly SetupVersion[] = []): GateResult {
  const before = (accepted.setup ?? {}) as CompanySetup;
  const name = writer?.name || writerPerson(accepted, writer)?.name || writer?.email || "?";
  // A company without an accepted setup takes the first one it finds.
  if (!before.origin) return { setup: incoming.setup, ...(incoming.templates ? { templates: incoming.templates } : {}), refused: [], writerName: name };

  const next: CompanySetup = { ...incoming.setup };
  const refused: string[] = [];
  const judge = plainJudge(accepted);
  const allowed = (key: string, value: unknown) => {
    if (judge(key, writer)) return true;
    if (!versions.length) return false;
    const who = introducer(versions, key, value);
    return who !== undefined && judge(key, who);
  };
  const keep = (key: string) => {
    if (key in before) (next as Record<string, unknown>)[key] = (before as Record<string, unknown>)[key];
    else delete (next as Record<string, unknown>)[key];
    refused.push(key);
  };

  // Plain keys.
  const keys = new Set([...Object.keys(before), ...Object.keys(incoming.setup)]);
  for (const key of keys) {
    if (GOVERNANCE.has(key)) continue;
    const value = (incoming.setup as Record<string, unknown>)[key];
    if (same((before as Record<string, unknown>)[key], value)) continue;
    if (!allowed(key, value)) keep(key);
  }

  // Templates.
  let templates = incoming.templates;
  if (incoming.templates !== undefined && !same(accepted.templates, incoming.templates) && !allowed("templates", incoming.templates)) {
    templates = accepted.templates;
    refused.push("templates");
  }

  // Governance: origin never changes; history only grows, and what it gains must be allowed.
  const person = writerPerson(accepted, writer);
  if (!same(before.origin, incoming.setup.origin)) keep("origin");
  const oldHistory = historyOf(accepted);
  const added = appended(oldHistory, incoming.setup.history);
  const oldSteward = stewardOf(accepted);
  const newSteward = incoming.setup.steward as StewardRecord | undefined;
  let historyOk = added !== null;
  let handedTo: StewardRecord | undefined;
  let stewardChanged = false;

  if (!same(oldSteward, newSteward)) {
    const entry = added?.find((h) => h.action === "handover" || h.action === "takeover");
    let ok = false;
    if (entry && person && newSteward && (newSteward.id || newSteward.email)) {
      if (entry.action === "handover") {
        ok = newSteward.via === "handover" && samePerson(person, oldSteward) && samePerson(entry.by, oldSteward) && samePerson(entry.whom, newSteward);
        if (ok) handedTo = newSteward;
      } else {
        ok = newSteward.via === "takeover" && samePerson(person, newSteward) && samePerson(entry.by, newSteward) && canTakeOver(accepted, person.id);
      }
    }
    if (!ok) {
      keep("steward");
      historyOk = false;
    } else stewardChanged = true;
  }

  if (!same(before.coStewards ?? [], incoming.setup.coStewards ?? [])) {
    const list = (incoming.setup.coStewards ?? []) as StewardRecord[];
    const handOverOnly = !!handedTo && same(coStewardsOf(accepted).filter((c) => !samePerson(c, handedTo)), list);
    if (!handOverOnly && !(person && canManageCoStewards(accepted, person.id))) {
      keep("coStewards");
      historyOk = false;
    }
  }

  if (historyOk && added) {
    for (const h of added) {
      if (h.action === "co-added" || h.action === "co-removed") historyOk &&= !!person && (canManageCoStewards(accepted, person.id) || !!handedTo);
      else if (h.action === "handover" || h.action === "takeover") historyOk &&= stewardChanged;
      else historyOk = false;
    }
  }
  if (!historyOk && !same(before.history, incoming.setup.history)) keep("history");

  return { setup: next, ...(templates ? { templates } : {}), refused: [...new Set(refused)], writerName: name };
}
