// The running Microsoft 365 sync engine as far as the setup uses it: its Graph client and its
// sync round. The engine sets itself here when it starts; without it (no account, the sample
// data) the sections work on the state alone.

export interface SetupGraphAnswer {
  status: number;
  body: unknown;
}

export interface SetupGraph {
  readonly transport: { request(req: { method: 'GET' | 'PUT' | 'DELETE'; path: string; body?: unknown; bodyText?: string; contentType?: string; headers?: Record<string, string> }): Promise<SetupGraphAnswer> };
  status(): { account?: unknown } | null;
  syncNow?(): Promise<unknown>;
}

let running: SetupGraph | null = null;

export function setSetupGraph(engine: SetupGraph | null): void {
  running = engine;
}

/** The engine when someone is signed in, else nothing. */
export function setupGraph(): SetupGraph | null {
  return running && running.status()?.account ? running : null;
}

/** Runs a sync round when the engine can; failures are the engine's to report. */
export async function syncRound(): Promise<void> {
  try {
    await running?.syncNow?.();
  } catch {
    // the engine shows its own notice
  }
}
