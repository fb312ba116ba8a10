// A 150 MiB mail attachment through the mail push, beside its peer in the same run: the program
// (draft, attachment list, upload session, chunks read slice by slice from the stored Blob)
// against a bare loop of the same chunk PUTs from bytes already in memory to a session opened
// directly, rounds interleaved; and the program's peak memory growth while it uploads against
// the file's size. The stand-in for Microsoft 365 runs in its own process, so its copy of the
// bytes does not count here.
import { fileURLToPath } from 'node:url';
// @ts-expect-error a plain module of the test tools
import { startFake } from '../../../host/tests/tools/fake-m365/start.mjs';
import { setLanguage } from '../../shell/lang';
import { emptyState, type AppState, type Mail } from '../../state/core/records';
import { mockAuth } from '../auth';
import { UPLOAD_CHUNK } from '../chunkUpload';
import { createGraphHttp, type GraphHttp } from '../http';
import { ATTACHMENT_CAP, registerMailHandlers } from '../mailPush';
import { registerSyncMessages } from '../messages';
import { runPush } from '../push';
import { gc, q, used, type Fake } from './benchSupport';

const ROUNDS = 7;
const SIZE = ATTACHMENT_CAP;

const mib = (n: number) => `${(n / 1024 / 1024).toFixed(1)} MiB`;

/** Peak growth of heap and array buffers over the baseline while `work` runs, sampled every 2 ms. */
async function peakOf<T>(work: () => Promise<T>): Promise<{ value: T; peak: number }> {
  gc();
  const base = used();
  let peak = 0;
  const timer = setInterval(() => (peak = Math.max(peak, used() - base)), 2);
  try {
    const value = await work();
    peak = Math.max(peak, used() - base);
    return { value, peak };
  } finally {
    clearInterval(timer);
  }
}

function state(): AppState {
  const s = emptyState();
  s.me = 'p-anna';
  s.mailboxes = [{ id: 'mb-anna', kind: 'personal', name: 'Anna Berg', address: 'anna@contoso.example', ownerId: 'p-anna' }];
  const mail: Mail = {
    id: 'm-bench', mailboxId: 'mb-anna', folderId: 'mb-anna:drafts', conversationId: 'c1', direction: 'out', from: { name: 'Anna Berg', email: 'anna@contoso.example' },
    to: [{ name: 'Ben', email: 'ben@contoso.example' }], cc: [], subject: 'Pläne', body: 'Anbei', date: new Date().toISOString(), read: true, done: false, flagged: false,
    isDraft: true, attachments: [{ id: 'a1', name: 'Scan.tif', mime: 'image/tiff', size: SIZE, content: { type: 'blob', key: 'blob:scan' } }],
  };
  s.mails = [mail];
  return s;
}

/** The program: the whole draft push with its attachment. */
async function program(http: GraphHttp, blob: Blob): Promise<string> {
  const result = await runPush(
    { id: 'q1', key: 'mail.draft:m-bench', kind: 'mail.draft', ref: 'm-bench', createdAt: 0, attempts: 0, waits: 0, nextAt: 0 },
    { state: state(), http, unknown: false, loadBlob: async () => blob },
  );
  if (result.status !== 'done' || !result.apply) throw new Error(`upload failed: ${JSON.stringify(result)}`);
  const after = state();
  result.apply(after);
  return after.mails[0].graph!.id;
}

/**
 * The peer: a session opened directly and the same chunk PUTs, from bytes in memory ("memory") or
 * read from the same Blob one slice after the other ("blob").
 */
async function peer(http: GraphHttp, bytes: Uint8Array, blob?: Blob): Promise<string> {
  const made = await http.request({ method: 'POST', path: '/me/messages', body: { subject: 'Pläne' } });
  const id = (made.body as { id: string }).id;
  const session = await http.request({
    method: 'POST', path: `/me/messages/${id}/attachments/createUploadSession`,
    body: { AttachmentItem: { attachmentType: 'file', name: 'Scan.tif', size: bytes.length, contentType: 'image/tiff' } },
  });
  const url = (session.body as { uploadUrl: string }).uploadUrl;
  for (let first = 0; first < bytes.length; first += UPLOAD_CHUNK) {
    const end = Math.min(bytes.length, first + UPLOAD_CHUNK);
    const chunk = blob ? new Uint8Array(await blob.slice(first, end).arrayBuffer()) : bytes.subarray(first, end);
    const answer = await http.uploadChunk(url, chunk, { 'content-range': `bytes ${first}-${end - 1}/${bytes.length}` });
    if (answer.status >= 300) throw new Error(`peer chunk: ${answer.status}`);
  }
  return id;
}

export async function run(): Promise<void> {
  registerSyncMessages();
  setLanguage('en');
  registerMailHandlers();
  const fake = (await startFake({ seed: fileURLToPath(new URL('../../../host/tests/tools/fake-m365/tenant-sync.json', import.meta.url)) })) as Fake;
  try {
    const auth = mockAuth(fake.base, 'anna@contoso.example');
    await auth.login(null);
    const http = createGraphHttp({ baseUrl: `${fake.base}/v1.0`, getToken: (force) => auth.token(force), maxRetries: 0 });
    const bytes = new Uint8Array(SIZE);
    for (let i = 0; i < SIZE; i += 4096) bytes[i] = i & 255;
    const blob = new Blob([bytes], { type: 'image/tiff' });
    // Each round's message goes again, so the stand-in holds one copy at a time.
    const drop = (id: string) => http.request({ method: 'DELETE', path: `/me/messages/${id}` });
    await drop(await program(http, blob));
    await drop(await peer(http, bytes));

    const times = { program: [] as number[], peer: [] as number[], blobPeer: [] as number[] };
    const peaks: number[] = [];
    const orders = [['program', 'peer', 'blobPeer'], ['peer', 'blobPeer', 'program'], ['blobPeer', 'program', 'peer']] as const;
    for (let round = 0; round < ROUNDS; round++) {
      for (const side of orders[round % orders.length]) {
        gc();
        const started = performance.now();
        if (side === 'program') {
          const { value, peak } = await peakOf(() => program(http, blob));
          times.program.push(performance.now() - started);
          peaks.push(peak);
          await drop(value);
        } else {
          const id = await peer(http, bytes, side === 'blobPeer' ? blob : undefined);
          times[side].push(performance.now() - started);
          await drop(id);
        }
      }
    }
    const line = (name: string, xs: number[]) => `${name} p50 ${q(xs, 0.5).toFixed(0)} ms, p99 ${q(xs, 0.99).toFixed(0)} ms`;
    const ratio = (peerTimes: number[]) =>
      `p50 ${(q(times.program, 0.5) / q(peerTimes, 0.5)).toFixed(2)}×, p99 ${(q(times.program, 0.99) / q(peerTimes, 0.99)).toFixed(2)}× (goal ≤ 1.2×)`;
    console.log(`mail attachment upload, ${mib(SIZE)} in ${Math.ceil(SIZE / UPLOAD_CHUNK)} chunks, ${ROUNDS} rounds interleaved`);
    console.log(`  ${line('program (draft, list, session, chunks from the Blob)', times.program)}`);
    console.log(`  ${line('peer: bare chunk PUTs from bytes in memory', times.peer)}`);
    console.log(`  ${line('peer: bare chunk PUTs reading the same Blob', times.blobPeer)}`);
    console.log(`  ratio against bytes in memory ${ratio(times.peer)}`);
    console.log(`  ratio against the same Blob ${ratio(times.blobPeer)}`);
    const peak = Math.max(...peaks);
    console.log(`  peak memory growth while uploading ${mib(peak)} = ${(peak / SIZE).toFixed(2)}× the file size (goal ≤ 1.6×)`);
  } finally {
    fake.stop();
  }
}
