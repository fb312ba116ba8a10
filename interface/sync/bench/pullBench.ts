// The mail pull against the stand-in for Microsoft 365, beside its peer in the same run: a first
// pull of a 50,000-message mailbox in 10 folders against reading the same answers' JSON from disk
// and parsing it (rounds interleaved), the requests it takes against the count its design
// allows, an unchanged second pull against the first, and the heap its messages take against
// their JSON text.
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
// @ts-expect-error a plain module of the test tools
import { startFake } from '../../../host/tests/tools/fake-m365/start.mjs';
import { mockAuth } from '../auth';
import { createGraphHttp } from '../http';
import { createGraphKv } from '../kv';
import { readMailbox, type MailboxRead } from '../pull';
import { gc, ms, q, type Fake } from './benchSupport';

const ADDRESS = 'anna@contoso.example';
const MESSAGES = 50000;
const FOLDERS = 10;
const ATTACH_EVERY = 51;
const ROUNDS = 5;

export async function run(): Promise<void> {
  const fake = (await startFake({ seed: fileURLToPath(new URL('./seed.json', import.meta.url)) })) as Fake;
  const dir = mkdtempSync(join(tmpdir(), 'drovanta-pull-bench-'));
  try {
    await fake.control({ generate: { user: ADDRESS, messages: MESSAGES, folders: FOLDERS, attachmentsEvery: ATTACH_EVERY } });
    const auth = mockAuth(fake.base, ADDRESS);
    await auth.login(null);
    let capture: string[] | null = null;
    const sent: { method: string; path: string; body?: unknown }[] = [];
    const http = createGraphHttp({
      baseUrl: `${fake.base}/v1.0`,
      getToken: (force) => auth.token(force),
      onRequest: (req, answer) => {
        if (!capture) return;
        capture.push(JSON.stringify(answer.body));
        sent.push({ method: req.method, path: req.path, body: req.body });
      },
    });
    // The whole window at once (no shorter first window), so that the next pull is the unchanged one.
    const pull = (kv = createGraphKv(null)) => readMailbox(http, kv, '/me', 'personal', ADDRESS, 'Anna', 120, 'u1', undefined, 0);

    // One pull whose answers are written to disk: the peer reads and parses exactly these.
    capture = [];
    const mark = (await fake.log()).at(-1)?.seq ?? 0;
    const first = await pull();
    const requests = await fake.log(mark);
    const files = capture.map((text, i) => {
      const file = join(dir, `${i}.json`);
      writeFileSync(file, text);
      return file;
    });
    const bytes = capture.reduce((n, t) => n + t.length, 0);
    capture = null;

    const total = Object.values(first.messages).reduce((n, d) => n + d.items.length, 0);
    const withFiles = Object.values(first.messages).reduce((n, d) => n + d.items.filter((m) => m.hasAttachments).length, 0);
    const perFolderBatches = Object.values(first.messages).reduce((n, d) => n + Math.ceil(d.items.filter((m) => m.hasAttachments).length / 20), 0);
    const deltaPages = requests.filter((e) => e.path.includes('/messages/delta')).length;
    const batches = requests.filter((e) => e.path === '/v1.0/$batch').length;
    const folderLists = requests.filter((e) => /\/mailFolders(\?|\/[^/]+\/childFolders)/.test(e.path)).length;
    const others = requests.filter((e) => /masterCategories|mailboxSettings/.test(e.path)).length;
    const expected = deltaPages + Math.ceil(withFiles / 20) + folderLists + 1 + 2;
    console.log(`mailbox: ${total} messages in ${first.folders.length} folders, ${withFiles} with attachments, ${(bytes / 1e6).toFixed(1)} MB of answers`);
    console.log(`requests: ${requests.length} = ${deltaPages} delta pages + ${batches} batches (${perFolderBatches} attachment batches by folder, ⌈${withFiles}/20⌉ = ${Math.ceil(withFiles / 20)}; 1 well-known) + ${folderLists} folder lists + ${others} categories and settings; the design's count ${expected}`);

    // Interleaved rounds: the program's full pull, then the peer's read and parse of the same JSON.
    const program: number[] = [];
    const peer: number[] = [];
    for (let r = 0; r < ROUNDS; r++) {
      gc();
      let t = performance.now();
      const box: MailboxRead = await pull();
      program.push(performance.now() - t);
      if (Object.keys(box.messages).length !== FOLDERS) throw new Error('a folder was not read');
      gc();
      t = performance.now();
      let n = 0;
      for (const f of files) n += (JSON.parse(readFileSync(f, 'utf8')) as { value?: unknown[] }).value?.length ?? 0;
      peer.push(performance.now() - t);
      if (!n) throw new Error('nothing parsed');
    }
    const ratio = (p: number) => q(program, p) / q(peer, p);
    // A second figure: the same requests sent back to back by a bare fetch that only parses the
    // answers, which shows how much of the pull is the stand-in's own serving time.
    const token = await auth.token(false);
    const bare: number[] = [];
    for (let r = 0; r < 3; r++) {
      const t = performance.now();
      for (const req of sent) {
        const url = req.path.startsWith('http') ? req.path : `${fake.base}/v1.0${req.path}`;
        const res = await fetch(url, {
          method: req.method,
          headers: { authorization: `Bearer ${token}`, prefer: 'IdType="ImmutableId", odata.maxpagesize=100', 'content-type': 'application/json' },
          body: req.body === undefined ? undefined : JSON.stringify(req.body),
        });
        JSON.parse(await res.text());
      }
      bare.push(performance.now() - t);
    }
    console.log(`the same ${sent.length} requests by a bare fetch, one after another: p50 ${ms(q(bare, 0.5))} p99 ${ms(q(bare, 0.99))}; program against it p50 ${(q(program, 0.5) / q(bare, 0.5)).toFixed(2)}× (the program reads 3 folders at a time)`);
    console.log(`first pull: program p50 ${ms(q(program, 0.5))} p99 ${ms(q(program, 0.99))}; peer (disk JSON read and parse) p50 ${ms(q(peer, 0.5))} p99 ${ms(q(peer, 0.99))}; ratio p50 ${ratio(0.5).toFixed(2)}× p99 ${ratio(0.99).toFixed(2)}× (target ≤ 1.5×)`);

    // An unchanged second pull against the first one, rounds interleaved.
    const fulls: number[] = [];
    const again: number[] = [];
    let secondRequests = 0;
    for (let r = 0; r < ROUNDS; r++) {
      const kv = createGraphKv(null);
      let t = performance.now();
      await pull(kv);
      fulls.push(performance.now() - t);
      const before = (await fake.log()).at(-1)?.seq ?? 0;
      t = performance.now();
      const second = await pull(kv);
      again.push(performance.now() - t);
      secondRequests = (await fake.log(before)).length;
      if (Object.values(second.messages).some((d) => d.items.length)) throw new Error('the unchanged pull read messages');
    }
    const share = (p: number) => q(again, p) / q(fulls, p);
    console.log(`unchanged second pull: p50 ${ms(q(again, 0.5))} p99 ${ms(q(again, 0.99))} with ${secondRequests} requests; first pull p50 ${ms(q(fulls, 0.5))} p99 ${ms(q(fulls, 0.99))}; ratio p50 ${share(0.5).toFixed(3)}× p99 ${share(0.99).toFixed(3)}× (target ≤ 0.05×)`);

    // Heap of the messages held against their JSON text.
    gc();
    const before = process.memoryUsage().heapUsed;
    const held = await pull();
    gc();
    const after = process.memoryUsage().heapUsed;
    const items = Object.values(held.messages).flatMap((d) => d.items);
    const text = items.reduce((n, m) => n + JSON.stringify(m).length, 0);
    const perMessage = (after - before) / items.length;
    console.log(`heap: ${(perMessage / 1024).toFixed(2)} KiB per message against ${(text / items.length / 1024).toFixed(2)} KiB of JSON text; ratio ${(perMessage / (text / items.length)).toFixed(2)}× (target ≤ 2×)${(globalThis as { gc?: unknown }).gc ? '' : ' (run node with --expose-gc for a settled heap)'}`);
    if (!held.folders.length) throw new Error('no folders');
  } finally {
    fake.stop();
    rmSync(dir, { recursive: true, force: true });
  }
}
