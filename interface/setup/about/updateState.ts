// The page's update state as the about dialog reads it. The update client keeps this state and
// fills it from the host; until it is part of this build, the state stays at its initial value:
// nothing loaded, self-update not supported, no reason known. The dialog then shows that it has
// no update information instead of offering a check.
import { useSyncExternalStore } from 'react';

export interface UpdateState {
  loaded: boolean;
  supported: boolean;
  reason?: string;
  channel: string;
  channelFixed?: boolean;
  skip?: string;
  currentVersion: string;
  info?: { version: string };
  phase: 'idle' | 'checking' | 'downloading' | 'ready' | 'current' | 'error' | 'installing';
  error?: string;
}

const INITIAL: UpdateState = { loaded: false, supported: false, channel: '', currentVersion: '', phase: 'idle' };

export function getUpdateState(): UpdateState {
  return INITIAL;
}

export function useUpdateState(): UpdateState {
  return useSyncExternalStore(
    () => () => {},
    getUpdateState,
    getUpdateState,
  );
}
