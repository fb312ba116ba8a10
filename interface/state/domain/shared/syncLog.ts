// The sync log users see: what was provisioned or carried to Microsoft 365.

import type { AppState, SyncLogEntry } from "../../core/records";

/** Entries the log keeps. */
export const SYNC_LOG_LIMIT = 200;

/** Appends an entry and drops the oldest ones beyond the limit. */
export function appendSyncLog(state: AppState, entry: SyncLogEntry): void {
  state.sync.push(entry);
  if (state.sync.length > SYNC_LOG_LIMIT) state.sync.splice(0, state.sync.length - SYNC_LOG_LIMIT);
}
