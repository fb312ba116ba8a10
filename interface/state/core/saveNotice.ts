// How the store reports saving trouble to the user.
//
// The notice list takes these reports over when it starts
// (`setSaveReporter`); until then they go to the console, which reaches the
// interface log. The store calls nothing else for notices.

import type { StateRepair } from "../platform/platform";

export interface SaveReporter {
  /** A save failed: `loud` for the first failure after a success; `retry` saves the whole state again. */
  saveFailed(error: unknown, loud: boolean, retry: () => void): void;
  /** A save succeeded after failures. */
  saveRecovered(): void;
  /** The stored state exists but could not be read; the store runs without saving until the user decides. */
  storedStateUnreadable(error: string, keptAt: string | null): void;
  /** The host found the stored state damaged: it answered a backup and/or set files aside. */
  storedStateRepaired?(repair: StateRepair): void;
}

const consoleReporter: SaveReporter = {
  saveFailed(error, loud) {
    if (loud) console.error("Speichern fehlgeschlagen", error);
  },
  saveRecovered() {
    console.info("Speichern wieder möglich");
  },
  storedStateUnreadable(error, keptAt) {
    console.error("Gespeicherter Zustand nicht lesbar", error, keptAt ?? "");
  },
  storedStateRepaired(repair) {
    console.warn("Gespeicherter Zustand beschädigt", repair.backup ?? "", repair.setAside.join(", "));
  },
};

let reporter: SaveReporter = consoleReporter;
let lastUnreadable: { error: string; keptAt: string | null } | null = null;
let lastRepair: StateRepair | null = null;

/** The notice list installs itself here; a report of an unreadable state made before that is handed over at once. */
export function setSaveReporter(next: SaveReporter | null): void {
  reporter = next ?? consoleReporter;
  if (next && lastUnreadable) next.storedStateUnreadable(lastUnreadable.error, lastUnreadable.keptAt);
  if (next && lastRepair) {
    next.storedStateRepaired?.(lastRepair);
    lastRepair = null;
  }
}

export function reportSaveFailure(error: unknown, loud: boolean, retry: () => void): void {
  reporter.saveFailed(error, loud, retry);
}

export function reportSaveRecovered(): void {
  reporter.saveRecovered();
}

export function reportStoredStateUnreadable(error: string, keptAt: string | null): void {
  lastUnreadable = { error, keptAt };
  reporter.storedStateUnreadable(error, keptAt);
}

/** Reported once per start; a notice list installed later still hears of it. */
export function reportStoredStateRepaired(repair: StateRepair): void {
  if (reporter === consoleReporter) lastRepair = repair;
  reporter.storedStateRepaired?.(repair);
}

/** The user has chosen a new start; an unreadable state is no longer news. */
export function clearStoredStateUnreadable(): void {
  lastUnreadable = null;
}
