// Dialogs that act on files and storages: the name-conflict question, the
// storage location form and dialog; the date text of file lists is re-exported
// from fileTime.ts.
import { useState, type ReactNode } from 'react';
import { Copy, Replace, SkipForward } from 'lucide-react';
import { t } from '../shell/lang';
import type { AppState, FileRoot } from '../state/core/records';
import { getPlatform } from '../state/platform/platform';
import { Button, DialogFrame } from './primitives';
export { fileTime, fileTimeWidth } from './fileTime';

// ---------------------------------------------------------------- name conflicts

export type ConflictMode = 'move' | 'copy' | 'extract' | 'upload' | (string & {});
export type ConflictChoice = 'replace' | 'keep-both' | 'skip';

function participle(mode: ConflictMode): string {
  if (mode === 'move') return t('files.moved2');
  if (mode === 'copy') return t('common.copied');
  if (mode === 'extract') return t('files.extractedParticiple');
  return t('files.uploadedParticiple');
}

export function conflictLead(names: readonly string[], targetName: string): ReactNode {
  const one = names.length === 1;
  const shown = names.slice(0, 3).map((name) => t('files.quotedName', { name })).join(', ');
  const more = names.length > 3 ? ` ${t('files.andMore', { count: names.length - 3 })}` : '';
  return (
    <>
      {t('files.inTheDestination')} <b>{targetName}</b> {one ? t('files.alreadyExists') : t('files.thereAreAlreadyItemsNamed')} {shown}
      {more}.
    </>
  );
}

export function skipExplanation(mode: ConflictMode): string {
  return `${t('files.onlyItemsWithoutAName').trimEnd()} ${participle(mode)}`;
}

export function ConflictDialog({ mode, names, targetName, onResolve, onClose }: { mode: ConflictMode; names: readonly string[]; targetName: string; onResolve: (choice: ConflictChoice) => void; onClose: () => void }) {
  const one = names.length === 1;
  const count = names.length;
  const choices: { key: ConflictChoice; icon: ReactNode; title: string; text: string }[] = [
    { key: 'replace', icon: <Replace size={18} />, title: one ? t('files.replaceTheFileInThe') : t('files.replaceItemsInTheDestination', { count }), text: t('files.existingItemsGoToThe') },
    { key: 'keep-both', icon: <Copy size={18} />, title: t('files.keepBoth'), text: t('files.newItemsGetANumber') },
    { key: 'skip', icon: <SkipForward size={18} />, title: one ? t('common.skip') : t('files.skipItems', { count }), text: skipExplanation(mode) },
  ];
  return (
    <DialogFrame title={one ? t('files.itemWithTheSameName') : t('files.itemsWithTheSameName', { count })} width={480} onClose={onClose}>
      <p className="fd-lead">{conflictLead(names, targetName)}</p>
      <div className="fd-choices">
        {choices.map((c) => (
          <button key={c.key} type="button" className="fd-choice" data-autofocus={c.key === 'keep-both' ? '' : undefined} onClick={() => onResolve(c.key)}>
            {c.icon}
            <span>
              <span className="fd-choice-title">{c.title}</span>
              <span className="fd-choice-text">{c.text}</span>
            </span>
          </button>
        ))}
      </div>
    </DialogFrame>
  );
}

// ---------------------------------------------------------------- storage location

const isCompany = (root: FileRoot) => root.kind === 'company';

export function cloudLocationText(s: AppState, root: FileRoot): string {
  if (isCompany(root)) return t('files.sharepointStorage', { name: s.company.name });
  const me = s.people.find((p) => p.id === s.me);
  return `OneDrive – ${s.company.name} › ${me?.name ?? ''}`;
}

/**
 * Where a storage might live on this computer. The Linux desktop gets Linux
 * paths (a mounted share, the user's documents folder); Windows keeps the
 * share and profile forms.
 */
export function suggestedLocalPath(s: AppState, root: FileRoot, platform = getPlatform()?.info?.platform ?? 'linux', userName = getPlatform()?.info?.userName ?? ''): string {
  const me = s.people.find((p) => p.id === s.me);
  const local = (me?.email?.split('@')[0] ?? '').replace(/[^\p{L}\p{N}_]+/gu, '.') || 'benutzer';
  if (platform === 'windows') return isCompany(root) ? '\\\\server\\ablage' : `C:\\Users\\${local}\\Dokumente`;
  if (isCompany(root)) return '/mnt/ablage';
  return `/home/${userName || local}/Dokumente`;
}

export function LocationForm({ s, root, onPick, compact }: { s: AppState; root: FileRoot; onPick: (location: string) => void; compact?: boolean }) {
  const current = root.location ?? '';
  const startsLocal = current !== '' && !/^(OneDrive|SharePoint)/.test(current);
  const [choice, setChoice] = useState<'cloud' | 'local'>(startsLocal ? 'local' : 'cloud');
  // The typed path survives switching between the two choices.
  const [path, setPath] = useState(startsLocal ? current : suggestedLocalPath(s, root));
  const cloud = cloudLocationText(s, root);
  const options: { key: 'cloud' | 'local'; title: string; text?: string }[] = [
    { key: 'cloud', title: isCompany(root) ? 'SharePoint' : 'OneDrive', text: cloud },
    { key: 'local', title: isCompany(root) ? t('files.networkDriveOrLocalFolder') : t('common.localFolder') },
  ];
  return (
    <form
      className={`fd-location${compact ? ' is-compact' : ''}`}
      onSubmit={(e) => {
        e.preventDefault();
        if (choice === 'local' && !path.trim()) return;
        onPick(choice === 'cloud' ? cloud : path);
      }}
    >
      <div className="fd-options" role="radiogroup" data-roving="focus" aria-label={t('common.location')}>
        {options.map((o) => (
          <button key={o.key} type="button" role="radio" aria-checked={choice === o.key} tabIndex={choice === o.key ? 0 : -1} className="fd-option" onClick={() => setChoice(o.key)}>
            <span className="fd-dot" aria-hidden="true" />
            <span>
              <span className="fd-choice-title">{o.title}</span>
              {o.text && <span className="fd-choice-text">{o.text}</span>}
            </span>
          </button>
        ))}
      </div>
      {choice === 'local' && (
        <label className="app-form-row">
          <span className="app-form-label">{t('files.folderPath')}</span>
          <input className="app-input" value={path} autoFocus spellCheck={false} aria-label={t('files.folderPath')} onChange={(e) => setPath(e.target.value)} />
        </label>
      )}
      <div className="fd-actions">
        <Button variant="primary" type="submit" disabled={choice === 'local' && !path.trim()}>
          {t('files.connectFolder')}
        </Button>
      </div>
    </form>
  );
}

export function LocationDialog({ s, root, onPick, onDisconnect, onClose }: { s: AppState; root: FileRoot; onPick: (location: string) => void; onDisconnect: () => void; onClose: () => void }) {
  return (
    <DialogFrame title={t('files.locationOf', { rootLabel: root.label })} width={520} onClose={onClose}>
      {root.location && (
        <p className="fd-lead">
          {t('files.connected')} {root.location}{' '}
          <Button variant="ghost" className="is-danger" onClick={onDisconnect}>
            {t('files.disconnect')}
          </Button>
        </p>
      )}
      <LocationForm s={s} root={root} onPick={onPick} />
    </DialogFrame>
  );
}

export { DestinationPicker, PropertiesDialog, ShareDialog, VersionsDialog, foldersOf, orderedRoots, storageStats } from './fileDialogs';
export type { DestinationMode, DestinationPickerProps, DestinationTarget } from './fileDialogs';
export { appIconOr, extensionOf, hydrateIfOnline, inSyncedLibrary, offlineEntries, openWithEntry, printEntry, qualifiesForOpenWith } from './openWith';
