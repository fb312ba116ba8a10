// Writes tenant-full.json: a whole company for the first full round of the program, signed in as
// anna. Two colleagues in one team with a plan of 3 buckets and 12 tasks; the team's library holds
// the main storage "Projekte" with 5 project folders, the company setup document and the signpost
// at the library root; anna has 200 mails in 3 folders, 20 events, 10 contacts and 2 chats; max is
// a personal account in the consumer tenant. Times are relative ("now-3d"), so the mails and events
// stay inside the program's read windows whenever the fake starts.
// Run: node host/tests/tools/fake-m365/make-tenant-full.mjs
import { writeFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';

const OUT = fileURLToPath(new URL('./tenant-full.json', import.meta.url));
const ORG = '7f4c3b2a-1d9e-4c8b-a6f5-0e1d2c3b4a59';
const CONSUMER = '9188040d-6c67-4c5b-b112-36a304b66dad';
const HOST = 'contoso.sharepoint.example';
const DRIVE = 'D-projekte-dokumente';
const STORAGE = 'Y-projekte';
const ANNA = 'anna@contoso.example';
const BEN = 'ben@contoso.example';

const PROJECTS = [
  ['2026-01', 'Neubau Nord'],
  ['2026-02', 'Sanierung Altbau'],
  ['2026-03', 'Halle Süd'],
  ['2026-04', 'Kita Am Park'],
  ['2026-05', 'Bürohaus West'],
];
const EXTERNAL = ['kunde@fabrikam.example', 'planung@northwind.example', 'statik@adatum.example', 'max@outlook.example'];
const FOLDERS = [
  { key: 'inbox', displayName: 'Posteingang', wellKnownName: 'inbox' },
  { key: 'sentitems', displayName: 'Gesendete Elemente', wellKnownName: 'sentitems' },
  { key: 'drafts', displayName: 'Entwürfe', wellKnownName: 'drafts' },
  { key: 'archive', displayName: 'Archiv', wellKnownName: 'archive' },
  { key: 'deleteditems', displayName: 'Gelöschte Elemente', wellKnownName: 'deleteditems' },
  { key: 'junk', displayName: 'Junk-E-Mail', wellKnownName: 'junkemail' },
];

const ago = (i, spreadDays = 28) => `now-${i % spreadDays}d-${(i * 7) % 23}h-${(i * 13) % 59}m`;
const address = (email) => ({ emailAddress: { address: email, name: email } });

function mails() {
  const out = [];
  // 120 in the inbox: a third from ben, the rest from outside.
  for (let i = 0; i < 120; i++) {
    const project = PROJECTS[i % PROJECTS.length][1];
    const from = i % 3 === 0 ? BEN : EXTERNAL[i % EXTERNAL.length];
    out.push({ folder: 'inbox', subject: `${project}: Rückfrage ${i + 1}`, from, to: [address(ANNA)], body: `Nachricht ${i + 1} zu ${project}.`, receivedDateTime: ago(i), isRead: i % 4 !== 0 });
  }
  // 50 sent by anna.
  for (let i = 0; i < 50; i++) {
    const project = PROJECTS[i % PROJECTS.length][1];
    out.push({ folder: 'sentitems', subject: `AW: ${project}: Rückfrage ${i + 1}`, from: ANNA, to: [address(EXTERNAL[i % EXTERNAL.length])], body: `Antwort ${i + 1}.`, receivedDateTime: ago(i + 3), isRead: true });
  }
  // 30 filed in the archive.
  for (let i = 0; i < 30; i++) {
    out.push({ folder: 'archive', subject: `Rechnung ${1000 + i}`, from: EXTERNAL[i % 3], to: [address(ANNA)], body: `Rechnung ${1000 + i} im Anhang.`, receivedDateTime: ago(i + 5), isRead: true });
  }
  return out;
}

function events() {
  return Array.from({ length: 20 }, (_, i) => {
    const day = i * 3 - 20;
    const at = `now${day < 0 ? '' : '+'}${day}d`;
    return { subject: `${PROJECTS[i % PROJECTS.length][1]}: Termin ${i + 1}`, start: `${at}+${9 + (i % 6)}h`, end: `${at}+${10 + (i % 6)}h`, organizer: address(ANNA) };
  });
}

const contacts = () => [
  ['Clara Fischer', 'clara.fischer@fabrikam.example'], ['David Wolf', 'david.wolf@fabrikam.example'], ['Eva Neumann', 'eva@northwind.example'],
  ['Felix Braun', 'felix@northwind.example'], ['Gina Roth', 'gina@adatum.example'], ['Hans Keller', 'hans@adatum.example'],
  ['Ida Vogel', 'ida@tailspin.example'], ['Jan Schulz', 'jan@tailspin.example'], ['Katrin Lang', 'katrin@litware.example'], ['Lukas Hahn', 'lukas@litware.example'],
].map(([displayName, email]) => ({ displayName, email }));

const origin = { name: 'Anna Berg', email: ANNA, at: 'now-120d' };
const setupDoc = {
  format: 1,
  company: { name: 'Contoso Bau', domain: 'contoso.example', teamName: 'Contoso Projekte' },
  setup: {
    origin,
    steward: { name: 'Anna Berg', email: ANNA, since: origin.at, via: 'setup' },
    history: [{ at: origin.at, action: 'created', by: { name: 'Anna Berg', email: ANNA } }],
    projectsStorage: { kind: 'sharepoint', site: 'Projekte', library: 'Dokumente', path: 'Projekte', url: `https://${HOST}/sites/Projekte`, driveId: DRIVE, itemId: STORAGE },
    teamId: 'team-1',
    teamSource: 'storage',
    numberScheme: { pattern: '{YYYY}-{NN}' },
  },
  templates: [],
};

const projectDoc = ([number, name], i) => ({
  format: 1,
  id: `prj-${i + 1}`,
  number,
  name,
  icon: 'folder-kanban',
  createdAt: `now-${100 - i * 10}d`,
  archived: false,
  variables: [],
  roles: [],
  lastActivity: `now-${i + 1}d`,
  links: { outlook: 'owner', sharedMailbox: true, channel: true, notes: 'notebook' },
});

const by = { user: { id: 'a1b2c3d4-0000-4000-8000-00000000a001', email: ANNA, displayName: 'Anna Berg' } };
const libraryItems = [
  { name: '.drovanta', path: '', folder: true },
  { name: 'wegweiser.json', path: '.drovanta', content: { format: 1, einrichtung: { driveId: DRIVE, itemId: STORAGE } }, lastModifiedBy: by },
  { id: STORAGE, name: 'Projekte', path: '', folder: true },
  { name: '.drovanta', path: 'Projekte', folder: true },
  { name: 'einrichtung.json', path: 'Projekte/.drovanta', content: setupDoc, lastModifiedBy: by },
  ...PROJECTS.flatMap((p, i) => [
    { name: p[1], path: 'Projekte', folder: true },
    { name: '.drovanta', path: `Projekte/${p[1]}`, folder: true },
    { name: 'projekt.json', path: `Projekte/${p[1]}/.drovanta`, content: projectDoc(p, i), lastModifiedBy: by },
    { name: 'Lageplan.pdf', path: `Projekte/${p[1]}`, size: 2048 + i },
  ]),
];

const BUCKETS = ['Offen', 'In Arbeit', 'Erledigt'];
const plan = {
  group: 'team-1',
  title: PROJECTS[0][1],
  buckets: BUCKETS,
  tasks: Array.from({ length: 12 }, (_, i) => ({
    title: ['Vermessung beauftragen', 'Lageplan prüfen', 'Angebot einholen', 'Statik anfragen', 'Bauantrag stellen', 'Baustelle einrichten',
      'Rohbau abnehmen', 'Fenster bestellen', 'Elektro planen', 'Heizung planen', 'Übergabe vorbereiten', 'Schlussrechnung'][i],
    bucket: BUCKETS[i % 3],
    ...(i % 3 === 2 ? { percentComplete: 100 } : {}),
  })),
};

const seed = {
  orgTenant: ORG,
  personalTenant: CONSUMER,
  domains: { 'contoso.example': ORG },
  defaultUser: ANNA,
  users: {
    [ANNA]: {
      name: 'Anna Berg', tenant: 'org', oid: 'a1b2c3d4-0000-4000-8000-00000000a001', wids: ['62e90394-69f5-4237-9190-012177145e10'], jobTitle: 'Projektleitung',
      mail: { folders: FOLDERS, messages: mails(), categories: [{ id: 'c1', displayName: 'Rot', color: 'preset0' }] },
      calendar: { events: events() },
      contacts: contacts(),
    },
    [BEN]: {
      name: 'Ben Krause', tenant: 'org', oid: 'a1b2c3d4-0000-4000-8000-00000000b002', jobTitle: 'Bauleitung',
      mail: { folders: [FOLDERS[0]], messages: [] },
    },
    'max@outlook.example': {
      name: 'Max Muster', tenant: 'personal', oid: '00000000-0000-0000-0000-00000000c003',
      mail: { folders: [{ key: 'inbox', displayName: 'Inbox', wellKnownName: 'inbox' }], messages: [{ folder: 'inbox', subject: 'Hallo', from: 'kunde@fabrikam.example', body: 'Hallo Max.', receivedDateTime: 'now-1d' }] },
      todo: [{ displayName: 'Einkauf', tasks: [{ title: 'Papier', checklist: ['A4', 'A3'] }, { title: 'Toner' }] }],
    },
  },
  sites: [{ host: HOST, path: 'sites/Projekte', displayName: 'Projekte', drives: [{ id: DRIVE, name: 'Dokumente', urlName: 'Shared Documents', items: libraryItems }] }],
  teams: [{ id: 'team-1', displayName: 'Contoso Projekte', members: [ANNA, BEN], owners: [ANNA], site: 'sites/Projekte', channels: [{ displayName: PROJECTS[0][1], messages: 3 }] }],
  planner: [plan],
  chats: [
    { members: [ANNA, BEN], chatType: 'oneOnOne', messages: 4 },
    { members: [ANNA, BEN], chatType: 'group', topic: 'Bauleitung', messages: 6, pinned: 1 },
  ],
};

writeFileSync(OUT, `${JSON.stringify(seed, null, 1)}\n`);
console.log(`${OUT}: ${seed.users[ANNA].mail.messages.length} Mails, ${seed.users[ANNA].calendar.events.length} Termine, ${PROJECTS.length} Projekte, ${plan.tasks.length} Aufgaben`);
