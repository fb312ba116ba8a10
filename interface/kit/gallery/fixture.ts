// The small workspace the gallery's task widgets read.
import { emptyState, type AppState } from '../../state/core/records';

export function galleryTree(): AppState {
  const s = emptyState();
  s.me = 'u1';
  s.company = { ...s.company, id: 'co', name: 'Baumann Planung', domain: 'baumann.de' };
  s.people = [
    { id: 'u1', name: 'Ada Lovelace', initials: 'AL', email: 'ada@baumann.de', title: 'Projektleitung' },
    { id: 'u2', name: 'Ben Berg', initials: 'BB', email: 'ben@baumann.de', title: 'Bauzeichner' },
    { id: 'u3', name: 'Clara Weiß', initials: 'CW', email: 'clara@baumann.de', title: 'Statik' },
  ];
  const base = { number: '', createdAt: '2026-01-01T08:00:00.000Z', ownerId: 'u1', memberIds: ['u1', 'u2'], archived: false, variables: [], roles: [], outlookFolderIds: [], teamsChannelId: '', notebookId: '', lastActivity: '2026-01-01T08:00:00.000Z', links: { outlook: 'owner' as const, sharedMailbox: true, channel: true, notes: 'notebook' as const } };
  s.projects = [
    { ...base, id: 'p1', name: 'Neubau Kita Lindenweg', number: '26-014', icon: 'school' },
    { ...base, id: 'p2', name: 'Sanierung Rathaus', number: '26-015', icon: 'landmark', iconColor: 'purple' },
    { ...base, id: 'p3', name: 'Brücke am Hafen', number: '26-016', icon: 'anchor', iconColor: 'blue' },
  ];
  s.buckets = [
    { id: 'b1', projectId: 'p1', name: 'Offen', kind: 'open', order: 0 },
    { id: 'b2', projectId: 'p1', name: 'In Arbeit', kind: 'active', order: 1 },
    { id: 'b3', projectId: 'p1', name: 'Wartet', kind: 'waiting', order: 2 },
    { id: 'b4', projectId: 'p1', name: 'Erledigt', kind: 'done', order: 3 },
  ];
  const task = (id: string, title: string, bucketId: string, order: number, extra: Partial<AppState['tasks'][number]> = {}) => ({
    id,
    projectId: 'p1',
    bucketId,
    title,
    notes: '',
    assigneeIds: ['u1'],
    createdAt: '2026-01-02T08:00:00.000Z',
    color: 'default' as const,
    order,
    checklist: [],
    ...extra,
  });
  const soon = new Date(Date.now() + 3 * 86_400_000).toISOString();
  s.tasks = [
    task('t1', 'Entwurfsplanung abstimmen', 'b2', 10, { priority: 'urgent', assigneeIds: ['u1', 'u2', 'u3'], externalIds: ['c1'], comments: [
      { id: 'k1', by: 'u2', at: '2026-01-03T09:00:00.000Z', text: 'Termin mit dem Bauherrn steht: Donnerstag, 10 Uhr vor Ort.' },
      { id: 'k2', by: 'u1', at: '2026-01-03T10:15:00.000Z', text: 'Danke, ich bringe die Entwurfspläne mit.' },
    ] }),
    task('t2', 'Brandschutzkonzept anfragen', 'b1', 20, { priority: 'important', repeat: 'weekly', reminder: soon, due: '2026-12-18' }),
    task('t3', 'Statik prüfen lassen', 'b3', 30, { assigneeIds: ['u3'], attachments: [
      { id: 'a1', name: 'Statik.pdf', fileId: 'f5' },
      { id: 'a2', name: 'Portal Bauamt', url: 'https://bauamt.example.org/akte/2026-014' },
      { id: 'a3', name: 'Rückfrage Brandschutz', conversationId: 'conv-1' },
      { id: 'a4', name: 'Foto Baugrube.jpg', error: { code: 'share' } },
    ], externalIds: ['c1'], due: '2026-12-22' }),
    task('t4', 'Baugenehmigung einreichen', 'b4', 40, { completedAt: '2026-01-05T10:00:00.000Z', priority: 'low' }),
    ...Array.from({ length: 24 }, (_, i) => task(`t${i + 5}`, `Leistungsverzeichnis Los ${i + 1}`, 'b1', 50 + i * 10)),
  ];
  s.contacts = [
    { id: 'c1', name: 'Kim Schulte', organization: 'Ingenieurbüro Schulte', emails: ['kim@schulte.de'], phones: [], status: 'confirmed', projectIds: ['p1'], source: 'manual', createdAt: '2026-01-01T08:00:00.000Z' },
    { id: 'c2', name: 'Ole Hansen', organization: 'Privat', emails: ['ole@example.org'], phones: [], status: 'confirmed', projectIds: [], source: 'manual', createdAt: '2026-01-01T08:00:00.000Z' },
  ];
  // Names that no longer follow their projects, for the align dialog.
  s.mailboxes = [
    { id: 'mb1', kind: 'personal', name: 'Ada Lovelace', address: 'ada@baumann.de', ownerId: 'u1' },
    { id: 'mb-info', kind: 'shared', name: 'Baumann Planung', address: 'info@baumann.de' },
  ] as AppState['mailboxes'];
  s.mailFolders = [
    { id: 'mf1', mailboxId: 'mb1', parentId: null, name: 'Kita Lindenweg', kind: 'project', projectId: 'p1' },
    { id: 'mf2', mailboxId: 'mb-info', parentId: null, name: 'Kita Lindenweg', kind: 'project', projectId: 'p1' },
    { id: 'mf3', mailboxId: 'mb1', parentId: null, name: 'Rathaus', kind: 'project', projectId: 'p2' },
  ];
  s.channels = [{ id: 'ch1', kind: 'channel', name: 'Kita Lindenweg', memberIds: ['u1', 'u2'], projectId: 'p1' }];
  s.graph = { available: { tasks: true, chat: true, notes: false } } as AppState['graph'];
  s.templates = [{
    id: 'tpl-schule', name: 'Schulbau', description: 'Schulen und Kitas', icon: 'school', iconColor: 'green', version: 2, createdAt: '2025-11-01T08:00:00.000Z',
    createdBy: 'u1', active: true, folders: [], buckets: [], tasks: [], variables: [], roles: [], mailDrafts: [],
  }];
  const p1 = s.projects[0];
  p1.templateId = 'tpl-schule';
  p1.variables = [
    { key: 'adresse', label: 'Objektadresse', type: 'address', value: 'Lindenweg 3, 76133 Karlsruhe', required: true },
    { key: 'auftragswert', label: 'Auftragswert', type: 'money', value: '48000' },
  ];
  p1.roles = [{ key: 'bauherr', label: 'Bauherr', contactIds: ['c1'] }, { key: 'architekt', label: 'Architekt', contactIds: [] }];
  s.conversations = { 'conv-1': 'p1', 'conv-2': 'p1' };
  const mailBase = { mailboxId: 'mb1', folderId: 'mb1:drafts', direction: 'out' as const, from: { name: 'Ada Lovelace', email: 'ada@baumann.de' }, to: [{ name: 'Kim Schulte', email: 'kim@schulte.de' }], cc: [], body: 'Guten Tag', read: true, done: false, flagged: false, attachments: [] };
  s.mails = [
    { ...mailBase, id: 'm1', conversationId: 'conv-1', subject: 'Auftragsbestätigung 26-014', date: '2026-01-05T09:00:00.000Z', isDraft: true },
    { ...mailBase, id: 'm2', conversationId: 'conv-2', folderId: 'mb1:sent', subject: 'Terminvorschlag Baubesprechung', date: '2026-01-06T09:00:00.000Z' },
  ] as AppState['mails'];
  s.fileRoots = [
    { id: 'root:company', kind: 'company', label: 'Firmenablage' },
    { id: 'root:p1', kind: 'project', projectId: 'p1', label: 'Neubau Kita Lindenweg' },
    { id: 'root:p2', kind: 'project', projectId: 'p2', label: 'Sanierung Rathaus' },
  ];
  const node = (id: string, rootId: string, parentId: string | null, name: string, extra: Partial<AppState['files'][number]> = {}): AppState['files'][number] => ({
    id, rootId, parentId, name, kind: 'folder', createdAt: '2026-01-02T08:00:00.000Z', modifiedAt: '2026-01-05T10:12:00.000Z', modifiedBy: 'u2', ...extra,
  });
  s.files = [
    node('f1', 'root:p1', null, '01_Eingang'),
    node('f2', 'root:p1', null, '04_Planung'),
    node('f3', 'root:p1', 'f2', 'Entwurf'),
    node('f4', 'root:p1', 'f2', 'Genehmigung'),
    node('f5', 'root:p1', 'f3', 'Grundriss EG.pdf', {
      kind: 'file', mime: 'application/pdf', size: 482_113,
      versions: [
        { id: 'v1', at: '2025-12-01T09:00:00.000Z', by: 'u3', size: 301_554 },
        { id: 'v2', at: '2025-12-15T15:30:00.000Z', by: 'u2', size: 455_020 },
      ],
      shares: [{ id: 'sh1', scope: 'org', edit: false, createdAt: '2026-01-05T10:00:00.000Z', createdBy: 'u1', peopleIds: [] }],
    }),
    node('f6', 'root:company', null, 'Vorlagen'),
    node('f7', 'root:company', 'f6', 'Briefbogen.docx', { kind: 'file', size: 38_912 }),
    node('f8', 'root:p2', null, 'Bestand'),
  ];
  return s;
}
