// Files from the desktop, or items dragged out of a files view, dropped onto a
// project in the sidebar: the popover asks where in the project they go,
// whether items are moved or copied, and what happens with names that exist
// there already. It offers the project's incoming folder by default and
// makes it on the spot when the project has none yet.
import { useEffect, useMemo, useState, type KeyboardEvent } from 'react';
import { Folder, FolderPlus } from 'lucide-react';
import { meldeFehler } from '../../shell/notices/hinweisMelden';
import { DialogFrame, ProjectIcon } from '../../kit/primitives';
import { kitStore, useKitState } from '../../kit/storeLink';
import { formatBytes } from '../../state/core/format';
import { uid } from '../../state/core/ids';
import type { AppState } from '../../state/core/records';
import { canTransfer, createFolder, nodeById, nodeSize, projectRootId, removedBetween, transferNodes } from '../../state/domain/files/fileTree';
import type { ConflictChoice } from '../../state/domain/files/fileReads';
import { projectTitle } from '../../state/domain/naming/naming';
import { t } from '../../shell/lang';
import { showToast } from '../../layout/frame';
import { registerFilesMessages } from '../messages';
import { registerFilesViewMessages } from '../view/messages';
import { fileInSlices, type ListedFile } from '../upload';
import { prepareDropped } from './readDropped';
import { clashingNames, defaultFolder, dropCounts, dropFolders, dropName, incomingName, NEW_INBOX, targetPath } from './dropPlan';
import './projectDrop.css';

registerFilesMessages();
registerFilesViewMessages();
registerFilesMessages();

export interface DesktopItem {
  path: string;
  /** The browser's file; null for a folder, and for a file of a drop the desktop shell took. */
  file: File | null;
  /** A file of a drop the desktop shell took, read from the shell when it is filed. */
  listed?: ListedFile;
}

export type DropRequest =
  | { kind: 'files'; ids: string[]; copy: boolean; projectId: string }
  | { kind: 'os'; incoming: Promise<DesktopItem[]>; projectId: string; afterFiling?: AfterFiling };

/** More work in the same change as the filing, with the ids of the filed top items (one Undo takes both). */
export type AfterFiling = (draft: AppState, tops: readonly string[]) => void;

function reportFailure(error: unknown): void {
  meldeFehler(error, { key: 'dateien:ablegen', bereich: 'dateien', was: t('files.couldnTFile'), laut: true });
}

function undoAction() {
  const undo = kitStore().undoThis();
  return { label: t('common.undo'), run: undo };
}

/** Files the desktop dropped into the folder (made first when it is the virtual incoming folder). */
export async function fileDesktopItems(projectId: string, folderId: string | null, items: readonly DesktopItem[], resolution: ConflictChoice, afterFiling?: AfterFiling): Promise<string[]> {
  const store = kitStore();
  const state = store.getState();
  const project = state.projects.find((p) => p.id === projectId);
  if (!project) throw new Error('project gone');
  const rootId = projectRootId(projectId);
  if (!state.fileRoots.some((r) => r.id === rootId)) throw new Error('project has no storage');
  if (folderId && folderId !== NEW_INBOX && !nodeById(state, folderId)) throw new Error('folder gone');
  const prepared = await prepareDropped(items);
  const name = projectTitle(project);
  let parentId: string | null = folderId;
  const label = t('files.filedIn', { project: name });
  // One undo step: the new incoming folder and its files, so one Undo takes both back.
  const undoStep = uid('drop');
  if (parentId === NEW_INBOX) store.mutate(label, (d: AppState) => void (parentId = createFolder(d, rootId, null, incomingName(d))), { undoStep });
  const result = await fileInSlices(store.mutate, label, prepared, { rootId, parentId }, resolution, { undoStep, last: afterFiling });
  // Replacing an item of the other kind trashes it: the user chose that, so the mirror does not hold it back.
  const trashed = result.trashed;
  if (trashed.length) void import('../mirror').then((m) => m.allowDeletes(trashed));
  const files = prepared.filter((p) => !p.path.endsWith('/'));
  const what = files.length === 1 ? t('files.quotedName', { name: files[0].name }) : t('files.files2', { count: files.length });
  showToast(`${what} → ${targetPath(store.getState(), name, parentId)}`, undoAction());
  return result.tops;
}

/** Items of the state moved or copied into the folder of the project. */
export function fileItems(projectId: string, folderId: string | null, ids: readonly string[], mode: 'move' | 'copy', resolution: ConflictChoice): string[] {
  const store = kitStore();
  const project = store.getState().projects.find((p) => p.id === projectId);
  if (!project) throw new Error('project gone');
  const rootId = projectRootId(projectId);
  const name = projectTitle(project);
  let parentId = folderId;
  let out: string[] = [];
  // With "replace" an existing item of the same name goes to the trash, and a folder that meets
  // one of its name is merged into it and leaves the tree: the user chose both, so the mirror
  // does not hold them back.
  const before = store.getState();
  store.mutate(t(mode === 'move' ? 'files.movedTo' : 'files.copiedTo', { rootName: name }), (d: AppState) => {
    if (parentId === NEW_INBOX) parentId = createFolder(d, rootId, null, incomingName(d));
    out = transferNodes(d, ids, { rootId, parentId }, mode, resolution);
  });
  const gone = resolution === 'replace' ? removedBetween(before, store.getState()) : [];
  if (gone.length) void import('../mirror').then((m) => m.allowDeletes(gone));
  const what = `${t('files.items2', { count: ids.length })} ${mode === 'move' ? t('files.moved2') : t('common.copied')}`;
  showToast(`${what} → ${targetPath(store.getState(), name, parentId)}`, undoAction());
  return out;
}

const NO_ITEMS: string[] = [];

export default function ProjectDropPopover({ request, onClose }: { request: DropRequest; onClose: () => void }) {
  const state = useKitState();
  const project = state.projects.find((p) => p.id === request.projectId);
  // One empty list for every render, so the folder list is not worked out anew each time.
  const items = request.kind === 'files' ? request.ids : NO_ITEMS;
  const folders = useMemo(() => (project ? dropFolders(state, project.id, projectTitle(project), items) : []), [state, project, items]);
  const [folder, setFolder] = useState<string | null>(() => defaultFolder(state, request.projectId));
  const [mode, setMode] = useState<'move' | 'copy'>(request.kind === 'files' && request.copy ? 'copy' : 'move');
  const [resolution, setResolution] = useState<ConflictChoice>('keep-both');
  const [desktop, setDesktop] = useState<DesktopItem[] | null>(null);

  useEffect(() => {
    if (request.kind !== 'os') return;
    let live = true;
    request.incoming.then(
      (list) => live && setDesktop(list),
      (e) => {
        if (!live) return;
        reportFailure(e);
        onClose();
      },
    );
    return () => {
      live = false;
    };
  }, [request, onClose]);

  // What the desktop dropped, worked out once per list: the dialog draws again with every change
  // of the state, and a drop can hold tens of thousands of files.
  const dropped = useMemo(() => {
    const list = desktop ?? [];
    let size = 0;
    for (const d of list) size += d.file?.size ?? d.listed?.size ?? 0;
    return { ...dropCounts(list), size };
  }, [desktop]);

  if (!project) return null;

  const nodes = items.map((id) => nodeById(state, id)).filter((n): n is NonNullable<typeof n> => !!n);
  const { tops, files } = request.kind === 'files' ? { tops: nodes.map((n) => n.name), files: null } : dropped;
  const size = request.kind === 'files' ? nodes.reduce((sum, n) => sum + nodeSize(state, n), 0) : dropped.size;
  const clashes = clashingNames(state, project.id, folder, tops, mode === 'move' ? items : []);
  const target = { rootId: projectRootId(project.id), parentId: folder === NEW_INBOX ? null : folder };
  const ready = request.kind === 'os' ? desktop !== null : canTransfer(state, items, target, mode) || (folder === NEW_INBOX && nodes.length > 0);

  const confirm = (chosen: string | null = folder) => {
    if (!ready) return;
    onClose();
    const resolve: ConflictChoice = clashes.length ? resolution : 'keep-both';
    try {
      if (request.kind === 'os') void fileDesktopItems(project.id, chosen, desktop ?? [], resolve, request.afterFiling).catch(reportFailure);
      else fileItems(project.id, chosen, items, mode, resolve);
    } catch (e) {
      reportFailure(e);
    }
  };

  const onKey = (e: KeyboardEvent) => {
    if (e.key !== 'ArrowDown' && e.key !== 'ArrowUp') return;
    e.preventDefault();
    const at = folders.findIndex((f) => f.id === folder);
    const next = folders[Math.max(0, Math.min(folders.length - 1, at + (e.key === 'ArrowDown' ? 1 : -1)))];
    if (next) setFolder(next.id);
  };

  const headline = request.kind === 'os' && desktop === null ? t('files.reading') : `${dropName(t, tops, files)} · ${formatBytes(size)}`;
  const confirmLabel = request.kind === 'os' ? t('shell.file') : t(mode === 'move' ? 'common.move' : 'common.copy');

  return (
    <DialogFrame
      title={projectTitle(project)}
      icon={<ProjectIcon project={project} size={18} />}
      width={420}
      className="project-drop"
      onClose={onClose}
      onSubmit={() => confirm()}
      footer={
        <>
          <button type="button" className="app-btn" onClick={onClose}>
            {t('common.cancel')}
          </button>
          <button type="button" className="app-btn is-primary" disabled={!ready} data-testid="project-drop-confirm" onClick={() => confirm()}>
            {confirmLabel}
          </button>
        </>
      }
    >
      <p className="project-drop-head" aria-live="polite">
        {headline}
      </p>
      <div className="project-drop-label" id="project-drop-folders">
        {t('files.destinationFolder')}
      </div>
      <div className="project-drop-folders" role="listbox" tabIndex={0} aria-labelledby="project-drop-folders" aria-activedescendant={`drop-${folder ?? 'root'}`} onKeyDown={onKey}>
        {folders.map((f) => (
          <div
            key={f.id ?? 'root'}
            id={`drop-${f.id ?? 'root'}`}
            role="option"
            aria-selected={f.id === folder}
            className={`project-drop-folder${f.id === folder ? ' is-chosen' : ''}`}
            style={{ paddingLeft: 8 + f.depth * 16 }}
            onClick={() => setFolder(f.id)}
            onDoubleClick={() => confirm(f.id)}
          >
            {f.id === NEW_INBOX ? <FolderPlus size={15} aria-hidden="true" /> : <Folder size={15} aria-hidden="true" />}
            <span className="dv-ellipsis">{f.name}</span>
          </div>
        ))}
      </div>
      {request.kind === 'files' && (
        <fieldset className="project-drop-choice">
          <legend>{t('files.action')}</legend>
          {(['move', 'copy'] as const).map((m) => (
            <label key={m}>
              <input type="radio" name="drop-mode" checked={mode === m} onChange={() => setMode(m)} /> {t(m === 'move' ? 'common.move' : 'common.copy')}
            </label>
          ))}
        </fieldset>
      )}
      {clashes.length > 0 && (
        <fieldset className="project-drop-choice">
          <legend>{clashes.length === 1 ? t('files.alreadyExistsThere', { clashes: clashes[0] }) : t('files.namesAlreadyExistThere', { count: clashes.length })}</legend>
          <span className="project-drop-sub">{t('files.ifTheNameExists')}</span>
          {(
            [
              ['keep-both', 'files.keepBoth'],
              ['replace', 'files.replace'],
              ['skip', 'common.skip'],
            ] as const
          ).map(([value, key]) => (
            <label key={value}>
              <input type="radio" name="drop-clash" checked={resolution === value} onChange={() => setResolution(value)} /> {t(key)}
            </label>
          ))}
        </fieldset>
      )}
    </DialogFrame>
  );
}
