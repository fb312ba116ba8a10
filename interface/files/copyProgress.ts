// Progress of host copies and moves in the transfers list: a host batch
// follows the host's copy counter (`tracked`); a batch that the mirror carries
// out item by item advances by each node's size (`perItem`).
import type { AppState, FileNode, FileRoot } from '../state/core/records';
import { rawList } from '../state/core/indexes';
import { failureText, startTransfer, dropTotal } from './transfers';

const QUIET_BYTES = 20 * 1024 * 1024;
const QUIET_OPS = 20;
const POLL_MS = 250;

export interface ProgressDeps {
  state: () => AppState;
  deviceId: string;
  t: (key: string, values?: Record<string, unknown>) => string;
  counter: () => Promise<unknown>;
  refreshDrives?: () => Promise<unknown> | void;
}

function sizeOf(files: readonly FileNode[], id: string): number {
  const node = files.find((f) => f.id === id);
  if (!node) return 0;
  if (node.kind === 'file') return node.size ?? 0;
  const kids = new Map<string, FileNode[]>();
  for (const f of files) if (f.parentId) (kids.get(f.parentId) ?? kids.set(f.parentId, []).get(f.parentId)!).push(f);
  let sum = 0;
  const walk = [id];
  while (walk.length)
    for (const c of kids.get(walk.pop()!) ?? []) {
      if (c.trashedAt) continue;
      if (c.kind === 'file') sum += c.size ?? 0;
      else walk.push(c.id);
    }
  return sum;
}

const parentOf = (p: string) => p.replace(/[/\\]+$/, '').replace(/[/\\][^/\\]*$/, '');
const lastPart = (p: string) => p.replace(/[/\\]+$/, '').split(/[/\\]/).pop() ?? '';

export function createCopyProgress(deps: ProgressDeps) {
  async function tracked<T>(ops: { id: string; op: 'copy' | 'move'; from: string; to: string }[], root: FileRoot | undefined, run: () => Promise<T>): Promise<T> {
    const folder = ops.length ? parentOf(ops[0].to) : '';
    const rootPath = root?.localPaths?.[deps.deviceId]?.replace(/[/\\]+$/, '');
    const target = rootPath && rootPath === folder ? root!.label : lastPart(folder) || root?.label || '';
    const files = rawList(deps.state().files);
    const expected = ops.reduce((n, o) => n + sizeOf(files, o.id), 0);
    const allMoves = ops.every((o) => o.op === 'move');
    const entry = startTransfer({ name: deps.t(allMoves ? 'drives.movingTo' : 'drives.copyingTo', { target }), kind: 'copy', total: expected > 0 ? expected : undefined });
    let base = 0;
    try {
      base = Number(await deps.counter()) || 0;
    } catch {
      base = 0;
    }
    let indeterminate = false;
    const timer = setInterval(() => {
      deps.counter().then(
        (v) => {
          const done = (Number(v) || 0) - base;
          if (!indeterminate && expected > 0 && done > expected) {
            indeterminate = true;
            dropTotal(entry.id);
          }
          entry.progress(done);
        },
        () => {},
      );
    }, POLL_MS);
    try {
      const result = await run();
      clearInterval(timer);
      const failed = Array.isArray(result) ? (result as { ok?: boolean; error?: string }[]).find((r) => r && r.ok === false) : undefined;
      if (failed) entry.fail(failed.error || deps.t('platform.unknownError'));
      else entry.done();
      void deps.refreshDrives?.();
      return result;
    } catch (e) {
      clearInterval(timer);
      entry.fail(failureText(e));
      throw e;
    }
  }

  function perItem(ops: { id: string; op: string }[]): { step(id: string): void; end(errors: string[]): void } {
    const files = rawList(deps.state().files);
    const sizes = new Map(ops.map((o) => [o.id, sizeOf(files, o.id)]));
    const total = [...sizes.values()].reduce((a, b) => a + b, 0);
    const single = ops.length === 1 ? files.find((f) => f.id === ops[0].id)?.name : undefined;
    const entry = startTransfer({
      name: single ?? deps.t('files.items2', { count: ops.length }),
      kind: ops.every((o) => o.op === 'move') ? 'move' : 'copy',
      total: total > 0 ? total : undefined,
      quiet: total < QUIET_BYTES && ops.length < QUIET_OPS,
    });
    let loaded = 0;
    return {
      step(id) {
        loaded += sizes.get(id) ?? 0;
        entry.progress(loaded);
      },
      end(errors) {
        if (errors.length) entry.fail(errors[0]);
        else entry.done();
      },
    };
  }

  return { tracked, perItem };
}
