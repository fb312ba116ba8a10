// The page's one update state: what the host reported, the release on offer and how far it is.
// Replaced on every change, never mutated; views read it through `useUpdateState`.
import { useSyncExternalStore } from 'react';
import { currentLang } from '../shell/lang';

export interface UpdateNotes {
  de: string;
  en: string;
}

export interface UpdateInfo {
  version: string;
  currentVersion: string;
  date?: string;
  notes: UpdateNotes;
  stateVersions?: number[];
}

export interface UpdateNotice {
  from: string;
  to: string;
  notes: UpdateNotes;
}

export interface UpdateProgress {
  downloaded: number;
  total: number | null;
}

export type UpdatePhase = 'idle' | 'checking' | 'downloading' | 'ready' | 'current' | 'error' | 'installing';

export interface UpdateState {
  loaded: boolean;
  supported: boolean;
  reason?: string;
  channel: string;
  channelFixed: boolean;
  skip?: string;
  currentVersion: string;
  info?: UpdateInfo;
  phase: UpdatePhase;
  notice?: UpdateNotice;
  progress?: UpdateProgress;
  error?: string;
}

/** What the title bar and the account menu read of the state. */
export interface AppUpdateValue {
  phase: UpdatePhase;
  version?: string;
  current: string;
  channel: string;
}

const INITIAL: UpdateState = { loaded: false, supported: false, channel: '', channelFixed: false, currentVersion: '', phase: 'idle' };

let state: UpdateState = INITIAL;
const listeners = new Set<() => void>();
let mirror: ((value: AppUpdateValue) => void) | null = null;

export function getUpdateState(): UpdateState {
  return state;
}

/** Where every change is mirrored as the shell's "appUpdate" value. */
export function setUpdateMirror(next: ((value: AppUpdateValue) => void) | null): void {
  mirror = next;
  mirror?.(appUpdateOf(state));
}

const appUpdateOf = (s: UpdateState): AppUpdateValue => ({ phase: s.phase, version: s.info?.version, current: s.currentVersion, channel: s.channel });

export function setUpdateState(partial: Partial<UpdateState>): void {
  state = { ...state, ...partial };
  mirror?.(appUpdateOf(state));
  for (const l of [...listeners]) l();
}

export function subscribeUpdateState(listener: () => void): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

export function useUpdateState(): UpdateState {
  return useSyncExternalStore(subscribeUpdateState, getUpdateState, getUpdateState);
}

/** What the about dialog asks of the update client, which belongs to the update area. */
export interface UpdateClient {
  loadUpdateStatus(): Promise<void>;
  checkForUpdates(options?: { quiet?: boolean }): Promise<UpdateInfo | null>;
  setChannel(channel: string): Promise<void>;
  previousVersion(): Promise<UpdateInfo | null>;
  rollback(): Promise<void>;
  openDownloadPage(): void;
}

let client: UpdateClient | null = null;

/** The update area hands its client over when it joins the frame. */
export function setUpdateClient(next: UpdateClient | null): void {
  client = next;
}

/** The update client, or null on a page without the update area. */
export function updateClient(): UpdateClient | null {
  return client;
}

/** Whether a release can read the state tree of this version; without a list it reads 2 and 3. */
export function readsState(info: Pick<UpdateInfo, 'stateVersions'> | null | undefined, stateVersion: number | null | undefined): boolean {
  if (stateVersion === null || stateVersion === undefined) return false;
  return (info?.stateVersions ?? [2, 3]).includes(stateVersion);
}

export function notesText(notes: UpdateNotes | null | undefined, lang: string = currentLang()): string {
  if (!notes) return '';
  const first = lang === 'en' ? notes.en : notes.de;
  return first || notes.de || notes.en || '';
}

export function noteLines(text: string): { bullet: boolean; text: string }[] {
  return text
    .split('\n')
    .map((line) => line.replace(/\r$/, '').trim())
    .filter((line) => line.length > 0)
    .map((line) => (line.startsWith('- ') || line.startsWith('* ') ? { bullet: true, text: line.slice(2).trim() } : { bullet: false, text: line }));
}

/** Tests only: back to the start. */
export function resetUpdateStateForTests(): void {
  state = INITIAL;
  listeners.clear();
  mirror = null;
  client = null;
}
