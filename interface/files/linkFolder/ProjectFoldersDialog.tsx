// The company's project folders in a dialog: the main storage, where the company's projects
// live, and the parent folders whose subfolders are further projects of mine. It opens ready to
// add a parent folder, chosen through the system's folder dialog on the desktop or typed as a
// path (a network share) anywhere.
import { useState } from 'react';
import { Building2, Folder, FolderOpen } from 'lucide-react';
import { DialogFrame } from '../../kit/primitives';
import { kitStore, useKitState } from '../../kit/storeLink';
import type { AppState, StorageLocation } from '../../state/core/records';
import { addProjectBase, networkStorage, projectBases } from '../../state/domain/projects/projectBases';
import { getPlatform } from '../../state/platform/platform';
import { showToast } from '../../layout/frame';
import { t } from '../../shell/lang';
import { registerFilesMessages } from '../messages';
import '../../kit/folderTree.css';

registerFilesMessages();

/** Where a storage lies, as the user knows it: a library by site and folder, a share by its path. */
export function storagePlace(storage: StorageLocation): string {
  if (storage.kind === 'network') return storage.url || [storage.site, storage.library, storage.path].filter(Boolean).join('/');
  return [storage.site, storage.library, ...(storage.path ? storage.path.split('/') : [])].filter(Boolean).join(' › ');
}

/** Adds a parent folder typed or chosen as `path`; the problem text when it cannot be one. */
export function addParentFolder(path: string, name: string): string | null {
  const place = path.trim();
  if (!place) return null;
  let problem: string | null = null;
  const store = kitStore();
  store.mutate(t('einr.folders.added'), (d: AppState) => {
    const result = addProjectBase(d, { storage: networkStorage(place), name });
    if ('problem' in result) problem = result.problem;
  });
  if (problem) return problem;
  const undo = store.undoThis();
  showToast(t('einr.folders.addedToast', { place }), { label: t('common.undo'), run: undo });
  return null;
}

/** The setup's panel of project folders; `startAdding` opens it with the adding form shown. */
export function ProjectFoldersPanel({ state, startAdding = false }: { state: AppState; startAdding?: boolean }) {
  const [adding, setAdding] = useState(startAdding);
  const [path, setPath] = useState('');
  const [name, setName] = useState('');
  const [problem, setProblem] = useState<string | null>(null);
  const bases = projectBases(state);
  const company = bases.find((b) => b.scope === 'company');
  const mine = bases.filter((b) => b.scope === 'personal');
  const platform = getPlatform();
  const canPick = platform?.kind === 'desktop' && !!platform.files && !platform.caps.mobile;

  const add = () => {
    const refused = addParentFolder(path, name);
    setProblem(refused);
    if (refused || !path.trim()) return;
    setPath('');
    setName('');
  };
  const choose = async () => {
    const picked = await platform?.files?.pickFolder(t('einr.folders.add'), null);
    if (picked) setPath(picked);
  };

  return (
    <div className="pf">
      <h3 className="pf-head">{t('einr.folders.main')}</h3>
      {company && (
        <div className="pf-row">
          <Building2 size={15} aria-hidden="true" className="ft-icon" />
          <span className="pf-name">{company.name}</span>
          <span className="pf-place dv-ellipsis">{storagePlace(company.storage)}</span>
        </div>
      )}
      <h3 className="pf-head">{t('einr.folders.parents')}</h3>
      {mine.length === 0 ? (
        <p className="ft-empty">{t('common.none')}</p>
      ) : (
        <ul className="pf-list">
          {mine.map((b) => (
            <li key={b.id} className="pf-row">
              <Folder size={15} aria-hidden="true" className="ft-icon" />
              <span className="pf-name">{b.name}</span>
              <span className="pf-place dv-ellipsis">{storagePlace(b.storage)}</span>
            </li>
          ))}
        </ul>
      )}
      {adding ? (
        <form
          className="pf-add"
          onSubmit={(e) => {
            e.preventDefault();
            e.stopPropagation();
            add();
          }}
        >
          <label className="app-field">
            <span>{t('folderProjects.location')}</span>
            <span className="pf-pick">
              <input className="app-input" value={path} placeholder={t('folderProjects.locationHint')} onChange={(e) => setPath(e.target.value)} autoFocus />
              {canPick && (
                <button type="button" className="app-btn" onClick={() => void choose()}>
                  <FolderOpen size={15} aria-hidden="true" /> {t('einr.folders.choose')}
                </button>
              )}
            </span>
          </label>
          <label className="app-field">
            <span>{t('common.name')}</span>
            <input className="app-input" value={name} placeholder={networkStorage(path.trim()).library} onChange={(e) => setName(e.target.value)} />
          </label>
          {problem && (
            <p className="pf-problem" role="alert">
              {problem}
            </p>
          )}
          <button type="submit" className="app-btn" disabled={!path.trim()}>
            {t('einr.folders.add')}
          </button>
        </form>
      ) : (
        <button type="button" className="app-btn ft-add" onClick={() => setAdding(true)}>
          {t('einr.folders.add')}
        </button>
      )}
    </div>
  );
}

export default function ProjectFoldersDialog({ onClose }: { request?: unknown; onClose: () => void }) {
  const state = useKitState();
  return (
    <DialogFrame
      title={t('einr.folders.title')}
      width={720}
      className="project-folders"
      onClose={onClose}
      footer={
        <button type="button" className="app-btn is-primary" onClick={onClose}>
          {t('common.done')}
        </button>
      }
    >
      <ProjectFoldersPanel state={state} startAdding />
    </DialogFrame>
  );
}
