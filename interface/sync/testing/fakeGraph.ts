// Test support: a fresh loopback stand-in for Microsoft 365 and a Graph client signed in to it
// as one of its users, the way the browser build signs in with ?graphMock.
import { fileURLToPath } from 'node:url';
import { afterAll, beforeAll, beforeEach } from 'vitest';
import { mockAuth } from '../auth';
import { createGraphHttp, type GraphHttp } from '../http';
import type { GraphRequest } from '../records';

export interface FakeHandle {
  base: string;
  control(change: unknown): Promise<unknown>;
  log(since?: number): Promise<FakeLogEntry[]>;
  stop(): void;
}

export interface FakeLogEntry {
  seq: number;
  method: string;
  path: string;
  status?: number;
  batch?: number;
  /** The bearer's token id, null for a request without one. */
  token?: string | null;
  /** Kept unanswered by a hold fault until released. */
  held?: boolean;
}

export interface FakeGraph {
  fake: FakeHandle;
  http: GraphHttp;
  /** Every request the client sent, in order. */
  sent: GraphRequest[];
}

const START = '../../../host/tests/tools/fake-m365/start.mjs';

/** Starts the fake (optionally with a seed file) and signs `user` in. */
export async function startFakeGraph(user = 'anna@contoso.example', options: { seed?: string; maxRetries?: number } = {}): Promise<FakeGraph> {
  const { startFake } = (await import(/* @vite-ignore */ START)) as { startFake: (o: { seed?: string }) => Promise<FakeHandle> };
  const fake = await startFake({ seed: options.seed });
  const auth = mockAuth(fake.base, user);
  await auth.login(null);
  const sent: GraphRequest[] = [];
  const http = createGraphHttp({
    baseUrl: `${fake.base}/v1.0`,
    getToken: (force) => auth.token(force),
    maxRetries: options.maxRetries ?? 0,
    sleep: async () => {},
    onRequest: (req) => void sent.push(req),
  });
  return { fake, http, sent };
}

/** The tenant seed of the sync tests. */
export const SYNC_SEED = fileURLToPath(new URL('../../../host/tests/tools/fake-m365/tenant-sync.json', import.meta.url));
/** The whole company of the first full round (make-tenant-full.mjs writes it). */
export const FULL_SEED = fileURLToPath(new URL('../../../host/tests/tools/fake-m365/tenant-full.json', import.meta.url));

/**
 * One fake with the sync seed for the tests of a file or block, signed in as `user` and reset
 * before each test; `install` registers what the tests need (readers) and returns its removal.
 */
export function withSyncFake(user: string, take: (g: FakeGraph) => void, install?: () => () => void, seed = SYNC_SEED): void {
  let g: FakeGraph | undefined;
  let off: (() => void) | undefined;
  beforeAll(async () => {
    g = await startFakeGraph(user, { seed });
    take(g);
    off = install?.();
  });
  afterAll(() => {
    off?.();
    g?.fake.stop();
  });
  beforeEach(async () => {
    await g?.fake.control({ reset: true });
  });
}
