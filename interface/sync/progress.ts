// The pull step the engine is at, for the views that show it while syncing; a new step or count
// also tells the running "sync" activity that work goes on.
import { useSyncExternalStore } from 'react';
import { bumpActivity } from './outside';

export type PullStep = 'account' | 'mail' | 'sharedMail' | 'calendar' | 'projects' | 'contacts' | 'teams' | 'tasks' | 'notes' | 'files';

export interface SyncProgress {
  step: PullStep | null;
  count: number;
  at: number;
}

let progress: SyncProgress = { step: null, count: 0, at: 0 };
const listeners = new Set<() => void>();

export function setProgress(step: PullStep | null, count = 0): void {
  if (step === progress.step && count === progress.count) return;
  progress = { step, count, at: Date.now() };
  if (step) bumpActivity('sync');
  for (const l of [...listeners]) l();
}

export function getProgress(): SyncProgress {
  return progress;
}

function subscribe(listener: () => void): () => void {
  listeners.add(listener);
  return () => void listeners.delete(listener);
}

export function useProgress(): SyncProgress {
  return useSyncExternalStore(subscribe, getProgress, getProgress);
}
