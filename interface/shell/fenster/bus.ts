// What the window protocol needs of the window shell: this window's label, events to one
// window or to all, listening, and host commands. The page's bus is the shell bridge; the
// tests connect several windows through a fake one.
import type { AppState } from '../../state/core/records';
import type { StatePatch } from '../../state/core/patches';

export interface Bus {
  readonly label: string;
  listen(event: string, handler: (payload: unknown) => void): () => void;
  emit(event: string, payload?: unknown): Promise<unknown>;
  emitTo(target: string, event: string, payload?: unknown): Promise<unknown>;
  invoke(name: string, payload?: unknown): Promise<unknown>;
}

export const ev = (word: string) => `dv-fenster:${word}`;

export interface History {
  canUndo: boolean;
  canRedo: boolean;
  undoLabel?: string;
}

export interface Stand {
  rev: number;
  mode: 'demo' | 'real';
  history: History;
}

export interface Batch {
  rev: number;
  patches: StatePatch[];
  acks: Record<string, number>;
  history: History;
  reset?: 'reload' | 'close';
}

export interface WindowChange {
  label: string;
  id: number;
  kind: 'mutate' | 'external';
  name: string;
  patches: StatePatch[];
  undoable: boolean;
  /** Joins the change to the follower's changes of the same undo step. */
  undoStep?: string;
  allow?: string[];
  permanent?: string[];
}

/** The leader refused a follower's change: it did not apply and is not acknowledged. */
export interface Refusal {
  id: number;
  error: string;
}

/** The parts of the store the protocol uses. */
export interface ProtocolStore {
  getState(): AppState;
  getMode(): 'demo' | 'real';
  onStateChange(fn: (prev: AppState, next: AppState, source: string) => void): () => void;
  diffState(a: unknown, b: unknown): StatePatch[];
  applyStatePatches(tree: unknown, patches: readonly StatePatch[]): void;
  produceDraft<T extends object, R>(tree: T, recipe: (draft: T) => R): { next: T; result: R };
}

export type LogLevel = 'info' | 'warn' | 'error';
export type Log = (level: LogLevel, message: string) => void;
