// The mapper beside its peer in the same run: applying a snapshot of 50,000 mails and 20,000
// tasks to an empty state against JSON.parse of the snapshot's text (rounds interleaved), the
// same snapshot applied again to the state it made, the heap a mapped mail takes against its
// JSON text, and the longest stretch the page would be busy without a break.
import { applySnapshot, emptyState } from '../map';
import { applySnapshotInSlices } from '../mapSlices';
import type { AppState } from '../../state/core/records';
import type { Snapshot } from '../pull';
import { gc, ms, q } from './benchSupport';

const MAILS = 50000;
const FOLDERS = 10;
const TASKS = 20000;
const PLANS = 40;
const ROUNDS = Number(process.env.MAP_BENCH_ROUNDS) || 5;
const ADDRESS = 'anna@contoso.example';

function mails(): Snapshot['mailboxes'] {
  const folders = Array.from({ length: FOLDERS }, (_, i) => ({ id: `gf${i}`, displayName: i === 0 ? 'Posteingang' : `Ordner ${i}`, ...(i === 0 ? { wellKnown: 'inbox' } : {}) }));
  const messages: Record<string, { items: Record<string, unknown>[]; removed: string[]; deltaLink: string; full: boolean }> = {};
  for (const f of folders) messages[f.id] = { items: [], removed: [], deltaLink: 'x', full: true };
  const start = Date.parse('2025-01-01T00:00:00Z');
  for (let i = 0; i < MAILS; i++) {
    const folder = folders[i % FOLDERS];
    const sender = i % 3 === 0 ? ADDRESS : `person${i % 97}@contoso.example`;
    messages[folder.id].items.push({
      id: `AAMkAG${i.toString(36).padStart(8, '0')}`, changeKey: `CQAAAB${i}`, parentFolderId: folder.id, conversationId: `conv-${Math.floor(i / 3)}`,
      subject: `Angebot ${i} für das Projekt Neubau`, from: { emailAddress: { name: `Person ${i % 97}`, address: sender } },
      toRecipients: [{ emailAddress: { name: 'Anna Berg', address: ADDRESS } }], ccRecipients: [],
      receivedDateTime: new Date(start + i * 60000).toISOString(), sentDateTime: new Date(start + i * 60000 - 5000).toISOString(),
      isRead: i % 4 !== 0, isDraft: false, flag: { flagStatus: i % 50 === 0 ? 'flagged' : 'notFlagged' }, categories: [],
      internetMessageId: `<m${i}@contoso.example>`, webLink: `https://outlook.office.com/mail/id/${i}`, hasAttachments: false,
      body: { contentType: 'text', content: `Guten Tag,\r\nanbei das Angebot ${i}. Bitte um Rückmeldung bis Freitag.\r\nViele Grüße` },
    });
  }
  return [{ kind: 'personal', address: ADDRESS, displayName: 'Anna Berg', userId: 'u1', folders, messages, windowStart: '2024-01-01T00:00:00Z', categories: [] } as never];
}

function tasks(): Partial<Snapshot> {
  const folders: Record<string, unknown>[] = [];
  const metas: Record<string, unknown> = {};
  const plans: Record<string, unknown>[] = [];
  const per = TASKS / PLANS;
  for (let p = 0; p < PLANS; p++) {
    const name = `Projekt ${p}`;
    folders.push({ id: `fold${p}`, name, folder: {}, webUrl: `https://x/${p}`, parentReference: { driveId: 'd1', id: 'root' } });
    metas[`fold${p}`] = { item: { id: `doc${p}`, name: 'projekt.json', eTag: `"e${p}"`, parentReference: { driveId: 'd1' } }, json: { format: 1, id: `p${p}`, name, ownerId: 'u-a', memberIds: [] } };
    const buckets = ['Zu erledigen', 'In Arbeit', 'Erledigt'].map((b, i) => ({ id: `pl${p}-b${i}`, name: b, orderHint: String(i), '@odata.etag': 'W/"b"' }));
    const list = Array.from({ length: per }, (_, i) => ({
      id: `pl${p}-t${i}`, planId: `plan${p}`, bucketId: buckets[i % 3].id, title: `Aufgabe ${i}`, orderHint: String(i).padStart(6, '0'), '@odata.etag': `W/"t${i}"`,
      assignments: {}, percentComplete: i % 3 === 2 ? 100 : 0, completedDateTime: i % 3 === 2 ? '2025-02-01T00:00:00Z' : undefined, priority: 5, createdDateTime: '2025-01-01T00:00:00Z',
    }));
    const details: Record<string, unknown> = {};
    for (const t of list) details[t.id] = { description: `Beschreibung ${t.title}`, checklist: {}, references: {}, '@odata.etag': 'W/"d"' };
    plans.push({ plan: { id: `plan${p}`, title: name, '@odata.etag': 'W/"p"' }, buckets, tasks: list, details });
  }
  return {
    projectsDrive: { driveId: 'd1', folderId: 'root', folders, groups: [], unread: [], metas, mails: {}, links: {}, mailLinks: {}, team: {} },
    projectsDriveOf: { kind: 'onedrive', site: '', library: '', path: 'Projekte', url: '' },
    plans, plannerRead: 'ok',
  };
}

export async function run(): Promise<void> {
  const snapshot: Snapshot = {
    at: '2025-06-01T00:00:00Z', me: { id: 'u1', displayName: 'Anna Berg', mail: ADDRESS }, mailboxes: mails(), docs: {}, limited: [], ...tasks(),
  };
  const text = JSON.stringify(snapshot);
  console.log(`snapshot: ${MAILS} mails in ${FOLDERS} folders, ${TASKS} tasks in ${PLANS} plans, ${(text.length / 1e6).toFixed(1)} MB of JSON`);

  const program: number[] = [];
  const peer: number[] = [];
  const again: number[] = [];
  let state = emptyState();
  for (let r = 0; r < ROUNDS; r++) {
    gc();
    state = emptyState();
    let t = performance.now();
    const result = applySnapshot(state, snapshot);
    program.push(performance.now() - t);
    if (state.mails.length !== MAILS || state.tasks.length !== TASKS) throw new Error(`mapped ${state.mails.length} mails and ${state.tasks.length} tasks`);
    if (!result.changes.mails) throw new Error('nothing changed');
    gc();
    t = performance.now();
    const parsed = JSON.parse(text) as Snapshot;
    peer.push(performance.now() - t);
    if (!parsed.mailboxes.length) throw new Error('nothing parsed');
    gc();
    t = performance.now();
    const second = applySnapshot(state, snapshot);
    again.push(performance.now() - t);
    if (Object.keys(second.changes).length) throw new Error(`the unchanged snapshot changed ${JSON.stringify(second.changes)}`);
  }
  const line = (label: string, xs: number[], target: string) => {
    const r = (p: number) => q(xs, p) / q(peer, p);
    console.log(`${label}: program p50 ${ms(q(xs, 0.5))} p99 ${ms(q(xs, 0.99))}; peer JSON.parse p50 ${ms(q(peer, 0.5))} p99 ${ms(q(peer, 0.99))}; ratio p50 ${r(0.5).toFixed(2)}× p99 ${r(0.99).toFixed(2)}× (target ${target})`);
  };
  line('first apply', program, '≤ 3×');
  line('same snapshot again', again, '≤ 1×');

  // Heap of the mapped mails against the JSON text of the Graph messages they came from.
  const onlyMail: Snapshot = { at: snapshot.at, me: snapshot.me, mailboxes: snapshot.mailboxes, docs: {}, limited: [] };
  state = emptyState();
  gc();
  const before = process.memoryUsage().heapUsed;
  applySnapshot(state, onlyMail);
  gc();
  const heap = process.memoryUsage().heapUsed - before;
  const jsonPerMail = JSON.stringify(Object.values(onlyMail.mailboxes[0].messages).flatMap((d) => d.items)).length / MAILS;
  const perMail = heap / state.mails.length;
  console.log(`heap per mapped mail ${perMail.toFixed(0)} B; its Graph JSON text ${jsonPerMail.toFixed(0)} B; ratio ${(perMail / jsonPerMail).toFixed(2)}× (target ≤ 1.5×)`);
  console.log(`one synchronous apply, busy without a break: ${ms(Math.max(...program))}`);

  // The same snapshot applied in slices, to an empty state and again to the state it made; the
  // longest slice stands for the longest task the page would see (the commit included).
  for (const label of ['in slices, first apply', 'in slices, same snapshot again']) {
    const host = { state: label.endsWith('again') ? state : emptyState(), getState: () => host.state, applyExternal: (recipe: (d: AppState) => void) => {
      const next = { ...host.state };
      recipe(next);
      host.state = next;
    } };
    if (label.endsWith('again')) {
      host.state = emptyState();
      applySnapshot(host.state, snapshot);
    }
    gc();
    const t = performance.now();
    const sliced = await applySnapshotInSlices(host, snapshot);
    const total = performance.now() - t;
    console.log(`${label}: ${sliced.slices} slices in ${ms(total)}, longest ${ms(sliced.longestMs)} (target ≤ 50 ms)`);
  }
}
