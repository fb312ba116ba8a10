// The prompt queue of the local API: approvals of single changes and pairings
// of new tools, shown one at a time, first in first out.
import type { ConfirmMode, ConfirmRequest } from './catalog';
import { localApi, type PairRequest } from './localApi';

export const CONFIRM_TIMEOUT_MS = 150_000;

export type PromptEntry =
  | { kind: 'confirm'; key: string; request: ConfirmRequest; resolve: (yes: boolean) => void }
  | { kind: 'pair'; key: string; request: PairRequest };

let queue: readonly PromptEntry[] = [];
let counter = 0;
const listeners = new Set<() => void>();

function set(next: readonly PromptEntry[]): void {
  queue = next;
  for (const l of [...listeners]) l();
}

export const prompts = (): readonly PromptEntry[] => queue;

export function subscribePrompts(listener: () => void): () => void {
  listeners.add(listener);
  return () => void listeners.delete(listener);
}

const remove = (key: string) => set(queue.filter((e) => e.key !== key));

/** Asks the user to allow one change; no after 150 s or when the prompt is closed. */
export function requestConfirm(request: ConfirmRequest): Promise<boolean> {
  return new Promise((resolve) => {
    const key = `c${++counter}`;
    const finish = (yes: boolean) => {
      clearTimeout(timer);
      remove(key);
      resolve(yes);
    };
    const timer = setTimeout(() => finish(false), CONFIRM_TIMEOUT_MS);
    set([...queue, { kind: 'confirm', key, request, resolve: finish }]);
  });
}

/** The user's answer to an approval: yes with the box ticked also changes the connection's confirmation mode. */
export function answerConfirm(entry: Extract<PromptEntry, { kind: 'confirm' }>, yes: boolean, dontAsk: boolean): void {
  if (yes && dontAsk && !entry.request.always) {
    const confirm: ConfirmMode = entry.request.destructive ? 'none' : 'delete';
    void localApi()
      .updateClient(entry.request.client.id, { confirm })
      .catch(() => {});
  }
  entry.resolve(yes);
}

export function showPairRequest(request: PairRequest): void {
  const key = `p${request.id}`;
  if (queue.some((e) => e.key === key)) return;
  set([...queue, { kind: 'pair', key, request }]);
}

export function closePairRequest(id: number): void {
  remove(`p${id}`);
}

/** The explicit grants a pairing or a new connection may tick; all are off unless ticked. */
export const GRANTS = ['mail.send', 'automations.write', 'settings.write', 'files.share'] as const;

export const scopesFor = (choice: 'read' | 'write'): string[] => (choice === 'write' ? ['read', 'write'] : ['read']);

/** The user's answer to a pairing; the entry leaves the queue at once. */
export function answerPair(
  request: PairRequest,
  answer: { approve: false } | { approve: true; scope: 'read' | 'write'; confirm: ConfirmMode; grants: readonly string[] },
): void {
  closePairRequest(request.id);
  const sent = answer.approve
    ? {
        approve: true,
        scopes: scopesFor(answer.scope),
        confirm: answer.scope === 'write' ? answer.confirm : ('all' as const),
        ...(answer.grants.length ? { permissions: [...answer.grants] } : {}),
      }
    : { approve: false };
  void localApi()
    .answerPairing(request.id, sent)
    .catch(() => {});
}

/** Only for tests: an empty queue. */
export function resetPrompts(): void {
  for (const e of queue) if (e.kind === 'confirm') e.resolve(false);
  set([]);
}
