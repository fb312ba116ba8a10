// Turns the host's file index and full-text status into progress activities,
// and logs which activities the last run left unfinished.
import { appLog } from '../applog';
import { t } from '../lang';
import { beginActivity, takeInterrupted, type ActivityHandle } from './activities';

export interface FulltextStatus {
  enabled?: boolean;
  pending?: number;
  ocrPending?: number;
  running?: boolean;
  paused?: string | null;
  error?: string | null;
}

export interface RootIndexStatus {
  rootId: string;
  path: string;
  building?: boolean;
  files?: number;
}

/** What the watcher needs of the platform's file index. */
export interface WatchedIndex {
  status(): Promise<unknown>;
  fulltextStatus(): Promise<unknown>;
  onChange(callback: (payload: unknown) => void): () => void;
  onFulltext?(callback: () => void): () => void;
}

const EVENT_DELAY_MS = 1500;
const REPOLL_MS = 3000;

let started = false;

function normalPath(path: string): string {
  return path.replace(/[\\/]+$/, '').toLowerCase();
}

function lastSegment(path: string): string {
  return path.split(/[\\/]/).filter(Boolean).pop() ?? path;
}

/** Building roots without those nested in another building root, so nested roots show once. */
export function outermostBuilding(roots: readonly RootIndexStatus[]): RootIndexStatus[] {
  const building = roots.filter((r) => r.building);
  return building.filter((r) => {
    const mine = normalPath(r.path);
    return !building.some((other) => {
      if (other === r) return false;
      const theirs = normalPath(other.path);
      return mine.startsWith(`${theirs}/`) || mine.startsWith(`${theirs}\\`);
    });
  });
}

export function startActivityWatch(index: WatchedIndex | null | undefined): () => void {
  const interrupted = takeInterrupted();
  if (interrupted.length) {
    appLog('info', 'aktivitaet', `beim letzten Beenden unterbrochen: ${interrupted.map((a) => a.key).join(', ')}`);
  }
  if (!index || started) return () => {};
  started = true;

  let stopped = false;
  let timer: ReturnType<typeof setTimeout> | null = null;
  let fulltext: ActivityHandle | null = null;
  let fulltextMax = 0;
  const roots = new Map<string, ActivityHandle>();

  const schedule = (delay: number) => {
    if (stopped || timer !== null) return;
    timer = setTimeout(() => {
      timer = null;
      void poll();
    }, delay);
  };

  const applyFulltext = (status: FulltextStatus | null) => {
    const remaining = status?.enabled ? (status.pending ?? 0) + (status.ocrPending ?? 0) : 0;
    if (status?.enabled && status.error && remaining === 0) {
      fulltext?.fail(status.error);
      fulltext = null;
      fulltextMax = 0;
    } else if (status && remaining > 0 && (status.running || status.paused)) {
      fulltext ??= beginActivity({ key: 'fulltext', kind: 'fulltext', showAfter: 5000, stallMs: 600_000, logArea: 'volltext' });
      fulltextMax = Math.max(fulltextMax, remaining);
      fulltext.progress(fulltextMax - remaining, fulltextMax);
      fulltext.wait(status.paused ? t(`activity.paused.${status.paused}`) : undefined);
    } else {
      fulltext?.done();
      fulltext = null;
      fulltextMax = 0;
    }
  };

  const applyRoots = (list: readonly RootIndexStatus[]) => {
    const outermost = new Set(outermostBuilding(list).map((r) => r.rootId));
    const remaining = list.filter((r) => !r.building || outermost.has(r.rootId));
    const present = new Set<string>();
    for (const root of remaining) {
      present.add(root.rootId);
      const open = roots.get(root.rootId);
      if (root.building) {
        const handle =
          open ??
          beginActivity({
            key: `index:${root.rootId}`,
            kind: 'index',
            scope: lastSegment(root.path),
            showAfter: 3000,
            stallMs: 300_000,
            logArea: 'index',
          });
        roots.set(root.rootId, handle);
        const files = root.files ?? 0;
        handle.progress(files);
        handle.note(t('common.files2', { count: files }));
      } else if (open) {
        open.done();
        roots.delete(root.rootId);
      }
    }
    for (const [rootId, handle] of roots) {
      if (present.has(rootId)) continue;
      handle.done();
      roots.delete(rootId);
    }
  };

  const poll = async () => {
    const [ft, rs] = await Promise.all([
      index.fulltextStatus().then(
        (s) => (s && typeof s === 'object' ? (s as FulltextStatus) : null),
        () => null,
      ),
      index.status().then(
        (s) => (Array.isArray(s) ? (s as RootIndexStatus[]) : []),
        () => [] as RootIndexStatus[],
      ),
    ]);
    if (stopped) return;
    applyFulltext(ft);
    applyRoots(rs);
    if (fulltext || roots.size) schedule(REPOLL_MS);
  };

  const onEvent = () => schedule(EVENT_DELAY_MS);
  const unsubscribers = [index.onChange(onEvent), index.onFulltext?.(onEvent)];
  schedule(EVENT_DELAY_MS);

  return () => {
    stopped = true;
    if (timer !== null) clearTimeout(timer);
    timer = null;
    for (const off of unsubscribers) off?.();
    fulltext?.cancelled();
    fulltext = null;
    for (const handle of roots.values()) handle.cancelled();
    roots.clear();
    started = false;
  };
}
