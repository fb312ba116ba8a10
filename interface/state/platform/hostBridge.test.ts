import { describe, expect, it, vi } from "vitest";
import { crc32 } from "./crc32";
import { answerUnpack, type UnpackJob } from "./gunzip";
import { hostPlatform, startStorageMirror, UPLOAD_PART_BYTES, type ShellBridge } from "./hostBridge";
import { desktopPlaceholder, UnreadableStateError } from "./platform";

interface Call {
  name: string;
  payload: unknown;
  headers?: Record<string, string>;
}

/**
 * A worker in this process that answers with the real worker's code, its messages cloned as
 * between threads; or one whose script fails to load.
 */
class StandInWorker {
  onmessage: ((e: MessageEvent) => void) | null = null;
  onerror: ((e: Event) => void) | null = null;
  stopped = false;
  constructor(private readonly fails: boolean) {}
  postMessage(job: UnpackJob, transfer: Transferable[] = []) {
    if (this.fails) {
      setTimeout(() => this.onerror?.(new Event("error")));
      return;
    }
    void answerUnpack(structuredClone(job, { transfer }), (answer, handed) => {
      const data = structuredClone(answer, { transfer: handed });
      setTimeout(() => {
        if (!this.stopped) this.onmessage?.(new MessageEvent("message", { data }));
      });
    });
  }
  terminate() {
    this.stopped = true;
  }
}

async function compressed(text: string): Promise<Uint8Array> {
  return new Uint8Array(await new Response(new Blob([text]).stream().pipeThrough(new CompressionStream("gzip"))).arrayBuffer());
}

/**
 * A gzip stream as the host packs a large state, its pieces listed in the header's extra field
 * "DV"; built of stored blocks, every piece's but the last non-final, so that the pieces joined
 * are one deflate stream as the host's are.
 */
function listedGzip(text: string, count: number): Uint8Array {
  const data = new TextEncoder().encode(text);
  const step = Math.ceil(data.length / count);
  const pieces = Array.from({ length: count }, (_, i) => data.subarray(i * step, (i + 1) * step));
  const packed = pieces.map((piece, i) => {
    const blocks: number[] = [];
    for (let at = 0; at < piece.length; at += 65535) {
      const part = piece.subarray(at, at + 65535);
      const final = i + 1 === count && at + 65535 >= piece.length;
      blocks.push(final ? 1 : 0, part.length & 0xff, part.length >> 8, ~part.length & 0xff, (~part.length >> 8) & 0xff, ...part);
    }
    return Uint8Array.from(blocks);
  });
  const le = (v: number, bytes: number) => Array.from({ length: bytes }, (_, k) => (v >>> (8 * k)) & 0xff);
  const header = [0x1f, 0x8b, 8, 4, 0, 0, 0, 0, 4, 3, ...le(4 + 12 * count, 2), 0x44, 0x56, ...le(12 * count, 2)];
  pieces.forEach((piece, i) => header.push(...le(packed[i].length, 4), ...le(piece.length, 4), ...le(crc32(piece), 4)));
  return Uint8Array.from([...header, ...packed.flatMap((p) => [...p]), ...le(crc32(data), 4), ...le(data.length, 4)]);
}

function fakeShell(answers: Record<string, (payload: unknown) => unknown> = {}) {
  const calls: Call[] = [];
  const listeners = new Map<string, (p: unknown) => void>();
  const shell: ShellBridge = {
    invoke: async (name, payload, options) => {
      calls.push({ name, payload, headers: options?.headers });
      const a = answers[name];
      return a ? a(payload) : null;
    },
    listen: (event, handler) => {
      listeners.set(event, handler);
      return () => listeners.delete(event);
    },
  };
  return { shell, calls, listeners };
}

const linuxInfo = { deviceId: "d", hostName: "h", userName: "u", platform: "linux", version: "0.1.21", sep: "/", mobile: false, e2e: false, locales: ["de-DE"] };
const decode = (b: unknown) => new TextDecoder().decode(b as Uint8Array);

describe("hostPlatform", () => {
  it("counts the commands it sends for end-to-end tests only", async () => {
    const g = globalThis as { __drovantaTest?: { bridgeCalls?: () => Record<string, number> } };
    const counter = () => g.__drovantaTest?.bridgeCalls;
    delete g.__drovantaTest;
    const quiet = hostPlatform(desktopPlaceholder(), fakeShell({ app_info: () => linuxInfo }).shell);
    await quiet.init();
    expect(counter()).toBeUndefined();
    const p = hostPlatform(desktopPlaceholder(), fakeShell({ app_info: () => ({ ...linuxInfo, e2e: true }) }).shell);
    await p.init();
    await p.drives?.list();
    await p.drives?.list();
    await p.files?.saveDownload("a.txt", "x");
    expect(counter()?.()).toEqual({ app_info: 1, drives_list: 2, downloads_save: 1 });
    delete g.__drovantaTest;
  });

  it("removes the Windows-only file members on Linux and keeps the rest", async () => {
    const { shell } = fakeShell({ app_info: () => linuxInfo });
    const p = hostPlatform(desktopPlaceholder(), shell);
    await p.init();
    for (const key of ["typeInfo", "openWithList", "openWith", "openWithDialog", "print", "systemProperties", "setOffline"]) {
      expect(p.files && key in p.files).toBe(false);
    }
    expect(typeof p.files?.read).toBe("function");
    expect(p.caps).toEqual({ localFiles: true, windowControls: true, reveal: true, mobile: false });
    expect(p.notifications).toBeUndefined();
    expect(globalThis.__drovantaAppVersion).toBe("0.1.21");
  });

  it("sends raw bodies as bytes with percent-encoded headers", async () => {
    const { shell, calls } = fakeShell();
    const p = hostPlatform(desktopPlaceholder(), shell);
    await p.files!.write("/home/u/Straße Plan.txt", "inhalt", { createNew: true });
    await p.files!.write("/a", new Uint8Array([1, 2]));
    expect(calls[0].name).toBe("files_write");
    expect(decode(calls[0].payload)).toBe("inhalt");
    expect(calls[0].headers).toEqual({ "x-drovanta-path": encodeURIComponent("/home/u/Straße Plan.txt"), "x-drovanta-new": "1" });
    expect(calls[0].headers!["x-drovanta-path"]).toBe("%2Fhome%2Fu%2FStra%C3%9Fe%20Plan.txt");
    expect(calls[1].headers).toEqual({ "x-drovanta-path": "%2Fa" });
    expect(calls[1].payload).toEqual(new Uint8Array([1, 2]));
  });

  it("sends the journal's snapshot with its sequence number, and without one when asked", async () => {
    const { shell, calls } = fakeShell();
    const p = hostPlatform(desktopPlaceholder(), shell);
    await p.journal!.snapshot(['{"a":', "1}", '\n{"k":"mails","v":[]}'], 12);
    await p.journal!.snapshot(["{}"], null);
    await p.journal!.append(['{"seq":1}', '{"seq":2}']);
    expect(calls.map((c) => [c.name, c.headers])).toEqual([
      ["state_save", { "x-drovanta-seq": "12" }],
      ["state_save", {}],
      ["state_append", {}],
    ]);
    expect(decode(calls[0].payload)).toBe('{"a":1}\n{"k":"mails","v":[]}');
    expect(decode(calls[2].payload)).toBe('{"seq":1}\n{"seq":2}');
  });

  // Parts of several megabytes with characters of two, three and four bytes, one of them across
  // the point where a long part is encoded in pieces.
  const largeParts = () => {
    const line = (k: string, fill: string) => `{"k":"${k}","v":["${fill}"]}`;
    return ['{"format":1}', "\n", line("mails", "ä€".repeat(700_000)), "\n", line("chat", "x".repeat((1 << 20) - 16) + "😀".repeat(400_000)), "\n", line("pages", "ok")];
  };
  async function* stream(parts: string[]) {
    for (const p of parts) yield p;
  }

  it("streams a large snapshot in parts of a few megabytes that the last request puts in place, a small one in one request", async () => {
    const { shell, calls } = fakeShell();
    const p = hostPlatform(desktopPlaceholder(), shell);
    const parts = largeParts();
    await p.journal!.snapshotStream!(stream(parts), 7);
    await p.journal!.snapshotStream!(stream(["{}"]), null);
    const first = calls.slice(0, -1);
    const [last, small] = [first.pop()!, calls[calls.length - 1]];
    expect(first.length).toBeGreaterThanOrEqual(2);
    expect(new Set(first.map((c) => c.name))).toEqual(new Set(["state_save_part"]));
    const upload = first[0].headers!["x-drovanta-upload"];
    expect(upload).toBeTruthy();
    for (const c of first) {
      expect(c.headers).toEqual({ "x-drovanta-upload": upload });
      expect((c.payload as Uint8Array).length).toBeGreaterThanOrEqual(UPLOAD_PART_BYTES);
      expect((c.payload as Uint8Array).length).toBeLessThan(UPLOAD_PART_BYTES + 4 * (1 << 20));
    }
    expect(last).toMatchObject({ name: "state_save", headers: { "x-drovanta-upload": upload, "x-drovanta-seq": "7" } });
    const bytes = [...first, last].map((c) => c.payload as Uint8Array);
    const whole = new Uint8Array(bytes.reduce((n, b) => n + b.length, 0));
    bytes.reduce((at, b) => (whole.set(b, at), at + b.length), 0);
    expect(decode(whole) === parts.join("")).toBe(true);
    // A snapshot that fits one request goes as one.
    expect(small).toMatchObject({ name: "state_save", headers: {} });
    expect(decode(small.payload)).toBe("{}");
  });

  it("sends the phone's host a streamed snapshot in one request", async () => {
    const { shell, calls } = fakeShell({ app_info: () => ({ ...linuxInfo, platform: "android", mobile: true }) });
    const p = hostPlatform(desktopPlaceholder(), shell);
    await p.init();
    calls.length = 0;
    const parts = largeParts();
    await p.journal!.snapshotStream!(stream(parts), 3);
    expect(calls.map((c) => [c.name, c.headers])).toEqual([["state_save", { "x-drovanta-seq": "3" }]]);
  });

  it.each<[string, unknown, unknown]>([
    ["an empty answer", new ArrayBuffer(0), null],
    ["uncompressed bytes though gzip was asked", new TextEncoder().encode('{"format":1}').buffer, ['{"format":1}']],
  ])("loadState with %s", async (_n, answer, want) => {
    const { shell, calls } = fakeShell({ state_load: () => answer });
    const p = hostPlatform(desktopPlaceholder(), shell);
    const got = await p.loadState();
    expect(calls[0].payload).toEqual({ gzip: true });
    expect(got === null ? null : (got as Uint8Array[]).map(decode)).toEqual(want);
  });

  it("decompresses a gzip answer", async () => {
    const text = '{"format":1,"state":{}}';
    const gz = new Uint8Array(await new Response(new Blob([text]).stream().pipeThrough(new CompressionStream("gzip"))).arrayBuffer());
    const { shell } = fakeShell({ state_load: () => gz.buffer });
    const got = await hostPlatform(desktopPlaceholder(), shell).loadState();
    expect(decode((got as Uint8Array[])[0])).toBe(text);
  });

  // The page starts workers for the decompression; where none starts, or one fails to load, the
  // page decompresses the answer itself, a piece per task. The host's answer of a large state
  // lists the pieces it packed apart, which the workers unpack side by side.
  describe.each([
    ["in the page, without workers", null],
    ["in workers", "works"],
    ["in the page, after a worker failed to load", "fails"],
  ] as const)("decompressing %s", (_how, worker) => {
    it.each([
      ["one stream", (text: string) => compressed(text)],
      ["pieces listed in the header", (text: string) => Promise.resolve(listedGzip(text, 4))],
    ] as const)("gives the text of a large answer packed as %s, and refuses it damaged", async (_kind, pack) => {
      const started: StandInWorker[] = [];
      if (worker) {
        vi.stubGlobal(
          "Worker",
          class extends StandInWorker {
            constructor() {
              super(worker === "fails");
              started.push(this);
            }
          },
        );
      }
      try {
        // Numbers that repeat little, so that the packed answer spans many of the pieces decompressed in turn.
        let text = "";
        for (let i = 0; text.length < 3_000_000; i++) text += `{"id":"f-${(i * 7919) % 100003}","size":${(i * 104729) % 999983}}\n`;
        const gz = await pack(text);
        expect(gz.length).toBeGreaterThan(4 * 128 * 1024);
        const load = (answer: Uint8Array) => hostPlatform(desktopPlaceholder(), fakeShell({ state_load: () => answer.slice().buffer }).shell).loadState();
        const got = (await load(gz)) as Uint8Array[] | { lines: Uint8Array[][] };
        // The page's own decompression answers the chunks; the workers answer the text's lines.
        expect(Array.isArray(got)).toBe(worker !== "works");
        const lineText = (pieces: Uint8Array[]) => new Blob(pieces as BlobPart[]).text();
        expect(Array.isArray(got) ? await new Blob(got as BlobPart[]).text() : (await Promise.all(got.lines.map(lineText))).join("\n")).toBe(text);
        // Cut short; one byte changed, which in stored blocks only the check sums can tell.
        const flipped = gz.slice();
        flipped[gz.length >> 1] ^= 0xff;
        for (const damaged of [gz.subarray(0, gz.length - 100), flipped]) {
          await expect(load(damaged)).rejects.toBeInstanceOf(UnreadableStateError);
        }
        expect(started.length > 0).toBe(worker !== null);
        expect(started.every((w) => w.stopped)).toBe(true);
      } finally {
        vi.unstubAllGlobals();
      }
    });
  });

  it("reads the journal as non-blank lines; an empty journal gives an empty list", async () => {
    let answer: unknown = new TextEncoder().encode('{"seq":1}\n  \n{"seq":2}\n').buffer;
    const { shell } = fakeShell({ state_journal: () => answer });
    const p = hostPlatform(desktopPlaceholder(), shell);
    expect(await p.journal!.load()).toEqual(['{"seq":1}', '{"seq":2}']);
    answer = new ArrayBuffer(0);
    expect(await p.journal!.load()).toEqual([]);
  });

  it("answers bytes for byte commands, null for an empty thumbnail, and passes host errors unchanged", async () => {
    const { shell } = fakeShell({
      files_read: () => [104, 105],
      preview_shell_image: () => new ArrayBuffer(0),
      files_mkdirp: () => Promise.reject("base-missing"),
      "plugin:path|resolve_directory": () => Promise.reject("nope"),
    });
    const p = hostPlatform(desktopPlaceholder(), shell);
    expect(decode(await p.files!.read("/x"))).toBe("hi");
    expect(await p.files!.preview.shellImage("/x")).toBeNull();
    await expect(p.files!.mkdirp("/a/b")).rejects.toBe("base-missing");
    expect(await p.files!.knownFolder("downloads")).toBeNull();
  });

  it("sends null for arguments the caller left out", async () => {
    const { shell, calls } = fakeShell();
    const p = hostPlatform(desktopPlaceholder(), shell);
    await p.files!.scan("root:p1");
    await p.files!.index.list("root:p1", "");
    expect(calls[0].payload).toEqual({ root: "root:p1", rel: null, maxDepth: null });
    expect(calls[1].payload).toEqual({ rootId: "root:p1", rel: "", sort: null, desc: null, offset: null, limit: null });
  });

  it("swallows setLocale failures", async () => {
    const { shell } = fakeShell({ set_locale: () => Promise.reject("x") });
    await expect(hostPlatform(desktopPlaceholder(), shell).setLocale!("en")).resolves.toBeUndefined();
  });
});

describe("storage mirror", () => {
  class MemStorage {
    data = new Map<string, string>();
    get length() { return this.data.size; }
    key(i: number) { return [...this.data.keys()][i] ?? null; }
    getItem(k: string) { return this.data.get(k) ?? null; }
    setItem(k: string, v: string) { this.data.set(k, String(v)); }
    removeItem(k: string) { this.data.delete(k); }
    clear() { this.data.clear(); }
  }

  it("seeds the folder once, then sends at most the write in flight and the newest per key", async () => {
    const puts: unknown[] = [];
    let release!: () => void;
    const gate = new Promise<void>((r) => (release = r));
    const call = vi.fn(async (name: string, args?: unknown) => {
      if (name === "durable_all") return {};
      puts.push(args);
      if ((args as { key: string }).key === "k") await gate;
      return null;
    });
    const storage = new MemStorage() as unknown as Storage;
    storage.setItem("a", "1");
    await startStorageMirror(call, storage, null, () => {}, () => {});
    expect(puts).toEqual([{ key: "a", value: "1" }, { key: "__drovanta-durable", value: "1" }]);
    puts.length = 0;
    storage.setItem("k", "1");
    storage.setItem("k", "2");
    storage.setItem("k", "3");
    release();
    await new Promise((r) => setTimeout(r, 0));
    await new Promise((r) => setTimeout(r, 0));
    expect(puts).toEqual([{ key: "k", value: "1" }, { key: "k", value: "3" }]);
  });

  it("restores keys that differ from the folder and reloads once", async () => {
    const call = async (name: string) => (name === "durable_all" ? { "__drovanta-durable": "1", theme: "light" } : null);
    const storage = new MemStorage() as unknown as Storage;
    const session = new MemStorage() as unknown as Storage;
    const logs: string[] = [];
    const reload = vi.fn();
    void startStorageMirror(call, storage, session, reload, (m) => logs.push(m));
    await new Promise((r) => setTimeout(r, 0));
    expect(storage.getItem("theme")).toBe("light");
    expect(logs).toEqual(["Webview-Speicher wich von den Dateien ab, hergestellt: theme"]);
    expect(reload).toHaveBeenCalledTimes(1);
    expect(session.getItem("drovanta-projects:durable-reloaded")).toBe("1");
  });
});
