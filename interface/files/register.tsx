// Puts the files area into the frame, once, from the entry's wiring step: the
// files view, its dialogs, the transfers button, the attachment row of mail
// drafts, the palette's file sources, the drop targets of the files and tasks
// tabs and of the project rows, the project menu's "link folder", and the file
// mirror's and transfers' links for the kit's widgets. Everything heavy loads as a chunk of its own when first used.
import { Suspense } from 'react';
import { loadable } from '../kit/loadable';
import { addKitShell } from '../kit/shellLinks';
import { registerCommand, registerDialog, registerPaletteSource, registerPart, registerProjectDrop, registerTabTarget, registerView } from '../layout/frame';
import { saveDownload } from './downloads';
import { registerFilesMessages } from './messages';
import { filesTabDrop, projectRowDrop, tasksTabDrop } from './projectDrop/drops';
import { startTransfer } from './transfers';
import { FILES_DIALOG_TYPES } from './view/dialogs';
import { registerFilesViewMessages } from './view/messages';

// The project file picker of task and mail attachments, loaded when first asked for.
const ProjectFilePicker = loadable(async () => ({ default: (await import('./attach/attachments')).ProjectFilePicker }));

// The file mirror's answers for the kit, once its module is loaded (the desktop start loads it anyway).
let mirrorModule: typeof import('./mirror') | null = null;
const withMirror = () => import('./mirror').then((m) => (mirrorModule = m));
const loadedMirror = () => {
  if (!mirrorModule) void withMirror();
  return mirrorModule;
};

let done = false;

export { setMailHtml } from './graphSync';

export function registerFiles(): void {
  if (done) return;
  done = true;
  registerFilesMessages();
  // The files view's table also holds words the palette and the project dialogs use.
  registerFilesViewMessages();

  // The files of a large stored state come in behind the view's skeleton, a slice per task (the
  // store is asked only when the view is first shown: importing it starts it).
  registerView('files', () => Promise.all([import('./view/FilesView'), import('../state/core/store').then((s) => s.listsReady(['files']))]).then(([view]) => view));
  const filesDialogs = () => import('./view/FilesDialogs');
  for (const type of FILES_DIALOG_TYPES) registerDialog(type, filesDialogs);
  registerDialog('project-drop', () => import('./projectDrop/ProjectDrop'));
  registerDialog('link-folder', () => import('./linkFolder/LinkFolderDialog'));
  registerDialog('project-folders', () => import('./linkFolder/ProjectFoldersDialog'));

  registerPart('transfers', () => import('./TransfersButton').then((m) => ({ default: m.TransfersButton })));
  registerPart('draft-attachments', () => import('./attach/DraftAttachments').then((m) => ({ default: m.DraftAttachments })));
  registerPaletteSource('files', () => import('./view/paletteSources').then((m) => m.pageSources()));

  registerTabTarget('files:upload', 'files', filesTabDrop);
  registerTabTarget('files:task', 'tasks', tasksTabDrop);
  registerProjectDrop('files', projectRowDrop);
  registerCommand('files.linkFolder', (projectId) =>
    void import('./linkFolder/LinkFolderDialog').then((m) => m.linkFolderInteractive(projectId)).catch((e) => console.error('Ordner verknüpfen', e)),
  );

  addKitShell({
    localPathOf: (node) => loadedMirror()?.localPathOf(node),
    hasLocalFiles: (rootId) => !!loadedMirror()?.hasLocalFiles(rootId),
    mirrorSettled: () => withMirror().then((m) => m.settled()),
    trackCloudOpen: (node) => void withMirror().then((m) => m.trackCloudOpen(node)),
    startTransfer,
    saveDownload: async (blob, name, handle) => void (await saveDownload(blob, name, handle)),
    putBlob: (blob) => import('./blobs').then((m) => m.putBlob(blob)),
    projectFilePicker: (props) => (
      <Suspense fallback={null}>
        <ProjectFilePicker {...props} />
      </Suspense>
    ),
    uploadToTask: (task) => void import('./attach/taskUpload').then((m) => m.uploadToTask(task)),
  });
}
