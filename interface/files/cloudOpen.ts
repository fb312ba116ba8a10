// Online-only files (OneDrive "files on demand") are fetched by the system's
// sync client, not by us: while it does, a transfers entry follows the file's
// presence on disk until it is no longer remote, or gives up after a while.
import type { TransferHandle } from './transfers';

export const PRESENCE_EVERY_MS = 500;
export const PRESENCE_LIMIT_MS = 20 * 60_000;

export interface Presence {
  size?: number;
  onDisk?: number;
  remote?: boolean;
}

export interface PresenceDeps {
  presence(path: string): Promise<unknown>;
  /** The text of a fetch the sync client never finished. */
  noAnswer(): string;
  now?: () => number;
  every?: number;
  limit?: number;
}

/**
 * Polls the file's presence into the entry's progress. With `finish` the
 * entry ends done once the file is local and fails at the limit; without it
 * the poll only reports progress until stopped.
 */
export function followPresence(deps: PresenceDeps, path: string, size: number | undefined, entry: TransferHandle, finish: boolean): { stop(): void; ended: Promise<'local' | 'timeout' | 'stopped'> } {
  const now = deps.now ?? Date.now;
  const every = deps.every ?? PRESENCE_EVERY_MS;
  const limit = deps.limit ?? PRESENCE_LIMIT_MS;
  const started = now();
  let timer: ReturnType<typeof setTimeout> | null = null;
  let stopped = false;
  let resolveEnded: (how: 'local' | 'timeout' | 'stopped') => void = () => {};
  const ended = new Promise<'local' | 'timeout' | 'stopped'>((r) => (resolveEnded = r));
  const end = (how: 'local' | 'timeout' | 'stopped') => {
    if (stopped) return;
    stopped = true;
    if (timer) clearTimeout(timer);
    resolveEnded(how);
  };
  const tick = async () => {
    timer = null;
    if (stopped) return;
    let p: Presence | null = null;
    try {
      p = ((await deps.presence(path)) ?? null) as Presence | null;
    } catch {
      // An unanswered poll is tried again at the next tick.
    }
    if (stopped) return;
    if (p) {
      const total = p.size ?? size;
      if (typeof p.onDisk === 'number') entry.progress(p.onDisk, total);
      if (finish && p.remote === false) {
        entry.done();
        return end('local');
      }
    }
    if (now() - started >= limit) {
      if (finish) entry.fail(new Error(deps.noAnswer()));
      return end('timeout');
    }
    timer = setTimeout(() => void tick(), every);
  };
  timer = setTimeout(() => void tick(), every);
  return { stop: () => end('stopped'), ended };
}
