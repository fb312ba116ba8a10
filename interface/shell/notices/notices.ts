// The interface's one list of notices: every part that meets a problem it
// cannot solve by itself reports it here. A repeated key counts up instead of
// adding a row; a fixed problem is cleared by its key. Held in memory only.
import { useSyncExternalStore } from 'react';
import { appLog } from '../applog';
import type { Wer } from './reasons';

export type Bereich =
  | 'mail'
  | 'kalender'
  | 'aufgaben'
  | 'chat'
  | 'dateien'
  | 'notizen'
  | 'kontakte'
  | 'abgleich'
  | 'speicher'
  | 'anmeldung'
  | 'update'
  | 'automation'
  | 'ki'
  | 'einrichtung'
  | 'app';

export interface NoticeAction {
  /** A built-in way out of the notice display. */
  id?: string;
  arg?: unknown;
  label?: string;
  run?: () => void;
}

export interface NoticeTarget {
  art: 'mail' | 'termin' | 'kontakt' | 'aufgabe' | 'todo' | 'chat' | 'kanal' | 'notiz' | 'datei' | 'ordner' | 'projekt';
  name?: string;
  pfad?: string;
  webUrl?: string;
}

export interface NoticeReport {
  key: string;
  bereich: Bereich;
  was: string;
  warum?: string;
  wer?: Wer;
  schwere?: 'fehler' | 'warnung';
  vonSelbst?: boolean;
  detail?: string;
  erneut?: () => void;
  aktionen?: NoticeAction[];
  ziel?: NoticeTarget;
}

export interface NoticeEntry extends NoticeReport {
  id: string;
  schwere: 'fehler' | 'warnung';
  seit: number;
  at: number;
  anzahl: number;
}

const LIMIT = 30;

let list: readonly NoticeEntry[] = [];
let counter = 0;
const listeners = new Set<() => void>();
const loudListeners = new Set<(notice: NoticeEntry) => void>();
let loudQueue: NoticeEntry[] = [];

function tell(): void {
  for (const listener of [...listeners]) listener();
}

function logLine(row: NoticeEntry): void {
  let text = `${row.bereich}/${row.key}`;
  if (row.anzahl > 1) text += ` ×${row.anzahl}`;
  text += `: ${row.was}`;
  if (row.warum) text += ` – ${row.warum}`;
  if (row.wer) text += ` [${row.wer}]`;
  if (row.detail) text += ` | ${row.detail}`;
  appLog(row.schwere === 'warnung' ? 'info' : 'warn', 'hinweis', text);
}

/** Reports a notice; the same key replaces its row, keeping its id and first time. */
export function melde(report: NoticeReport): NoticeEntry {
  const old = list.find((n) => n.key === report.key);
  const now = Date.now();
  counter += 1;
  const row: NoticeEntry = {
    schwere: 'fehler',
    ...report,
    id: old ? old.id : `hw${now.toString(36)}${counter}`,
    seit: old ? old.seit : now,
    at: now,
    anzahl: (old?.anzahl ?? 0) + 1,
  };
  list = [row, ...list.filter((n) => n.key !== report.key)].slice(0, LIMIT);
  if (row.anzahl === 1 || row.anzahl % 10 === 0) logLine(row);
  tell();
  return row;
}

/** Clears a fixed problem by key; "prefix*" clears every key with that prefix. */
export function behoben(key: string): void {
  const matches = key.endsWith('*')
    ? (k: string) => k.startsWith(key.slice(0, -1))
    : (k: string) => k === key;
  const next = list.filter((n) => !matches(n.key));
  if (next.length === list.length) return;
  list = next;
  appLog('info', 'hinweis', `behoben: ${key}`);
  tell();
}

/** Hides one notice by its id, whatever its key. */
export function ausblenden(id: string): void {
  const next = list.filter((n) => n.id !== id);
  if (next.length === list.length) return;
  list = next;
  tell();
}

export function getHinweise(): readonly NoticeEntry[] {
  return list;
}

export function onHinweise(listener: () => void): () => void {
  listeners.add(listener);
  return () => {
    listeners.delete(listener);
  };
}

/** Hands a notice to the loud channel (a toast); queued until the first listener registers. */
export function laut(notice: NoticeEntry): void {
  if (loudListeners.size === 0) {
    loudQueue.push(notice);
    return;
  }
  for (const listener of [...loudListeners]) listener(notice);
}

export function onLaut(listener: (notice: NoticeEntry) => void): () => void {
  loudListeners.add(listener);
  const queued = loudQueue;
  loudQueue = [];
  for (const notice of queued) listener(notice);
  return () => {
    loudListeners.delete(listener);
  };
}

/** Empties the list (leaving the sample data, for one): ids count from 0 again. */
export function resetHinweise(): void {
  list = [];
  counter = 0;
  loudQueue = [];
  tell();
}

export function useHinweise(): readonly NoticeEntry[] {
  return useSyncExternalStore(onHinweise, getHinweise, getHinweise);
}

export function useHinweiseFuer(predicate: (notice: NoticeEntry) => boolean): NoticeEntry[] {
  return useHinweise().filter(predicate);
}

export function useHinweisDa(): boolean {
  return useHinweise().length > 0;
}
