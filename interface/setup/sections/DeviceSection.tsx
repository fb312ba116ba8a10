// This device: where the main storage is synced here, or how to get it synced.
import { useEffect, useState } from 'react';
import { Button } from '../../kit/primitives';
import { showToast } from '../../layout/frame';
import { t } from '../../shell/lang';
import type { AppState } from '../../state/core/records';
import { localPathOfStorage, type SyncRootLike } from '../../state/domain/setup/einrichtung';
import { oneDriveSyncUrl, storageUrl } from '../../state/domain/files/storagePlaces';
import { getPlatform } from '../../state/platform/platform';

/** The synced folders the host reports, as the local-path rule reads them. */
export function syncRootsOf(list: unknown): SyncRootLike[] {
  if (!Array.isArray(list)) return [];
  return list
    .filter((r): r is { url?: string; path: string; kind?: string } => !!r && typeof r === 'object' && typeof (r as { path?: unknown }).path === 'string')
    .map((r) => ({ path: r.path, ...(r.url ? { url: r.url } : {}), kind: r.kind ?? (r.url && /sharepoint\.com/i.test(r.url) && !/-my\.sharepoint\.com/i.test(r.url) ? 'sharepoint' : 'onedrive') }));
}

export function DeviceSection({ s }: { s: AppState }) {
  const storage = s.setup?.projectsStorage;
  const platform = getPlatform();
  const files = platform?.kind === 'desktop' ? platform.files : undefined;
  const [roots, setRoots] = useState<SyncRootLike[] | null>(null);
  const [round, setRound] = useState(0);
  useEffect(() => {
    if (!files) return;
    let live = true;
    files
      .syncRoots()
      .then((list) => live && setRoots(syncRootsOf(list)))
      .catch(() => live && setRoots([]));
    return () => {
      live = false;
    };
  }, [files, round]);
  const head = (
    <>
      <h2 className="su-title" id="su-device-title">{t('einr.device.title')}</h2>
      <p className="su-lead">{t('einr.device.lead')}</p>
    </>
  );
  let body;
  if (!storage) body = <p className="su-empty">{t('einr.device.noStorage')}</p>;
  else if (!files) body = <p className="su-hint">{t('einr.device.web')}</p>;
  else if (!roots) body = <p className="su-hint">…</p>;
  else {
    const path = localPathOfStorage(storage, roots, platform?.info.platform === 'windows');
    body = path ? (
      <div className="su-row">
        <span className="su-row-text">
          <strong>{t(storage.kind === 'network' ? 'einr.device.network' : 'einr.device.here')}</strong>
          <span className="su-path">{path}</span>
        </span>
        {platform?.caps.reveal && (
          <Button onClick={() => files.reveal(path).catch((e: unknown) => showToast(e instanceof Error ? e.message : String(e)))}>{t('einr.device.show')}</Button>
        )}
      </div>
    ) : (
      <div className="su-box">
        <strong>{t('einr.device.missing')}</strong>
        <p className="su-hint">{t('einr.device.missingHint')}</p>
        <div className="su-tags">
          <Button onClick={() => void platform?.openUrl(storageUrl(storage))}>{t('einr.device.openSharePoint')}</Button>
          <Button onClick={() => void platform?.openUrl(oneDriveSyncUrl(storage))}>{t('einr.device.sync')}</Button>
          <Button onClick={() => setRound((n) => n + 1)}>{t('einr.device.recheck')}</Button>
        </div>
      </div>
    );
  }
  return (
    <section className="su-page" data-setup-section="device" aria-labelledby="su-device-title">
      {head}
      {body}
    </section>
  );
}
