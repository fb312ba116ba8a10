// Links a further folder to a project. On the desktop the system's folder
// dialog picks it and the file mirror scans it; in the browser (and on phones)
// this dialog takes a path as text and can read a folder's files through the
// browser, which are imported into the new root.
import { useRef, useState } from 'react';
import { DialogFrame } from '../../kit/primitives';
import { kitStore } from '../../kit/storeLink';
import { openDialog } from '../../kit/shellLinks';
import { addLinkedRoot, lastSegment } from '../../state/domain/files/linkedRoots';
import { prepare, importPrepared } from '../upload';
import { getPlatform } from '../../state/platform/platform';
import { showToast } from '../../layout/frame';
import { t } from '../../shell/lang';
import { registerFilesMessages } from '../messages';

registerFilesMessages();

function undoAction() {
  const undo = kitStore().undoThis();
  return { label: t('common.undo'), run: undo };
}

/** Links on the desktop through the folder dialog; elsewhere opens the link dialog. */
export async function linkFolderInteractive(projectId: string): Promise<void> {
  const platform = getPlatform();
  // The browser (even with file access) and phones link through the dialog.
  if (platform?.kind !== 'desktop' || !platform.files || platform.caps.mobile) {
    openDialog({ type: 'link-folder', projectId });
    return;
  }
  const path = await platform.files.pickFolder(t('folderProjects.linkTitle'), null);
  if (!path) return;
  const label = lastSegment(path) || t('common.folder');
  let id: string | null = null;
  kitStore().mutate(t('folderProjects.linked'), (d) => {
    id = addLinkedRoot(d, projectId, { label, location: path, device: { id: platform.info.deviceId, path } });
  });
  if (id) showToast(t('folderProjects.linkedToast', { label }), undoAction());
}

/** The top folder of the read files' relative paths removed. */
function withoutTop(files: readonly File[]): { path: string; file: File }[] {
  return files.map((file) => {
    const rel = (file as File & { webkitRelativePath?: string }).webkitRelativePath || file.name;
    const parts = rel.split('/').filter(Boolean);
    return { path: (parts.length > 1 ? parts.slice(1) : parts).join('/'), file };
  });
}

export default function LinkFolderDialog({ request, onClose }: { request: { projectId: string }; onClose: () => void }) {
  const [location, setLocation] = useState('');
  const [name, setName] = useState('');
  const [files, setFiles] = useState<File[]>([]);
  const picker = useRef<HTMLInputElement>(null);
  const readTop = files.length ? ((files[0] as File & { webkitRelativePath?: string }).webkitRelativePath ?? '').split('/')[0] : '';
  const label = name.trim() || lastSegment(location) || readTop;

  const link = async () => {
    if (!label) return;
    const prepared = files.length ? await prepare(withoutTop(files)) : [];
    const store = kitStore();
    store.mutate(t('folderProjects.linked'), (d) => {
      const id = addLinkedRoot(d, request.projectId, { label, location: location.trim() || undefined });
      if (id && prepared.length) importPrepared(d, prepared, { rootId: id, parentId: null }, 'keep-both');
    });
    onClose();
    showToast(t('folderProjects.linkedToast', { label }), undoAction());
  };

  return (
    <DialogFrame
      title={t('folderProjects.linkTitle')}
      width={480}
      className="link-folder"
      onClose={onClose}
      confirmDiscard
      onSubmit={() => void link()}
      footer={
        <>
          <button type="button" className="app-btn" onClick={onClose}>
            {t('common.cancel')}
          </button>
          <button type="button" className="app-btn is-primary" disabled={!label} onClick={() => void link()}>
            {t('folderProjects.link')}
          </button>
        </>
      }
    >
      <label className="app-field">
        <span>{t('folderProjects.location')}</span>
        <input className="app-input" value={location} placeholder={t('folderProjects.locationHint')} onChange={(e) => setLocation(e.target.value)} />
      </label>
      <label className="app-field">
        <span>{t('common.name')}</span>
        <input className="app-input" value={name} placeholder={lastSegment(location) || readTop} onChange={(e) => setName(e.target.value)} />
      </label>
      <div className="app-field">
        <span>{t('folderProjects.content')}</span>
        <div>
          <button type="button" className="app-btn" onClick={() => picker.current?.click()}>
            {t('folderProjects.readFolder')}
          </button>{' '}
          {files.length > 0 && <span>{t('common.files2', { count: files.length })}</span>}
          <input
            ref={picker}
            type="file"
            hidden
            multiple
            data-testid="link-folder-input"
            {...{ webkitdirectory: '' }}
            onChange={(e) => setFiles(Array.from(e.target.files ?? []))}
          />
        </div>
      </div>
    </DialogFrame>
  );
}
