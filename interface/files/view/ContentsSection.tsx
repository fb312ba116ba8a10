// The contents section under the name hits: files whose text holds the query,
// each with where it lies, where its text was read and its first spots; the
// heading's tip tells how far this device has read file contents.
import { useEffect, useState } from 'react';
import { CloudOff, FileText, Loader2 } from 'lucide-react';
import type { AppState } from '../../state/core/records';
import { formatBytes } from '../../state/core/format';
import { rootById, rootLabel } from '../../state/domain/files/fileTree';
import { t } from '../../shell/lang';
import { fileIndex, fulltextStatus, type FulltextStatus } from './fileindex';
import type { ContentHit, ContentResult, Spot } from './contentSearch';

const SHOWN_SPOTS = 2;
const POLL_MS = 3000;

/** How far reading contents has come, joined by ". ". */
export function statusText(status: FulltextStatus | null): string {
  if (!status || !status.enabled) return t('suche.indexOff');
  const parts = [t('suche.statusDone', { count: status.documents ?? 0, size: formatBytes(status.bytes ?? 0) })];
  if (status.pending) parts.push(t('suche.statusReading', { count: status.pending }));
  if (status.ocrPending) parts.push(t('suche.statusOcr', { count: status.ocrPending }));
  if (status.paused) parts.push(status.paused === 'battery' ? t('suche.pausedBattery') : status.paused === 'fullscreen' ? t('suche.pausedFullscreen') : t('suche.pausedBusy'));
  if (status.pdf === false) parts.push(t('suche.pdfMissing'));
  if (status.ocrMissing) parts.push(t('suche.ocrMissing'));
  return parts.join('. ');
}

/** Where a hit lies: root label › folders; for a web hit no root holds, the last two folders of its address. */
export function hitPlace(state: AppState, hit: ContentHit): string {
  if (!hit.rootId && hit.webUrl) {
    let path = hit.webUrl;
    try {
      path = decodeURIComponent(new URL(hit.webUrl).pathname);
    } catch {
      // Not an address: shown as it is.
    }
    return path.split('/').filter(Boolean).slice(0, -1).slice(-2).join(' › ');
  }
  const root = hit.rootId ? rootById(state, hit.rootId) : undefined;
  const folders = (hit.rel ?? '').split('/').filter(Boolean).slice(0, -1);
  return [root ? rootLabel(state, root) : '', ...folders].filter(Boolean).join(' › ');
}

export function spotPosition(hit: ContentHit, spot: Spot): string {
  const out: string[] = [];
  if (spot.page !== undefined) out.push(t(hit.unit === 'slide' ? 'suche.slide' : hit.unit === 'sheet' ? 'suche.sheet' : 'suche.page', { n: spot.page }));
  if (spot.line !== undefined) out.push(t('suche.line', { n: spot.line }));
  return out.join(' ');
}

function SpotLine({ hit, spot, onOpen }: { hit: ContentHit; spot: Spot; onOpen: () => void }) {
  return (
    <p className="fvc-spot">
      <button type="button" className="fvc-spot-open" onClick={onOpen}>
        <span className="fvc-pos">{spotPosition(hit, spot)}</span>{' '}
        {spot.parts.map((p, i) => (i % 2 ? <mark key={i}>{p}</mark> : <span key={i}>{p}</span>))}
      </button>
    </p>
  );
}

function Hit({ state, hit, onOpen }: { state: AppState; hit: ContentHit; onOpen: (hit: ContentHit, spot?: number) => void }) {
  const [all, setAll] = useState(false);
  const rest = hit.spots.length - SHOWN_SPOTS + hit.more;
  const badge = hit.ocr ? ['suche.badgeOcr', 'suche.ocrTip'] : hit.source === 'local' ? ['suche.badgeLocal', 'suche.localTip'] : hit.source === 'm365' ? ['suche.badgeM365', 'suche.m365Tip'] : null;
  return (
    <li className="fvc-hit">
      <div className="fvc-head">
        <FileText size={15} aria-hidden="true" className="fv-icon" />
        <button type="button" className="fvc-name" onClick={() => onOpen(hit)}>
          {hit.name}
        </button>
        {badge && (
          <span className="fvc-badge" title={t(badge[1])}>
            {t(badge[0])}
          </span>
        )}
        <span className="fvc-where">{hitPlace(state, hit)}</span>
      </div>
      {(all ? hit.spots : hit.spots.slice(0, SHOWN_SPOTS)).map((s, i) => (
        <SpotLine key={i} hit={hit} spot={s} onOpen={() => onOpen(hit, i)} />
      ))}
      {rest > 0 && !all && (
        <button type="button" className="fvc-more" onClick={() => setAll(true)}>
          {t('suche.moreSpots', { count: rest })}
        </button>
      )}
      {all && hit.more > 0 && (
        <button type="button" className="fvc-more" onClick={() => onOpen(hit, hit.spots.length - 1)}>
          {t('suche.moreInPreview')}
        </button>
      )}
      {all && (
        <button type="button" className="fvc-more" onClick={() => setAll(false)}>
          {t('suche.fewerSpots')}
        </button>
      )}
    </li>
  );
}

export function ContentsSection({ state, contents, onOpen }: { state: AppState; contents: ContentResult; onOpen: (hit: ContentHit, spot?: number) => void }) {
  // The reading state goes on while the section shows: asked again every few seconds.
  const [status, setStatus] = useState<FulltextStatus | null>(contents.status);
  useEffect(() => {
    setStatus(contents.status);
    if (!fileIndex()) return;
    const timer = setInterval(() => void fulltextStatus().then(setStatus), POLL_MS);
    return () => clearInterval(timer);
  }, [contents.status]);
  const searching = contents.loading ? (contents.m365 === 'pending' && contents.hits.length ? t('suche.m365Searching') : t('suche.searching')) : '';
  const tip = [searching, contents.m365 === 'failed' ? t('suche.m365Failed') : '', statusText(status)].filter(Boolean).join('. ');
  const off = !status || !status.enabled;
  return (
    <section className="fv-contents" aria-label={t('suche.inContents')}>
      <h3 title={tip}>
        {t('suche.inContents')} {contents.hits.length || !off ? `${contents.total}${contents.capped ? '+' : ''}` : ''}
        {contents.loading && <Loader2 size={13} aria-hidden="true" className="fvc-spin" />}
        {contents.m365 === 'failed' && <CloudOff size={13} role="img" aria-label={t('suche.m365Failed')} className="fvc-offline" />}
      </h3>
      {!contents.hits.length ? (
        <p className="is-dim">{contents.loading ? t('suche.searching') : off ? t('suche.indexOff') : t('suche.noContents')}</p>
      ) : (
        <>
          {off && <p className="is-dim fvc-off">{t('suche.indexOff')}</p>}
          <ul>
            {contents.hits.map((h) => (
              <Hit key={h.key} state={state} hit={h} onOpen={onOpen} />
            ))}
          </ul>
        </>
      )}
    </section>
  );
}

/** The switch beside the search box: shows the contents section and tells how many files hold the query. */
export function ContentsToggle({ contents, on, onToggle }: { contents: ContentResult; on: boolean; onToggle: () => void }) {
  return (
    <button type="button" className="fv-btn fvc-toggle" aria-pressed={on} title={t('suche.contentsTip')} onClick={onToggle}>
      <span>{t('suche.contents')}</span>
      <span className="fvc-count">{`${contents.total}${contents.capped ? '+' : ''}`}</span>
      {contents.loading && <Loader2 size={13} aria-hidden="true" className="fvc-spin" />}
    </button>
  );
}
