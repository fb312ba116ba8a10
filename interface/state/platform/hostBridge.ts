// `hostPlatform`: fills the desktop placeholder platform object with members
// that call the host's commands through the window shell's command bridge.
//
// Rules every member follows:
// - A failing command rejects with the host's error string unchanged; the
//   bridge adds no text (except where an error is deliberately ignored).
// - Raw bodies go out as bytes (UTF-8 for text), never as a Blob: a Blob body
//   crashes the web view's request handling. Phone hosts on Android take a
//   {"text"} object instead.
// - Byte answers arrive as an ArrayBuffer (or, from some hosts, a JSON array
//   of numbers) and are handed on as a Uint8Array.

import type {
  DeviceInfo,
  FilesMembers,
  NotificationMembers,
  PlatformObject,
  RawBody,
  StateRepair,
  Unsubscribe,
  WindowMembers,
} from "./platform";
import { gunzip, startUnpackers, unpackIn } from "./gunzip";
import { UnreadableStateError } from "./platform";
import { joinBytes } from "./bytes";

/** The window shell's script interface, injected into every page of the desktop host. */
export interface ShellBridge {
  invoke(name: string, payload?: unknown, options?: { headers?: Record<string, string> }): Promise<unknown>;
  listen(event: string, handler: (payload: unknown) => void): Unsubscribe;
  label?: string;
}

declare global {
  interface Window {
    __drovantaShell?: ShellBridge;
  }
  var __drovantaAppVersion: string | undefined;
}

export function shellBridge(): ShellBridge | null {
  return (globalThis as { __drovantaShell?: ShellBridge }).__drovantaShell ?? null;
}

const encoder = new TextEncoder();
const decoder = new TextDecoder();

/** A byte answer as a Uint8Array; null/undefined stay empty. */
export function toBytes(answer: unknown): Uint8Array {
  if (answer instanceof Uint8Array) return answer;
  if (answer instanceof ArrayBuffer) return new Uint8Array(answer);
  if (ArrayBuffer.isView(answer)) return new Uint8Array(answer.buffer, answer.byteOffset, answer.byteLength);
  if (Array.isArray(answer)) return Uint8Array.from(answer as number[]);
  if (typeof answer === "string") return encoder.encode(answer);
  return new Uint8Array(0);
}

function textOf(answer: unknown): string {
  return typeof answer === "string" ? answer : decoder.decode(toBytes(answer));
}

/** The shell's numbering of well-known folders. */
const KNOWN_FOLDERS: Record<string, string> = { downloads: "downloads", desktop: "desktop", documents: "documents", pictures: "pictures" };

const WINDOWS_ONLY = ["typeInfo", "openWithList", "openWith", "openWithDialog", "print", "systemProperties", "setOffline"] as const;

/** Pauses to the event loop through a message-channel round trip (not throttled like timers). */
function yieldTurn(): Promise<void> {
  if (typeof MessageChannel === "undefined") return new Promise((r) => setTimeout(r, 0));
  return new Promise((resolve) => {
    const ch = new MessageChannel();
    ch.port1.onmessage = () => {
      ch.port1.close();
      resolve();
    };
    ch.port2.postMessage(0);
  });
}

/** Characters encoded at once: a journal line or a part of a large snapshot runs to megabytes. */
const ENCODE_PIECE = 1 << 20;

/** The UTF-8 bytes of `text` in pieces of at most ENCODE_PIECE characters; a surrogate pair stays in one piece. */
function* utf8Pieces(text: string): Generator<Uint8Array> {
  for (let at = 0; at < text.length; ) {
    let end = Math.min(text.length, at + ENCODE_PIECE);
    const last = text.charCodeAt(end - 1);
    if (end < text.length && last >= 0xd800 && last <= 0xdbff) end -= 1;
    yield encoder.encode(text.slice(at, end));
    at = end;
  }
}

/** Encodes text parts into one byte array, pausing whenever 8 ms of work have passed. */
export async function joinParts(parts: readonly string[]): Promise<Uint8Array> {
  const encoded: Uint8Array[] = [];
  let total = 0;
  let since = performance.now();
  for (const part of parts) {
    for (const bytes of utf8Pieces(part)) {
      encoded.push(bytes);
      total += bytes.length;
      if (performance.now() - since > 8) {
        await yieldTurn();
        since = performance.now();
      }
    }
  }
  return joinBytes(encoded, total);
}

/**
 * Bytes of a snapshot one request carries. The web view copies a request's body into the host
 * on the page's thread, about 2 ms a megabyte: a large company's snapshot of 57 MB in one
 * request held it for 134 ms.
 */
export const UPLOAD_PART_BYTES = 2 * 1024 * 1024;

let uploads = 0;

async function* fromList(parts: readonly string[]): AsyncGenerator<string> {
  yield* parts;
}

/** Whether this page can decompress gzip itself. */
function canGunzip(): boolean {
  return typeof DecompressionStream !== "undefined";
}

/**
 * Fills `p` (the desktop placeholder) in place with the host's members.
 * `shell` defaults to the page's injected bridge.
 */
export function hostPlatform(p: PlatformObject, shell: ShellBridge | null = shellBridge()): PlatformObject {
  if (!shell) throw new Error("hostPlatform: no window shell bridge on this page");
  let android = false;

  // In end-to-end mode the page counts the commands it sends, so a test can show which never go out.
  let sent: Map<string, number> | null = null;
  const call = (name: string, args?: unknown, headers?: Record<string, string>) => {
    if (sent) sent.set(name, (sent.get(name) ?? 0) + 1);
    return headers ? shell.invoke(name, args ?? {}, { headers }) : shell.invoke(name, args ?? {});
  };

  const rawBody = (body: RawBody): unknown => {
    if (typeof body === "string") return android ? { text: body } : encoder.encode(body);
    const bytes = body instanceof ArrayBuffer ? new Uint8Array(body) : body;
    return android ? Array.from(bytes) : bytes;
  };
  const raw = (name: string, body: RawBody, headers: Record<string, string> = {}) => {
    if (sent) sent.set(name, (sent.get(name) ?? 0) + 1);
    return shell.invoke(name, rawBody(body), { headers });
  };
  const bytes = async (name: string, args?: unknown) => toBytes(await call(name, args));
  const on = (event: string) => (callback: (payload: unknown) => void) => shell.listen(event, (payload) => callback(payload));
  const nul = <T>(v: T | undefined): T | null => (v === undefined ? null : v);

  p.kind = "desktop";

  p.init = async () => {
    const info = (await call("app_info")) as DeviceInfo;
    p.info = info;
    globalThis.__drovantaAppVersion = info.version;
    if (info.e2e) {
      const counts = (sent = new Map([["app_info", 1]]));
      const g = globalThis as { __drovantaTest?: Record<string, unknown> };
      g.__drovantaTest = { ...(g.__drovantaTest ?? {}), bridgeCalls: () => Object.fromEntries(counts) };
    }
    android = info.platform === "android";
    const phone = Boolean(info.mobile);
    p.caps = {
      localFiles: !phone,
      windowControls: !phone && info.platform !== "darwin",
      reveal: !phone,
      mobile: phone,
    };
    if (info.platform !== "win32" && p.files) {
      for (const key of WINDOWS_ONLY) delete p.files[key];
    }
    if (phone) {
      delete p.files;
      delete p.drives;
      delete p.background;
      p.notifications = notifications;
    }
    if (!p.caps.windowControls) delete p.window;
    if (android) {
      startSystemBarWatch(call);
      if (typeof localStorage !== "undefined") await startStorageMirror(call);
    }
  };

  p.loadState = async () => {
    if (!canGunzip()) {
      const answer = await call("state_load");
      const text = textOf(answer);
      return text ? text : null;
    }
    // The workers load while the host reads and packs the state.
    const unpackers = startUnpackers();
    let data: Uint8Array;
    try {
      data = toBytes(await call("state_load", { gzip: true }));
    } catch (e) {
      for (const w of unpackers) w.terminate();
      throw e;
    }
    if (data.length === 0 || data[0] !== 0x1f || data[1] !== 0x8b) {
      for (const w of unpackers) w.terminate();
      return data.length === 0 ? null : [data];
    }
    try {
      const cut = unpackers.length ? await unpackIn(unpackers, data) : null;
      if (cut) return cut.lines.length === 1 && cut.lines[0].length === 0 ? null : cut;
      const plain = await gunzip(data, yieldTurn);
      return plain.length ? plain : null;
    } catch (e) {
      throw new UnreadableStateError(`state.json: ${e instanceof Error ? e.message : String(e)}`);
    }
  };

  p.saveState = async (text: string) => {
    await raw("state_save", text);
  };

  p.stateLoadReport = async () => {
    const r = (await call("state_load_report")) as Partial<StateRepair> | null;
    return {
      backup: typeof r?.backup === "string" ? r.backup : null,
      setAside: Array.isArray(r?.setAside) ? r.setAside.filter((n): n is string => typeof n === "string") : [],
      lostJournal: typeof r?.lostJournal === "string" ? r.lostJournal : null,
    };
  };
  p.keepState = async (reason: string) => ((await call("state_keep", { reason, account: null })) as string | null) ?? null;

  // The parts go to the host as they are made, a few megabytes a request; the host puts the
  // snapshot in place only with the last one, so a snapshot cut short changes nothing stored.
  const snapshotStream = async (parts: AsyncIterable<string>, seq: number | null): Promise<void> => {
    const upload = { "x-drovanta-upload": `${Date.now().toString(36)}-${++uploads}` };
    let pieces: Uint8Array[] = [];
    let size = 0;
    const take = () => {
      const body = joinBytes(pieces, size);
      pieces = [];
      size = 0;
      return body;
    };
    let sent = false;
    let since = performance.now();
    for await (const part of parts) {
      for (const bytes of utf8Pieces(part)) {
        pieces.push(bytes);
        size += bytes.length;
        if (size >= UPLOAD_PART_BYTES && !android) {
          await raw("state_save_part", take(), upload);
          sent = true;
        }
        if (performance.now() - since > 8) {
          await yieldTurn();
          since = performance.now();
        }
      }
    }
    // A snapshot that fits one request goes as one, as the phone's host takes every snapshot.
    const seqHeader: Record<string, string> = seq === null ? {} : { "x-drovanta-seq": String(seq) };
    await raw("state_save", take(), sent ? { ...upload, ...seqHeader } : seqHeader);
  };

  p.journal = {
    load: async () =>
      textOf(await call("state_journal"))
        .split("\n")
        .filter((line) => line.trim() !== ""),
    append: async (lines) => {
      const text = lines.join("\n");
      await raw("state_append", android ? text : await joinParts([text]));
    },
    // A snapshot handed over whole goes the same way as one streamed.
    snapshot: (parts, seq) => snapshotStream(fromList(parts), seq),
    snapshotStream,
    loadSnapshot: async () => null,
  };

  p.openUrl = async (url: string) => {
    await call("open_url", { url });
  };
  p.setLocale = async (lang: string) => {
    try {
      await call("set_locale", { lang });
    } catch {
      /* the host keeps its language; nothing to tell the user */
    }
  };

  const files: FilesMembers = {
    setRoots: (roots) => call("files_set_roots", { roots }),
    scan: (root, rel, maxDepth) => call("files_scan", { root, rel: nul(rel), maxDepth: nul(maxDepth) }),
    apply: (ops) => call("files_apply", { ops }),
    write: (path, body, options) =>
      raw("files_write", body, {
        "x-drovanta-path": encodeURIComponent(path),
        ...(options?.createNew ? { "x-drovanta-new": "1" } : {}),
      }),
    read: (path, options) => bytes("files_read", { path, download: nul(options?.download) }),
    trashIndex: () => call("files_trash_index"),
    syncRoots: () => call("files_sync_roots"),
    mkdirp: (path, base) => call("files_mkdirp", { path, base: nul(base) }),
    open: (path) => call("open_path", { path }),
    reveal: (path) => call("reveal_path", { path }),
    pickFolder: async (title, defaultPath) =>
      ((await call("pick_folder", { title: nul(title), defaultPath: nul(defaultPath) })) as string | null) ?? null,
    listLocalDirs: (path) => call("list_local_dirs", { path }),
    knownFolder: async (name) => {
      try {
        const dir = KNOWN_FOLDERS[name];
        if (dir === undefined) return null;
        const path = await call("plugin:path|resolve_directory", { directory: dir });
        return typeof path === "string" && path ? path : null;
      } catch {
        return null;
      }
    },
    onChange: on("files-changed"),
    onAdded: on("files-added"),
    takeAdded: () => call("files_added_take"),
    typeInfo: (exts) => call("files_type_info", { exts }),
    openWithList: (path) => call("files_open_with_list", { path }),
    openWith: (path, id) => call("files_open_with", { path, id }),
    openWithDialog: (path) => call("files_open_with_dialog", { path }),
    print: (path) => call("files_print", { path }),
    systemProperties: (path) => call("files_system_properties", { path }),
    setOffline: (path, keep) => call("files_set_offline", { path, keep }),
    presence: (path) => call("files_presence", { path }),
    copyProgress: () => call("files_copy_progress"),
    dragOut: (paths) => call("files_drag_out", { paths }),
    saveDownload: (name, body) => raw("downloads_save", body, { "x-drovanta-name": encodeURIComponent(name) }),
    openDownload: (path, reveal) => call("downloads_open", { path, reveal: nul(reveal) }),
    readRange: (path, offset, length) => bytes("files_read_range", { path, offset, length }),
    preview: {
      dwgToDxf: (path) => bytes("preview_dwg", { path }),
      pointCloud: (path, size) => call("preview_points", { path, size: nul(size) }),
      shellImage: async (path, size) => {
        const b = await bytes("preview_shell_image", { path, size: nul(size) });
        return b.length ? b : null;
      },
      tempFile: (name, body) => raw("preview_temp_file", body, { "x-drovanta-name": encodeURIComponent(name) }),
    },
    index: {
      list: (rootId, rel, o) =>
        call("files_index_list", { rootId, rel, sort: nul(o?.sort), desc: nul(o?.desc), offset: nul(o?.offset), limit: nul(o?.limit) }),
      search: (query, scope, limit) => call("files_index_search", { query, scope: nul(scope), limit: nul(limit) }),
      stat: (rootId, rel) => call("files_index_stat", { rootId, rel }),
      stats: (rootId, rels) => call("files_index_stats", { rootId, rels }),
      status: () => call("files_index_status"),
      fulltext: (query, roots, limit) => call("files_fulltext_search", { query, roots: nul(roots), limit: nul(limit) }),
      fulltextText: (rootId, rel) => call("files_fulltext_text", { rootId, rel }),
      setFulltext: (enabled) => call("files_fulltext_set", { enabled }),
      fulltextStatus: () => call("files_fulltext_status"),
      onFulltext: (callback) => shell.listen("files-fulltext", () => callback()),
      onChange: on("files-index"),
    },
  };
  p.files = files;

  p.drives = {
    list: () => call("drives_list"),
    onChange: on("drives-changed"),
    eject: (path) => call("drives_eject", { path }),
  };

  const win = (op: string, args?: unknown) => shell.invoke(`plugin:window|${op}`, args ?? {});
  const windowMembers: WindowMembers = {
    minimize: async () => void (await win("minimize")),
    toggleMaximize: async () => void (await win("toggle_maximize")),
    close: async () => void (await win("close")),
    startDragging: async () => void (await win("start_dragging")),
    isMaximized: async () => Boolean(await win("is_maximized")),
    onResized: async (callback) => {
      // The web view is resized with its window; its own resize event is the window's.
      const handler = () => callback();
      globalThis.addEventListener?.("resize", handler);
      return () => globalThis.removeEventListener?.("resize", handler);
    },
    onCloseRequested: async (callback) =>
      shell.listen("close-requested", () => {
        void (async () => {
          let hide = false;
          try {
            hide = (await callback()) === true;
          } catch (e) {
            console.error("Fenster", e);
          }
          await win(hide ? "hide" : "destroy").catch((e) => console.error("Fenster", e));
        })();
      }),
  };
  p.window = windowMembers;

  p.net = { fetch: (request) => call("net_fetch", { request }) };
  p.background = {
    set: (keep, autostart) => call("app_background_set", { keep, autostart }),
    keep: () => call("app_background_keep"),
  };

  const notifications: NotificationMembers = {
    permission: (request) => call("notify_permission", { request }),
    show: (notice) => call("notify_show", notice),
    schedule: (items) => call("reminders_schedule", { items }),
    take: () => call("notify_take"),
  };

  return p;
}

// ------------------------------------------------------------------ phones (Android)

type Call = (name: string, args?: unknown) => Promise<unknown>;

function startSystemBarWatch(call: Call): void {
  if (typeof document === "undefined") return;
  let last = "";
  const send = () => {
    const root = document.documentElement;
    const light = root.classList.contains("hc-theme-light");
    const bg = getComputedStyle(document.body).backgroundColor;
    const nums = bg.match(/\d+(\.\d+)?/g);
    const color =
      nums && nums.length >= 3
        ? "#" + nums.slice(0, 3).map((n) => Math.round(Number(n)).toString(16).padStart(2, "0")).join("")
        : light
          ? "#ffffff"
          : "#0e0e0d";
    const key = `${light}|${color}`;
    if (key === last) return;
    last = key;
    call("system_bars", { light, color }).catch(() => {});
  };
  let timer: ReturnType<typeof setTimeout> | undefined;
  new MutationObserver(() => {
    clearTimeout(timer);
    timer = setTimeout(send, 250);
  }).observe(document.documentElement, { attributes: true, attributeFilter: ["class"] });
  send();
}

const DURABLE_MARKER = "__drovanta-durable";
const RELOADED_FLAG = "drovanta-projects:durable-reloaded";

/**
 * Mirrors the page's local storage into the host's key-value folder, because
 * the web view's own storage can be lost on these devices. Writes are queued
 * per key (newest value wins, one write per key in flight).
 */
export async function startStorageMirror(
  call: Call,
  storage: Storage = localStorage,
  session: Storage | null = typeof sessionStorage !== "undefined" ? sessionStorage : null,
  reload: () => void = () => location.reload(),
  log: (message: string) => void = (m) => console.warn(m),
): Promise<void> {
  let stored: Record<string, string> = {};
  try {
    stored = ((await call("durable_all")) as Record<string, string>) ?? {};
  } catch {
    stored = {};
  }
  const seeded = DURABLE_MARKER in stored;
  const proto = Object.getPrototypeOf(storage) as Storage;
  const setItem = proto.setItem;
  const removeItem = proto.removeItem;
  const clear = proto.clear;

  const restored: string[] = [];
  if (seeded) {
    for (const [key, value] of Object.entries(stored)) {
      if (key === DURABLE_MARKER) continue;
      if (storage.getItem(key) !== value) {
        setItem.call(storage, key, value);
        restored.push(key);
      }
    }
  }

  const queued = new Map<string, string | null>();
  const busy = new Set<string>();
  let reported = false;
  const pump = (key: string) => {
    if (busy.has(key) || !queued.has(key)) return;
    const value = queued.get(key) ?? null;
    queued.delete(key);
    busy.add(key);
    call("durable_put", { key, value })
      .catch((e) => {
        if (!reported) {
          reported = true;
          console.error("Speicher nicht gespiegelt", e);
        }
      })
      .finally(() => {
        busy.delete(key);
        pump(key);
      });
  };
  const queue = (key: string, value: string | null) => {
    queued.set(key, value);
    pump(key);
  };

  // Wrapped on the prototype: assigning to a Storage object itself would store
  // the function as an item.
  proto.setItem = function (this: Storage, key: string, value: string) {
    setItem.call(this, key, value);
    if (this === storage) queue(String(key), this.getItem(String(key)));
  };
  proto.removeItem = function (this: Storage, key: string) {
    removeItem.call(this, key);
    if (this === storage) queue(String(key), null);
  };
  proto.clear = function (this: Storage) {
    const keys: string[] = [];
    if (this === storage) {
      for (let i = 0; i < this.length; i++) {
        const k = this.key(i);
        if (k !== null) keys.push(k);
      }
    }
    clear.call(this);
    for (const k of keys) queue(k, null);
  };

  if (!seeded) {
    for (let i = 0; i < storage.length; i++) {
      const k = storage.key(i);
      if (k !== null) queue(k, storage.getItem(k) ?? "");
    }
    queue(DURABLE_MARKER, "1");
  }

  if (restored.length) {
    const shown = restored.slice(0, 12).join(", ");
    const more = restored.length > 12 ? ` (+${restored.length - 12})` : "";
    log(`Webview-Speicher wich von den Dateien ab, hergestellt: ${shown}${more}`);
    if (session && !session.getItem(RELOADED_FLAG)) {
      session.setItem(RELOADED_FLAG, "1");
      reload();
      await new Promise<never>(() => {});
    }
  } else {
    session?.removeItem(RELOADED_FLAG);
  }
}
