// A large file upload against the stand-in for Microsoft 365, beside its peer in the same run:
// "file.upload" of a 150 MiB blob (the handler with its upload session, read slice by slice from
// the Blob) against a bare loop that makes the same session and PUTs the same slices (rounds
// interleaved), and the heap and buffer growth while the handler uploads against the file size.
// @ts-expect-error a plain module of the test tools
import { startFake } from '../../../host/tests/tools/fake-m365/start.mjs';
import { mockAuth } from '../auth';
import { UPLOAD_CHUNK } from '../chunkUpload';
import { registerFileHandlers } from '../filePush';
import { createGraphHttp, type GraphHttp } from '../http';
import { emptyState, type AppState } from '../../state/core/records';
import { runPush } from '../push';
import { gc, q, used, type Fake } from './benchSupport';

const SIZE = 150 * 1024 * 1024;
const ROUNDS = Number(process.env.UPLOAD_BENCH_ROUNDS) || 7;

async function where(http: GraphHttp): Promise<{ drive: string; root: string }> {
  const drive = (await http.request({ method: 'GET', path: '/me/drive' })).body as { id: string };
  const root = (await http.request({ method: 'GET', path: '/me/drive/root' })).body as { id: string };
  return { drive: drive.id, root: root.id };
}

function tree(drive: string, root: string, name: string): AppState {
  const s = emptyState();
  s.me = 'u1';
  s.fileRoots = [{ id: 'root:online', kind: 'personal', label: 'OneDrive', graph: { id: root, extra: { driveId: drive } } }];
  s.files = [{ id: 'f1', rootId: 'root:online', parentId: null, name, kind: 'file', mime: 'application/octet-stream', content: { type: 'blob', key: 'big' } }];
  return s;
}

async function program(http: GraphHttp, blob: Blob, name: string): Promise<{ ms: number; peak: number }> {
  const { drive, root } = await where(http);
  gc();
  const before = used();
  let peak = 0;
  const timer = setInterval(() => void (peak = Math.max(peak, used() - before)), 5);
  const t0 = performance.now();
  const result = await runPush({ id: 'b', key: 'file.upload:f1', kind: 'file.upload', ref: 'f1', createdAt: Date.now(), attempts: 0, waits: 0, nextAt: 0 },
    { state: tree(drive, root, name), http, caps: { onedrive: true }, unknown: false, loadBlob: async () => blob });
  const ms = performance.now() - t0;
  clearInterval(timer);
  peak = Math.max(peak, used() - before);
  if (result.status !== 'done') throw new Error(`upload: ${result.status} ${result.text ?? result.error ?? ''}`);
  return { ms, peak };
}

async function peer(http: GraphHttp, blob: Blob, name: string): Promise<number> {
  const { drive, root } = await where(http);
  // The same sampling as the program's run, so that its cost weighs on both sides.
  const before = used();
  let peak = 0;
  const timer = setInterval(() => void (peak = Math.max(peak, used() - before)), 5);
  const t0 = performance.now();
  const session = await http.request({ method: 'POST', path: `/drives/${drive}/items/${root}:/${encodeURIComponent(name)}:/createUploadSession`, body: { item: { '@microsoft.graph.conflictBehavior': 'fail' } } });
  const url = (session.body as { uploadUrl: string }).uploadUrl;
  for (let from = 0; from < SIZE; from += UPLOAD_CHUNK) {
    const to = Math.min(SIZE, from + UPLOAD_CHUNK);
    const answer = await http.uploadChunk(url, new Uint8Array(await blob.slice(from, to).arrayBuffer()), { 'content-range': `bytes ${from}-${to - 1}/${SIZE}` });
    if (answer.status >= 300) throw new Error(`chunk: ${answer.status}`);
  }
  const ms = performance.now() - t0;
  clearInterval(timer);
  return ms;
}

export async function run(): Promise<void> {
  const fake = (await startFake({})) as Fake;
  registerFileHandlers();
  try {
    const auth = mockAuth(fake.base, 'anna@contoso.example');
    await auth.login(null);
    const http = createGraphHttp({ baseUrl: `${fake.base}/v1.0`, getToken: (force) => auth.token(force), maxRetries: 0, sleep: async () => {} });
    const bytes = new Uint8Array(SIZE);
    for (let i = 0; i < SIZE; i += 4096) bytes[i] = i & 255;
    const blob = new Blob([bytes]);
    const mine: number[] = [];
    const bare: number[] = [];
    const peaks: number[] = [];
    for (let round = 0; round < ROUNDS; round++) {
      // Which of the two goes first alternates, so that neither always meets a warmer fake.
      for (const which of round % 2 ? ['peer', 'program'] : ['program', 'peer']) {
        await fake.control({ reset: true });
        if (which === 'peer') bare.push(await peer(http, blob, `b${round}.bin`));
        else {
          const a = await program(http, blob, `p${round}.bin`);
          mine.push(a.ms);
          peaks.push(a.peak);
        }
      }
    }
    const ratio = (p: number) => q(mine, p) / q(bare, p);
    console.log(`150 MiB file.upload: p50 ${q(mine, 0.5).toFixed(0)} ms vs bare chunk loop ${q(bare, 0.5).toFixed(0)} ms = ${ratio(0.5).toFixed(3)}x; p99 ${q(mine, 0.99).toFixed(0)} vs ${q(bare, 0.99).toFixed(0)} ms = ${ratio(0.99).toFixed(3)}x (target at most 1.2x)`);
    console.log(`peak heap and buffer growth while uploading: ${(Math.max(...peaks) / SIZE).toFixed(3)}x of the file size (target at most 1.6x)`);
  } finally {
    fake.stop();
  }
}
