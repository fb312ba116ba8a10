// The files area's drop targets in the frame: files from the desktop dropped on
// the files tab land in the place's storage, on the tasks tab in the project's
// incoming folder with a new task that has them attached; files and items
// dropped on a project's row open the project drop, which asks where they go.
import type { DragPayload, DropOffer } from '../../layout/frame';
import { askProject, showToast } from '../../layout/frame';
import { kitStore } from '../../kit/storeLink';
import { t } from '../../shell/lang';
import { currentRoute } from '../../shell/navigation';
import { createFolder, projectRootId } from '../../state/domain/files/fileTree';
import { personalRootId, rootById, type FileTarget } from '../../state/domain/files/fileLookups';
import { taskFromFiles } from '../../state/domain/tasks/taskItems';
import { incomingFolderOf, incomingName } from './dropPlan';
import { takeDropped } from './dropped';
import { prepareDropped } from './readDropped';
import type { DesktopItem } from './ProjectDrop';
import { hostDropped } from './hostDrop';
import { openProjectDrop } from './open';

type Store = Pick<ReturnType<typeof kitStore>, 'getState' | 'mutate' | 'undoThis'>;

const undoAction = (store: Store) => ({ label: t('common.undo'), run: store.undoThis() });

/** A project's incoming folder as a filing target, made when missing unless `create` is off; null without the project's storage. */
function incomingTarget(store: Pick<Store, 'getState' | 'mutate'>, projectId: string, create = true): FileTarget | null {
  const state = store.getState();
  const rootId = projectRootId(projectId);
  if (!rootById(state, rootId)) return null;
  const folder = incomingFolderOf(state, projectId);
  if (folder) return { rootId, parentId: folder.id };
  if (!create) return null;
  let made: string | null = null;
  store.mutate(t('projects.folderCreated'), (d) => void (made = createFolder(d, rootId, null, incomingName(d))));
  return made ? { rootId, parentId: made } : null;
}

/** Where the files tab files what is dropped on it: the open project's incoming folder, else in my own place my personal root. */
function storageTarget(store: Pick<Store, 'getState' | 'mutate'>, create = true): FileTarget | null {
  const route = currentRoute();
  if (route.projectId) return incomingTarget(store, route.projectId, create);
  const state = store.getState();
  const mine = personalRootId(state.me);
  return route.scope === 'personal' && rootById(state, mine) ? { rootId: mine, parentId: null } : null;
}

// The browser hands out a drop's entries only while the drop event runs, so they are taken before anything waits.
const droppedOf = (payload: DragPayload): Promise<DesktopItem[]> => hostDropped(payload) ?? takeDropped(payload.data);

const uploadDeps = (store: Store) => ({ mutate: store.mutate, allowDeletes: () => {}, prepare: prepareDropped });

/** Files dropped from the desktop onto the files tab land in the place's storage, beside what is there. */
async function uploadToStorage(payload: DragPayload, store: Store): Promise<void> {
  const entries = droppedOf(payload);
  const target = storageTarget(store);
  if (!target) {
    showToast(t('dnd.openAProjectFirst'));
    return;
  }
  const [items, { importIncoming }] = await Promise.all([entries, import('../upload')]);
  const { count } = await importIncoming(items, target, 'keep-both', uploadDeps(store), t('dnd.filesUploaded'));
  if (count) showToast(t('dnd.fileFiled', { count }), undoAction(store));
}

/** Files dropped from the desktop onto the tasks tab: filed into the project's incoming folder, then one task with them attached. */
async function taskWithDropped(entries: Promise<DesktopItem[]>, projectId: string, store: Store): Promise<void> {
  const target = incomingTarget(store, projectId);
  if (!target) {
    showToast(t('dnd.projectHasNoStorage'));
    return;
  }
  const [items, { importIncoming }] = await Promise.all([entries, import('../upload')]);
  const { tops } = await importIncoming(items, target, 'keep-both', uploadDeps(store), t('dnd.filesFiled'));
  const files = tops.filter((id) => store.getState().files.some((f) => f.id === id && f.kind === 'file'));
  let made: string | null = null;
  if (files.length) store.mutate(t('common.taskCreated'), (d) => void (made = taskFromFiles(d, files, { projectId })));
  if (made) showToast(t('dnd.taskWithAttachmentCreated'), undoAction(store));
  else showToast(t('dnd.noTaskCreated'));
}

/** The place's project takes the dropped files, else the one the user picks. */
function taskFromDropped(payload: DragPayload, store: Store): void {
  const entries = droppedOf(payload);
  const projectId = currentRoute().projectId;
  if (projectId) {
    void taskWithDropped(entries, projectId, store);
    return;
  }
  askProject({ title: t('dnd.whichProject'), onPick: (id) => void taskWithDropped(entries, id, store) });
}


/** The files tab takes files from the desktop into the place's storage; the "Send to" menu offers it only where that folder is there already. */
export function filesTabDrop(payload: DragPayload, options: { menu: boolean }): DropOffer | null {
  if (payload.kind !== 'os') return null;
  if (options.menu && !storageTarget(kitStore(), false)) return null;
  return { label: t('dnd.uploadToStorage'), run: (p) => void uploadToStorage(p, kitStore()) };
}

/** The tasks tab takes files from the desktop as a new task that has them attached. */
export function tasksTabDrop(payload: DragPayload): DropOffer | null {
  if (payload.kind !== 'os') return null;
  return { label: t('dnd.newTaskWithAttachment'), run: (p) => taskFromDropped(p, kitStore()) };
}

/** A project's row takes files and desktop files through the project drop. */
export function projectRowDrop(payload: DragPayload, projectId: string): DropOffer | null {
  if (payload.kind !== 'file' && payload.kind !== 'os') return null;
  return { label: t('shell.file'), effect: payload.kind === 'os' ? 'copy' : undefined, run: (p) => openProjectDrop(p, projectId) };
}
