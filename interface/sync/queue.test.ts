import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { getHinweise, resetHinweise } from '../shell/notices/notices';
import { registerNoticeTexts } from '../shell/notices/hinweisMelden';
import { emptyState, type AppState } from '../state/core/records';
import { createGraphKv, type KvStorage } from './kv';
import { registerSyncMessages } from './messages';
import {
  createSyncQueue,
  deferDelay,
  offlineBackoff,
  retryBackoff,
  type PushResult,
  type QueueItem,
  type QueueOptions,
  type RunHooks,
  type SyncOp,
} from './queue';

registerSyncMessages();
registerNoticeTexts();

/** A Storage stand-in that can refuse writes, as a full or switched-off browser storage does. */
function memoryStorage() {
  const map = new Map<string, string>();
  let refuse = false;
  const storage: KvStorage & { refuse(on: boolean): void; map: Map<string, string> } = {
    map,
    refuse: (on) => void (refuse = on),
    get length() {
      return map.size;
    },
    key: (i) => [...map.keys()][i] ?? null,
    getItem: (k) => map.get(k) ?? null,
    setItem: (k, v) => {
      if (refuse) throw new DOMException('quota', 'QuotaExceededError');
      map.set(k, v);
    },
    removeItem: (k) => void map.delete(k),
  };
  return storage;
}

function setup(extra: Partial<QueueOptions> = {}) {
  const storage = memoryStorage();
  const counts: number[] = [];
  const queue = createSyncQueue({ kv: createGraphKv(storage), onChange: (n) => counts.push(n), ...extra });
  return { queue, storage, counts };
}

const patch = (ref: string, from: string, to: string): QueueItem => ({
  key: `task.patch:${ref}`,
  kind: 'task.patch',
  ref,
  fields: { title: to },
  base: { title: from },
});

/** Run hooks over a plain state tree, with the pushes answered by `answer`. */
function hooks(answer: (op: SyncOp) => PushResult | Promise<PushResult>, clock: { now: number }, state: AppState = emptyState()) {
  const pushed: SyncOp[] = [];
  const h: RunHooks = {
    context: () => ({ state }),
    push: async (op) => {
      pushed.push(op);
      return answer(op);
    },
    apply: (change) => change(state),
    now: () => clock.now,
  };
  return { h, pushed, state };
}

beforeEach(() => resetHinweise());

describe('coalescing', () => {
  it('drops a change that was undone before it left, and keeps the oldest base', () => {
    const { queue } = setup();
    queue.enqueue([patch('t1', 'A', 'B')], 1000);
    queue.enqueue([patch('t1', 'B', 'A')], 1001);
    expect(queue.size).toBe(0);
    queue.enqueue([patch('t1', 'A', 'B')], 1002);
    queue.enqueue([patch('t1', 'B', 'C')], 1003);
    expect(queue.ops().map((op) => [op.fields, op.base, op.createdAt])).toEqual([[{ title: 'C' }, { title: 'A' }, 1002]]);
  });

  it('drops an update while the creation waits, and keeps it apart once the creation runs', async () => {
    const { queue } = setup();
    queue.enqueue([{ key: 'task.create:t1', kind: 'task.create', ref: 't1' }], 0);
    expect(queue.enqueue([patch('t1', 'A', 'B')], 1)).toBe(0);
    let release: () => void = () => {};
    const clock = { now: 10 };
    const { h } = hooks(() => new Promise<PushResult>((r) => (release = () => r({ status: 'done' }))), clock);
    const run = queue.run(h);
    await vi.waitFor(() => expect(queue.ops()[0].started).toBe(true));
    expect(queue.enqueue([patch('t1', 'A', 'B')], 11)).toBe(1);
    // A cancel never removes the entry in flight.
    queue.enqueue([{ cancel: 'task.create:t1' }]);
    expect(queue.ops().map((op) => op.kind)).toEqual(['task.create', 'task.patch']);
    release();
    await run;
  });

  it('turns a document change without fields into a whole-document write', () => {
    const { queue } = setup();
    queue.enqueue([{ key: 'project.doc:p1', kind: 'project.doc', ref: 'p1', fields: { a: 1 }, base: { a: 0 }, data: { x: 1 } }], 0);
    queue.enqueue([{ key: 'project.doc:p1', kind: 'project.doc', ref: 'p1', data: { y: 2 } }], 1);
    expect(queue.ops()).toMatchObject([{ data: { x: 1, y: 2 } }]);
    expect(queue.ops()[0].fields).toBeUndefined();
  });

  it('holds a sent mail for the send delay, so that a cancel within it undoes the send', () => {
    const { queue } = setup();
    queue.enqueue([{ key: 'mail.send:m1', kind: 'mail.send', ref: 'm1' }, { key: 'plan.delete:p1', kind: 'plan.delete', ref: 'p1' }], 5000);
    expect(queue.ops().map((op) => op.nextAt)).toEqual([15000, 65000]);
    expect(queue.sendPending('m1')).toBe(true);
    queue.enqueue([{ cancel: 'mail.send:m1' }]);
    expect(queue.sendPending('m1')).toBe(false);
    expect(queue.size).toBe(1);
  });
});

describe('order and outcomes', () => {
  it('runs due entries by priority, then age, and makes deferred entries due again after a success', async () => {
    const prio: Record<string, number> = { 'task.create': 5, 'bucket.create': 2, 'mail.patch': 9 };
    const { queue } = setup({ priority: (k) => prio[k] ?? 0 });
    queue.enqueue([{ key: 'mail.patch:m', kind: 'mail.patch', ref: 'm' }], 1);
    queue.enqueue([{ key: 'task.create:a', kind: 'task.create', ref: 'a' }], 2);
    queue.enqueue([{ key: 'task.create:b', kind: 'task.create', ref: 'b' }], 3);
    queue.enqueue([{ key: 'bucket.create:x', kind: 'bucket.create', ref: 'x' }], 4);
    const clock = { now: 100 };
    let first = true;
    const { h, pushed } = hooks((op) => {
      if (op.ref === 'a' && first) {
        first = false;
        return { status: 'defer', reason: 'bucket missing' };
      }
      return { status: 'done' };
    }, clock);
    const counts = await queue.run(h);
    expect(pushed.map((op) => op.ref)).toEqual(['x', 'a', 'b', 'm']);
    expect(counts).toEqual({ done: 3, deferred: 1, retried: 0, conflicts: 0, failed: 0 });
    // Deferred in this loop, it waits for its own delay.
    expect(queue.ops()).toMatchObject([{ ref: 'a', waits: 1, nextAt: 600 }]);
    clock.now = 600;
    await queue.run(h);
    expect(queue.size).toBe(0);
  });

  it('runs an entry only once its latest time has come, and tells the earliest time of all', async () => {
    const { queue } = setup();
    queue.enqueue(['a', 'b', 'c'].map((ref) => patch(ref, 'x', 'y')), 0);
    const clock = { now: 0 };
    const answers: Record<string, PushResult[]> = {
      a: [{ status: 'retry', afterMs: 2000 }, { status: 'done' }],
      b: [{ status: 'member', error: '403' }, { status: 'retry', afterMs: 5000 }, { status: 'done' }],
      c: [{ status: 'done' }],
    };
    const { h, pushed } = hooks((op) => answers[op.ref].shift()!, clock);
    const ran = async (at: number) => {
      clock.now = at;
      const from = pushed.length;
      await queue.run(h);
      return pushed.slice(from).map((op) => op.ref);
    };
    expect(await ran(0)).toEqual(['a', 'b', 'c']);
    expect(queue.nextDue()).toBe(2000);
    // Woken, the member pause is over at once: its old time of 30 minutes no longer counts.
    queue.wakeMember(500);
    expect(queue.nextDue()).toBe(500);
    expect(await ran(400)).toEqual([]);
    expect(await ran(500)).toEqual(['b']);
    expect(await ran(2000)).toEqual(['a']);
    expect(queue.nextDue()).toBe(5500);
    expect(await ran(30 * 60000)).toEqual(['b']);
    expect(await ran(30 * 60000 + 1)).toEqual([]);
    expect(queue.size).toBe(0);
    expect(queue.nextDue()).toBeUndefined();
  });

  it('tries a failing entry once per run, even when each try outlasts the backoff of the others', async () => {
    const { queue } = setup();
    queue.enqueue(['a', 'b', 'c'].map((ref) => patch(ref, 'x', 'y')), 0);
    const clock = { now: 0 };
    // A service answering 503 after a long wait: by the end of each try the others are due again.
    const { h, pushed } = hooks(() => {
      clock.now += 10000;
      return { status: 'retry', error: '503', afterMs: 2000 };
    }, clock);
    const counts = await queue.run(h);
    expect(pushed.map((op) => op.ref)).toEqual(['a', 'b', 'c']);
    expect(counts.retried).toBe(3);
    expect(queue.size).toBe(3);
  });

  it('backs off by the tables', () => {
    expect([1, 2, 3, 9, 10, 20].map(retryBackoff)).toEqual([2000, 4000, 8000, 512000, 900000, 900000]);
    expect([1, 2, 6, 7, 12].map(offlineBackoff)).toEqual([5000, 10000, 160000, 300000, 300000]);
    expect([1, 2, 119, 120, 500].map(deferDelay)).toEqual([500, 1000, 59500, 60000, 60000]);
  });

  it('stops the loop when offline or signed out, pausing the entry', async () => {
    const { queue } = setup();
    queue.enqueue([{ key: 'event.create:e', kind: 'event.create', ref: 'e' }, { key: 'contact.create:c', kind: 'contact.create', ref: 'c' }], 0);
    const clock = { now: 1000 };
    const offline = await queue.run(hooks(() => ({ status: 'offline', error: 'POST /me/events: 0', unknown: true }), clock).h);
    expect(offline.offline).toBe('POST /me/events: 0');
    expect(queue.ops()[0]).toMatchObject({ paused: 'offline', pauses: 1, unknown: true, nextAt: 6000 });
    clock.now = 6000;
    const auth = await queue.run(hooks(() => ({ status: 'auth', error: 'signin' }), clock).h);
    expect(auth.auth).toBe('signin');
    expect(queue.ops()[0]).toMatchObject({ paused: 'auth', nextAt: 66000 });
  });

  it('marks the record at the 8th retry once, with one still-trying notice per area, gone with the last success', async () => {
    const state = emptyState();
    state.tasks.push({ id: 't1', title: 'Vermessung', graph: { id: 'g1' } } as AppState['tasks'][number]);
    const { queue } = setup();
    queue.enqueue([patch('t1', 'A', 'B'), patch('t2', 'A', 'B')], 0);
    const clock = { now: 0 };
    let fail = true;
    const { h } = hooks(() => (fail ? { status: 'retry', error: 'PATCH /planner/tasks/g1: 503 busy' } : { status: 'done', log: 'Aufgabe geändert' }), clock, state);
    for (let i = 0; i < 9; i++) {
      await queue.run(h);
      clock.now = (queue.nextDue() ?? 0) + 1;
    }
    expect(queue.ops().map((op) => [op.attempts, op.stillTrying])).toEqual([[9, true], [9, true]]);
    const marks = state.sync.filter((e) => e.text.includes('Noch nicht übertragen'));
    expect(marks).toHaveLength(2);
    expect(state.tasks[0].graph?.conflict).toMatchObject({ text: 'Noch nicht übertragen – drov:anta versucht es weiter (PATCH /planner/tasks/g1: 503 busy)' });
    expect(getHinweise().filter((n) => n.key === 'auftrag:warten:aufgaben')).toHaveLength(1);
    expect(getHinweise()[0]).toMatchObject({ vonSelbst: true, schwere: 'warnung', wer: 'microsoft', ziel: { art: 'aufgabe' } });
    fail = false;
    await queue.run(h);
    expect(queue.size).toBe(0);
    expect(getHinweise().some((n) => n.key === 'auftrag:warten:aufgaben')).toBe(false);
    expect(state.tasks[0].graph?.conflict).toBeUndefined();
  });

  it('keeps the mark of a refused write when another write of the record goes through, and clears it with its own', async () => {
    const state = emptyState();
    state.projects.push({ id: 'p1', name: 'Lager', graph: { id: 'g1' } } as AppState['projects'][number]);
    const { queue } = setup();
    const answers: Record<string, PushResult[]> = {
      'project.rename': [{ status: 'conflict', text: 'Lager gibt es schon' }, { status: 'done', log: 'umbenannt' }],
      'project.doc': [{ status: 'done', apply: () => {} }],
    };
    const { h } = hooks((op) => answers[op.kind].shift()!, { now: 1000 }, state);
    const run = async (kind: string) => {
      queue.enqueue([{ key: `${kind}:p1`, kind, ref: 'p1', fields: { name: 'Lager' } }], 0);
      await queue.run(h);
    };
    await run('project.rename');
    expect(state.projects[0].graph?.conflict).toMatchObject({ text: 'Lager gibt es schon', kind: 'project.rename' });
    await run('project.doc');
    expect(state.projects[0].graph?.conflict).toMatchObject({ text: 'Lager gibt es schon' });
    await run('project.rename');
    expect(state.projects[0].graph?.conflict).toBeUndefined();
    // A mark without a kind goes with any success of the record.
    state.projects[0].graph!.conflict = { at: 'x', text: 'alt' };
    answers['project.doc'].push({ status: 'done', apply: () => {} });
    await run('project.doc');
    expect(state.projects[0].graph?.conflict).toBeUndefined();
  });

  type Project = AppState['projects'][number];
  const refused = { text: 'Lager gibt es schon', kind: 'project.rename' };
  it.each<[string, (p: Project) => void, boolean, object]>([
    // the shared document's write takes the project's mark away with its graph update
    ['deletes the mark', (p) => void delete p.graph!.conflict, false, refused],
    ['sets the graph anew', (p) => void (p.graph = { id: 'g1', etag: 'e2' }), false, refused],
    // a handler that marks the record itself says so, and its mark is the newer word
    ['makes a mark of its own', (p) => void (p.graph!.conflict = { at: 'y', text: 'eigene' }), true, { text: 'eigene' }],
  ])('keeps a refused rename\'s mark through another write whose own change %s', async (_, change, keepMark, mark) => {
    const state = emptyState();
    state.projects.push({ id: 'p1', name: 'Lager', graph: { id: 'g1' } } as Project);
    const { queue } = setup();
    const answers: Record<string, PushResult> = {
      'project.rename': { status: 'conflict', text: 'Lager gibt es schon' },
      'project.doc': { status: 'done', keepMark, apply: (draft) => change(draft.projects[0]) },
    };
    const { h } = hooks((op) => answers[op.kind], { now: 1000 }, state);
    for (const kind of ['project.rename', 'project.doc']) {
      queue.enqueue([{ key: `${kind}:p1`, kind, ref: 'p1', fields: { name: 'Lager' } }], 0);
      await queue.run(h);
    }
    expect(state.projects[0].graph?.conflict).toEqual(expect.objectContaining(mark));
  });

  it('drops an entry that defers more than 200 times only while nothing else is failing', async () => {
    const state = emptyState();
    const { queue } = setup();
    queue.enqueue([{ key: 'message.post:c1', kind: 'message.post', ref: 'c1' }, { key: 'event.create:e', kind: 'event.create', ref: 'e' }], 0);
    state.chat.push({ id: 'c1' } as AppState['chat'][number]);
    const clock = { now: 0 };
    let eventFails = true;
    const { h } = hooks((op) => (op.kind === 'message.post' ? { status: 'defer', reason: 'Kanal fehlt' } : eventFails ? { status: 'retry', error: 'x' } : { status: 'done' }), clock, state);
    const runUntil = async (waits: number) => {
      while ((queue.ops().find((op) => op.kind === 'message.post')?.waits ?? Infinity) < waits) {
        clock.now = Math.max(clock.now, queue.nextDue() ?? 0);
        await queue.run(h);
        if (!queue.ops().some((op) => op.kind === 'message.post')) return;
      }
    };
    await runUntil(205);
    expect(queue.ops().find((op) => op.kind === 'message.post')?.waits).toBeGreaterThan(200);
    eventFails = false;
    clock.now = Math.max(...queue.ops().map((op) => op.nextAt));
    await queue.run(h);
    clock.now += 60000;
    await queue.run(h);
    expect(queue.size).toBe(0);
    expect(state.chat[0].sendError).toMatchObject({ text: 'Kanal fehlt' });
    expect(getHinweise().find((n) => n.key === 'auftrag:chat:unknown')).toMatchObject({ wer: 'app', detail: 'message.post dropped: Kanal fehlt' });
  });

  it('reports a failed write with its reason and party, and its retry sends it again', async () => {
    const state = emptyState();
    const { queue } = setup();
    queue.enqueue([patch('t1', 'A', 'B')], 0);
    const clock = { now: 0 };
    let answer: PushResult = { status: 'failed', text: 'PATCH /planner/tasks/g1: 403 Forbidden no' };
    const { h, pushed } = hooks(() => answer, clock, state);
    expect((await queue.run(h)).failed).toBe(1);
    const notice = getHinweise().find((n) => n.key === 'auftrag:aufgaben:denied')!;
    expect(notice).toMatchObject({ bereich: 'aufgaben', wer: 'teambesitzer', aktionen: [{ id: 'firmenteam' }], warum: 'kein Zugriff' });
    answer = { status: 'done' };
    notice.erneut!();
    await vi.waitFor(() => expect(pushed).toHaveLength(2));
    expect(getHinweise().some((n) => n.key === 'auftrag:aufgaben:denied')).toBe(false);
  });
});

describe('what a lost write tells', () => {
  // Each row: the entry, the push's answer, the notice it raises (or none), the record's mark and the sync log line.
  it.each([
    ['a conflict on a task', 'task.patch', 't1', { status: 'conflict', text: 'changed elsewhere' },
      { key: 'auftrag:aufgaben:clash', warum: 'gleichzeitig anders geändert', aktionen: [{ id: 'neuLaden' }], ziel: { art: 'aufgabe', name: 'Vermessung' } },
      'changed elsewhere', { direction: 'to-outlook', text: 'Konflikt: changed elsewhere' }],
    ['a mail refused with 403', 'mail.patch', 'm1', { status: 'failed', text: 'PATCH /me/messages/g: 403 ErrorAccessDenied' },
      { key: 'auftrag:mail:denied', wer: 'it', aktionen: [{ id: 'zugriff' }], detail: 'mail.patch failed: PATCH /me/messages/g: 403 ErrorAccessDenied' },
      'PATCH /me/messages/g: 403 ErrorAccessDenied', { direction: 'to-outlook' }],
    ['a chat message gone with 404', 'message.edit', 'c1', { status: 'failed', text: 'PATCH /chats/x/messages/y: 404 NotFound' },
      { key: 'auftrag:chat:gone', aktionen: [{ id: 'neuLaden' }] }, null, { direction: 'to-teams' }],
    ['a short refusal without a status', 'contact.create', 'k1', { status: 'failed', text: 'Name fehlt' },
      { key: 'auftrag:kontakte:rejected', warum: 'Name fehlt' }, null, { direction: 'to-outlook', text: 'Konflikt: Name fehlt' }],
    ['a shared document', 'doc.project', 'p1', { status: 'failed', text: 'Format 9 ist neuer' },
      { key: 'auftrag:abgleich:rejected', was: 'Änderung nicht in Microsoft 365 gespeichert' }, null, { text: 'Format 9 ist neuer' }],
    ['the setup document', 'doc.setup', 'setup', { status: 'failed', text: 'Format 9 ist neuer' }, null, null, { text: 'Format 9 ist neuer' }],
  ] as const)('%s', async (_name, kind, ref, answer, notice, mark, logLine) => {
    const state = emptyState();
    state.tasks.push({ id: 't1', title: 'Vermessung', graph: { id: 'g1' } } as AppState['tasks'][number]);
    state.mails.push({ id: 'm1', subject: 'Angebot', graph: { id: 'g2' } } as AppState['mails'][number]);
    state.graph = { pending: 0, docs: { setup: { id: 's' } } } as AppState['graph'];
    const { queue } = setup();
    queue.enqueue([{ key: `${kind}:${ref}`, kind, ref, fields: { x: 1 } }], 0);
    await queue.run(hooks(() => answer as PushResult, { now: 1000 }, state).h);
    expect(queue.size).toBe(0);
    const raised = getHinweise();
    if (notice) expect(raised).toMatchObject([notice]);
    else expect(raised).toEqual([]);
    const record = [...state.tasks, ...state.mails].find((r) => r.id === ref);
    if (mark) expect(record?.graph?.conflict).toEqual({ at: new Date(1000).toISOString(), text: mark, kind });
    else expect(record?.graph?.conflict).toBeUndefined();
    if (kind.startsWith('doc.')) expect(state.graph?.error).toBe(answer.text);
    if (kind === 'doc.setup') expect((state.graph?.docs?.setup as { extra?: unknown }).extra).toEqual({ stale: '1' });
    expect(state.sync.at(-1)).toMatchObject(logLine);
  });
});

describe('persistence', () => {
  it('stores one entry per key and reads every one back in doubt, in order', () => {
    const { queue, storage } = setup();
    queue.enqueue([patch('t1', 'A', 'B'), patch('t2', 'A', 'B'), patch('t3', 'A', 'B')], 7);
    const keys = [...storage.map.keys()];
    expect(keys).toHaveLength(3);
    expect(keys.every((k) => k.startsWith('drovanta-graph:queue/op-'))).toBe(true);
    storage.map.set('drovanta-graph:queue/op-broken', '{"id":');
    const again = createSyncQueue({ kv: createGraphKv(storage) });
    again.load();
    expect(again.ops().map((op) => [op.ref, op.unknown, op.started])).toEqual([['t1', true, false], ['t2', true, false], ['t3', true, false]]);
  });

  it('writes only the entry that changed in a step', async () => {
    const { queue, storage } = setup();
    queue.enqueue(Array.from({ length: 50 }, (_, i) => patch(`t${i}`, 'A', 'B')), 0);
    const writes: string[] = [];
    const set = storage.setItem;
    storage.setItem = (k, v) => {
      writes.push(k);
      set(k, v);
    };
    let n = 0;
    await queue.run(hooks(() => (n++ === 0 ? { status: 'retry', error: 'x' } : { status: 'offline', error: 'y' }), { now: 1 }).h);
    expect(writes).toHaveLength(2);
  });

  it('keeps entries the storage refuses in memory, raises the saving notice and writes them once it accepts', () => {
    vi.useFakeTimers();
    try {
      const { queue, storage, counts } = setup({ saveRetryMs: 1000 });
      storage.refuse(true);
      queue.enqueue([patch('t1', 'A', 'B'), patch('t2', 'A', 'B'), patch('t3', 'A', 'B')], 0);
      expect(queue.size).toBe(3);
      expect(queue.unsaved()).toBe(3);
      expect(counts.at(-1)).toBe(3);
      expect(getHinweise().find((n) => n.key === 'speichern:abgleich')).toMatchObject({ bereich: 'speicher', was: 'Änderungen für Microsoft 365 nicht auf diesem Gerät gespeichert' });
      expect(storage.map.size).toBe(0);
      vi.advanceTimersByTime(1000);
      expect(queue.unsaved()).toBe(3);
      storage.refuse(false);
      vi.advanceTimersByTime(1000);
      expect(queue.unsaved()).toBe(0);
      expect(storage.map.size).toBe(3);
      expect(getHinweise().some((n) => n.key === 'speichern:abgleich')).toBe(false);
      const again = createSyncQueue({ kv: createGraphKv(storage) });
      again.load();
      expect(again.size).toBe(3);
    } finally {
      vi.useRealTimers();
    }
  });

  it('restores parked entries in doubt when they were in flight, and skips keys already queued', () => {
    const { queue } = setup();
    queue.enqueue([patch('t1', 'A', 'B')], 0);
    queue.restore([
      { id: 'op-x-1', key: 'task.patch:t1', kind: 'task.patch', ref: 't1', createdAt: 0, attempts: 0, waits: 0, nextAt: 0 },
      { id: 'op-x-2', key: 'mail.draft:m', kind: 'mail.draft', ref: 'm', createdAt: 0, attempts: 1, waits: 0, nextAt: 0, started: true },
    ], 50);
    expect(queue.ops().map((op) => [op.id.startsWith('op-0-'), op.ref, op.unknown ?? false, op.nextAt])).toEqual([
      [true, 't1', false, 0],
      [false, 'm', true, 50],
    ]);
    expect([...queue.pendingRefs()]).toEqual(['t1', 'm']);
  });
});

afterEach(() => vi.useRealTimers());
