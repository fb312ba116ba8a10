// The outbound change queue: every change the interface makes to a record mirrored in
// Microsoft 365 waits here as one typed entry until its push has carried it out. The queue owns
// the entries and their persistence, merges new items into waiting entries, runs the due entry
// of the smallest push priority first, backs off after each kind of outcome, and tells the user
// and the state tree what could not be written.
//
// Persistence: each entry is one key-value entry ("queue/" + id), written when it changes, so a
// step costs one small write however long the queue is. Web-view storage may lose the last writes
// when the program is killed, so `load` treats every stored entry as in doubt: its push looks
// before it creates again. A write the storage refuses keeps the entry in memory, raises the
// saving notice and is tried again until the storage takes it.
import type { AppState, GraphRef } from '../state/core/records';
import { appendSyncLog } from '../state/domain/shared/syncLog';
import { CREATED_BY, MARKED_LIST, TARGET_LIST, areaOf, findRecord, firstWord, type Area } from './opKinds';
import { behoben, grundAusStatus, melde, t, type Bereich, type NoticeAction, type NoticeTarget, type Wer } from './outside';
import type { OpCancel, PushResult, QueueItem, QueueOptions, RunCounts, RunHooks, StateChange, SyncOp, SyncQueue } from './queueTypes';
import { logOpResult } from './teamlog';
import { createTimeHeap } from './timeHeap';

export type { OpCancel, PushContext, PushResult, QueueItem, QueueOptions, RunCounts, RunHooks, StateChange, SyncOp, SyncQueue } from './queueTypes';

export const SEND_DELAY_MS = 10000;
export const PLAN_DELETE_DELAY_MS = 60000;
const MEMBER_PAUSE_MS = 30 * 60000;
const AUTH_PAUSE_MS = 60000;
const STILL_TRYING_AT = 8;
const DEFER_LIMIT = 200;
const KEPT_FAILURES = 50;
const STORE_PREFIX = 'queue/';
const SAVE_NOTICE = 'speichern:abgleich';

/** Wait after the n-th retry: 2 s, 4 s, 8 s … 512 s, then 15 min. */
export const retryBackoff = (n: number): number => Math.min(15 * 60000, 2000 * 2 ** Math.max(0, n - 1));
/** Wait after the n-th offline pause: 5 s, 10 s … 160 s, then 5 min. */
export const offlineBackoff = (n: number): number => Math.min(5 * 60000, 5000 * 2 ** Math.max(0, n - 1));
/** Wait after the n-th defer: 500 ms more each time, at most a minute. */
export const deferDelay = (n: number): number => Math.min(60000, 500 * n);

const sameJson = (a: unknown, b: unknown) => JSON.stringify(a ?? null) === JSON.stringify(b ?? null);
const isCancel = (item: QueueItem | OpCancel): item is OpCancel => typeof (item as OpCancel).cancel === 'string';
const TEAM_AREAS = new Set<Bereich>(['aufgaben', 'chat', 'dateien']);

/** A stored entry that can be run; anything else from storage is left out. */
function validOp(value: unknown): SyncOp | null {
  const op = value as SyncOp | null;
  if (!op || typeof op !== 'object') return null;
  if (typeof op.id !== 'string' || typeof op.key !== 'string' || typeof op.kind !== 'string' || typeof op.ref !== 'string') return null;
  const num = (v: unknown, fallback: number) => (typeof v === 'number' && Number.isFinite(v) ? v : fallback);
  return { ...op, createdAt: num(op.createdAt, 0), attempts: num(op.attempts, 0), waits: num(op.waits, 0), nextAt: num(op.nextAt, 0) };
}

export function createSyncQueue(options: QueueOptions): SyncQueue {
  const { kv } = options;
  const priority = options.priority ?? (() => 0);
  const sendDelay = options.sendDelayMs ?? SEND_DELAY_MS;
  let seq = 0;
  const counter = options.counter ?? (() => ++seq);
  const saveRetryMs = options.saveRetryMs ?? 5000;

  // Entries by id in insertion order and by key. An entry whose time has not come waits in a heap
  // by its time; once due it moves into the lane of its priority, kept in run order (createdAt,
  // then insertion). So a step looks at due entries only, however many wait.
  const byId = new Map<string, SyncOp>();
  const order = new Map<string, number>();
  const lanes = new Map<number, SyncOp[]>();
  const inLane = new Set<SyncOp>();
  // An entry waits while it is queued, not in a lane, and its heap node carries its time.
  const waiting = createTimeHeap<SyncOp>((op) => op.nextAt, (op) => byId.get(op.id) === op && !inLane.has(op));
  const byKey = new Map<string, SyncOp[]>();
  let insertions = 0;
  // Entries that deferred at least once: a done push makes them due again.
  const deferred = new Set<SyncOp>();
  const dirty = new Set<string>();
  let saveTimer: ReturnType<typeof setTimeout> | null = null;
  let savingNoticeUp = false;
  const failedByNotice = new Map<string, SyncOp[]>();
  let running: Promise<RunCounts> | null = null;
  let lastHooks: RunHooks | null = null;

  const before = (a: SyncOp, b: SyncOp) => a.createdAt < b.createdAt || (a.createdAt === b.createdAt && order.get(a.id)! < order.get(b.id)!);

  function laneIndex(lane: SyncOp[], op: SyncOp): number {
    let lo = 0;
    let hi = lane.length;
    while (lo < hi) {
      const mid = (lo + hi) >> 1;
      if (before(lane[mid], op)) lo = mid + 1;
      else hi = mid;
    }
    return lo;
  }

  function leaveLane(op: SyncOp): void {
    if (!inLane.delete(op)) return;
    const lane = lanes.get(priority(op.kind))!;
    const at = laneIndex(lane, op);
    if (lane[at] === op) lane.splice(at, 1);
    else lane.splice(lane.indexOf(op), 1);
  }

  function enterLane(op: SyncOp): void {
    const p = priority(op.kind);
    let lane = lanes.get(p);
    if (!lane) lanes.set(p, (lane = []));
    lane.splice(laneIndex(lane, op), 0, op);
    inLane.add(op);
  }

  /** Moves the due entries from the heap into their lanes. */
  function promote(now: number): void {
    for (let op = waiting.popDue(now); op; op = waiting.popDue(now)) enterLane(op);
  }

  function add(op: SyncOp): void {
    byId.set(op.id, op);
    order.set(op.id, insertions++);
    if (op.waits > 0) deferred.add(op);
    waiting.push(op);
    const same = byKey.get(op.key);
    if (same) same.push(op);
    else byKey.set(op.key, [op]);
    dirty.add(op.id);
  }

  function remove(op: SyncOp): void {
    if (!byId.delete(op.id)) return;
    leaveLane(op);
    order.delete(op.id);
    deferred.delete(op);
    const same = byKey.get(op.key)!.filter((x) => x !== op);
    if (same.length) byKey.set(op.key, same);
    else byKey.delete(op.key);
    dirty.add(op.id);
    waiting.compact(byId.size);
  }

  /** Replaces an entry's content, keeping its place. */
  function changed(op: SyncOp): void {
    dirty.add(op.id);
  }

  /** Gives an entry its next time: it waits in the heap until then. */
  function retime(op: SyncOp, at: number): void {
    op.nextAt = at;
    leaveLane(op);
    waiting.push(op);
    waiting.compact(byId.size);
    dirty.add(op.id);
  }

  function stored(op: SyncOp): SyncOp {
    const { started: _started, ...rest } = op;
    return rest;
  }

  function persist(): void {
    let refused = false;
    for (const id of [...dirty]) {
      const op = byId.get(id);
      if (kv.set(STORE_PREFIX + id, op ? stored(op) : null)) dirty.delete(id);
      else refused = true;
    }
    if (refused) {
      if (!savingNoticeUp) {
        savingNoticeUp = true;
        melde({
          key: SAVE_NOTICE,
          bereich: 'speicher',
          was: t('hw.save.queue'),
          warum: t('hw.warum.diskFull'),
          wer: 'du',
          erneut: () => persist(),
          aktionen: [{ id: 'protokoll' }],
        });
      }
      saveTimer ??= setTimeout(() => {
        saveTimer = null;
        persist();
      }, saveRetryMs);
    } else if (savingNoticeUp) {
      savingNoticeUp = false;
      behoben(SAVE_NOTICE);
    }
    options.onChange?.(byId.size);
  }

  const newId = (now: number) => `op-${now.toString(36)}-${counter()}`;

  function firstWaiting(key: string): SyncOp | undefined {
    return byKey.get(key)?.find((op) => !op.started);
  }

  function enqueueOne(item: QueueItem | OpCancel, now: number): number {
    if (isCancel(item)) {
      for (const op of [...(byKey.get(item.cancel) ?? [])]) if (!op.started) remove(op);
      return 0;
    }
    const creating = CREATED_BY[item.kind];
    if (creating && firstWaiting(`${creating}:${item.ref}`)) return 0;
    const old = firstWaiting(item.key);
    if (!old) {
      const delay = item.kind === 'mail.send' ? sendDelay : item.kind === 'plan.delete' ? PLAN_DELETE_DELAY_MS : 0;
      add({ ...item, id: newId(now), createdAt: now, attempts: 0, waits: 0, nextAt: now + delay });
      return 1;
    }
    if (item.kind === 'project.doc' && (!old.fields || !item.fields)) {
      delete old.fields;
      delete old.base;
      old.data = { ...old.data, ...item.data };
      changed(old);
      return 0;
    }
    const fields: Record<string, unknown> = { ...old.fields, ...item.fields };
    const base: Record<string, unknown> = { ...item.base, ...old.base };
    for (const name of Object.keys(fields)) {
      if (sameJson(fields[name], base[name])) {
        delete fields[name];
        delete base[name];
      }
    }
    if (item.fields && Object.keys(fields).length === 0) {
      remove(old);
      return 0;
    }
    if (old.fields || item.fields) old.fields = fields;
    if (old.base || item.base) old.base = base;
    if (old.data || item.data) old.data = { ...old.data, ...item.data };
    changed(old);
    return 0;
  }

  function pick(now: number, skipped: Set<string>): SyncOp | undefined {
    promote(now);
    for (const p of [...lanes.keys()].sort((a, b) => a - b)) {
      for (const op of lanes.get(p)!) if (op.nextAt <= now && !op.started && !skipped.has(op.id)) return op;
    }
    return undefined;
  }

  // ------------------------------------------------------------ marks, the sync log and notices

  function logEntry(kind: string, text: string, now: number) {
    const word = firstWord(kind);
    const direction = word === 'channel' || word === 'chat' || word === 'message' ? 'to-teams' : word === 'project' ? 'provision' : 'to-outlook';
    return { id: `sync-${now.toString(36)}${counter()}`, at: new Date(now).toISOString(), direction, text };
  }

  /** Marks the entry's record as not written (or the document error for "doc." kinds) and logs it. */
  function markRecord(draft: AppState, op: SyncOp, text: string, now: number): void {
    if (op.kind.startsWith('doc.')) {
      draft.graph ??= { pending: 0 };
      draft.graph.error = text;
      if (op.kind === 'doc.setup') {
        const ref = draft.graph.docs?.setup as GraphRef | undefined;
        if (ref && typeof ref === 'object') ref.extra = { ...ref.extra, stale: '1' };
      }
      appendSyncLog(draft, logEntry(op.kind, text, now));
      return;
    }
    const record = findRecord(draft, MARKED_LIST[firstWord(op.kind)], op.ref);
    // The mark names the kind of write it stands for, so that only that write's success takes it away.
    if (record?.graph) record.graph.conflict = { at: new Date(now).toISOString(), text, kind: op.kind };
    appendSyncLog(draft, logEntry(op.kind, t('sync.conflict', { text }), now));
  }

  // Another write of the same record that goes through (a project's shared document after its
  // folder's rename was refused) leaves the folder as it was: its mark stays. A mark without a
  // kind (set by a handler itself, or stored before marks had one) goes with any success.
  function clearMark(draft: AppState, op: SyncOp): void {
    const record = findRecord(draft, MARKED_LIST[firstWord(op.kind)], op.ref);
    const mark = record?.graph?.conflict as { kind?: unknown } | undefined;
    if (mark === undefined || !record?.graph) return;
    if (mark && typeof mark === 'object' && typeof mark.kind === 'string' && mark.kind !== op.kind) return;
    delete record.graph.conflict;
  }

  /** The record's mark when it stands for another kind of write than `op`; a copy, as the change may drop the draft's own. */
  function markOfOther(draft: AppState, op: SyncOp): unknown {
    const mark = findRecord(draft, MARKED_LIST[firstWord(op.kind)], op.ref)?.graph?.conflict as { kind?: unknown } | undefined;
    return mark && typeof mark === 'object' && typeof mark.kind === 'string' && mark.kind !== op.kind ? { ...mark } : undefined;
  }

  // Handlers take the mark away in their own change too (a project's shared document write
  // sets the project's graph as written), which would drop a refused rename's mark a moment
  // after it was made although the folder still has its old name: another write's mark is put
  // back unless the change made a mark of its own.
  function keepOtherMark(draft: AppState, op: SyncOp, mark: unknown): void {
    const graph = findRecord(draft, MARKED_LIST[firstWord(op.kind)], op.ref)?.graph;
    if (mark !== undefined && graph && graph.conflict === undefined) graph.conflict = mark;
  }

  function targetOf(state: AppState, op: SyncOp, area: Area): NoticeTarget | undefined {
    if (!area.art) return undefined;
    const record = findRecord(state, TARGET_LIST[firstWord(op.kind)], op.ref);
    const target: NoticeTarget = { art: area.art };
    const name = record?.title ?? record?.subject ?? record?.name;
    if (name) target.name = name;
    if (record?.graph?.webUrl) target.webUrl = record.graph.webUrl;
    return target;
  }

  const statusIn = (text: string) => {
    const m = /: (\d{3})\b/.exec(text);
    return m ? Number(m[1]) : undefined;
  };

  function raiseFailure(state: AppState, op: SyncOp, outcome: 'dropped' | 'conflict' | 'failed', text: string): void {
    if (op.kind === 'doc.setup') return;
    const area = areaOf(op.kind);
    const status = outcome === 'conflict' ? 412 : statusIn(text);
    let reason: string;
    let wer: Wer | undefined;
    if (outcome === 'dropped') {
      reason = 'unknown';
      wer = 'app';
    } else if (status) {
      const r = grundAusStatus(status);
      reason = r.grund;
      wer = r.wer;
    } else reason = 'rejected';
    if (reason === 'denied' && TEAM_AREAS.has(area.bereich)) wer = 'teambesitzer';
    const plain = !status && outcome !== 'dropped' && text.length <= 120 && !/[/{]|Error/.test(text);
    const aktionen: NoticeAction[] = [];
    if (reason === 'denied') aktionen.push({ id: TEAM_AREAS.has(area.bereich) ? 'firmenteam' : 'zugriff' });
    if (reason === 'gone' || reason === 'clash') aktionen.push({ id: 'neuLaden' });
    const key = `auftrag:${area.bereich}:${reason}`;
    const kept = (failedByNotice.get(key) ?? []).filter((x) => x.key !== op.key);
    failedByNotice.set(key, [...kept, { ...op }].slice(-KEPT_FAILURES));
    const ziel = targetOf(state, op, area);
    melde({
      key,
      bereich: area.bereich,
      was: t(area.was),
      warum: plain ? text : t(`hw.warum.${reason}`),
      ...(wer ? { wer } : {}),
      ...(ziel ? { ziel } : {}),
      erneut: () => {
        const entries = failedByNotice.get(key) ?? [];
        failedByNotice.delete(key);
        behoben(key);
        queue.requeue(entries);
      },
      ...(aktionen.length ? { aktionen } : {}),
      detail: `${op.kind} ${outcome}: ${text}`,
    });
  }

  const stillTryingKey = (op: SyncOp) => `auftrag:warten:${areaOf(op.kind).bereich}`;

  function raiseStillTrying(state: AppState, op: SyncOp): void {
    const area = areaOf(op.kind);
    const r = grundAusStatus(statusIn(op.error ?? '') ?? 503);
    const ziel = targetOf(state, op, area);
    melde({
      key: stillTryingKey(op),
      bereich: area.bereich,
      was: t('hw.sync.stillTrying'),
      warum: t(`hw.warum.${r.grund}`),
      wer: r.wer,
      vonSelbst: true,
      schwere: 'warnung',
      ...(ziel ? { ziel } : {}),
      detail: `${op.kind}: ${op.error ?? ''}`,
    });
  }

  /** Another entry that is paused or failing holds the defer limit back: the outage may be general. */
  function othersStuck(op: SyncOp): boolean {
    for (const other of byId.values()) {
      if (other === op) continue;
      if (other.attempts > 0 || (other.pauses ?? 0) > 0 || other.paused === 'member' || other.paused === 'team') return true;
    }
    return false;
  }

  // ------------------------------------------------------------ the loop

  async function loop(hooks: RunHooks): Promise<RunCounts> {
    const counts: RunCounts = { done: 0, deferred: 0, retried: 0, conflicts: 0, failed: 0 };
    const skipped = new Set<string>();
    const clock = hooks.now ?? Date.now;
    // Reads the state inside an external change, where marks are made.
    const withState = (change: StateChange) => hooks.apply(change);
    for (;;) {
      const op = pick(clock(), skipped);
      if (!op) return counts;
      // In storage every entry counts as in doubt already (see load), so the started mark is
      // not written: it only keeps merges and cancels off the entry in flight.
      op.started = true;
      const started = clock();
      let result: PushResult;
      try {
        const context = await hooks.context();
        result = await hooks.push({ ...op }, { ...context, unknown: op.unknown === true });
      } catch (e) {
        result = { status: 'retry', error: e instanceof Error ? e.message : String(e) };
      }
      const now = clock();
      logOpResult(op, result, now - started);
      op.started = false;
      if (result.status !== 'offline' && result.status !== 'auth') delete op.paused;
      // Cleared while its push ran: nothing left to do for it.
      if (!byId.has(op.id)) continue;

      switch (result.status) {
        case 'done': {
          remove(op);
          counts.done += 1;
          if (op.stillTrying && ![...byId.values()].some((x) => x.stillTrying && areaOf(x.kind).bereich === areaOf(op.kind).bereich)) {
            behoben(stillTryingKey(op));
          }
          for (const item of result.follow ?? []) enqueueOne(item, now);
          for (const other of deferred) {
            if (other.nextAt > now && !skipped.has(other.id)) retime(other, now);
          }
          if (result.apply || result.log) {
            withState((draft) => {
              const other = op.ref ? markOfOther(draft, op) : undefined;
              result.apply?.(draft);
              if (op.ref) keepOtherMark(draft, op, other);
              if (result.log) appendSyncLog(draft, logEntry(op.kind, result.log, now));
              if (op.ref && !result.keepMark) clearMark(draft, op);
            });
          }
          break;
        }
        case 'defer': {
          op.waits += 1;
          deferred.add(op);
          op.error = result.reason;
          retime(op, now + deferDelay(op.waits));
          skipped.add(op.id);
          counts.deferred += 1;
          if (op.waits > DEFER_LIMIT && !othersStuck(op)) {
            remove(op);
            const reason = result.reason ?? '';
            withState((draft) => {
              markRecord(draft, op, t('sync.notSynced', { reason }), now);
              if (op.kind === 'message.post') {
                const message = draft.chat.find((m) => m.id === op.ref);
                if (message) message.sendError = { at: new Date(now).toISOString(), text: reason };
              }
              raiseFailure(draft, op, 'dropped', reason);
            });
          }
          break;
        }
        case 'retry': {
          if (result.apply) withState(result.apply);
          op.attempts += 1;
          if (result.unknown) op.unknown = true;
          op.error = result.error;
          retime(op, now + (result.afterMs ?? retryBackoff(op.attempts)));
          // Once per run: a service that keeps failing slowly would otherwise hold the run, and
          // the round's pull behind it, for as long as it fails.
          skipped.add(op.id);
          counts.retried += 1;
          if (op.attempts >= STILL_TRYING_AT && !op.stillTrying) {
            op.stillTrying = true;
            withState((draft) => {
              markRecord(draft, op, t('anm.queue.stillTrying', { error: op.error ?? '' }), now);
              raiseStillTrying(draft, op);
            });
          }
          break;
        }
        case 'offline': {
          op.pauses = (op.pauses ?? 0) + 1;
          if (result.unknown) op.unknown = true;
          op.error = result.error;
          retime(op, now + offlineBackoff(op.pauses));
          op.paused = 'offline';
          persist();
          return { ...counts, offline: result.error ?? '' };
        }
        case 'member': {
          op.paused = result.noTeam ? 'team' : 'member';
          op.unknown = true;
          op.error = result.error;
          retime(op, now + MEMBER_PAUSE_MS);
          skipped.add(op.id);
          if (!op.stillTrying) {
            op.stillTrying = true;
            const text = t(result.noTeam ? 'vor.sync.waitTeam' : 'team.sync.waitMember');
            withState((draft) => appendSyncLog(draft, logEntry(op.kind, text, now)));
          }
          break;
        }
        case 'conflict':
        case 'failed': {
          const outcome = result.status;
          remove(op);
          if (outcome === 'conflict') counts.conflicts += 1;
          else counts.failed += 1;
          const text = result.text ?? '';
          withState((draft) => {
            if (outcome === 'failed') result.apply?.(draft);
            markRecord(draft, op, text, now);
            raiseFailure(draft, op, outcome, text);
          });
          break;
        }
        case 'auth': {
          op.error = result.error;
          retime(op, now + AUTH_PAUSE_MS);
          op.paused = 'auth';
          persist();
          return { ...counts, auth: result.error ?? '' };
        }
      }
      persist();
    }
  }

  const queue: SyncQueue = {
    load() {
      for (const op of [...byId.values()]) remove(op);
      dirty.clear();
      const found: SyncOp[] = [];
      for (const key of kv.keys(STORE_PREFIX)) {
        const op = validOp(kv.get(key));
        if (op && STORE_PREFIX + op.id === key) found.push(op);
      }
      found.sort((a, b) => a.createdAt - b.createdAt || a.id.localeCompare(b.id));
      for (const op of found) add({ ...op, started: false, unknown: true });
      // What was read is in storage already.
      dirty.clear();
      options.onChange?.(byId.size);
    },
    enqueue(items, now = Date.now()) {
      let appended = 0;
      for (const item of items) appended += enqueueOne(item, now);
      persist();
      return appended;
    },
    sendPending(mailId) {
      return !!firstWaiting(`mail.send:${mailId}`);
    },
    pendingRefs() {
      return new Set([...byId.values()].map((op) => op.ref));
    },
    clear() {
      for (const op of [...byId.values()]) remove(op);
      persist();
    },
    restore(entries, now = Date.now()) {
      for (const e of entries) {
        if (byKey.has(e.key) || byId.has(e.id)) continue;
        add({ ...e, started: false, unknown: e.unknown === true || e.started === true, nextAt: now });
      }
      persist();
    },
    requeue(entries) {
      const fresh = entries.map((e) => {
        const { stillTrying: _s, paused: _p, error: _e, ...rest } = e;
        return { ...rest, attempts: 0, waits: 0 };
      });
      queue.restore(fresh, (lastHooks?.now ?? Date.now)());
      if (lastHooks) void queue.run(lastHooks);
    },
    run(hooks) {
      lastHooks = hooks;
      running ??= loop(hooks).finally(() => {
        running = null;
      });
      return running;
    },
    waits() {
      const out: { member?: number; team?: number } = {};
      for (const op of byId.values()) if (op.paused === 'member' || op.paused === 'team') out[op.paused] = (out[op.paused] ?? 0) + 1;
      return out;
    },
    wakeMember(now = Date.now()) {
      let woken = 0;
      for (const op of byId.values()) {
        if (op.paused !== 'member' && op.paused !== 'team') continue;
        delete op.paused;
        delete op.stillTrying;
        retime(op, now);
        woken += 1;
      }
      if (woken) persist();
      return woken;
    },
    wakeOffline(now = Date.now()) {
      let woken = 0;
      for (const op of byId.values()) {
        if (op.paused !== 'offline') continue;
        retime(op, now);
        woken += 1;
      }
      if (woken) persist();
      return woken;
    },
    get size() {
      return byId.size;
    },
    nextDue() {
      let due = waiting.first()?.nextAt;
      for (const op of inLane) if (due === undefined || op.nextAt < due) due = op.nextAt;
      return due;
    },
    ops() {
      return [...byId.values()];
    },
    unsaved() {
      return dirty.size;
    },
  };
  return queue;
}
