// The end of the status line: where the shown root lies, and for a company root that follows the
// company's main storage, where it was found (with a way to pick another folder on the desktop).
import type { AppState, FileRoot } from '../../state/core/records';
import { getMode, mutate } from '../../state/core/store';
import { connectLocalRoot } from '../../state/domain/files/fileTree';
import { hasSetupRight } from '../../state/domain/setup/rights';
import { getPlatform } from '../../state/platform/platform';
import { openExternal } from '../../kit/shellLinks';
import { copyText, showToast } from '../../layout/frame';
import { t } from '../../shell/lang';
import { pickFolder } from '../downloads';
import { companyDetected, rootPlaceEnd } from './rootPlace';

async function connectElsewhere(root: FileRoot, deviceId: string, from: string | undefined) {
  const path = await pickFolder(t('files.connectFolder'), from);
  if (!path) return;
  mutate(t('files.locationConnected'), (d) => connectLocalRoot(d, root.id, deviceId, path));
  showToast(t('files.locationConnected'));
}

export function RootStatus({ state, root }: { state: AppState; root: FileRoot }) {
  const platform = getPlatform();
  const deviceId = platform?.info?.deviceId ?? '';
  const detected = companyDetected(state, root, deviceId);
  const end = rootPlaceEnd(state, root, deviceId);
  const canChange = !!platform?.files && !!deviceId && getMode() === 'real' && hasSetupRight(state, 'editTemplates');
  return (
    <>
      {detected && (
        <span className="fv-status-place" title={detected.tip}>
          {t('files.companyDetected', { place: detected.place })}
          {canChange && (
            <button type="button" className="fv-link" onClick={() => void connectElsewhere(root, deviceId, detected.tip || undefined)}>
              {t('files.companyFromMainChange')}
            </button>
          )}
          {detected.partial && detected.libraryUrl && (
            <button type="button" className="fv-link" onClick={() => openExternal(detected.libraryUrl!)}>
              {t('files.libraryOnline')}
            </button>
          )}
        </span>
      )}
      {end?.kind === 'path' && !detected && (
        <button type="button" className="fv-link fv-status-end" title={end.synced ? t('files.synced') : end.path} onClick={() => void copyText(end.path, t('common.pathCopied'))}>
          {end.path}
        </button>
      )}
      {end?.kind === 'sync' && (
        <button type="button" className="fv-link fv-status-end" onClick={() => openExternal(end.url)}>
          {t('common.sync')}
        </button>
      )}
      {end?.kind === 'location' && !detected && (end.url ? (
        <button type="button" className="fv-link fv-status-end" title={end.text} onClick={() => openExternal(end.url!)}>
          {end.text}
        </button>
      ) : (
        <span className="fv-status-end" title={end.text}>{end.text}</span>
      ))}
    </>
  );
}
