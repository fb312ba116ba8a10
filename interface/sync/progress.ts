// The step of the round the engine is at, for the views that show it while syncing: the pull's
// readers, then taking the snapshot over ("apply") and keeping what followed from it ("save").
// A new step or count also tells the running "sync" activity that work goes on.
import { useSyncExternalStore } from 'react';
import { bumpActivity } from './outside';

export type PullStep = 'account' | 'mail' | 'sharedMail' | 'calendar' | 'projects' | 'contacts' | 'teams' | 'tasks' | 'notes' | 'files';
export type RoundStep = PullStep | 'apply' | 'save';

export interface SyncProgress {
  step: RoundStep | null;
  count: number;
  at: number;
}

let progress: SyncProgress = { step: null, count: 0, at: 0 };
const listeners = new Set<() => void>();

export function setProgress(step: RoundStep | null, count = 0): void {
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
