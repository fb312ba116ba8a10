// The list of a tar, tgz or gz file: its files (at most 2000) with path and
// size; choosing one shows it in the preview pane as a source of its own, with
// a way back to the list.
import { useState } from 'react';
import { ArrowLeft, FileText } from 'lucide-react';
import { formatBytes } from '../../state/core/format';
import { t } from '../../shell/lang';
import { usePreviewLoad } from './load';
import { memoPreview, nestedSource, type PreviewSource } from './source';
import { runInWorker } from './worker';
import type { TarEntry, TarListing } from './tar';
import { NoPreview, PreviewLoading, useFailWhen, type ViewerProps } from './viewers';

export const ARCHIVE_LIST_MAX = 2000;

function listingOf(source: PreviewSource, signal: AbortSignal): Promise<TarListing | null> {
  return memoPreview(`archive|${source.key}`, async () => {
    const bytes = await source.bytes();
    return bytes ? runInWorker<TarListing>({ task: 'tar', name: source.name }, bytes, signal) : null;
  });
}

export default function ArchiveView({ source, full, fail, nested }: ViewerProps) {
  const load = usePreviewLoad(`tar|${source.key}`, (signal) => listingOf(source, signal));
  const [open, setOpen] = useState<{ entry: TarEntry; source: PreviewSource } | null>(null);
  const listing = load.state === 'ok' ? load.value : null;
  useFailWhen(load.state === 'error' || (listing !== null && !listing.entries.some((e) => !e.folder)), fail);
  if (load.state === 'error') return <NoPreview name={source.name} />;
  if (!listing) return <PreviewLoading />;
  if (open) {
    return (
      <div className="pv-archive-open">
        <div className="pv-tools">
          <button type="button" className="fv-btn" onClick={() => setOpen(null)} autoFocus>
            <ArrowLeft size={14} aria-hidden="true" />
            <span>{source.name}</span>
          </button>
        </div>
        {nested?.(open.source)}
      </div>
    );
  }
  const files = listing.entries.filter((e) => !e.folder);
  const shown = files.slice(0, ARCHIVE_LIST_MAX);
  const pick = (entry: TarEntry) =>
    setOpen({ entry, source: nestedSource(entry.path.split('/').pop() ?? entry.path, listing.data.subarray(entry.offset, entry.offset + entry.size), { parentKey: `${source.key}/${entry.path}` }) });
  return (
    <div className={`pv-archive${full ? ' is-full' : ''}`}>
      <ul className="pv-archive-list" aria-label={source.name} title={shown.length < files.length ? t('vorschau.firstRows', { count: shown.length, total: files.length }) : undefined}>
        {shown.map((e) => (
          <li key={`${e.path}@${e.offset}`}>
            <button type="button" className="pv-archive-row" onClick={() => pick(e)}>
              <FileText size={14} aria-hidden="true" />
              <span className="pv-archive-path">{e.path}</span>
              <span className="pv-archive-size">{formatBytes(e.size)}</span>
            </button>
          </li>
        ))}
      </ul>
    </div>
  );
}
