// The mapper from a snapshot to the state tree. The engine runs `applySnapshot` inside one external
// change of the store on every pull, so the mapper finds records by their Graph id (or, for items
// this program created, by their DrovantaId), rebuilds them from Graph, writes them only when
// their JSON differs, removes only what the snapshot proves gone, and never touches a record that
// still has queued local changes. This file holds the common rules, the account, people and mail.
import { stableId } from '../state/core/ids';
import { isoDay } from '../state/domain/shared/days';
import { emptyState as coreEmptyState, type AppState, type MsRole, type Person } from '../state/core/records';
import type { Contact } from '../state/core/contactNoteRecords';
import type { Mail, MailAddress, MailAttachment, MailFolderKind, Mailbox, WorkingHours } from '../state/core/mailChatRecords';
import { directoryRoleNames } from './account';
import { checkFormat } from './docFormat';
import { applySetupDoc, SETUP_DOC } from './docs';
import { appLog, t } from './outside';
import type { DocRead, GraphMessage, MailboxRead, Snapshot } from './pull';
import { htmlToText, propValue, PROP } from './util';
import { mapCalendar, mapCalendarAccess } from './mapCalendar';
import { mapNotes } from './mapNotes';
import { mapChannels, mapChats } from './mapTeams';
import type { CalendarRead } from './calendarReaders';
import type { NotesRead } from './noteReaders';
import type { ChannelRead, ChatRead } from './teamReaders';
import { applyTeamDocs, mapPersonalDoc, mapTimeDoc, noteNewer } from './mapDocs';
import { cleanStorages, ensureRoots, mapFiles } from './mapFiles';
import { applyEventLinks, applySharedMails, mapLinkFiles } from './mapLinks';
import type { OnlineRootRead } from './fileReaders';
import { applyTimeCalendar } from './timecal';
import { linkProjects, mapProjectsDrive } from './mapProjects';
import { mapPlans, mapTasksAccess, mapTodoList } from './mapTasks';
import { applyStatuses, applyTaskExtras, mergeTaskAttachments, projectDocsOf, type DocAttachments, type GraphAttachments } from './mapTaskExtras';
import { PROJECT_DOC } from './docs';
import type { PlanRead, TodoListRead } from './taskReaders';
import type { ProjectsDriveRead } from './projectReaders';
import type { StorageLocation } from '../state/core/fileRecords';
import { oneDriveStorage } from '../state/domain/files/storage';
import { defaultSetup } from '../state/domain/setup/setup';
import { msg } from '../state/domain/shared/domainMessages';
import { SLICE_RECORDS, count, defined, isObj, sameValue, str, writeIfChanged, type Obj, type Run } from './mapRun';
import { projectBases } from '../state/domain/projects/projectBases';

const log = (level: 'info' | 'warn', message: string) => appLog(level, 'abgleich', message);

export interface ApplyOptions {
  /** Record ids and document keys ("setup", "personal") with queued local changes. */
  pending?: ReadonlySet<string>;
  /** A personal Microsoft account. */
  personal?: boolean;
  /** Role template ids of the account's directory roles. */
  directoryRoles?: readonly string[];
}

export interface ApplyResult {
  changes: Record<string, number>;
  newInbox: string[];
  lostRoles?: string[];
  teamLeft?: string;
  renamed?: { projectId: string; from: string }[];
  /** Shared mail copies whose done state the project team changed. */
  sharedDone?: string[];
  /** Who took the keeping of the setup over from me. */
  takenOverBy?: string;
  /** Projects whose projekt.json no longer matches the merged task attachments, with its task map. */
  attachmentDocs?: { projectId: string; tasks: Record<string, unknown> }[];
}

/** The projekt.json documents of a storage listing that this program can apply. */
function readableProjectDocs(drive: ProjectsDriveRead | undefined): Obj[] {
  if (!drive || !isObj(drive.metas)) return [];
  return Object.values(drive.metas).map((m) => m?.json).filter((j): j is Obj => isObj(j) && !checkFormat(j, PROJECT_DOC)?.unreadable);
}

/** The state before anything is known: signed in, with an empty sync record. */
export function emptyState(): AppState {
  return { ...coreEmptyState(), signedIn: true, graph: { pending: 0 } };
}

/** The state id of a person known by their Entra user id. */
export const personId = (graphUserId: string): string => stableId('u', graphUserId);
const addressPersonId = (address: string): string => stableId('u', `mail:${address.trim().toLowerCase()}`);

const DAY_NAMES = ['sunday', 'monday', 'tuesday', 'wednesday', 'thursday', 'friday', 'saturday'];
const CLOCK = /^\d{2}:\d{2}/;

/** Outlook's working hours as days (Sunday 0) and clock times; nothing when they say no time. */
export function workingHoursFromGraph(workingHours: unknown): WorkingHours | undefined {
  if (!isObj(workingHours)) return undefined;
  const names = Array.isArray(workingHours.daysOfWeek) ? workingHours.daysOfWeek : [];
  const days = [...new Set(names.map((d) => DAY_NAMES.indexOf(String(d).toLowerCase())).filter((d) => d >= 0))].sort((a, b) => a - b);
  const start = str(workingHours.startTime);
  const end = str(workingHours.endTime);
  if (!days.length || !start || !end || !CLOCK.test(start) || !CLOCK.test(end)) return undefined;
  const s = start.slice(0, 5);
  const e = end.slice(0, 5);
  return s < e ? { days, start: s, end: e } : undefined;
}

const SYSTEM_SENDER = /^(noreply|no-reply|donotreply|do-not-reply|postmaster|mailer-daemon|microsoft|msonlineservicesteam|sharepoint|teams)@/i;

/** Addresses that send in the name of a system, never a colleague. */
export const isSystemSender = (address: string): boolean => SYSTEM_SENDER.test(address.trim());

const initialsOf = (name: string): string =>
  name.split(/\s+/).filter(Boolean).slice(0, 2).map((w) => w[0]).join('').toUpperCase();

// ---------------------------------------------------------------- one run

const CONFLICT_COLLECTIONS = ['projects', 'buckets', 'tasks', 'mailFolders', 'mails', 'events', 'contacts', 'channels', 'chat', 'notebooks', 'sections', 'pages', 'files'] as const;

function saveConflicts(state: AppState): Map<string, unknown> {
  const kept = new Map<string, unknown>();
  for (const c of CONFLICT_COLLECTIONS) {
    for (const r of (state[c] ?? []) as { id: string; graph?: { conflict?: unknown } }[]) if (r.graph?.conflict !== undefined) kept.set(`${c}\u0000${r.id}`, r.graph.conflict);
  }
  return kept;
}

function restoreConflicts(state: AppState, kept: Map<string, unknown>): void {
  if (!kept.size) return;
  for (const c of CONFLICT_COLLECTIONS) {
    for (const r of (state[c] ?? []) as { id: string; graph?: { conflict?: unknown } }[]) {
      const mark = kept.get(`${c}\u0000${r.id}`);
      if (mark !== undefined && r.graph && r.graph.conflict === undefined) r.graph.conflict = mark;
    }
  }
}

// ---------------------------------------------------------------- people

interface PersonRead {
  id: string;
  name?: string;
  email?: string;
  title?: string;
  phone?: string;
}

/** The person of a Graph user: by Graph id, else an unlinked one with the address, else new; renamed to the Entra-derived id when free. */
export function upsertPerson(run: Run, read: PersonRead): Person {
  const { state } = run;
  const email = (read.email ?? '').trim();
  let p = state.people.find((x) => x.graph?.id === read.id);
  if (!p && email) p = state.people.find((x) => !x.graph?.id && x.email.toLowerCase() === email.toLowerCase());
  const before = p ? JSON.stringify(p) : '';
  if (!p) {
    p = { id: personId(read.id), name: read.name ?? email, initials: initialsOf(read.name ?? email), email, title: read.title ?? '' };
    state.people.push(p);
    count(run, 'people');
  }
  p.graph = { ...(p.graph ?? {}), id: read.id };
  const wanted = personId(read.id);
  if (p.id !== wanted && !state.people.some((x) => x.id === wanted)) {
    run.renamed.set(p.id, wanted);
    if (state.me === p.id) state.me = wanted;
    p.id = wanted;
  }
  if (read.name) {
    p.name = read.name;
    p.initials = initialsOf(read.name);
  }
  if (read.email) p.email = email;
  if (read.title !== undefined) p.title = read.title;
  if (read.phone) p.phone = read.phone;
  if (before && before !== JSON.stringify(p)) count(run, 'people');
  return p;
}

const TEAM_ROLES: MsRole[] = ['team-owner', 'team-member'];

function setRoles(run: Run, p: Person, roles: MsRole[]): void {
  const next = [...new Set(roles)];
  if (JSON.stringify(p.msRoles ?? null) === JSON.stringify(next)) return;
  p.msRoles = next;
  count(run, 'people');
}

// ---------------------------------------------------------------- account and company

function mapAccount(run: Run, snapshot: Snapshot, options: ApplyOptions): { myRolesBefore: MsRole[]; leftTeam?: string; colleaguesFromTraffic: boolean } {
  const { state } = run;
  const me = snapshot.me as Obj;
  const address = str(me.mail) || str(me.userPrincipalName) || '';
  const phones = Array.isArray(me.businessPhones) ? me.businessPhones : [];
  const person = upsertPerson(run, {
    id: String(me.id),
    name: str(me.displayName),
    email: address,
    title: str(me.jobTitle) ?? '',
    phone: str(phones[0]) || str(me.mobilePhone),
  });
  const myRolesBefore = [...(person.msRoles ?? [])];
  state.me = person.id;
  state.signedIn = true;
  const graph = (state.graph ??= {});

  const org = snapshot.organization as Obj | null | undefined;
  if (isObj(org)) {
    if (!state.company.name && str(org.displayName)) state.company.name = org.displayName as string;
    if (!state.company.domain) {
      const domains = Array.isArray(org.verifiedDomains) ? (org.verifiedDomains as Obj[]) : [];
      const domain = str(domains.find((d) => d.isDefault)?.name) ?? address.split('@')[1] ?? '';
      if (domain) state.company.domain = domain;
    }
    const parts = { street: str(org.street), postalCode: str(org.postalCode), city: str(org.city), state: str(org.state), country: str(org.countryLetterCode) };
    if (Object.values(parts).some(Boolean)) {
      const address = { street: parts.street ?? '', postalCode: parts.postalCode ?? '', city: parts.city ?? '', state: parts.state ?? '', country: parts.country ?? '' };
      if (JSON.stringify(state.company.address) !== JSON.stringify(address)) state.company.address = address as typeof state.company.address;
    }
  }

  const guest = (str(me.userPrincipalName) ?? '').includes('#ext#');
  if (guest) graph.guest = true;
  else delete graph.guest;

  if (snapshot.joinedTeams) {
    graph.joinedTeams = snapshot.joinedTeams.map((t) => defined({ id: t.id, name: t.displayName ?? '', driveUrl: t.driveUrl ?? '', driveName: '', driveId: t.driveId, rootId: t.rootId }));
  }
  if (snapshot.team) {
    state.company.teamName = snapshot.team.displayName ?? state.company.teamName;
    const docs = (graph.docs ??= {});
    docs.team = defined({ id: snapshot.team.id, webUrl: snapshot.team.webUrl, extra: { source: snapshot.team.source } });
  }

  // Team roles from the member list, else from the groups I own.
  const members = snapshot.members as { userId?: string; displayName?: string; email?: string; roles?: string[] }[] | undefined;
  if (Array.isArray(members)) {
    const ids = new Set(members.map((m) => m.userId).filter(Boolean));
    for (const p of state.people) if (p.graph?.id && !ids.has(p.graph.id) && p.msRoles?.some((r) => TEAM_ROLES.includes(r))) setRoles(run, p, p.msRoles.filter((r) => !TEAM_ROLES.includes(r)));
    for (const m of members) {
      if (!m.userId) continue;
      const p = upsertPerson(run, { id: m.userId, name: m.displayName, email: m.email });
      const role: MsRole = (m.roles ?? []).includes('owner') ? 'team-owner' : 'team-member';
      setRoles(run, p, [...(p.msRoles ?? []).filter((r) => !TEAM_ROLES.includes(r)), role]);
    }
    graph.teamRolesAt = snapshot.at;
  } else if (snapshot.team && snapshot.ownedGroups) {
    const mine = state.people.find((p) => p.id === state.me)!;
    const other = (mine.msRoles ?? []).filter((r) => r !== 'team-owner');
    setRoles(run, mine, snapshot.ownedGroups.includes(snapshot.team.id) ? [...other, 'team-owner'] : other);
  }

  // The roster next to the setup: stored with its eTag; it gives team roles when no member list was read.
  let rosterUsed = false;
  const rosterRead = snapshot.roster as { etag?: string; roster?: Obj | null } | undefined;
  if (rosterRead && 'roster' in rosterRead) {
    if (rosterRead.roster === null && rosterRead.etag === undefined) delete graph.roster;
    else if (rosterRead.roster) graph.roster = { ...rosterRead.roster, etag: rosterRead.etag };
  }
  const stored = graph.roster as { source?: string; teamId?: string; at?: string; members?: { aad?: string; email?: string; name?: string; role?: string }[] } | undefined;
  const rosterMembers = Array.isArray(stored?.members) ? stored.members : [];
  if (!Array.isArray(members) && !options.personal && rosterMembers.length) {
    const meNow = state.people.find((p) => p.id === state.me);
    const isMe = (m: { aad?: string; email?: string }) => (!!m.aad && m.aad === meNow?.graph?.id) || (!!m.email && m.email.toLowerCase() === (meNow?.email ?? '').toLowerCase());
    if (stored?.source === 'team' && stored.teamId && stored.teamId === state.setup?.teamId) {
      rosterUsed = true;
      const inRoster = new Set<Person>();
      for (const m of rosterMembers) {
        if (!m.aad || isMe(m)) continue;
        const p = upsertPerson(run, { id: m.aad, name: m.name, email: m.email });
        inRoster.add(p);
        setRoles(run, p, [...(p.msRoles ?? []).filter((r) => !TEAM_ROLES.includes(r)), m.role === 'owner' ? 'team-owner' : 'team-member']);
      }
      for (const p of state.people) if (p.id !== state.me && !inRoster.has(p) && p.msRoles?.some((r) => TEAM_ROLES.includes(r))) setRoles(run, p, p.msRoles.filter((r) => !TEAM_ROLES.includes(r)));
      graph.teamRolesAt = stored.at || snapshot.at;
    } else if (stored?.source === 'colleagues' && !state.setup?.teamId) {
      rosterUsed = true;
      for (const m of rosterMembers) {
        if (isMe(m)) continue;
        if (m.aad) upsertPerson(run, { id: m.aad, name: m.name, email: m.email });
        else if (m.email && !state.people.some((p) => p.email.toLowerCase() === m.email!.toLowerCase())) {
          const name = m.name || m.email;
          state.people.push({ id: addressPersonId(m.email), name, initials: initialsOf(name), email: m.email, title: '' });
          count(run, 'people');
        }
      }
    }
  }

  let leftTeam: string | undefined;
  if (snapshot.teamMissing) {
    const mine = state.people.find((p) => p.id === state.me)!;
    if (mine.msRoles?.some((r) => TEAM_ROLES.includes(r))) {
      leftTeam = snapshot.teamMissing.name ?? '';
      setRoles(run, mine, mine.msRoles.filter((r) => !TEAM_ROLES.includes(r)));
    }
  }

  if (snapshot.rivalSetup) graph.rivalSetup = snapshot.rivalSetup;
  else delete graph.rivalSetup;
  if (snapshot.proposals) graph.proposals = snapshot.proposals;
  if (snapshot.stewardChecked) {
    if (snapshot.stewardDeleted) graph.stewardDeleted = snapshot.stewardDeleted;
    else delete graph.stewardDeleted;
  }

  const directory = directoryRoleNames(options.directoryRoles) as MsRole[] | undefined;
  if (directory) {
    const mine = state.people.find((p) => p.id === state.me)!;
    const kept = (mine.msRoles ?? []).filter((r) => TEAM_ROLES.includes(r) || r.startsWith('shared-mailbox'));
    setRoles(run, mine, [...kept, ...directory]);
  }
  return { myRolesBefore, leftTeam, colleaguesFromTraffic: !Array.isArray(members) && !rosterUsed && !options.personal && isObj(org) };
}

/** Colleagues seen in chats, meetings and mail of the organisation's own domains, never system senders or shared mailboxes. */
function colleaguesFromTraffic(run: Run, snapshot: Snapshot): void {
  const { state } = run;
  const me = state.people.find((p) => p.id === state.me);
  const myAddress = (me?.email ?? '').toLowerCase();
  const org = snapshot.organization as Obj;
  const domains = new Set(
    [...(Array.isArray(org.verifiedDomains) ? (org.verifiedDomains as Obj[]).map((d) => str(d.name)) : []), myAddress.split('@')[1], state.company.domain]
      .filter((d): d is string => !!d)
      .map((d) => d.toLowerCase()),
  );
  const mailboxes = new Set(state.mailboxes.filter((m) => m.kind === 'shared').map((m) => m.address.toLowerCase()));
  const seen = new Map<string, { name?: string; aad?: string }>();
  const note = (address: unknown, name?: unknown, aad?: unknown) => {
    const email = String(address ?? '').trim().toLowerCase();
    if (!email.includes('@') || email === myAddress || mailboxes.has(email) || isSystemSender(email) || !domains.has(email.split('@')[1])) return;
    const entry = seen.get(email) ?? {};
    const n = str(name)?.trim();
    if (n && n.toLowerCase() !== email && !entry.name) entry.name = n;
    if (str(aad) && !entry.aad) entry.aad = aad as string;
    seen.set(email, entry);
  };
  for (const chat of (Array.isArray(snapshot.chats) ? snapshot.chats : []) as Obj[]) {
    for (const m of (Array.isArray(chat.members) ? chat.members : []) as Obj[]) note(m.email, m.displayName, m.userId);
  }
  for (const cal of (snapshot.calendars ?? []) as Obj[]) {
    const events = ['instances', 'masters', 'events'].flatMap((k) => (Array.isArray(cal[k]) ? (cal[k] as Obj[]) : []));
    for (const ev of events) {
      const org = isObj(ev.organizer) && isObj(ev.organizer.emailAddress) ? ev.organizer.emailAddress : null;
      if (org) note(org.address, org.name);
      for (const a of (Array.isArray(ev.attendees) ? ev.attendees : []) as Obj[]) {
        if (a.type === 'resource' || !isObj(a.emailAddress)) continue;
        note(a.emailAddress.address, a.emailAddress.name);
      }
    }
  }
  for (const box of snapshot.mailboxes) {
    for (const delta of Object.values(box.messages)) {
      for (const m of delta.items) {
        for (const r of [m.from, ...((m.toRecipients as unknown[]) ?? []), ...((m.ccRecipients as unknown[]) ?? [])]) {
          const a = addressOf(r);
          if (a) note(a.email, a.name);
        }
      }
    }
  }
  for (const [email, { name, aad }] of seen) {
    const p = state.people.find((x) => x.email.toLowerCase() === email || (!!aad && x.graph?.id === aad));
    if (p) {
      const next = { ...p };
      if (aad && !p.graph?.id) next.graph = { id: aad };
      if (!p.email) next.email = email;
      if (name && (!p.name || p.name.toLowerCase() === p.email.toLowerCase())) {
        next.name = name;
        next.initials = initialsOf(name);
      }
      writeIfChanged(run, 'people', p, next);
      continue;
    }
    const shown = name ?? email;
    state.people.push({ id: aad ? personId(aad) : addressPersonId(email), name: shown, initials: initialsOf(shown), email, title: '', ...(aad ? { graph: { id: aad } } : {}) });
    count(run, 'people');
  }
}

// ---------------------------------------------------------------- mail

const WELL_KNOWN_KIND: Record<string, MailFolderKind> = { inbox: 'inbox', sentitems: 'sent', drafts: 'drafts', archive: 'archive', deleteditems: 'trash' };

const addressOf = (recipient: unknown): MailAddress | undefined => {
  const e = isObj(recipient) && isObj(recipient.emailAddress) ? recipient.emailAddress : null;
  if (!e) return undefined;
  const email = str(e.address) ?? '';
  return { name: str(e.name) || email, email };
};
const addressesOf = (list: unknown): MailAddress[] | undefined =>
  Array.isArray(list) ? list.map(addressOf).filter((a): a is MailAddress => !!a) : undefined;

const tokensOf = (text: string | undefined): string[] => (text ? text.match(/<[^<>\s]+>/g) ?? [] : []);

/** One Graph message as a mail of the state, over the existing record. */
export function mapMail(item: GraphMessage, existing: Mail | undefined, mailboxId: string, address: string, folderId: string): Mail {
  const from = addressOf(item.from) ?? existing?.from ?? { name: '', email: '' };
  const isDraft = item.isDraft === true;
  const outgoing = item.isDraft !== undefined || item.from
    ? isDraft || from.email.toLowerCase() === address.toLowerCase()
    : existing ? existing.direction === 'out' : from.email.toLowerCase() === address.toLowerCase();
  const read = Array.isArray(item.attachments) ? (item.attachments as Obj[]) : undefined;
  const attachments: MailAttachment[] = read
    ? read.map((a) => {
      const gid = String(a.id ?? '');
      const known = existing?.attachments.find((x) => x.graph?.id === gid) ?? existing?.attachments.find((x) => x.name === a.name);
      return defined({
        id: known?.id ?? stableId('att', gid),
        name: String(a.name ?? ''),
        mime: str(a.contentType) || 'application/octet-stream',
        size: Number(a.size) || 0,
        content: known?.content,
        inline: a.isInline === true ? true : undefined,
        graph: { id: gid },
      });
    })
    : existing?.attachments ?? [];
  const bodyRecord = isObj(item.body) ? item.body : null;
  let body = existing?.body ?? '';
  if (bodyRecord && typeof bodyRecord.content === 'string') {
    const raw = String(bodyRecord.contentType ?? '').toLowerCase() === 'html' ? htmlToText(bodyRecord.content) : bodyRecord.content;
    body = raw.replace(/\r\n/g, '\n').trim();
  }
  const received = str(item.receivedDateTime);
  const sent = str(item.sentDateTime);
  const date = (outgoing ? sent ?? received : received) ?? existing?.date ?? new Date().toISOString();
  const flag = isObj(item.flag) ? item.flag : null;
  const status = flag ? str(flag.flagStatus) : undefined;
  const due = flag && isObj(flag.dueDateTime) ? str(flag.dueDateTime.dateTime) : undefined;
  const categories = Array.isArray(item.categories) ? (item.categories as string[]) : undefined;
  const hasProps = Array.isArray(item.singleValueExtendedProperties);
  const own = hasProps ? propValue(item as never, PROP.item) : undefined;
  const internetMessageId = str(item.internetMessageId) ?? existing?.internetMessageId;
  const refs = hasProps
    ? [...new Set([...tokensOf(propValue(item as never, PROP.inReplyTo)), ...tokensOf(propValue(item as never, PROP.references))])].filter((r) => r !== internetMessageId)
    : existing?.references;
  const to = addressesOf(item.toRecipients);
  const cc = addressesOf(item.ccRecipients);
  const bcc = addressesOf(item.bccRecipients);
  const flagged = flag ? status === 'flagged' : existing?.flagged ?? false;
  return defined({
    ...(existing ?? {}),
    id: existing?.id ?? stableId('m', item.id),
    mailboxId,
    folderId,
    conversationId: str(item.conversationId) ?? existing?.conversationId ?? item.id,
    direction: outgoing ? 'out' : 'in',
    from,
    to: to?.length ? to : existing?.to ?? [],
    cc: cc?.length ? cc : existing?.cc ?? [],
    bcc: bcc?.length ? bcc : existing?.bcc,
    subject: str(item.subject) ?? existing?.subject ?? '',
    body,
    date,
    read: typeof item.isRead === 'boolean' ? item.isRead : existing?.read ?? false,
    done: flag ? status === 'complete' : existing?.done ?? false,
    flagged,
    flagDue: flag ? (flagged && due ? isoDay(new Date(due.endsWith('Z') ? due : `${due}Z`)) : undefined) : existing?.flagDue,
    categories: categories ? (categories.length ? categories : undefined) : existing?.categories,
    attachments,
    isDraft: item.isDraft !== undefined ? (isDraft ? true : undefined) : existing?.isDraft,
    internetMessageId,
    item: hasProps ? (own === 'own' || own === 'merged' ? 'own' : undefined) : existing?.item,
    references: refs?.length ? refs : hasProps ? undefined : existing?.references,
    graph: defined({ ...(existing?.graph ?? {}), id: item.id, etag: str(item.changeKey), webUrl: str(item.webLink) }),
  } as Mail);
}

function* mapMailbox(run: Run, read: MailboxRead, newInbox: string[]): Generator<void, void, void> {
  const { state } = run;
  const addr = read.address.toLowerCase();
  let box = state.mailboxes.find((m) => m.address.toLowerCase() === addr);
  if (!box) {
    box = { id: stableId('mb', addr), kind: read.kind, name: read.displayName, address: read.address, ...(read.kind === 'personal' ? { ownerId: state.me } : {}) };
    state.mailboxes.push(box);
    count(run, 'mailboxes');
  }
  const next: Mailbox = { ...box, graph: { ...(box.graph ?? {}), id: read.userId ?? read.address } };
  if (Array.isArray(read.categories)) {
    next.categories = (read.categories as Obj[]).map((c) => ({ displayName: String(c.displayName ?? ''), color: /^preset\d+$/.test(String(c.color)) ? String(c.color) : 'none' }));
  }
  if (read.kind === 'personal' && 'workingHours' in read) {
    const hours = workingHoursFromGraph(read.workingHours);
    if (hours) next.workingHours = hours;
    else delete next.workingHours;
  }
  writeIfChanged(run, 'mailboxes', box, next);
  if (read.kind === 'shared') state.company.sharedMailboxId = box.id;
  const mailbox = box;

  // Folders: the kept well-known ones by kind, the projects folder, the others as they are.
  const byGraph = new Map(read.folders.map((f) => [f.id, f]));
  const projectsFolder = read.folders.find((f) => !f.wellKnown && /^(projekte|zivevuve)$/i.test(f.displayName ?? '') && !(f.parentFolderId && byGraph.has(f.parentFolderId)));
  const folderIdOf = new Map<string, string>();
  let mine = state.mailFolders.filter((f) => f.mailboxId === mailbox.id);
  const outlookKey = `outlook:${addr}`;
  const named = new Set(state.projects.map((p) => p.graph?.extra?.[outlookKey]).filter((v): v is string => typeof v === 'string'));
  /** Moves everything that points at one folder id to another. */
  const repoint = (from: string, to: string) => {
    for (const x of state.mailFolders) if (x.parentId === from) x.parentId = to;
    for (const m of state.mails) {
      if (m.folderId === from) m.folderId = to;
      if (m.archivedFolderId === from) m.archivedFolderId = to;
    }
    for (const p of state.projects) if (p.outlookFolderIds?.includes(from)) p.outlookFolderIds = [...new Set(p.outlookFolderIds.map((id) => (id === from ? to : id)))];
  };
  for (const f of read.folders) {
    if (f.wellKnown && !WELL_KNOWN_KIND[f.wellKnown]) continue;
    const same = mine.filter((x) => x.graph?.id === f.id);
    const linked = same.find((x) => x.projectId || x.id.includes(':p:'));
    const kind: MailFolderKind = f.wellKnown ? WELL_KNOWN_KIND[f.wellKnown] : f === projectsFolder ? 'projects'
      : (projectsFolder && f.parentFolderId === projectsFolder.id) || named.has(f.id) || !!linked?.projectId ? 'project' : 'custom';
    const derived = f.wellKnown || kind === 'projects' ? `${mailbox.id}:${kind}` : kind === 'project' ? `${mailbox.id}:pf-${stableId('x', f.id).slice(2)}` : `${mailbox.id}:${stableId('f', f.id)}`;
    // Two state folders of one Outlook folder become the one linked to a project.
    if (same.length > 1) {
      const keep = linked ?? same[0];
      const drop = new Set(same.filter((x) => x !== keep).map((x) => x.id));
      for (const id of drop) repoint(id, keep.id);
      state.mailFolders = state.mailFolders.filter((x) => !drop.has(x.id));
      mine = mine.filter((x) => !drop.has(x.id));
      count(run, 'mailFolders', drop.size);
    }
    let folder = mine.find((x) => x.graph?.id === f.id) ?? mine.find((x) => x.id === derived && !x.graph?.id);
    // A folder that is no longer a project's takes its plain id; its mails follow.
    if (folder && folder.id.includes(':p:') && !folder.projectId && !named.has(f.id) && !run.pending.has(folder.id) && !state.mailFolders.some((x) => x.id === derived)) {
      const from = folder.id;
      folder.id = derived;
      repoint(from, derived);
      count(run, 'mailFolders');
    }
    if (!folder) {
      folder = { id: derived, mailboxId: mailbox.id, parentId: null, name: f.displayName ?? '', kind };
      state.mailFolders.push(folder);
      mine.push(folder);
      count(run, 'mailFolders');
    }
    folderIdOf.set(f.id, folder.id);
    if (!run.pending.has(folder.id)) writeIfChanged(run, 'mailFolders', folder, { ...folder, name: f.displayName ?? folder.name, kind: folder.projectId ? folder.kind : kind, graph: { ...(folder.graph ?? {}), id: f.id } });
  }
  for (const f of read.folders) {
    const id = folderIdOf.get(f.id);
    const folder = id && mine.find((x) => x.id === id);
    if (!folder || run.pending.has(folder.id)) continue;
    const parentId = (f.parentFolderId && folderIdOf.get(f.parentFolderId)) || null;
    if (folder.parentId !== parentId) writeIfChanged(run, 'mailFolders', folder, { ...folder, parentId });
  }
  const seenFolders = new Set(read.folders.map((f) => f.id));
  const goneFolders = new Set(mine.filter((f) => f.graph?.id && !seenFolders.has(f.graph.id) && !run.pending.has(f.id)).map((f) => f.id));
  if (goneFolders.size) {
    state.mailFolders = state.mailFolders.filter((f) => !goneFolders.has(f.id));
    count(run, 'mailFolders', goneFolders.size);
  }

  // Mails, per folder read. A listing read again comes in the order its mails were added to the
  // state, so each item's mail is first looked for right after the previous one's; the index by
  // Graph id and DrovantaId (50,000 entries and more) is built only once that guess misses.
  yield;
  const mails = state.mails;
  let index: { byGraphId: Map<string, number>; byId: Map<string, number> } | undefined;
  function* buildIndex(): Generator<void, NonNullable<typeof index>, void> {
    const byGraphId = new Map<string, number>();
    const byId = new Map<string, number>();
    for (let i = 0; i < mails.length; i++) {
      const m = mails[i];
      if (m.graph?.id) byGraphId.set(m.graph.id, i);
      byId.set(m.id, i);
      if (++run.steps % (SLICE_RECORDS * 10) === 0) yield;
    }
    return { byGraphId, byId };
  }
  let cursor = mails.findIndex((m) => m.mailboxId === mailbox.id);
  if (cursor < 0) cursor = mails.length;
  const inboxId = `${mailbox.id}:inbox`;
  const listings = new Map<string, Listing>();
  const items = Object.values(read.messages).reduce((n, d) => n + d.items.length, 0);
  // For each mail by its place: the listing whose item with the mail's Graph id mapped it.
  const seenIn = new Int32Array(mails.length + items);
  for (const [graphFolderId, delta] of Object.entries(read.messages)) {
    const readFolderId = folderIdOf.get(graphFolderId);
    if (!readFolderId) continue;
    const listing: Listing = { n: listings.size + 1, items: delta.items, removed: delta.removed?.length ? new Set(delta.removed) : undefined, full: !!delta.full };
    for (const item of delta.items) {
      if (++run.steps % SLICE_RECORDS === 0) yield;
      let at = cursor < mails.length && mails[cursor].graph?.id === item.id ? cursor : undefined;
      if (at === undefined) {
        index ??= yield* buildIndex();
        const drovantaId = propValue(item as never, PROP.id);
        at = index.byGraphId.get(item.id) ?? (drovantaId ? index.byId.get(drovantaId) : undefined);
      }
      const existing = at === undefined ? undefined : mails[at];
      if (existing && run.pending.has(existing.id)) continue;
      const folderId = (typeof item.parentFolderId === 'string' && folderIdOf.get(item.parentFolderId)) || readFolderId;
      if (existing && at !== undefined) {
        cursor = at + 1;
        // Outlook gives an item a new change key whenever it changes: the same key in the same
        // folder, without extended properties that could have been read anew, maps to the same mail.
        // A mail whose last local change could not be written (conflict mark) is mapped in full.
        if (!(existing.graph?.etag !== undefined && existing.graph.etag === item.changeKey && !existing.graph.conflict && existing.folderId === folderId
          && existing.mailboxId === mailbox.id && item.singleValueExtendedProperties === undefined && !Array.isArray(item.attachments))) {
          writeIfChanged(run, 'mails', existing, mapMail(item, existing, mailbox.id, mailbox.address, folderId));
        }
        if (existing.graph?.id === item.id) seenIn[at] = listing.n;
        continue;
      }
      const next = mapMail(item, undefined, mailbox.id, mailbox.address, folderId);
      mails.push(next);
      const added = mails.length - 1;
      index?.byGraphId.set(item.id, added);
      index?.byId.set(next.id, added);
      seenIn[added] = listing.n;
      cursor = mails.length;
      count(run, 'mails');
      if (next.direction === 'in' && folderId === inboxId) newInbox.push(next.conversationId);
    }
    listings.set(readFolderId, listing);
    yield;
  }
  // What the listings prove gone, in one pass over the mails; the list stays as it is when nothing went.
  const windowStart = read.windowStart;
  const gone = (m: Mail, at: number): boolean => {
    const listing = m.mailboxId === mailbox.id ? listings.get(m.folderId) : undefined;
    if (!listing || !m.graph?.id || run.pending.has(m.id)) return false;
    if (listing.removed?.has(m.graph.id)) return true;
    if (!listing.full || !(m.date >= windowStart) || seenIn[at] === listing.n) return false;
    listing.seen ??= new Set(listing.items.map((i) => i.id));
    return !listing.seen.has(m.graph.id);
  };
  let kept: Mail[] | undefined;
  for (let i = 0; i < mails.length; i++) {
    if (gone(mails[i], i)) kept ??= mails.slice(0, i);
    else kept?.push(mails[i]);
  }
  if (kept) {
    count(run, 'mails', mails.length - kept.length);
    state.mails = kept;
  }
}

/** One folder's listing during a run: what it proves gone, and the Graph ids it holds once asked. */
interface Listing {
  n: number;
  items: readonly GraphMessage[];
  removed?: Set<string>;
  full: boolean;
  seen?: Set<string>;
}

/** Older mails of one folder, loaded on demand; answers how many were added. */
export function addOlderMails(state: AppState, mailboxId: string, folderId: string, messages: readonly GraphMessage[]): number {
  const mailbox = state.mailboxes.find((m) => m.id === mailboxId);
  const folder = state.mailFolders.find((f) => f.id === folderId && f.mailboxId === mailboxId);
  if (!mailbox || !folder) return 0;
  const known = new Set(state.mails.map((m) => m.graph?.id).filter(Boolean));
  let added = 0;
  for (const item of messages) {
    if (known.has(item.id)) continue;
    const mail = mapMail(item, undefined, mailboxId, mailbox.address, folderId);
    state.mails.push(mail);
    known.add(item.id);
    added += 1;
    if (folder.projectId && !mail.isDraft && !state.conversations[mail.conversationId]) state.conversations[mail.conversationId] = folder.projectId;
  }
  return added;
}

// ---------------------------------------------------------------- contacts

/** One contact source (my mailbox or a shared one): found by Graph id or DrovantaId, written when different, removed when gone. */
function mapContacts(run: Run, source: { mailbox: string; items: unknown }): void {
  const { state } = run;
  const shared = source.mailbox !== 'me';
  const ownerId = shared ? undefined : state.me;
  const items = (Array.isArray(source.items) ? source.items : []) as Obj[];
  const aliases = new Map<string, string>();
  const seen = new Set<string>();
  for (const item of items) {
    const gid = String(item.id ?? '');
    if (!gid) continue;
    seen.add(gid);
    const drovantaId = propValue(item as never, PROP.id);
    const derived = stableId('c', gid);
    let existing = state.contacts.find((c) => c.graph?.id === gid) ?? (drovantaId ? state.contacts.find((c) => c.id === drovantaId) : undefined);
    if (existing) {
      for (const other of [drovantaId, derived]) if (other && other !== existing.id) aliases.set(other, existing.id);
      if (run.pending.has(existing.id)) continue;
    } else {
      const id = drovantaId && /^c[-_]/.test(drovantaId) && !state.contacts.some((c) => c.id === drovantaId) ? drovantaId : derived;
      existing = { id, name: '', emails: [], phones: [], status: 'confirmed', projectIds: [], source: 'manual', createdAt: str(item.createdDateTime) ?? new Date().toISOString() };
      state.contacts.push(existing);
      count(run, 'contacts');
    }
    const business = isObj(item.businessAddress) ? item.businessAddress : {};
    const street = str(business.street) ?? '';
    const cityLine = [str(business.postalCode), str(business.city)].filter(Boolean).join(' ');
    const address = street || str(business.city) ? [street, cityLine].filter(Boolean).join(', ') : existing.address;
    const emails = (Array.isArray(item.emailAddresses) ? (item.emailAddresses as Obj[]) : []).map((e) => str(e.address) ?? '').filter(Boolean);
    const phones = [...((item.businessPhones as string[]) ?? []), ...(str(item.mobilePhone) ? [item.mobilePhone as string] : []), ...((item.homePhones as string[]) ?? [])].filter(Boolean);
    const projects = propValue(item as never, PROP.project);
    const next: Contact = defined({
      id: existing.id,
      name: str(item.displayName) ?? '',
      organization: str(item.companyName) || undefined,
      jobTitle: str(item.jobTitle) || undefined,
      emails,
      phones,
      address,
      notes: str(item.personalNotes) || undefined,
      status: 'confirmed' as const,
      ownerId,
      projectIds: projects ? projects.split(',').map((x) => x.trim()).filter(Boolean) : [],
      source: existing.source,
      createdAt: existing.createdAt,
      graph: defined({ id: gid, etag: str(item.changeKey), extra: shared ? { mailbox: source.mailbox } : undefined }),
    });
    writeIfChanged(run, 'contacts', existing, next);
  }
  const mailboxOf = (c: Contact) => String((c.graph?.extra as Obj | undefined)?.mailbox ?? 'me');
  const before = state.contacts.length;
  state.contacts = state.contacts.filter((c) => !c.graph?.id || seen.has(c.graph.id) || run.pending.has(c.id) || mailboxOf(c) !== source.mailbox || c.ownerId !== ownerId);
  if (state.contacts.length !== before) count(run, 'contacts', before - state.contacts.length);
  if (!aliases.size) return;
  const real = (id: string) => aliases.get(id) ?? id;
  for (const p of state.projects) {
    for (const role of (p.roles ?? []) as { contactIds?: string[] }[]) {
      if (role.contactIds?.some((id) => aliases.has(id))) role.contactIds = [...new Set(role.contactIds.map(real))];
    }
  }
  for (const t of state.tasks as { externalIds?: string[] }[]) {
    if (t.externalIds?.some((id) => aliases.has(id))) t.externalIds = [...new Set(t.externalIds.map(real))];
  }
}

/** Contact cards the project team documents carry become contacts of those projects; a real contact with the id wins. */
function mapProjectCards(run: Run): void {
  const { state } = run;
  const cards = new Map<string, { card: Obj; projectIds: string[] }>();
  for (const p of state.projects as (typeof state.projects[number] & { contactCards?: Record<string, unknown> })[]) {
    for (const [id, card] of Object.entries(p.contactCards ?? {})) {
      if (!isObj(card)) continue;
      const entry = cards.get(id) ?? { card, projectIds: [] };
      entry.projectIds.push(p.id);
      cards.set(id, entry);
    }
  }
  const fromCard = (c: Contact) => (c as Contact & { fromProject?: string }).fromProject !== undefined;
  const real = new Set(state.contacts.filter((c) => !fromCard(c)).map((c) => c.id));
  const before = state.contacts.length;
  state.contacts = state.contacts.filter((c) => !fromCard(c) || (cards.has(c.id) && !real.has(c.id)) || run.pending.has(c.id));
  if (state.contacts.length !== before) count(run, 'contacts', before - state.contacts.length);
  for (const [id, { card, projectIds }] of cards) {
    if (real.has(id) || run.pending.has(id)) continue;
    const next = defined({
      id, name: str(card.name) ?? '', organization: str(card.organization), jobTitle: str(card.jobTitle),
      emails: Array.isArray(card.emails) ? (card.emails as string[]) : [], phones: Array.isArray(card.phones) ? (card.phones as string[]) : [],
      address: str(card.address), status: 'confirmed' as const, projectIds, source: 'manual', createdAt: '', fromProject: projectIds[0],
    }) as Contact;
    const existing = state.contacts.find((c) => c.id === id);
    if (existing) writeIfChanged(run, 'contacts', existing, next);
    else {
      state.contacts.push(next);
      count(run, 'contacts');
    }
  }
}

// ---------------------------------------------------------------- shared documents

/** The company setup document: applied unless pending or of a newer format; its item is remembered. */
function mapSetupDoc(run: Run, snapshot: Snapshot): string | undefined {
  const doc = snapshot.docs.setup as DocRead | undefined;
  if (!doc || run.pending.has('setup')) return undefined;
  const graph = (run.state.graph ??= {});
  const docs = (graph.docs ??= {});
  const item = doc.item as Obj & { parentReference?: { driveId?: string } };
  docs.setup = defined({ id: String(item.id ?? ''), etag: str(item.eTag), webUrl: str(item.webUrl), extra: defined({ driveId: item.parentReference?.driveId, anchor: str(snapshot.setupAnchor) }) });
  if (!isObj(doc.json)) return undefined;
  const check = checkFormat(doc.json, SETUP_DOC);
  if (check) noteNewer(run, check, t('stand.file.setup'), doc, doc.json.format);
  if (check?.unreadable) return undefined;
  const before = JSON.stringify(run.state.setup ?? null);
  const stewardBefore = run.state.setup?.steward;
  if (applySetupDoc(run.state, doc.json) && JSON.stringify(run.state.setup ?? null) !== before) count(run, 'setup');
  // The setup was mine to keep and somebody took it over.
  const mine = run.state.people.find((p) => p.id === run.state.me);
  const isMe = (v: unknown) => isObj(v) && ((!!v.id && v.id === run.state.me) || (!!v.email && !!mine?.email && String(v.email).toLowerCase() === mine.email.toLowerCase()));
  const now = run.state.setup?.steward;
  if (isMe(stewardBefore) && isObj(now) && !isMe(now) && now.via === 'takeover') {
    const person = run.state.people.find((p) => p.id === now.id);
    return str(now.name) || person?.name || str(now.email) || person?.email || '';
  }
  return undefined;
}

/** Replaces every use of a person's old id (values, list items, keys) outside the people list. */
function switchPersonIds(run: Run): void {
  const ids = run.renamed;
  let n = 0;
  const walk = (v: unknown): unknown => {
    if (typeof v === 'string') {
      const to = ids.get(v);
      if (to) n += 1;
      return to ?? v;
    }
    if (Array.isArray(v)) {
      const out = v.map(walk);
      return out.some((x) => typeof x === 'string') ? out.filter((x, i) => typeof x !== 'string' || out.indexOf(x) === i) : out;
    }
    if (isObj(v)) {
      for (const [k, x] of Object.entries(v)) {
        const key = ids.get(k);
        const next = walk(x);
        if (key) {
          delete v[k];
          v[key] = next;
          n += 1;
        } else if (next !== x) v[k] = next;
      }
    }
    return v;
  };
  const state = run.state as unknown as Obj;
  for (const [k, v] of Object.entries(state)) if (k !== 'people' && k !== 'me') state[k] = walk(v);
  if (n) count(run, 'people', n);
  log('info', `${ids.size} Personen auf ihre gemeinsame ID umgestellt (Entra-ID jetzt bekannt)`);
}

/** Outlook project folders of one mailbox join their projects; their mails' conversations follow. */
function linkProjectFolders(run: Run, box: Mailbox): void {
  const { state } = run;
  const key = `outlook:${box.address.toLowerCase()}`;
  for (const folder of state.mailFolders) {
    if (folder.mailboxId !== box.id || folder.kind !== 'project' || run.pending.has(folder.id)) continue;
    const project = state.projects.find((p) => !!folder.graph?.id && p.graph?.extra?.[key] === folder.graph.id) ?? state.projects.find((p) => p.id === folder.projectId);
    if (!project) continue;
    const wanted = `${box.id}:p:${project.id}`;
    if (folder.projectId !== project.id) {
      folder.projectId = project.id;
      count(run, 'mailFolders');
    }
    if (folder.id !== wanted && !state.mailFolders.some((f) => f.id === wanted)) {
      const from = folder.id;
      folder.id = wanted;
      for (const x of state.mailFolders) if (x.parentId === from) x.parentId = wanted;
      for (const m of state.mails) {
        if (m.folderId === from) m.folderId = wanted;
        if (m.archivedFolderId === from) m.archivedFolderId = wanted;
      }
      for (const p of state.projects) if (p.outlookFolderIds?.includes(from)) p.outlookFolderIds = p.outlookFolderIds.filter((id) => id !== from);
    }
    if (!project.outlookFolderIds.includes(folder.id)) {
      project.outlookFolderIds = [...project.outlookFolderIds, folder.id];
      count(run, 'projects');
    }
    for (const m of state.mails) {
      if (m.folderId !== folder.id || m.isDraft || state.conversations[m.conversationId] === project.id) continue;
      state.conversations[m.conversationId] = project.id;
      count(run, 'conversations');
    }
  }
}

// ---------------------------------------------------------------- the run

/** Applies a snapshot to the state (inside one external change of the store). */
export function applySnapshot(state: AppState, snapshot: Snapshot, options: ApplyOptions = {}): ApplyResult {
  const steps = applySteps(state, snapshot, options);
  for (;;) {
    const next = steps.next();
    if (next.done) return next.value;
  }
}

/** The run as steps: it pauses after every few hundred records, so that a caller can give the page a break. */
export function* applySteps(state: AppState, snapshot: Snapshot, options: ApplyOptions = {}): Generator<void, ApplyResult, void> {
  const run: Run = { state, pending: options.pending ?? new Set(), changes: {}, renamed: new Map(), at: snapshot.at, steps: 0 };
  const conflicts = saveConflicts(state);
  yield;
  const newInbox: string[] = [];
  const takenOverBy = mapSetupDoc(run, snapshot);
  const account = mapAccount(run, snapshot, options);
  const { myRolesBefore, leftTeam } = account;
  yield;
  for (const read of snapshot.mailboxes) yield* mapMailbox(run, read, newInbox);
  if (account.colleaguesFromTraffic) colleaguesFromTraffic(run, snapshot);
  yield;
  if (!state.mailboxes.some((m) => m.kind === 'personal' && m.ownerId === state.me)) {
    const me = state.people.find((p) => p.id === state.me);
    const address = (me?.email ?? '').toLowerCase();
    const box = state.mailboxes.find((m) => m.address.toLowerCase() === address && address);
    if (box) box.ownerId = state.me;
    else if (address) state.mailboxes.push({ id: stableId('mb', address), kind: 'personal', name: me?.name || address, address, ownerId: state.me });
    if (address) count(run, 'mailboxes');
  }
  if (Array.isArray(snapshot.channels)) mapChannels(run, snapshot.channels as ChannelRead[], (snapshot.channelTeams as string[] | undefined) ?? [], (snapshot.joinedTeams ?? []).map((x) => x.id));
  if (Array.isArray(snapshot.chats)) mapChats(run, snapshot.chats as ChatRead[]);
  if (Array.isArray(snapshot.notebooks)) mapNotes(run, snapshot.notebooks as NotesRead[]);
  yield;
  if (Array.isArray(snapshot.joined)) {
    const graph = (state.graph ??= {});
    graph.joined = { ids: snapshot.joined as string[], at: snapshot.at };
  }
  if (!state.setup) {
    // Defaults, not a setup that was read: changes.setup counts only an applied document.
    state.setup = defaultSetup(state);
  }
  if (options.personal && state.setup.projectsStorage?.kind !== 'onedrive') {
    state.setup.projectsStorage = { ...oneDriveStorage(state, state.me), path: msg('common.projects') };
  }
  const renamed: { projectId: string; from: string }[] = [];
  const drive = snapshot.projectsDrive as ProjectsDriveRead | undefined;
  if (drive && isObj(drive) && Array.isArray(drive.folders)) {
    const storage = (snapshot.projectsDriveOf as StorageLocation | undefined) ?? state.setup.projectsStorage;
    if (storage) mapProjectsDrive(run, drive, storage, undefined, renamed);
    yield;
    const docs = ((state.graph ??= {}).docs ??= {});
    docs.storageRead = { id: drive.folderId, etag: snapshot.at };
  }
  // My own project bases, each with who else sees it.
  const bases = new Map(projectBases(state).filter((b) => b.scope === 'personal').map((b) => [b.id, b]));
  for (const [baseId, read] of Object.entries((snapshot.personalDrives ?? {}) as Record<string, ProjectsDriveRead & { sharedWith?: string[] }>)) {
    const base = bases.get(baseId);
    if (!base || !isObj(read) || !Array.isArray(read.folders)) continue;
    mapProjectsDrive(run, read, base.storage, baseId, renamed);
    if (Array.isArray(read.sharedWith)) {
      // Only names: whatever else a snapshot holds there is no one the view could show.
      const shares = read.sharedWith.filter((x): x is string => typeof x === 'string' && x !== '');
      const graph = (state.graph ??= {});
      if (!sameValue(graph.baseShares?.[baseId], shares)) graph.baseShares = { ...(graph.baseShares ?? {}), [baseId]: shares };
    }
    yield;
  }
  linkProjects(run);
  yield;
  const projectDocs = projectDocsOf(state, readableProjectDocs(drive));
  applyStatuses(run, projectDocs, 'local');
  yield;
  const graphAttachments: GraphAttachments = new Map();
  if (Array.isArray(snapshot.plans)) yield* mapPlans(run, snapshot.plans as PlanRead[], graphAttachments);
  mapTasksAccess(run, snapshot.plannerRead, snapshot.plans as PlanRead[] | undefined);
  yield;
  if (Array.isArray(snapshot.todo)) {
    for (const list of snapshot.todo as TodoListRead[]) {
      mapTodoList(run, list, graphAttachments);
      yield;
    }
  }
  applyStatuses(run, projectDocs, 'planner');
  yield;
  const docAttachments: DocAttachments = new Map();
  applyTaskExtras(run, projectDocs, graphAttachments, docAttachments);
  yield;
  const rewrite = yield* mergeTaskAttachments(run, graphAttachments, docAttachments);
  yield;
  const sharedDone = applySharedMails(run, drive);
  yield;
  for (const box of state.mailboxes) linkProjectFolders(run, box);
  yield;
  if (Array.isArray(snapshot.calendars)) {
    const reads = (snapshot.calendars as CalendarRead[]).filter((c) => isObj(c) && Array.isArray(c.instances));
    for (const read of reads) {
      mapCalendar(run, read);
      yield;
    }
    mapCalendarAccess(run, reads, snapshot.calendarsDenied as string[] | undefined);
  }
  if (drive && isObj(drive)) {
    mapLinkFiles(run, drive, 'eventLinks');
    applyEventLinks(run);
    mapLinkFiles(run, drive, 'mailLinks');
  }
  if (drive && isObj(drive.team)) applyTeamDocs(run, drive.team);
  yield;
  for (const source of snapshot.contacts ?? []) mapContacts(run, source);
  mapProjectCards(run);
  yield;
  mapPersonalDoc(run, snapshot.docs.personal, snapshot.limited);
  mapTimeDoc(run, snapshot.docs.time);
  yield;
  if (snapshot.timeCalendar) {
    const n = applyTimeCalendar(state, snapshot.timeCalendar, run.pending, Date.parse(snapshot.at) || Date.now());
    if (n) count(run, 'timeSegments', n);
  }
  if (Array.isArray(snapshot.files)) {
    for (const tree of snapshot.files as OnlineRootRead[]) {
      mapFiles(run, tree);
      yield;
    }
  }
  ensureRoots(run, !!options.personal);
  yield;
  if (run.renamed.size) switchPersonIds(run);
  yield;
  cleanStorages(run);
  yield;
  restoreConflicts(state, conflicts);
  const graph = (state.graph ??= {});
  graph.lastSync = snapshot.at;
  delete graph.error;
  const result: ApplyResult = { changes: run.changes, newInbox };
  if (renamed.length) result.renamed = renamed;
  if (takenOverBy) result.takenOverBy = takenOverBy;
  if (sharedDone.length) result.sharedDone = sharedDone;
  if (rewrite.length) {
    result.attachmentDocs = rewrite.map(({ projectId }) => {
      const doc = projectDocs.find((d) => d.project.id === projectId)?.doc;
      return { projectId, tasks: (isObj(doc?.tasks) ? doc.tasks : {}) as Record<string, unknown> };
    });
  }
  const mine = state.people.find((p) => p.id === state.me);
  const lost = myRolesBefore.filter((r) => !(mine?.msRoles ?? []).includes(r) && !(leftTeam !== undefined && TEAM_ROLES.includes(r)));
  if (lost.length) result.lostRoles = lost;
  if (leftTeam !== undefined) result.teamLeft = leftTeam;
  return result;
}

