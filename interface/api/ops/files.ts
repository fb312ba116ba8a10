// The file operations of the catalog: they work on the file trees of the state
// (company storage, my storage, each project's folder) through the domain
// library, each change one `applyChange`; the file mirror and the sync engine
// carry the changes to the disk and to Microsoft 365 afterwards.
import type { AppState, FileNode } from '../../state/core/records';
import {
  childrenOf,
  createFile,
  createFolder,
  duplicateNodes,
  nodeById,
  purgeNodes,
  renameNode,
  replaceContent,
  restoreNodes,
  rootById,
  setFavorite,
  transferNodes,
  trashNodes,
  uniqueName,
  validateName,
  mimeFor,
} from '../../state/domain/files/fileTree';
import { isDriveRoot } from '../../state/domain/files/drivesModel';
import { isInTrash, trashOf } from '../../state/domain/files/fileTree';
import { liveChildrenRaw, parentKey } from '../../state/domain/files/fileLookups';
import { msg } from '../../state/domain/shared/domainMessages';
import { decodeText, encodeText, fromBase64, storedBytes, TEXT_ENCODINGS, toBase64, type TextEncoding } from '../../state/domain/files/textCodec';
import { t } from '../../shell/lang';
import { applyChange, normalPath, OperationError, storagePaths, type AccessNeed, type OperationContext, type OperationDef } from '../catalog';
import { storageRoot } from '../references';
import { fileItem } from '../records';
import { arr, bool, obj, str, type ObjectSchema } from '../schema';
import { fileServices } from './fileServices';
import { createShare, removeShare, restoreVersion, versionList } from '../../state/domain/files/fileShares';
import { canEditIntake, downloadsCountMode, downloadsRoot, isIntakeFolder, openDownloads, rootScope, setIntakeFolder } from '../../state/domain/files/fileIntake';
import { markDownloadsDone, transferWithDownloads } from '../../state/domain/files/downloadsFolder';
import { linkedRoots, linkFolder, moveLinkedFolder, renameLinkedFolder, unlinkFolder } from '../../state/domain/projects/folderProjects';
import { documentTemplates, fillFileName, templateGroupLabel } from '../../state/domain/projects/docTemplates';
import { findPeople, findProject } from '../references';
import { int } from '../schema';
import { searchFiles, sortNodes } from '../../state/domain/files/fileReads';
import { saveMailToFolder } from '../../state/domain/mail/mailActions';
import { pageToFile } from '../../state/domain/contacts/notes';
import { findMail } from '../references';
import type { FilesIndexMembers } from '../../state/platform/platform';

type Input = Record<string, unknown>;
type Work = Pick<OperationDef, 'run' | 'describe' | 'access'> & { input?: ObjectSchema };

/** The largest content file_read answers with. */
export const READ_MAX = 20 * 1024 * 1024;

const p = (name: string) => `ops.p.${name}`;
const s = (v: unknown) => (typeof v === 'string' ? v : undefined);
const same = (a: string, b: string) => a.toLowerCase() === b.toLowerCase();
const segmentsOf = (path: string) => normalPath(path).split('/').filter(Boolean);

const storage = {
  projectId: str(p('projectId')),
  area: str(p('area'), { enum: ['personal', 'company'] }),
};

async function listed(rootId: string, folderId: string | null): Promise<void> {
  try {
    await fileServices().ensureListed?.(rootId, folderId);
  } catch {
    // A failed listing leaves the lookup to what the state holds.
  }
}

function liveChild(state: AppState, rootId: string, parentId: string | null, name: string, folder?: boolean): FileNode | undefined {
  const wanted = name.toLowerCase();
  return childrenOf(state, rootId, parentId).find((c) => !c.trashedAt && c.name.toLowerCase() === wanted && (folder === undefined || (c.kind === 'folder') === folder));
}

/** The folder of a path below the root (null: the root), created segment by segment when asked. */
export async function folderByPath(ctx: OperationContext, rootId: string, path: string, create: boolean): Promise<string | null> {
  return (await walkFolders(ctx, rootId, path, create)).id;
}

/** The same, with the names of the folders walked as the tree spells them. */
async function walkFolders(ctx: OperationContext, rootId: string, path: string, create: boolean): Promise<{ id: string | null; names: string[] }> {
  let parent: string | null = null;
  const names: string[] = [];
  for (const segment of segmentsOf(path)) {
    await listed(rootId, parent);
    const hit = liveChild(ctx.state(), rootId, parent, segment, true);
    if (hit) {
      parent = hit.id;
      names.push(hit.name);
    } else if (create) {
      const under: string | null = parent;
      const made = applyChange(ctx, t('automations.api.folderCreated', { path: segment }), (d) => {
        const id = createFolder(d, rootId, under, segment);
        return { id, name: d.files[d.files.length - 1]?.id === id ? d.files[d.files.length - 1].name : segment };
      });
      parent = made.id;
      names.push(made.name);
    } else throw new OperationError(404, t('api.folderNotFound', { path: normalPath(path) }));
  }
  return { id: parent, names };
}

/** The file or folder at a path; an empty path is 400, a missing item 404. */
export async function itemByPath(ctx: OperationContext, rootId: string, path: string): Promise<FileNode> {
  const segments = segmentsOf(path);
  const name = segments.pop();
  if (!name) throw new OperationError(400, t('automations.api.filePath'));
  const parent = await folderByPath(ctx, rootId, segments.join('/'), false);
  await listed(rootId, parent);
  const hit = liveChild(ctx.state(), rootId, parent, name);
  if (!hit) throw new OperationError(404, t('automations.api.fileNotFound', { path: normalPath(path) }));
  return hit;
}

function byId(state: AppState, id: string, trashed: boolean): FileNode {
  const node = nodeById(state, id);
  const root = node && rootById(state, node.rootId);
  if (!node || (!trashed && isInTrash(state, node)) || (root && isDriveRoot(root))) throw new OperationError(404, t('automations.api.fileNotFound', { path: id }));
  return node;
}

const list = (v: unknown): string[] => (Array.isArray(v) ? v.filter((x): x is string => typeof x === 'string') : []);

/** The nodes of an input's paths and ids together. */
async function nodesOf(ctx: OperationContext, input: Input, trashed = false): Promise<FileNode[]> {
  const ids = list(input.ids);
  const paths = list(input.paths);
  if (!ids.length && !paths.length) throw new OperationError(400, t(p('paths')));
  const out = ids.map((id) => byId(ctx.state(), id, trashed));
  if (paths.length) {
    const root = storageRoot(ctx.state(), input);
    for (const path of paths) out.push(await itemByPath(ctx, root, path));
  }
  return out;
}

async function oneItem(ctx: OperationContext, input: Input): Promise<FileNode> {
  if (s(input.id)) return byId(ctx.state(), s(input.id)!, false);
  if (s(input.path)) return itemByPath(ctx, storageRoot(ctx.state(), input), s(input.path)!);
  throw new OperationError(400, t('automations.api.filePath'));
}

/** A node's bytes: text as UTF-8, no content as nothing, anything else through the download service. */
async function fileBytes(node: FileNode): Promise<Uint8Array> {
  if (!node.content) return new Uint8Array(0);
  if (node.content.type === 'text') return new TextEncoder().encode(node.content.text);
  const load = fileServices().fileBlob;
  if (!load) throw new OperationError(409, t('automations.api.fileNotFound', { path: node.name }));
  return new Uint8Array(await (await load(node)).arrayBuffer());
}

function sameBytes(a: Uint8Array, b: Uint8Array): boolean {
  if (a.length !== b.length) return false;
  for (let i = 0; i < a.length; i++) if (a[i] !== b[i]) return false;
  return true;
}

const itemsOf = (state: AppState, ids: readonly string[]) =>
  ids.map((id) => nodeById(state, id)).filter((n): n is FileNode => !!n).map((n) => fileItem(state, n));

const idsOf = (nodes: readonly FileNode[]) => nodes.map((n) => n.id);

const nodeList = { ...storage, paths: arr(p('paths'), str(p('path'))), ids: arr(p('ids'), str(p('id'))) };

function describeList(title: string, input: Input): string {
  return `${title}: ${[...list(input.paths), ...list(input.ids)].join(', ')}`;
}

async function fileWrite(ctx: OperationContext, input: Input) {
  const hasText = typeof input.text === 'string';
  const hasBase64 = typeof input.base64 === 'string';
  if (hasText === hasBase64) throw new OperationError(400, t('automations.api.textOrBase64'));
  const rootId = storageRoot(ctx.state(), input);
  const path = normalPath(s(input.path) ?? '');
  const segments = segmentsOf(path);
  const name = segments.pop();
  if (!name) throw new OperationError(400, t('automations.api.filePath'));
  const problem = validateName(name);
  if (problem) throw new OperationError(400, problem);
  const ifExists = s(input.ifExists) ?? 'replace';
  const folder = await walkFolders(ctx, rootId, segments.join('/'), true);
  const parentId = folder.id;
  const pathOf = (fileName: string) => [...folder.names, fileName].join('/');
  await listed(rootId, parentId);
  const existing = liveChild(ctx.state(), rootId, parentId, name, false);
  let encoding = s(input.encoding) as TextEncoding | undefined;
  let bom = typeof input.bom === 'boolean' ? input.bom : undefined;
  let oldBytes: Uint8Array | undefined;
  if (existing && (ctx.resume || (hasText && (!encoding || bom === undefined)))) oldBytes = await fileBytes(existing);
  if (hasText && existing && oldBytes && (!encoding || bom === undefined)) {
    const found = decodeText(oldBytes);
    encoding ??= found.encoding;
    bom ??= found.bom;
  }
  encoding ??= 'utf-8';
  let bytes: Uint8Array;
  if (hasBase64) {
    try {
      bytes = fromBase64(input.base64 as string);
    } catch {
      throw new OperationError(400, t('automations.api.notBase64'));
    }
  } else bytes = encodeText(input.text as string, encoding, !!bom);
  if (ctx.resume && existing && oldBytes && sameBytes(oldBytes, bytes)) {
    return { id: existing.id, path: pathOf(existing.name), size: bytes.length, created: false };
  }
  if (ifExists === 'error' && existing) throw new OperationError(409, t('automations.api.exists', { path }));
  const content = await storedBytes(bytes, hasText && encoding === 'utf-8' && !bom, mimeFor(name));
  const replace = !!existing && ifExists !== 'keepBoth';
  const written = applyChange(ctx, t('automations.api.fileWritten', { path }), (d) => {
    if (replace) {
      replaceContent(d, existing.id, content, bytes.length);
      return { id: existing.id, name: existing.name };
    }
    const id = createFile(d, { rootId, parentId, name, content, size: bytes.length });
    // createFile adds the node last; its name may be a free one.
    const made = d.files[d.files.length - 1];
    return { id, name: made?.id === id ? made.name : (nodeById(d, id)?.name ?? name) };
  });
  if (ctx.resume && !replace) fileServices().noteResumedFiles?.([written.id]);
  return { id: written.id, path: pathOf(written.name), size: bytes.length, created: !replace };
}

async function fileCopy(ctx: OperationContext, input: Input) {
  const state = ctx.state();
  const fromRoot = s(input.fromProjectId) ? storageRoot(state, { projectId: input.fromProjectId }) : storageRoot(state, { area: s(input.fromArea) ?? 'company' });
  const from = normalPath(s(input.from) ?? '');
  const source = await itemByPath(ctx, fromRoot, from);
  const rootId = storageRoot(ctx.state(), input);
  const parentId = await folderByPath(ctx, rootId, s(input.to) ?? '', true);
  const name = s(input.name)?.trim();
  const ifExists = s(input.ifExists) ?? 'replace';
  if (name) {
    const problem = validateName(name);
    if (problem) throw new OperationError(400, problem);
    await listed(rootId, parentId);
    const there = liveChild(ctx.state(), rootId, parentId, name);
    if (there && ifExists === 'skip') return { id: there.id, path: fileItem(ctx.state(), there).path, skipped: true };
  }
  const to = normalPath(s(input.to) ?? '') || '/';
  const conflict = ({ replace: 'replace', skip: 'skip', keepBoth: 'keep-both' } as const)[ifExists as 'replace'] ?? 'replace';
  const copied = applyChange(ctx, t('automations.api.copied', { from, to }), (d) => {
    const ids = transferNodes(d, [source.id], { rootId, parentId }, 'copy', name ? 'keep-both' : conflict);
    const copy = ids.length ? nodeById(d, ids[0]) : undefined;
    if (!copy || !name) return copy?.id;
    const other = liveChildrenRaw(d, copy.rootId, parentKey(d, copy)).find((c) => c.id !== copy.id && !c.trashedAt && same(c.name, name));
    if (other && ifExists === 'replace') trashNodes(d, [other.id]);
    copy.name = other && ifExists === 'keepBoth' ? uniqueName(d, copy.rootId, copy.parentId, name, { folder: copy.kind === 'folder', excludeId: copy.id }) : name;
    if (copy.kind === 'file') copy.mime = mimeFor(copy.name);
    return copy.id;
  });
  if (!copied) return { skipped: true };
  return { id: copied, path: fileItem(ctx.state(), nodeById(ctx.state(), copied)!).path, skipped: false };
}

async function fileRead(ctx: OperationContext, input: Input) {
  const node = await itemByPath(ctx, storageRoot(ctx.state(), input), s(input.path) ?? '');
  const path = fileItem(ctx.state(), node).path;
  if (node.kind === 'folder') throw new OperationError(400, t('automations.api.isFolder', { path }));
  if ((node.size ?? 0) > READ_MAX) throw new OperationError(409, t('automations.api.tooLarge', { path }));
  const bytes = await fileBytes(node);
  if (bytes.length > READ_MAX) throw new OperationError(409, t('automations.api.tooLarge', { path }));
  const head = { path, size: bytes.length, modified: node.modifiedAt ?? null };
  if (input.encoding === 'base64') return { ...head, base64: toBase64(bytes) };
  const { text, encoding, bom } = decodeText(bytes, s(input.encoding) as TextEncoding | undefined);
  return { ...head, text, encoding, bom };
}

/** Where an item lies for the access checks: its storage kind and its path there. */
function whereOf(state: AppState, id: string): string[] {
  const node = nodeById(state, id);
  const root = node && rootById(state, node.rootId);
  if (!node || !root) return [];
  return [`${root.kind}/${fileItem(state, node).path}`];
}

/** The entry's permission on the storage paths of every item the input names. */
function itemsAccess(permission: string) {
  return (state: AppState, input: Input): AccessNeed[] => {
    const where = [
      ...list(input.paths).flatMap((path) => storagePaths({ projectId: input.projectId, area: input.area, path })),
      ...[...list(input.ids), ...(s(input.id) ? [s(input.id)!] : [])].flatMap((id) => whereOf(state, id)),
      ...(s(input.path) && !s(input.id) ? storagePaths({ projectId: input.projectId, area: input.area, path: input.path }) : []),
    ];
    return [{ permission, where }];
  };
}

function storageAccess(permission: string) {
  return (_state: AppState, input: Input): AccessNeed[] => [{ permission, where: storagePaths({ projectId: input.projectId, area: input.area }) }];
}

export const FILE_WORK: Record<string, Work> = {
  file_read: {
    input: obj('api.op.file_read.d', { ...storage, path: str(p('path'), { minLength: 1 }), encoding: str(p('encoding'), { enum: [...TEXT_ENCODINGS, 'base64'] }) }, { required: ['path'] }),
    run: fileRead,
  },
  file_write: {
    input: obj(
      'api.op.file_write.d',
      {
        ...storage,
        path: str(p('path'), { minLength: 1 }),
        text: str(p('text')),
        base64: str(p('base64')),
        encoding: str(p('encoding'), { enum: TEXT_ENCODINGS }),
        bom: bool(p('bom')),
        ifExists: str(p('ifExists'), { enum: ['replace', 'error', 'keepBoth'] }),
      },
      { required: ['path'] },
    ),
    run: fileWrite,
  },
  file_copy: {
    input: obj(
      'api.op.file_copy.d',
      {
        fromProjectId: str(p('fromProjectId')),
        fromArea: str(p('fromArea'), { enum: ['personal', 'company'] }),
        from: str(p('from'), { minLength: 1 }),
        ...storage,
        to: str(p('to')),
        name: str(p('name')),
        ifExists: str(p('ifExists'), { enum: ['replace', 'skip', 'keepBoth'] }),
      },
      { required: ['from'] },
    ),
    run: fileCopy,
  },
  folder_create: {
    input: obj('api.op.folder_create.d', { ...storage, path: str(p('path'), { minLength: 1 }) }, { required: ['path'] }),
    run: async (ctx, input) => {
      const rootId = storageRoot(ctx.state(), input);
      if (!segmentsOf(s(input.path) ?? '').length) throw new OperationError(400, t('automations.api.filePath'));
      const id = (await folderByPath(ctx, rootId, s(input.path) ?? '', true))!;
      return { id, path: fileItem(ctx.state(), nodeById(ctx.state(), id)!).path };
    },
  },
  file_rename: {
    access: itemsAccess('files.write'),
    input: obj('ops.file_rename.d', { id: str(p('id')), path: str(p('path')), ...storage, name: str(p('name'), { minLength: 1 }) }, { required: ['name'] }),
    run: async (ctx, input) => {
      const node = await oneItem(ctx, input);
      const name = String(input.name);
      if (name.trim() !== node.name) {
        // The domain's refusal is asked first, so a refused rename leaves no change behind.
        const problem =
          validateName(name) ??
          (liveChildrenRaw(ctx.state(), node.rootId, parentKey(ctx.state(), node)).some((c) => c.id !== node.id && same(c.name, name.trim()))
            ? msg('files.alreadyExistsInThisFolder', { trimmed: name.trim() })
            : null);
        if (problem) throw new OperationError(409, problem);
        const refused = applyChange(ctx, t('ops.file_rename.t'), (d) => renameNode(d, node.id, name));
        if (refused) throw new OperationError(409, refused);
      }
      return fileItem(ctx.state(), nodeById(ctx.state(), node.id)!);
    },
  },
  files_duplicate: {
    access: itemsAccess('files.write'),
    input: obj('ops.files_duplicate.d', nodeList),
    run: async (ctx, input) => {
      const nodes = await nodesOf(ctx, input);
      const ids = applyChange(ctx, t('ops.files_duplicate.t'), (d) => duplicateNodes(d, idsOf(nodes)));
      return { items: itemsOf(ctx.state(), ids) };
    },
  },
  files_trash: {
    access: itemsAccess('files.write'),
    input: obj('ops.files_trash.d', nodeList),
    describe: (_state, input) => describeList(t('ops.files_trash.t'), input),
    run: async (ctx, input) => {
      const ids = idsOf(await nodesOf(ctx, input));
      await fileServices().allowDeletes?.(ids);
      applyChange(ctx, t('ops.files_trash.t'), (d) => trashNodes(d, ids));
      return { trashed: ids };
    },
  },
  trash_list: {
    access: storageAccess('files.read'),
    input: obj('ops.trash_list.d', storage),
    run: (ctx, input) => {
      const state = ctx.state();
      return { items: trashOf(state, [storageRoot(state, input)]).map((n) => ({ ...fileItem(state, n), trashedAt: n.trashedAt })) };
    },
  },
  files_restore: {
    access: itemsAccess('files.write'),
    input: obj('ops.files_restore.d', { ids: arr(p('ids'), str(p('id'))) }, { required: ['ids'] }),
    run: async (ctx, input) => {
      const ids = idsOf(await nodesOf(ctx, { ids: input.ids }, true));
      applyChange(ctx, t('ops.files_restore.t'), (d) => restoreNodes(d, ids));
      return { restored: itemsOf(ctx.state(), ids) };
    },
  },
  files_purge: {
    access: itemsAccess('files.write'),
    input: obj('ops.files_purge.d', { ids: arr(p('ids'), str(p('id'))) }, { required: ['ids'] }),
    describe: (state, input) => `${t('ops.files_purge.t')}: ${list(input.ids).map((id) => nodeById(state, id)?.name ?? id).join(', ')}`,
    run: async (ctx, input) => {
      const ids = idsOf(await nodesOf(ctx, { ids: input.ids }, true));
      await fileServices().allowDeletes?.(ids, true);
      const keys = applyChange(ctx, t('ops.files_purge.t'), (d) => purgeNodes(d, ids));
      if (keys.length) await fileServices().deleteBlobs?.(keys).catch(() => {});
      return { purged: ids };
    },
  },
  trash_empty: {
    access: storageAccess('files.write'),
    input: obj('ops.trash_empty.d', storage),
    describe: (state, input) => `${t('ops.trash_empty.t')}: ${trashOf(state, [storageRoot(state, input)]).map((n) => n.name).join(', ')}`,
    run: async (ctx, input) => {
      const ids = idsOf(trashOf(ctx.state(), [storageRoot(ctx.state(), input)]));
      await fileServices().allowDeletes?.(ids, true);
      const keys = ids.length ? applyChange(ctx, t('ops.trash_empty.t'), (d) => purgeNodes(d, ids)) : [];
      if (keys.length) await fileServices().deleteBlobs?.(keys).catch(() => {});
      return { purgedBlobs: keys.length };
    },
  },
  files_favorite: {
    access: itemsAccess('files.write'),
    input: obj('ops.files_favorite.d', { ...nodeList, favorite: bool(p('favorite')) }, { required: ['favorite'] }),
    run: async (ctx, input) => {
      const ids = idsOf(await nodesOf(ctx, input));
      const favorite = input.favorite === true;
      applyChange(ctx, t('ops.files_favorite.t'), (d) => setFavorite(d, ids, favorite));
      return { ids, favorite };
    },
  },
  files_move: {
    input: obj('ops.files_move.d', {
      ...nodeList,
      toProjectId: str(p('toProjectId')),
      toArea: str(p('toArea'), { enum: ['personal', 'company'] }),
      to: str(p('to')),
      copy: bool(p('copy')),
      ifExists: str(p('ifExists'), { enum: ['keepBoth', 'replace', 'skip'] }),
    }),
    access: (state, input) => {
      const read = input.copy === true ? 'files.read' : 'files.write';
      const target = s(input.toProjectId) || s(input.toArea) ? { projectId: input.toProjectId, area: input.toArea } : { projectId: input.projectId, area: input.area };
      return [...itemsAccess(read)(state, input), { permission: 'files.write', where: storagePaths({ ...target, path: s(input.to) ?? '' }) }];
    },
    run: async (ctx, input) => {
      const nodes = await nodesOf(ctx, input);
      const to = s(input.toProjectId) || s(input.toArea) ? { projectId: input.toProjectId, area: input.toArea } : { projectId: input.projectId, area: input.area };
      const rootId = storageRoot(ctx.state(), to);
      const parentId = await folderByPath(ctx, rootId, s(input.to) ?? '', true);
      const copy = input.copy === true;
      const conflict = ({ keepBoth: 'keep-both', replace: 'replace', skip: 'skip' } as const)[(s(input.ifExists) ?? 'keepBoth') as 'keepBoth'];
      const now = ctx.now();
      const ids = applyChange(ctx, t(copy ? 'ops.files_move.copied' : 'ops.files_move.t'), (d) =>
        transferWithDownloads(d, idsOf(nodes), { rootId, parentId }, copy ? 'copy' : 'move', conflict, now),
      );
      return { items: itemsOf(ctx.state(), ids) };
    },
  },
  file_versions: {
    access: itemsAccess('files.read'),
    input: obj('ops.file_versions.d', { id: str(p('id')), path: str(p('path')), ...storage }),
    run: async (ctx, input) => ({ versions: versionList(await oneItem(ctx, input)) }),
  },
  file_version_restore: {
    access: itemsAccess('files.write'),
    input: obj('ops.file_version_restore.d', { id: str(p('id')), path: str(p('path')), ...storage, versionId: str(p('versionId'), { minLength: 1 }) }, { required: ['versionId'] }),
    run: async (ctx, input) => {
      const node = await oneItem(ctx, input);
      const versionId = String(input.versionId);
      if (!node.versions?.some((v) => v.id === versionId)) throw new OperationError(404, `${t(p('versionId'))}: ${versionId}`);
      const now = ctx.now();
      applyChange(ctx, t('ops.file_version_restore.t'), (d) => restoreVersion(d, node.id, versionId, now));
      return { versions: versionList(nodeById(ctx.state(), node.id)!) };
    },
  },
  share_link_create: {
    access: itemsAccess('files.share'),
    input: obj('ops.share_link_create.d', {
      id: str(p('id')),
      path: str(p('path')),
      ...storage,
      scope: str(p('shareScope'), { enum: ['org', 'people'] }),
      edit: bool(p('edit')),
      people: arr(p('people'), str(p('person'))),
    }),
    run: async (ctx, input) => {
      const node = await oneItem(ctx, input);
      const peopleIds = findPeople(ctx.state(), list(input.people)).map((x) => x.id);
      const scope = input.scope === 'people' ? 'people' : 'org';
      const now = ctx.now();
      const title = t('ops.share_link_create.t');
      // A link that cannot be made leaves no change behind: the domain is asked on the tree as it is first.
      if (scope === 'people' && !peopleIds.length) throw new OperationError(409, title);
      const link = applyChange(ctx, title, (d) => createShare(d, node.id, { scope, edit: input.edit === true, peopleIds }, now));
      if (!link) throw new OperationError(409, title);
      return link;
    },
  },
  share_link_remove: {
    access: itemsAccess('files.share'),
    input: obj('ops.share_link_remove.d', { id: str(p('id')), path: str(p('path')), ...storage, linkId: str(p('linkId'), { minLength: 1 }) }, { required: ['linkId'] }),
    run: async (ctx, input) => {
      const node = await oneItem(ctx, input);
      applyChange(ctx, t('ops.share_link_remove.t'), (d) => removeShare(d, node.id, String(input.linkId)));
      return { ok: true };
    },
  },
  intake_folder_set: {
    access: itemsAccess('files.write'),
    input: obj('ops.intake_folder_set.d', { id: str(p('id')), path: str(p('path')), area: storage.area, on: bool(p('on')) }, { required: ['on'] }),
    run: async (ctx, input) => {
      const node = await oneItem(ctx, { id: input.id, path: input.path, area: input.area });
      if (node.kind !== 'folder') throw new OperationError(400, t(p('folderOnly')));
      const state = ctx.state();
      if (!canEditIntake(state, node)) throw new OperationError(403, t(rootScope(state, node) === 'company' ? p('companyRight') : p('intakeHere')));
      const on = input.on === true;
      if (isIntakeFolder(state, node.id) !== on) applyChange(ctx, t('ops.intake_folder_set.t'), (d) => setIntakeFolder(d, node.id, on));
      return { id: node.id, on };
    },
  },
  downloads_open: {
    input: obj('ops.downloads_open.d', {}),
    run: (ctx) => {
      const state = ctx.state();
      return { mode: downloadsCountMode(state), folder: !!downloadsRoot(state), open: openDownloads(state).map((n) => fileItem(state, n)) };
    },
  },
  downloads_done: {
    input: obj('ops.downloads_done.d', { ids: arr(p('ids'), str(p('id'), { minLength: 1 })), names: arr(p('names'), str(p('name'), { minLength: 1 })), done: bool(p('done')) }),
    run: (ctx, input) => {
      const state = ctx.state();
      const root = downloadsRoot(state);
      if (!root) throw new OperationError(404, t(p('noDownloads')));
      const ids = list(input.ids);
      const names = list(input.names);
      if (!ids.length && !names.length) throw new OperationError(400, t(p('paths')));
      const tops = childrenOf(state, root.id, null).filter((n) => !n.trashedAt);
      const nodes = [
        ...ids.map((id) => tops.find((n) => n.id === id) ?? fail(id)),
        ...names.map((name) => tops.find((n) => same(n.name, name)) ?? fail(name)),
      ];
      const done = input.done !== false;
      const now = ctx.now();
      applyChange(ctx, t('ops.downloads_done.t'), (d) => markDownloadsDone(d, nodes, done, now));
      const after = ctx.state();
      return { open: openDownloads(after).map((n) => fileItem(after, n)) };
    },
  },
  linked_folder_add: {
    input: obj(
      'ops.linked_folder_add.d',
      { projectId: str(p('projectId'), { minLength: 1 }), label: str(p('label'), { minLength: 1 }), location: str(p('location'), { minLength: 1 }) },
      { required: ['projectId', 'label', 'location'] },
    ),
    run: (ctx, input) => {
      const project = findProject(ctx.state(), String(input.projectId));
      const rootId = applyChange(ctx, t('ops.linked_folder_add.t'), (d) => linkFolder(d, project.id, { label: String(input.label), location: String(input.location) }));
      return { rootId };
    },
  },
  linked_folder_update: {
    input: obj(
      'ops.linked_folder_update.d',
      {
        projectId: str(p('projectId'), { minLength: 1 }),
        rootId: str(p('rootId'), { minLength: 1 }),
        label: str(p('label')),
        move: int(p('move'), { minimum: -1, maximum: 1 }),
        remove: bool(p('remove')),
      },
      { required: ['projectId', 'rootId'] },
    ),
    run: (ctx, input) => {
      const project = findProject(ctx.state(), String(input.projectId));
      const rootId = String(input.rootId);
      if (!linkedRoots(ctx.state(), project.id).some((r) => r.id === rootId)) throw new OperationError(404, rootId);
      applyChange(ctx, t('ops.linked_folder_update.t'), (d) => {
        if (s(input.label)?.trim()) renameLinkedFolder(d, rootId, String(input.label));
        if (input.move === 1 || input.move === -1) moveLinkedFolder(d, rootId, input.move);
        if (input.remove === true) unlinkFolder(d, rootId);
      });
      return { ok: true };
    },
  },
  document_templates_list: {
    input: obj('api.op.document_templates_list.d', { projectId: str(p('projectId')) }),
    run: (ctx, input) => {
      const state = ctx.state();
      const projectId = s(input.projectId) ? findProject(state, s(input.projectId)!).id : '';
      return documentTemplates(state, projectId).map((entry) => ({
        id: entry.node.id,
        name: entry.node.name,
        source: entry.source,
        group: templateGroupLabel(state, entry, projectId),
        fileName: fillFileName(state, entry.node, projectId),
      }));
    },
  },
  document_from_template: {
    input: obj(
      'api.op.document_from_template.d',
      { templateId: str(p('templateId'), { minLength: 1 }), ...storage, path: str(p('path')), name: str(p('name')), pdf: bool(p('pdf')) },
      { required: ['templateId'] },
    ),
    run: async (ctx, input) => {
      const state = ctx.state();
      const projectId = s(input.projectId) ? findProject(state, s(input.projectId)!).id : '';
      const ref = String(input.templateId);
      const entry = documentTemplates(state, projectId).find((e) => e.node.id === ref) ?? documentTemplates(state, projectId).find((e) => same(e.node.name, ref));
      const make = fileServices().fromTemplate;
      if (!entry || !make) throw new OperationError(404, t('docTemplates.notFound'));
      const rootId = storageRoot(state, input);
      const parentId = strictFolder(state, rootId, normalPath(s(input.path) ?? ''));
      const made = await make(
        { templateId: entry.node.id, projectId, target: { rootId, parentId }, ...(s(input.name) ? { name: s(input.name) } : {}) },
        { state: ctx.state, mutate: (label, recipe) => applyChange(ctx, label, recipe) },
      );
      return { id: made.fileId, path: fileItem(ctx.state(), nodeById(ctx.state(), made.fileId)!).path, missing: made.missing };
    },
  },
  save_as_file: {
    input: obj('ops.save_as_file.d', { mailId: str(p('mailId')), pageId: str(p('pageId')), ...storage, path: str(p('path')) }),
    access: (_state, input) => [{ permission: 'files.write', where: storagePaths({ projectId: input.projectId, area: input.area, path: input.path }) }],
    run: async (ctx, input) => {
      const mail = s(input.mailId) ? findMail(ctx.state(), s(input.mailId)!) : undefined;
      const pageId = s(input.pageId);
      if (!mail && !(pageId && ctx.state().pages.some((x) => x.id === pageId))) throw new OperationError(400, t(p('saveSource')));
      const rootId = storageRoot(ctx.state(), input);
      const parentId = await folderByPath(ctx, rootId, s(input.path) ?? '', true);
      const now = ctx.now();
      const ids = applyChange(ctx, t('ops.save_as_file.t'), (d): string[] => {
        if (mail) return saveMailToFolder(d, mail.conversationId, { rootId, parentId });
        const id = pageToFile(d, pageId!, { rootId, parentId }, now);
        return id ? [id] : [];
      });
      if (!ids.length) throw new OperationError(400, t(p('saveSource')));
      return { ids };
    },
  },
  files_list: {
    input: obj('api.op.files_list.d', {
      ...storage,
      path: str(p('path')),
      offset: int(p('offset'), { minimum: 0 }),
      limit: int(p('limit'), { minimum: 1, maximum: 5000 }),
    }),
    run: filesList,
  },
  files_search: {
    input: obj(
      'api.op.files_search.d',
      {
        query: str(p('query'), { minLength: 1 }),
        ...storage,
        kind: str(p('kind'), { enum: ['file', 'folder'] }),
        fulltext: bool(p('fulltext')),
        limit: int(p('limit'), { minimum: 1, maximum: 2000 }),
      },
      { required: ['query'] },
    ),
    run: filesSearch,
  },
};


interface IndexItem {
  rootId?: string;
  rel: string;
  name: string;
  kind: 'file' | 'folder';
  size?: number;
  mtimeMs?: number;
  cloud?: string;
  count?: number;
}

interface IndexSpot {
  page?: number;
  line: number;
  parts: string[];
  ocr?: boolean;
}

/** The host's file index where the platform has one. */
function indexOf(ctx: OperationContext): FilesIndexMembers | undefined {
  return (ctx.files as { index?: FilesIndexMembers } | undefined)?.index;
}

/** The roots the index reports ready: built, or holding items. */
async function readyRoots(index: FilesIndexMembers): Promise<Set<string>> {
  try {
    const list = (await index.status()) as { rootId?: string; ready?: boolean; files?: number; folders?: number }[] | null;
    return new Set((Array.isArray(list) ? list : []).filter((r) => r.rootId && (r.ready || (r.files ?? 0) + (r.folders ?? 0) > 0)).map((r) => r.rootId!));
  } catch {
    return new Set();
  }
}

const isoOf = (ms: number | undefined) => (typeof ms === 'number' && Number.isFinite(ms) ? new Date(ms).toISOString() : null);

/** Where a root's items belong for the answer: the project, else the storage kind. */
function placeOf(state: AppState, rootId: string | undefined): { projectId?: string; area?: string } {
  const root = rootId ? rootById(state, rootId) : undefined;
  if (!root) return {};
  return root.kind === 'project' && root.projectId ? { projectId: root.projectId } : { area: root.kind };
}

/** A folder by exact names without listing or creating anything. */
function strictFolder(state: AppState, rootId: string, path: string): string | null {
  let parent: string | null = null;
  for (const segment of path.split('/').filter(Boolean)) {
    const hit: FileNode | undefined = childrenOf(state, rootId, parent).find((c) => c.kind === 'folder' && !c.trashedAt && c.name === segment);
    if (!hit) throw new OperationError(404, t('api.folderNotFound', { path }));
    parent = hit.id;
  }
  return parent;
}

async function filesList(ctx: OperationContext, input: Input) {
  const state = ctx.state();
  const rootId = storageRoot(state, input);
  const rel = normalPath(s(input.path) ?? '');
  const offset = typeof input.offset === 'number' ? input.offset : 0;
  const limit = typeof input.limit === 'number' ? input.limit : 200;
  const index = indexOf(ctx);
  if (index && (await readyRoots(index)).has(rootId)) {
    try {
      const page = (await index.list(rootId, rel, { offset, limit })) as { total?: number; items?: IndexItem[] } | null;
      if (page && Array.isArray(page.items)) {
        return {
          source: 'index',
          total: Number(page.total) || 0,
          items: page.items.map((i) => ({ name: i.name, path: i.rel, kind: i.kind, size: i.size ?? 0, modified: isoOf(i.mtimeMs), cloud: i.cloud ?? null, count: i.count ?? null })),
        };
      }
    } catch {
      // The state tree answers instead.
    }
  }
  const parent = strictFolder(state, rootId, rel);
  const all = sortNodes(state, childrenOf(state, rootId, parent).filter((n) => !n.trashedAt), 'name');
  return {
    source: 'state',
    total: all.length,
    items: all.slice(offset, offset + limit).map((n) => ({
      id: n.id,
      name: n.name,
      path: fileItem(state, n).path,
      kind: n.kind,
      size: n.size ?? 0,
      modified: n.modifiedAt ?? null,
      cloud: n.cloud ?? null,
    })),
  };
}

async function filesSearch(ctx: OperationContext, input: Input) {
  const state = ctx.state();
  const query = String(input.query);
  const limit = typeof input.limit === 'number' ? input.limit : 50;
  const kind = s(input.kind) as 'file' | 'folder' | undefined;
  const asked = s(input.projectId) || s(input.area) ? storageRoot(state, input) : undefined;
  const roots = asked ? [asked] : state.fileRoots.filter((r) => !isDriveRoot(r)).map((r) => r.id);
  const driveIds = new Set(state.fileRoots.filter((r) => isDriveRoot(r)).map((r) => r.id));
  const index = indexOf(ctx);
  const ready = index ? await readyRoots(index) : new Set<string>();
  if (index && (asked ? ready.has(asked) : roots.some((r) => ready.has(r)))) {
    try {
      const hits = (await index.search(query, { roots, ...(kind ? { kind } : {}) }, limit)) as { total?: number; items?: IndexItem[] } | null;
      const items = (hits?.items ?? []).filter((i) => !i.rootId || !driveIds.has(i.rootId));
      let fulltext: unknown[] = [];
      if (input.fulltext === true) {
        const found = (await index.fulltext(query, roots, limit)) as { hits?: (IndexItem & { score?: number; spots?: IndexSpot[] })[] } | null;
        fulltext = (found?.hits ?? [])
          .filter((h) => !h.rootId || !driveIds.has(h.rootId))
          .map((h) => ({
            name: h.name,
            path: h.rel,
            snippet: h.spots?.[0]?.parts.join('') ?? '',
            score: h.score ?? 0,
            matches: (h.spots ?? []).map((spot) => ({ page: spot.page ?? null, line: spot.line, text: spot.parts.join(''), ...(spot.ocr ? { ocr: true } : {}) })),
            ...placeOf(state, h.rootId),
          }));
      }
      return {
        source: 'index',
        total: Math.max(Number(hits?.total) || 0, items.length),
        items: items.map((i) => ({ name: i.name, path: i.rel, kind: i.kind, size: i.size ?? 0, modified: isoOf(i.mtimeMs), cloud: i.cloud ?? null, ...placeOf(state, i.rootId) })),
        fulltext,
      };
    } catch {
      // The state tree's name search answers instead.
    }
  }
  const found = searchFiles(state, roots, null, query, { names: true }).filter((n) => !kind || n.kind === kind);
  return {
    source: 'state',
    total: found.length,
    items: found.slice(0, limit).map((n) => ({
      id: n.id,
      name: n.name,
      path: fileItem(state, n).path,
      kind: n.kind,
      size: n.size ?? 0,
      modified: n.modifiedAt ?? null,
      cloud: n.cloud ?? null,
      ...placeOf(state, n.rootId),
    })),
    fulltext: [],
  };
}

function fail(ref: string): never {
  throw new OperationError(404, t('automations.api.fileNotFound', { path: ref }));
}
