// The company setup's governance and the operations the setup sections, the join dialog and the
// settings share: who set the company up, who manages it, take-over, hand-over and co-stewards,
// the company team and mailbox, waiting and joining, the people the setup shows, and folder
// candidates as projects.
//
// Everything here works on a state draft inside a store change and never talks to Microsoft 365;
// reading and writing the shared documents is the sync engine's work. An operation that is not
// allowed answers false (or null) and changes nothing.

import type { AppState, FolderCandidate, Mailbox, MsRole, Person, Project, StorageLocation } from "../../core/records";
import { sameUrl } from "../files/storage";
import { removeProjects, setMainStorage } from "../projects/projectBases";
import { createProject } from "../projects/projectCreate";
import { hasDirectoryRole, isSteward, samePerson, stewardGone } from "./rights";
import { ensurePersonalSetup, ensureSetup, mainStorage, personalSetupOf } from "./setup";

export { companyTeamId } from "./companyTeam";

// ------------------------------------------------------------ records

export interface PersonRef {
  id: string;
  name: string;
  email: string;
  /** The person's Microsoft Entra object id, when known. */
  aad?: string;
}

export type StewardVia = "setup" | "handover" | "takeover";

export interface StewardRecord extends PersonRef {
  since: string;
  via: StewardVia;
  role?: "team-owner" | "global-admin";
}

export interface OriginRecord extends PersonRef {
  at: string;
}

export type HistoryAction = "created" | "handover" | "co-added" | "co-removed" | "takeover";

export interface HistoryEntry {
  at: string;
  action: HistoryAction;
  by: PersonRef;
  from?: PersonRef;
  whom?: PersonRef;
}

export type TeamSource = "chosen" | "storage" | "none";

export type CompanyMailboxKind = "mailbox" | "list" | "group" | "none";

export interface CompanyMailboxSetting {
  kind: CompanyMailboxKind;
  address?: string;
  checkedAt?: string;
  probe?: string;
}

type Ref = { id?: string; email?: string; name?: string; aad?: string };

const iso = (now: Date | string) => (typeof now === "string" ? now : now.toISOString());
const isObj = (v: unknown): v is Record<string, unknown> => !!v && typeof v === "object" && !Array.isArray(v);
const refOf = (v: unknown): Ref | undefined => (isObj(v) && (v.id || v.email) ? (v as Ref) : undefined);

function me(state: AppState): Person | undefined {
  return state.people.find((p) => p.id === state.me);
}

function personById(state: AppState, personId: string | undefined): Person | undefined {
  return personId === undefined ? me(state) : state.people.find((p) => p.id === personId);
}

/** The steward record, when one is recorded. */
export function stewardOf(state: AppState): StewardRecord | undefined {
  return refOf(state.setup?.steward) as StewardRecord | undefined;
}

export function originOf(state: AppState): OriginRecord | undefined {
  return refOf(state.setup?.origin) as OriginRecord | undefined;
}

export function historyOf(state: AppState): HistoryEntry[] {
  return (Array.isArray(state.setup?.history) ? state.setup!.history : []) as HistoryEntry[];
}

export function coStewardsOf(state: AppState): PersonRef[] {
  return (Array.isArray(state.setup?.coStewards) ? state.setup!.coStewards : []).filter((c) => !!refOf(c)) as PersonRef[];
}

function isBoss(person: Person | undefined): boolean {
  return hasDirectoryRole(person, "team-owner", "global-admin");
}

function nobodyIsBoss(state: AppState): boolean {
  return !state.people.some((p) => isBoss(p));
}

function personOfRef(state: AppState, ref: Ref | undefined): Person | undefined {
  return ref ? state.people.find((p) => samePerson(p, ref)) : undefined;
}

// ------------------------------------------------------------ people and origin

/** The reference of a person (default: the user). */
export function personRef(state: AppState, personId?: string): PersonRef {
  const person = personById(state, personId);
  const id = person?.id ?? personId ?? state.me;
  const ref: PersonRef = { id, name: person?.name ?? "", email: person?.email ?? "" };
  if (person?.graph?.id) ref.aad = person.graph.id;
  return ref;
}

/** Records who set the company up, once; the first one also becomes the steward. */
export function recordOrigin(state: AppState, now: Date | string = new Date()): boolean {
  const setup = ensureSetup(state);
  if (originOf(state)) return false;
  const at = iso(now);
  const ref = personRef(state);
  setup.origin = { ...ref, at };
  if (!stewardOf(state)) setup.steward = { ...ref, since: at, via: "setup" } satisfies StewardRecord;
  setup.history = [...historyOf(state), { at, action: "created", by: ref } satisfies HistoryEntry];
  return true;
}

/** The join anchor of a storage: drive id, "/" and item id; none without both. */
export function storageAnchor(storage: StorageLocation | undefined): string | undefined {
  const driveId = (storage as { driveId?: string } | undefined)?.driveId;
  return driveId && storage?.itemId ? `${driveId}/${storage.itemId}` : undefined;
}

/** Remembers that the user joined the setup in this storage. */
export function noteJoinedSetup(state: AppState, storage: StorageLocation, now: Date | string = new Date()): boolean {
  const anchor = storageAnchor(storage);
  if (!anchor || !me(state)) return false;
  ensurePersonalSetup(state).joinedSetup = { anchor, at: iso(now) };
  return true;
}

/** The main storage is chosen: stored, the join noted, the origin recorded, the storage's team taken. */
export function chooseMainStorage(
  state: AppState,
  storage: StorageLocation,
  team?: { id: string; name: string } | null,
  now: Date | string = new Date(),
): void {
  setMainStorage(state, storage);
  noteJoinedSetup(state, storage, now);
  recordOrigin(state, now);
  const source = state.setup?.teamSource;
  if (team && source !== "chosen" && source !== "none") setCompanyTeam(state, team, "storage");
}

// ------------------------------------------------------------ take-over

/** The steward took over with a boss role and no longer holds it. */
export function stewardLostRole(state: AppState): boolean {
  const steward = stewardOf(state);
  if (!steward?.role || stewardGone(state)) return false;
  const person = personOfRef(state, steward);
  if (!person) return false;
  const isMe = person.id === state.me;
  if (steward.role === "team-owner") {
    return (isMe || !!state.graph?.teamRolesAt) && person.msRoles !== undefined && !person.msRoles.includes("team-owner");
  }
  if (steward.role === "global-admin") return isMe && person.msRoles !== undefined && !person.msRoles.includes("global-admin");
  return false;
}

/** Whether the user (or the given person) may take the setup over. */
export function canTakeOver(state: AppState, personId?: string): boolean {
  const steward = stewardOf(state);
  const person = personById(state, personId);
  if (!steward || !person || samePerson(person, steward)) return false;
  if (stewardGone(state)) return isBoss(person) || nobodyIsBoss(state);
  if (!isBoss(person)) return false;
  return steward.via === "setup" || steward.via === "handover" || stewardLostRole(state);
}

/** The user takes the setup over; answers whether it happened. */
export function takeOver(state: AppState, now: Date | string = new Date()): boolean {
  if (!canTakeOver(state)) return false;
  const previous = stewardOf(state)!;
  const at = iso(now);
  const ref = personRef(state);
  const person = me(state);
  const role: MsRole | undefined = hasDirectoryRole(person, "team-owner") ? "team-owner" : hasDirectoryRole(person, "global-admin") ? "global-admin" : undefined;
  const steward: StewardRecord = { ...ref, since: at, via: "takeover" };
  if (role === "team-owner" || role === "global-admin") steward.role = role;
  const setup = ensureSetup(state);
  setup.steward = steward;
  setup.history = [
    ...historyOf(state),
    { at, action: "takeover", by: ref, from: { id: previous.id, name: previous.name ?? "", email: previous.email ?? "" } } satisfies HistoryEntry,
  ];
  return true;
}

export interface TakeoverOffer {
  by: string;
  at?: string;
  gone?: boolean;
  lostRole?: boolean;
}

/** What the take-over banner shows, or null. */
export function takeoverOffer(state: AppState): TakeoverOffer | null {
  if (!canTakeOver(state)) return null;
  const steward = stewardOf(state)!;
  const gone = stewardGone(state);
  const lostRole = stewardLostRole(state);
  if (steward.via === "handover" && !gone && !lostRole) return null;
  const origin = originOf(state);
  const offer: TakeoverOffer = { by: steward.name || origin?.name || "" };
  if (origin?.at) offer.at = origin.at;
  if (gone) offer.gone = true;
  if (lostRole) offer.lostRole = true;
  return offer;
}

// ------------------------------------------------------------ co-stewards and hand-over

export function canManageCoStewards(state: AppState, personId?: string): boolean {
  const steward = stewardOf(state);
  const person = personById(state, personId);
  if (!steward || !person || !isSteward(person, state)) return false;
  return samePerson(person, steward) || isBoss(person);
}

export function setCoSteward(state: AppState, personId: string, on: boolean, now: Date | string = new Date()): boolean {
  if (!canManageCoStewards(state)) return false;
  const person = state.people.find((p) => p.id === personId);
  const steward = stewardOf(state);
  if (!person || samePerson(person, steward)) return false;
  const list = coStewardsOf(state);
  const present = list.some((c) => samePerson(c, person));
  if (present === on) return false;
  const whom = personRef(state, personId);
  const next = on ? [...list, whom] : list.filter((c) => !samePerson(c, person));
  const setup = ensureSetup(state);
  if (next.length) setup.coStewards = next;
  else delete setup.coStewards;
  setup.history = [...historyOf(state), { at: iso(now), action: on ? "co-added" : "co-removed", by: personRef(state), whom } satisfies HistoryEntry];
  return true;
}

/** The steward (the user) hands the setup over to a known person. */
export function handOver(state: AppState, personId: string, now: Date | string = new Date()): boolean {
  const steward = stewardOf(state);
  const self = me(state);
  const person = state.people.find((p) => p.id === personId);
  if (!steward || !self || !samePerson(self, steward) || !person || samePerson(person, steward)) return false;
  const at = iso(now);
  const whom = personRef(state, personId);
  const setup = ensureSetup(state);
  setup.steward = { ...whom, since: at, via: "handover" } satisfies StewardRecord;
  const rest = coStewardsOf(state).filter((c) => !samePerson(c, person));
  if (rest.length) setup.coStewards = rest;
  else delete setup.coStewards;
  const by = personRef(state);
  setup.history = [...historyOf(state), { at, action: "handover", by, from: by, whom } satisfies HistoryEntry];
  return true;
}

export function stewardName(state: AppState): string {
  return stewardOf(state)?.name || originOf(state)?.name || "";
}

/** The user manages this setup: the steward, or without a steward the one who set it up. */
export function isMySetup(state: AppState): boolean {
  const self = me(state) ?? { id: state.me };
  const steward = stewardOf(state);
  if (steward) return samePerson(self, steward);
  const origin = originOf(state);
  return !!origin && samePerson(self, origin);
}

// ------------------------------------------------------------ company team

export function setCompanyTeam(state: AppState, team: { id: string; name: string } | null, source: TeamSource = "chosen"): void {
  const setup = ensureSetup(state);
  if (team) {
    setup.teamId = team.id;
    state.company.teamName = team.name;
    state.graph = { ...(state.graph ?? {}), docs: { ...(state.graph?.docs ?? {}), team: { id: team.id, extra: { source } } } };
    setup.teamSource = source;
  } else {
    delete setup.teamId;
    setup.teamSource = "none";
  }
}

export interface CompanyTeam {
  id?: string;
  name: string;
  source: string;
}

export function companyTeam(state: AppState): CompanyTeam {
  const setup = state.setup;
  if (setup?.teamSource === "none") return { name: "", source: "none" };
  const found = state.graph?.docs?.team as { id?: string; extra?: { source?: string } } | undefined;
  const id = setup?.teamId || found?.id || undefined;
  const joined = (state.graph?.joinedTeams ?? []) as { id?: string; name: string }[];
  const name = (id && joined.find((t) => t.id === id)?.name) || state.company.teamName || "";
  const source = (setup?.teamSource as string | undefined) || (!setup?.teamId && found?.extra?.source) || (id ? "storage" : "unknown");
  return { ...(id ? { id } : {}), name, source };
}

// ------------------------------------------------------------ company mailbox

export function isEmailAddress(text: string): boolean {
  return /^[^\s@]+@[^\s@]+\.[^\s@]+$/.test((text ?? "").trim());
}

export function companyMailboxSetting(state: AppState): CompanyMailboxSetting | undefined {
  const stored = state.setup?.companyMailbox as CompanyMailboxSetting | undefined;
  return isObj(stored) ? stored : undefined;
}

/** Saves the company mailbox; false (nothing changed) for an address that cannot be one. */
export function setCompanyMailbox(state: AppState, setting: CompanyMailboxSetting, now: Date | string = new Date()): boolean {
  const setup = ensureSetup(state);
  if (setting.kind === "none") {
    setup.companyMailbox = { kind: "none", checkedAt: iso(now) } as never;
    state.company.sharedMailboxId = "";
    return true;
  }
  const address = (setting.address ?? "").trim().toLowerCase();
  if (!isEmailAddress(address)) return false;
  const own = me(state)?.email?.toLowerCase();
  if (own && own === address) return false;
  const personal = (m: Mailbox) => m.kind === "personal" && m.address.toLowerCase() === address;
  if (state.mailboxes.some((m) => personal(m) && m.ownerId === state.me)) return false;
  if (setting.kind === "mailbox" && state.mailboxes.some(personal)) return false;
  setup.companyMailbox = { ...setting, address, checkedAt: setting.checkedAt ?? iso(now) } as never;
  if (setting.kind === "mailbox") {
    let mailbox = state.mailboxes.find((m) => m.address.toLowerCase() === address);
    if (!mailbox) {
      mailbox = { id: `mb-shared-${address}`, kind: "shared", name: address, address };
      state.mailboxes.push(mailbox);
    }
    state.company.sharedMailboxId = mailbox.id;
  } else {
    state.company.sharedMailboxId = "";
  }
  return true;
}

export interface MailboxSuggestion {
  address: string;
  source: "known" | "mails";
  count: number;
}

export function mailboxSuggestions(state: AppState, limit = 4): MailboxSuggestion[] {
  const out: MailboxSuggestion[] = [];
  const listed = new Set<string>();
  for (const m of state.mailboxes) {
    if (m.kind !== "shared") continue;
    const address = m.address.toLowerCase();
    if (listed.has(address)) continue;
    listed.add(address);
    out.push({ address, source: "known", count: 0 });
  }
  const domain = (state.company.domain || (me(state)?.email ?? "").split("@")[1] || "").toLowerCase();
  if (domain) {
    const peopleAddresses = new Set(state.people.map((p) => p.email.toLowerCase()));
    const counts = new Map<string, number>();
    for (const mail of state.mails) {
      if (mail.direction !== "in") continue;
      const seen = new Set<string>();
      for (const r of [...(mail.to ?? []), ...(mail.cc ?? [])]) {
        const address = (r.email ?? "").toLowerCase();
        if (!address.endsWith(`@${domain}`) || peopleAddresses.has(address) || seen.has(address)) continue;
        seen.add(address);
        counts.set(address, (counts.get(address) ?? 0) + 1);
      }
    }
    const ranked = [...counts].sort((a, b) => b[1] - a[1]);
    for (const [address, count] of ranked) {
      if (listed.has(address)) continue;
      listed.add(address);
      out.push({ address, source: "mails", count });
    }
  }
  return out.slice(0, limit);
}

export function noteMailboxProbe(state: AppState, address: string, probeState: string, now: Date | string = new Date()): void {
  ensurePersonalSetup(state).companyMailboxProbe = { address: address.trim().toLowerCase(), state: probeState, at: iso(now) };
}

export function noteCalendarProbe(state: AppState, email: string, probeState: string, now: Date | string = new Date()): void {
  const personal = ensurePersonalSetup(state);
  const probes = { ...((personal.calendarProbes as Record<string, unknown> | undefined) ?? {}) };
  probes[email.trim().toLowerCase()] = { state: probeState, at: iso(now) };
  personal.calendarProbes = probes;
}

// ------------------------------------------------------------ waiting, joining, another setup

export function startWaiting(state: AppState, now: Date | string = new Date()): void {
  const personal = ensurePersonalSetup(state);
  if (!personal.waitingSince) personal.waitingSince = iso(now);
}

export function stopWaiting(state: AppState): void {
  const personal = state.personalSetup?.[state.me];
  if (personal) delete personal.waitingSince;
}

export interface JoinOffer {
  company: string;
  by?: string;
  at?: string;
}

function ownerPathNotMine(state: AppState): boolean {
  const record = personalSetupOf(state).firstRun as { path?: string; doneAt?: string; skippedAt?: string } | undefined;
  if (!record || !(record.doneAt || record.skippedAt)) return false;
  if (record.path === "member" || record.path === "local" || record.path === "demo") return false;
  const origin = originOf(state);
  if (!origin || !state.graph?.docs?.setup) return false;
  return !samePerson(me(state) ?? { id: state.me }, origin);
}

export function joinOffer(state: AppState): JoinOffer | null {
  const waiting = !!personalSetupOf(state).waitingSince;
  if (!waiting && !ownerPathNotMine(state)) return null;
  const origin = originOf(state);
  if (!origin && !state.graph?.docs?.setup) return null;
  const offer: JoinOffer = { company: state.company.name };
  if (origin?.name) offer.by = origin.name;
  if (origin?.at) offer.at = origin.at;
  return offer;
}

export interface RivalSetup {
  anchor: string;
  company?: string;
  by?: string;
  at: string;
}

export function rivalSetup(state: AppState): RivalSetup | null {
  const rival = state.graph?.rivalSetup as RivalSetup | undefined;
  if (!isObj(rival) || !rival.at) return null;
  if (rival.at === originOf(state)?.at) return null;
  const kept = (personalSetupOf(state).keptSetups as string[] | undefined) ?? [];
  return kept.includes(rival.at) ? null : rival;
}

export function keepMySetup(state: AppState): void {
  const rival = state.graph?.rivalSetup as RivalSetup | undefined;
  if (!rival?.at) return;
  const personal = ensurePersonalSetup(state);
  const kept = (personal.keptSetups as string[] | undefined) ?? [];
  if (!kept.includes(rival.at)) personal.keptSetups = [...kept, rival.at];
}

// ------------------------------------------------------------ the setup's people

const DIRECTORY_ROLES: MsRole[] = ["team-owner", "team-member", "global-admin"];

export function setupPeople(state: AppState): { list: Person[]; former: number } {
  if (!state.people.some((p) => hasDirectoryRole(p, ...DIRECTORY_ROLES))) return { list: state.people, former: 0 };
  const rolesRead = !!state.graph?.teamRolesAt;
  let former = 0;
  const list = state.people.filter((p) => {
    if (p.id === state.me) return true;
    if (p.msRoles === undefined) return !rolesRead;
    if (hasDirectoryRole(p, "team-owner", "team-member")) return true;
    former++;
    return false;
  });
  return { list, former };
}

export function staffList(state: AppState): Person[] {
  const roster = state.graph?.roster as { source?: string; members?: { aad?: string; email?: string }[] } | undefined;
  if (roster?.source === "colleagues" && roster.members?.length && !companyTeamIdSet(state)) {
    const aads = new Set(roster.members.map((m) => m.aad).filter(Boolean));
    const emails = new Set(roster.members.map((m) => (m.email ?? "").toLowerCase()).filter(Boolean));
    return state.people.filter((p) => p.id === state.me || (p.graph?.id && aads.has(p.graph.id)) || (p.email && emails.has(p.email.toLowerCase())));
  }
  return setupPeople(state).list;
}

function companyTeamIdSet(state: AppState): boolean {
  return state.setup?.teamSource !== "none" && !!state.setup?.teamId;
}

export function notJoined(state: AppState, person: Person): boolean {
  const ids = (state.graph?.joined as { ids?: string[] } | undefined)?.ids;
  if (!Array.isArray(ids) || person.id === state.me || !person.graph?.id) return false;
  return !ids.includes(person.graph.id) && isSteward(me(state), state);
}

// ------------------------------------------------------------ local path of a storage

export interface SyncRootLike {
  kind?: string;
  /** The library's address (absent for a OneDrive root of unknown address). */
  url?: string;
  path: string;
}

const trimSlashes = (s: string) => s.replace(/[\\/]+$/, "");
const pathSegments = (p: string | undefined) => (p ?? "").split("/").filter(Boolean);

function sameLibraryAddress(a: string | undefined, b: string | undefined): boolean {
  if (!a || !b) return false;
  const norm = (s: string) => {
    let out = s;
    try {
      out = decodeURIComponent(s);
    } catch {
      // an address with a stray "%" stays as written
    }
    return out.replace(/\/+$/, "").toLowerCase();
  };
  return norm(a) === norm(b);
}

/** Where the storage lies on this device, or null when no synced folder carries it. */
export function localPathOfStorage(storage: StorageLocation | undefined, syncRoots: readonly SyncRootLike[], windows: boolean): string | null {
  if (!storage) return null;
  if (storage.kind === "network") {
    const base = trimSlashes(storage.url ?? "");
    const sep = base.includes("\\") ? "\\" : "/";
    return [base, ...pathSegments(storage.path)].join(sep);
  }
  const root = syncRoots.find((r) =>
    storage.kind === "onedrive" ? r.kind === "onedrive" && (!r.url || sameUrl(r.url, storage.url)) : r.kind !== "onedrive" && sameLibraryAddress(r.url, storage.url),
  );
  if (!root) return null;
  const rootPath = root.path;
  const sep = windows || rootPath.includes("\\") ? "\\" : "/";
  const base = rootPath.replace(/\\/g, "/").replace(/\/+$/, "");
  return [base, ...pathSegments(storage.path)].join(sep);
}

// ------------------------------------------------------------ folder candidates

/** Makes the chosen candidates projects; answers the created projects. */
export function adoptFolderCandidates(state: AppState, choices: readonly { candidateId: string; templateId?: string | null }[]): Project[] {
  const created: Project[] = [];
  for (const choice of choices) {
    const candidate = state.folderCandidates?.find((c) => c.id === choice.candidateId);
    if (!candidate) continue;
    const id = `p-${candidate.id}`;
    if (state.projects.some((p) => p.id === id)) continue;
    const template = choice.templateId ? state.templates.find((t) => t.id === choice.templateId) : undefined;
    createProject(state, {
      id,
      name: candidate.name,
      number: "",
      ownerId: state.me,
      templateId: template?.id ?? null,
      links: { outlook: "none", sharedMailbox: false, channel: false, notes: "none" },
      fromFolderId: candidate.id,
    });
    const project = state.projects.find((p) => p.id === id);
    if (project) created.push(project);
  }
  return created;
}

/** A project that exists only as a folder turns back into an ignored candidate. */
export function neverAsProject(state: AppState, projectId: string, now: Date | string = new Date()): boolean {
  const project = state.projects.find((p) => p.id === projectId);
  if (!project) return false;
  if (state.buckets.some((b) => b.projectId === projectId) || state.tasks.some((t) => t.projectId === projectId)) return false;
  const root = state.fileRoots.find((r) => r.projectId === projectId && !r.linked && !r.extra);
  const main = mainStorage(state);
  const storage: StorageLocation = root?.storage
    ? { ...root.storage }
    : { ...main, path: [...pathSegments(main.path), project.name].join("/") };
  const candidate: FolderCandidate = {
    id: `fc-${projectId}`,
    name: project.name,
    storage,
    modifiedAt: project.lastActivity || iso(now),
    modifiedBy: state.me,
    folders: [],
    files: [],
    ignored: true,
  };
  state.folderCandidates = [...(state.folderCandidates ?? []).filter((c) => c.name !== project.name), candidate];
  removeProjects(state, [projectId]);
  return true;
}

// ------------------------------------------------------------ small helpers

/** Of two records with `at`, the later one; the first one on a tie. */
export function newerOf<T extends { at: string }>(a: T, b: T): T;
export function newerOf<T extends { at: string }>(a: T | null | undefined, b: T | null | undefined): T | undefined;
export function newerOf<T extends { at: string }>(a: T | null | undefined, b: T | null | undefined): T | undefined {
  if (!a) return b ?? undefined;
  if (!b) return a;
  return b.at > a.at ? b : a;
}

