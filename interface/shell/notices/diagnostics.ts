// The interface's part of a diagnostic bundle: the shape of the data without
// its contents — counts, kinds, flags and scrubbed error texts. The keys are
// German words and stay as they are: support reads them.
import { appLog, scrub } from '../applog';
import type { AppState } from '../../state/core/records';
import { LIST_KEYS } from '../../state/core/records';

export interface QueueOp {
  kind?: string;
  error?: string | null;
  attempts?: number;
  unknown?: boolean;
}

export interface SyncEngineStatus {
  syncing?: boolean;
  pending?: number;
  lastSync?: string | null;
  error?: string | null;
  limited?: boolean;
  capabilities?: unknown;
}

export interface DiagnosticsInput {
  state: AppState | null | undefined;
  mode?: string | null;
  status?: SyncEngineStatus | null;
  queue?: readonly QueueOp[] | null;
  update?: unknown;
  fault?: unknown;
}

type Json = Record<string, unknown>;

function countBy<T>(items: readonly T[] | undefined, key: (item: T) => unknown): Record<string, number> {
  const out: Record<string, number> = {};
  for (const item of items ?? []) {
    const value = key(item);
    const name = value === undefined || value === null || value === '' ? '?' : String(value);
    out[name] = (out[name] ?? 0) + 1;
  }
  return out;
}

const linked = (items: readonly { graph?: unknown }[] | undefined) => (items ?? []).filter((i) => Boolean(i.graph)).length;

function scrubbed(value: unknown): string | null {
  if (value === undefined || value === null || value === '') return null;
  return scrub(typeof value === 'string' ? value : value instanceof Error ? value.message : JSON.stringify(value));
}

function mainStorage(storage: unknown): Json | null {
  if (!storage || typeof storage !== 'object') return null;
  const s = storage as Record<string, unknown>;
  return {
    art: s.kind ?? '?',
    mitPfad: Boolean(s.path),
    mitAdresse: Boolean(s.url),
    mitDriveId: Boolean(s.driveId),
    mitItemId: Boolean(s.itemId),
  };
}

/** The summary of one state, sync status and queue. */
export function diagnosticsSummary(input: DiagnosticsInput, now: Date = new Date()): Json {
  const s = input.state;
  const out: Json = { erstellt: now.toISOString(), modus: input.mode ?? '?', update: input.update ?? null };
  if (input.fault !== undefined && input.fault !== null) out.fehlerseite = scrubbed(input.fault);
  if (typeof navigator !== 'undefined') out.browser = navigator.userAgent;
  if (!s) return out;
  out.angemeldet = Boolean(s.signedIn);
  const anzahl: Record<string, number> = {};
  for (const key of LIST_KEYS) anzahl[key] = Array.isArray(s[key]) ? (s[key] as unknown[]).length : 0;
  out.anzahl = anzahl;
  out.postfaecher = countBy(s.mailboxes, (m) => m.kind);
  out.projekte = {
    status: countBy(s.projects, (p) => (p.archived ? 'archived' : 'active')),
    mitNummer: (s.projects ?? []).filter((p) => Boolean(p.number)).length,
  };
  const withProject = new Set((s.projects ?? []).map((p) => (p as { folderCandidateId?: string }).folderCandidateId).filter(Boolean));
  out.ordnerOhneProjekt = (s.folderCandidates ?? []).filter((c) => !withProject.has(c.id)).length;
  out.ablagen = countBy(s.fileRoots, (r) => (r.location || r.storage ? r.kind : `${r.kind}:leer`));
  out.zuordnungInM365 = {
    mails: linked(s.mails),
    events: linked(s.events),
    tasks: linked(s.tasks),
    files: linked(s.files),
    projects: linked(s.projects),
  };
  if (s.setup) {
    const setup = s.setup;
    out.einrichtung = {
      abgeschlossen: Boolean(setup.completedAt),
      hauptablage: mainStorage(setup.projectsStorage),
      nummernschema: setup.numberScheme ?? '(Standard)',
      projektebenen: setup.projectDepth ?? 0,
      module: setup.modules ?? null,
      firmenpostfach: Boolean(setup.companyMailbox),
    };
  }
  out.persoenlicheEinrichtungen = Object.keys(s.personalSetup ?? {}).length;
  out.geraete = (s.devices ?? []).length;
  if (s.graph) {
    const g = s.graph;
    const teams = g.joinedTeams ?? [];
    out.microsoft365 = {
      mandant: (s.setup?.tenant as string | undefined) ?? null,
      letzterAbgleich: g.lastSync ?? null,
      offen: g.pending ?? 0,
      fehler: scrubbed(g.error),
      verfuegbar: g.available ?? null,
      teams: teams.length,
      teamsMitAblage: teams.filter((t) => Boolean(t.driveUrl)).length,
      dateien: Object.keys(g.docs ?? {}),
    };
  }
  out.abgleichsprotokoll = countBy((s.sync ?? []).slice(-200), (e) => e.direction);
  if (input.status) {
    const st = input.status;
    out.abgleich = {
      laeuft: Boolean(st.syncing),
      offen: st.pending ?? 0,
      letzter: st.lastSync ?? null,
      fehler: scrubbed(st.error),
      eingeschraenkt: Boolean(st.limited),
      faehigkeiten: st.capabilities ?? null,
    };
  }
  if (input.queue) {
    const q = input.queue;
    const errors = [...new Set(q.map((op) => op.error).filter((e): e is string => Boolean(e)))];
    out.warteschlange = {
      gesamt: q.length,
      arten: countBy(q, (op) => op.kind),
      mitFehler: q.filter((op) => Boolean(op.error)).length,
      fehler: errors.slice(0, 20).map((e) => scrub(e)),
      maxVersuche: q.reduce((max, op) => Math.max(max, op.attempts ?? 0), 0),
      unklar: q.filter((op) => op.unknown).length,
    };
  }
  return out;
}

/** Where the live data comes from; the sync engine fills in its part when it starts. */
export interface DiagnosticsSources {
  state(): AppState | null;
  mode(): string | null;
  status?(): SyncEngineStatus | null;
  queue?(): readonly QueueOp[] | null;
}

let sources: DiagnosticsSources | null = null;

export function setDiagnosticsSources(next: DiagnosticsSources | null): void {
  sources = next;
}

export function currentDiagnostics(fault: unknown, update: unknown): Json {
  try {
    return diagnosticsSummary({
      state: sources?.state() ?? null,
      mode: sources?.mode() ?? null,
      status: sources?.status?.() ?? null,
      queue: sources?.queue?.() ?? null,
      update,
      fault,
    });
  } catch (e) {
    return {
      erstellt: new Date().toISOString(),
      fehlerseite: fault === undefined || fault === null ? null : scrubbed(fault),
      uebersichtFehlt: scrubbed(e) ?? '?',
    };
  }
}

export type BundleCall = (command: string, args: Record<string, unknown>) => Promise<unknown>;

/** Writes the diagnostic bundle through the host; {error: "web"} outside the desktop host. */
export async function saveLogBundle(
  fault: unknown,
  update: unknown,
  invoke: BundleCall | null,
): Promise<{ path: string } | { error: string }> {
  if (!invoke) return { error: 'web' };
  try {
    const summary = JSON.stringify(currentDiagnostics(fault, update), null, 2);
    const path = await invoke('app_log_bundle', { summary });
    return { path: String(path) };
  } catch (e) {
    const text = e instanceof Error ? e.message : String(e);
    appLog('error', 'protokoll', `ZIP: ${text}`);
    return { error: text };
  }
}
