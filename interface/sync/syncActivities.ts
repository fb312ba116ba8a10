// What the engine shows in the activity list while it works: the round ("sync"), the waiting
// outbound changes ("queue"), the project link files still to write ("links") and a setup on its
// way into the main storage ("setup-move"). Each follows the queue as it changes and ends when
// its entries are gone.
import { beginActivity, t, type ActivityHandle } from './outside';
import type { SyncOp, SyncQueue } from './queue';

export const QUEUE_SHOW_MS = 3000;
export const SETUP_SHOW_MS = 1500;
export const WAIT_STALL_MS = 10 * 60000;
const NOTE_CHARS = 160;

type Paused = 'offline' | 'auth' | undefined;

/** A setup relocation's write: a "doc.setup" entry marked as a move. */
export const isSetupMove = (op: Pick<SyncOp, 'kind' | 'data'>): boolean => op.kind === 'doc.setup' && !!op.data?.move;
const isLink = (op: Pick<SyncOp, 'kind'>) => op.kind === 'eventLink.set' || op.kind === 'mailLink.set';

function pausedText(paused: Paused): string | undefined {
  if (paused === 'offline') return t('activity.waitOffline');
  if (paused === 'auth') return t('activity.waitSignIn');
  return undefined;
}

/** Why the waiting entries do not move: the connection, the sign-in, or the company team. */
export function queueWaitText(ops: readonly SyncOp[], paused: Paused): string | undefined {
  const own = pausedText(paused);
  if (own) return own;
  if (ops.length && ops.every((o) => o.paused === 'member' || o.paused === 'team')) return t(ops.some((o) => o.paused === 'member') ? 'team.sync.waitMember' : 'vor.sync.waitTeam');
  return undefined;
}

/** The first entry that failed before: how often it was tried and its first error line. */
export function lastAttemptNote(ops: readonly SyncOp[]): string | undefined {
  const op = ops.find((o) => !!o.error && o.attempts > 0);
  if (!op) return undefined;
  const error = String(op.error).split('\n')[0].slice(0, NOTE_CHARS);
  return t('activity.lastAttempt', { attempts: op.attempts, error });
}

export interface SyncActivities {
  /** Follows the queue and the pause after a change of either. */
  update(paused: Paused): void;
  /** The activity of one full round. */
  round(retry: () => void): ActivityHandle;
  stop(): void;
}

export function createSyncActivities(queue: SyncQueue, flush: () => void): SyncActivities {
  let waiting: ActivityHandle | null = null;
  let links: ActivityHandle | null = null;
  let move: ActivityHandle | null = null;
  let largest = 0;
  let shownDone = -1;
  let lastPaused: Paused;
  // A retry takes the activity off the list: the next update begins a new one.
  const retry = () => {
    waiting = null;
    largest = 0;
    shownDone = -1;
    flush();
    update(lastPaused);
  };

  function update(paused: Paused): void {
    lastPaused = paused;
    const ops = queue.ops();
    if (!ops.length) {
      waiting?.done();
      waiting = null;
      largest = 0;
      shownDone = -1;
    } else {
      waiting ??= beginActivity({ key: 'queue', kind: 'queue', showAfter: QUEUE_SHOW_MS, stallMs: WAIT_STALL_MS, logArea: 'abgleich', retry });
      largest = Math.max(largest, ops.length);
      // Progress only when entries went out: a queue that does not move shows as stalled.
      const done = largest - ops.length;
      if (done !== shownDone) {
        shownDone = done;
        waiting.progress(done, largest);
      }
      waiting.wait(queueWaitText(ops, paused));
      const note = lastAttemptNote(ops);
      if (note) waiting.note(note);
    }

    const linkOps = ops.filter(isLink);
    if (!linkOps.length) {
      links?.done();
      links = null;
    } else {
      links ??= beginActivity({ key: 'links', kind: 'links', showAfter: QUEUE_SHOW_MS, stallMs: WAIT_STALL_MS, logArea: 'abgleich' });
      links.wait(pausedText(paused));
    }

    if (!ops.some(isSetupMove)) {
      move?.done();
      move = null;
    } else {
      move ??= beginActivity({ key: 'setup-move', kind: 'setup', showAfter: SETUP_SHOW_MS, stallMs: WAIT_STALL_MS, logArea: 'einrichtung' });
      move.wait(pausedText(paused));
    }
  }

  return {
    update,
    round: (retry) => beginActivity({ key: 'sync', kind: 'sync', logArea: 'abgleich', retry }),
    stop: () => {
      waiting?.cancelled();
      links?.cancelled();
      move?.cancelled();
      waiting = links = move = null;
    },
  };
}
