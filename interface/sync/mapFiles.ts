// The mapper's file trees of online-only roots, the roots every account has, and the clean-up
// of storages that point at the projects storage's folder by a stale item id.
import { stableId } from '../state/core/ids';
import type { FileNode, FileRoot, StorageLocation } from '../state/core/fileRecords';
import type { AppState } from '../state/core/records';
import { oneDriveStorage } from '../state/domain/files/storage';
import { deriveCompanyRoot } from '../state/domain/files/storagePlaces';
import { msg } from '../state/domain/shared/domainMessages';
import type { OnlineRootRead } from './fileReaders';
import { count, defined, isObj, str, writeIfChanged, personIdOfEntra, type Obj, type Run } from './mapRun';

/** File fields only this device knows; a rebuild from Graph keeps them. */
const LOCAL_FILE_FIELDS = ['favorite', 'hidden', 'trashedAt', 'versions', 'shares', 'sourceMailId', 'mailCopy', 'cloud'] as const;

/** One online root's tree: items found by Graph id, a changed eTag drops downloaded content, what is gone is removed. */
export function mapFiles(run: Run, tree: OnlineRootRead): void {
  const { state } = run;
  const root = state.fileRoots.find((r) => r.id === tree.rootId);
  if (!root) return;
  writeIfChanged(run, 'fileRoots', root, { ...root, graph: { ...(root.graph ?? {}), id: tree.rootItemId, extra: { ...(root.graph?.extra ?? {}), driveId: tree.driveId } } });
  const byGraph = new Map(state.files.filter((f) => f.rootId === root.id && f.graph?.id).map((f) => [f.graph!.id, f]));
  const idOf = new Map<string, string>();
  for (const item of tree.items) idOf.set(item.id, byGraph.get(item.id)?.id ?? stableId('f', item.id));
  const seen = new Set<string>();
  for (const item of tree.items) {
    seen.add(item.id);
    const existing = byGraph.get(item.id);
    if (existing && run.pending.has(existing.id)) continue;
    const by = isObj(item.lastModifiedBy) && isObj(item.lastModifiedBy.user) ? str(item.lastModifiedBy.user.id) : undefined;
    const person = by ? personIdOfEntra(run, by) : undefined;
    const file = isObj(item.file) ? item.file : undefined;
    const parent = item.parentReference?.id;
    const etag = str(item.eTag);
    const changed = !!existing?.graph?.etag && existing.graph.etag !== etag;
    const keepContent = existing?.content && (!changed || existing.content.type === 'generated');
    const next: FileNode = defined({
      id: idOf.get(item.id)!,
      rootId: root.id,
      parentId: parent && parent !== tree.rootItemId ? idOf.get(parent) ?? null : null,
      name: item.name,
      kind: item.folder ? 'folder' : 'file',
      mime: file ? str(file.mimeType) : undefined,
      size: typeof item.size === 'number' ? item.size : undefined,
      createdAt: str(item.createdDateTime),
      modifiedAt: str(item.lastModifiedDateTime),
      modifiedBy: person ?? existing?.modifiedBy ?? state.me,
      content: keepContent ? existing!.content : undefined,
      graph: defined({ id: item.id, etag, webUrl: str(item.webUrl), extra: { driveId: tree.driveId } }),
    } as FileNode);
    if (existing) {
      for (const k of LOCAL_FILE_FIELDS) if (existing[k] !== undefined) (next as unknown as Obj)[k] = existing[k];
      writeIfChanged(run, 'files', existing, next);
    } else {
      state.files.push(next);
      count(run, 'files');
    }
  }
  const before = state.files.length;
  state.files = state.files.filter((f) => f.rootId !== root.id || !f.graph?.id || seen.has(f.graph.id) || !!f.trashedAt || run.pending.has(f.id));
  if (state.files.length !== before) count(run, 'files', before - state.files.length);
}

/** The company root follows the setup; my own root and, for a work account, the company root exist. */
export function ensureRoots(run: Run, personal: boolean): void {
  const { state } = run;
  if (deriveCompanyRoot(state)) count(run, 'fileRoots');
  const mine = `root:personal:${state.me}`;
  if (state.me && !state.fileRoots.some((r) => r.id === mine)) {
    state.fileRoots.push({ id: mine, kind: 'personal', ownerId: state.me, label: msg('common.myFiles'), storage: oneDriveStorage(state, state.me) });
    count(run, 'fileRoots');
  }
  if (!personal && !state.fileRoots.some((r) => r.id === 'root:company')) {
    state.fileRoots.push({ id: 'root:company', kind: 'company', label: state.company.name || msg('common.company') });
    count(run, 'fileRoots');
  }
}

const trimmedPath = (path: string | undefined) => (path ?? '').replace(/^\/+|\/+$/g, '').toLowerCase();

/** A root whose storage carries the projects storage's item id under another path loses that id. */
export function cleanStorages(run: Run, state: AppState = run.state): void {
  const projects = state.setup?.projectsStorage;
  const itemId = projects?.itemId;
  if (!projects || !itemId) return;
  for (const root of state.fileRoots) {
    if (root.storage?.itemId !== itemId || trimmedPath(root.storage.path) === trimmedPath(projects.path)) continue;
    const storage: StorageLocation = { ...root.storage };
    delete storage.itemId;
    const next: FileRoot = { ...root, storage };
    if (next.graph?.id === itemId) delete next.graph;
    writeIfChanged(run, 'fileRoots', root, next);
  }
}
