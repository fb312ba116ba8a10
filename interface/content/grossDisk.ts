// The synthetic large disk of the large demo set: the platform's file access
// over a generated tree of about 200,000 files that lives in a worker. Nothing
// is written anywhere; every page load generates the same tree again.
import type { AppState } from "../state/core/records";
import type { FilesMembers, Unsubscribe } from "../state/platform/platform";
import type { DiskWorkerReply, DiskWorkerRequest } from "./vorschau-gross-disk.worker";
import { GROSS, GROSS_PROJECT } from "./grossSizes";

export type SyntheticDisk = FilesMembers;

interface RootRecord {
  id: string;
  path: string;
  [k: string]: unknown;
}

/**
 * The folder paths of each root in the state's file tree (trashed ones left out), "/"-separated
 * from the root down; the files are gone through once for all roots (the large set has 300).
 */
export function folderPathsByRoot(state: AppState, rootIds: readonly string[]): Map<string, string[]> {
  const files = new Map<string, AppState["files"]>(rootIds.map((id) => [id, []]));
  for (const f of state.files) files.get(f.rootId)?.push(f);
  return new Map([...files].map(([id, list]) => [id, folderPaths(list)]));
}

function folderPaths(list: AppState["files"]): string[] {
  const byId = new Map(list.map((f) => [f.id, f]));
  const out: string[] = [];
  for (const f of byId.values()) {
    if (f.kind !== "folder" || f.trashedAt) continue;
    const parts: string[] = [];
    let at: typeof f | undefined = f;
    let trashed = false;
    while (at) {
      if (at.trashedAt) trashed = true;
      parts.push(at.name);
      at = at.parentId ? byId.get(at.parentId) : undefined;
    }
    if (!trashed) out.push(parts.reverse().join("/"));
  }
  return out;
}

export function grossDisk(currentState: () => Promise<AppState>, worker: Worker = new Worker(new URL("./vorschau-gross-disk.worker.ts", import.meta.url), { type: "module" })): SyntheticDisk {
  let next = 1;
  const waiting = new Map<number, { ok: (v: unknown) => void; fail: (e: Error) => void }>();
  const indexListeners = new Set<(payload: unknown) => void>();
  worker.onmessage = (event: MessageEvent<DiskWorkerReply>) => {
    const reply = event.data;
    const w = waiting.get(reply.id);
    if (!w) return;
    waiting.delete(reply.id);
    if ("error" in reply) w.fail(new Error(reply.error));
    else w.ok(reply.value);
  };
  const call = <T>(op: string, ...args: unknown[]): Promise<T> =>
    new Promise((ok, fail) => {
      const id = next++;
      waiting.set(id, { ok: ok as (v: unknown) => void, fail });
      worker.postMessage({ id, op, args } satisfies DiskWorkerRequest);
    });
  const none: Unsubscribe = () => {};
  const unavailable = () => Promise.reject(new Error("Auf der Beispielplatte nicht verfügbar"));

  return {
    async setRoots(roots) {
      const state = await currentState();
      const list = roots as RootRecord[];
      const folders = folderPathsByRoot(state, list.map((r) => r.id));
      const withFolders = list.map((r) => ({ ...r, folders: folders.get(r.id) ?? [] }));
      await call("setRoots", withFolders, GROSS.files, `root:${GROSS_PROJECT}`);
      return null;
    },
    scan: (path, rel, depth) => call("scan", path, rel ?? null, depth ?? null),
    async apply(ops) {
      const answer = await call<{ result: unknown[]; changed: string[] }>("apply", ops);
      for (const rootId of answer.changed) for (const l of [...indexListeners]) l(rootId);
      return answer.result;
    },
    write: (path, body) => call("write", path, typeof body === "string" ? new TextEncoder().encode(body).length : body.byteLength),
    read: async (path) => new TextEncoder().encode(path.split("/").filter(Boolean).pop() ?? ""),
    trashIndex: async () => ({}),
    syncRoots: async () => [],
    mkdirp: (path) => call("mkdirp", path),
    open: async () => undefined,
    reveal: async () => undefined,
    pickFolder: async () => null,
    knownFolder: async () => null,
    onChange: () => none,
    onAdded: () => none,
    takeAdded: async () => [],
    presence: async () => null,
    copyProgress: async () => null,
    dragOut: async () => "unsupported",
    saveDownload: unavailable,
    openDownload: unavailable,
    readRange: async (path, offset, length) => new TextEncoder().encode(path.split("/").filter(Boolean).pop() ?? "").slice(offset, offset + length),
    preview: { dwgToDxf: unavailable, pointCloud: unavailable, shellImage: async () => null, tempFile: unavailable },
    index: {
      list: (rootId, rel, options = {}) => call("list", rootId, rel, options),
      search: (query, scope, limit = 60) => call("search", query, scope ?? null, limit),
      stat: (rootId, rel) => call("stat", rootId, rel),
      stats: (rootId, rels) => call("stats", rootId, rels),
      status: () => call("status"),
      fulltext: async () => ({ hits: [], total: 0, capped: false, micros: 0 }),
      fulltextText: async () => [],
      setFulltext: async () => ({ enabled: false, documents: 0, running: false }),
      fulltextStatus: async () => ({ enabled: false, documents: 0, running: false }),
      onFulltext: () => none,
      onChange(listener) {
        indexListeners.add(listener);
        return () => indexListeners.delete(listener);
      },
    },
  };
}
