// The preview pane beside the list: the preview and properties of one selected
// item, or for several their count, kinds and total size. It shows a moment
// after the selection starts, so moving the cursor quickly draws nothing.
import { Fragment, useEffect, useMemo, useState, type ReactNode } from 'react';
import { Download, ExternalLink, FileArchive, Folder, Maximize2, MoreHorizontal, Share2, Star, X } from 'lucide-react';
import type { AppState, FileNode } from '../../state/core/records';
import { formatBytes, formatDateTime } from '../../state/core/format';
import { ancestorsOf, categoryOf, folderStats, nodeById, rootById, rootLabel, typeLabel } from '../../state/domain/files/fileTree';
import { iconFor } from './viewItems';
import { officeApp, officeClientLink, officeWebLink } from '../../state/domain/m365/m365Links';
import { t } from '../../shell/lang';
import { loadBlob } from '../blobs';
import { archiveOf, isZip, type ArchiveData } from './archives';
import { zipStats, type ZipEntry } from './filesZip';
import { GeneratedPicture } from '../preview/GeneratedPicture';
import { TextEditor } from './TextLook';
import { opensAsText } from './editableText';
import { PreviewPane as StagePane, offersPreview } from '../preview/PreviewPane';
import { sourceFromNode } from '../preview/source';
import { kindOf } from '../preview/kinds';
import { PaneDivider, usePaneWidth } from '../../layout/frame';
import { afterPress, watchPresses } from './pressHold';
import './previewPane.css';

export const PREVIEW_DELAY_MS = 450;
const PANE_MIN = 260;
const LIST_MIN = 280;

/** Whether the pane fits: 260 px beside the navigation pane and 280 px of list. */
export function previewFits(viewWidth: number, navWidth: number): boolean {
  return viewWidth - navWidth >= PANE_MIN + LIST_MIN;
}

/** True once a selection has lasted the delay (and a press on the list is over); false at once when it ends. */
export function usePreviewDelay(selecting: boolean, delay = PREVIEW_DELAY_MS): boolean {
  const [shown, setShown] = useState(false);
  useEffect(() => {
    if (!selecting) {
      setShown(false);
      return;
    }
    let drop = () => {};
    const timer = setTimeout(() => {
      drop = afterPress(() => setShown(true));
    }, delay);
    return () => {
      clearTimeout(timer);
      drop();
    };
  }, [selecting, delay]);
  return selecting && shown;
}

/** The selected items the pane shows: a change waits while a row is pressed (the press may become a drag). */
function useSettledNodes(nodes: readonly FileNode[]): readonly FileNode[] {
  const [settled, setSettled] = useState(nodes);
  useEffect(() => afterPress(() => setSettled((old) => (old.length === nodes.length && old.every((n, i) => n === nodes[i]) ? old : nodes))), [nodes]);
  return settled;
}

export interface PreviewActions {
  /** Opens the item in the full view (quick look), or a folder. */
  onFullView(n: FileNode): void;
  onShare(n: FileNode): void;
  onPin(nodes: readonly FileNode[], on: boolean): void;
  onDownload(nodes: readonly FileNode[]): void;
  onMenu(anchor: HTMLElement, n: FileNode): void;
  onClose(): void;
  onGoFolder(rootId: string, folderId: string | null, select: string): void;
  onOpenMail?(mailId: string): void;
  onOpenUrl(url: string): void;
  /** Archives: open as the location, extract all, extract one entry, download one entry, open at an entry's folder. */
  onOpenArchive(n: FileNode, dir?: string): void;
  onExtractAll(n: FileNode, data: ArchiveData): void;
  onExtractEntry(n: FileNode, data: ArchiveData, entry: ZipEntry): void;
  onDownloadEntry(n: FileNode, data: ArchiveData, entry: ZipEntry): void;
}

/** An object URL of a blob for as long as the component shows it. */
function useBlobUrl(key: string | undefined): string | null {
  const [url, setUrl] = useState<string | null>(null);
  useEffect(() => {
    setUrl(null);
    if (!key) return;
    let made: string | null = null;
    let live = true;
    void loadBlob(key).then((blob) => {
      if (!live || !blob) return;
      made = URL.createObjectURL(blob);
      setUrl(made);
    });
    return () => {
      live = false;
      if (made) URL.revokeObjectURL(made);
    };
  }, [key]);
  return url;
}

function ArchivePreview({ node, inView, actions }: { node: FileNode; inView: boolean; actions: PreviewActions }) {
  const [data, setData] = useState<ArchiveData | null | 'loading'>('loading');
  useEffect(() => {
    let live = true;
    setData('loading');
    void archiveOf(node).then((d) => live && setData(d));
    return () => {
      live = false;
    };
  }, [node]);
  if (data === 'loading') return null;
  if (!data) {
    return (
      <div className="fvp-none">
        <FileArchive size={40} aria-hidden="true" />
        <p>{t('files.canTReadArchive')}</p>
      </div>
    );
  }
  const files = data.entries.filter((e) => !e.folder);
  const folders = data.entries.filter((e) => e.folder).length;
  const stats = zipStats(data.entries);
  return (
    <div className="fvp-zip">
      <p className="fvp-zip-head">
        {files.length} {files.length === 1 ? t('common.file') : t('common.files')}
        {folders > 0 && t('files.folders2', { count: folders })} · {formatBytes(stats.size)}
        {stats.size > 0 && ` (${t('files.packed2')} ${formatBytes(stats.packed)})`}
      </p>
      {inView && (
        <div className="fvp-actions">
          <button type="button" className="fv-btn" onClick={() => actions.onOpenArchive(node)}>
            {t('common.open2')}
          </button>
          <button type="button" className="fv-btn" onClick={() => actions.onExtractAll(node, data)}>
            {t('files.extractAll')}
          </button>
        </div>
      )}
      {!files.length ? (
        <p className="is-dim">{t('files.emptyArchive')}</p>
      ) : (
        <table className="fvp-zip-table" aria-label={t('files.archiveContents')}>
          <thead>
            <tr>
              <th scope="col">{t('common.name')}</th>
              <th scope="col" className="is-num">
                {t('files.size')}
              </th>
              <th scope="col">{t('common.folder')}</th>
              <th scope="col">
                <span className="fv-hidden-label">{t('common.moreActions')}</span>
              </th>
            </tr>
          </thead>
          <tbody>
            {files.slice(0, 500).map((e) => {
              const dir = e.path.includes('/') ? e.path.slice(0, e.path.lastIndexOf('/') + 1) : '';
              return (
                <tr
                  key={e.path}
                  tabIndex={0}
                  onDoubleClick={() => actions.onOpenArchive(node, dir)}
                  onKeyDown={(ev) => {
                    if (ev.key === 'Enter' && ev.target === ev.currentTarget) {
                      ev.preventDefault();
                      ev.stopPropagation();
                      actions.onOpenArchive(node, dir);
                    }
                  }}
                >
                  <td title={e.path}>{e.name}</td>
                  <td className="is-num">{formatBytes(e.size)}</td>
                  <td>{dir ? dir.slice(0, -1) : '—'}</td>
                  <td className="fvp-row-actions">
                    <button type="button" className="fv-btn is-small" title={t('files.extract')} aria-label={`${t('files.extract')}: ${e.name}`} onClick={() => actions.onExtractEntry(node, data, e)}>
                      <FileArchive size={14} aria-hidden="true" />
                    </button>
                    <button type="button" className="fv-btn is-small" title={t('common.download')} aria-label={`${t('common.download')}: ${e.name}`} onClick={() => actions.onDownloadEntry(node, data, e)}>
                      <Download size={14} aria-hidden="true" />
                    </button>
                  </td>
                </tr>
              );
            })}
          </tbody>
        </table>
      )}
    </div>
  );
}

/** The largest generated picture in the pane, as for stored pictures (`.fvp-picture img`). */
const PANE_PICTURE_WIDTH = 640;
const PANE_PICTURE_HEIGHT = 320;

function Picture({ node, actions }: { node: FileNode; actions: PreviewActions }) {
  // TIFF is no picture the web view draws: its own viewer decodes it.
  const drawable = categoryOf(node) === 'image' && kindOf(node.name, node.mime) !== 'tiff';
  const blobKey = node.content?.type === 'blob' && drawable && node.cloud !== 'online' ? node.content.key : undefined;
  const url = useBlobUrl(blobKey);
  const generated = node.content?.type === 'generated' ? node.content : null;
  const src = url;
  const source = useMemo(() => (node.kind === 'file' && node.content?.type !== 'generated' ? sourceFromNode(node) : null), [node]);
  if (node.kind === 'folder') {
    return (
      <div className="fvp-none">
        <Folder size={56} aria-hidden="true" className="fv-icon-folder" />
      </div>
    );
  }
  if (generated) {
    return (
      <div className="fvp-picture" onDoubleClick={() => actions.onFullView(node)}>
        <GeneratedPicture content={generated} width={PANE_PICTURE_WIDTH} height={PANE_PICTURE_HEIGHT} />
      </div>
    );
  }
  if (src) {
    return (
      <div className="fvp-picture" onDoubleClick={() => actions.onFullView(node)}>
        <img src={src} alt={node.name} />
      </div>
    );
  }
  const none = (
    <div className="fvp-none" onDoubleClick={() => actions.onFullView(node)}>
      {iconFor(node, 48)}
      <p>{typeLabel(node)}</p>
    </div>
  );
  // A file that has some preview goes through the stages, down to "No preview for …"; any other shows its icon.
  return source && offersPreview(source) ? <StagePane source={source} /> : none;
}

/** Type, size, times, location and a mail source, as label and value rows. */
function Properties({ state, node, actions }: { state: AppState; node: FileNode; actions: PreviewActions }) {
  const person = (id: string | undefined) => (id ? state.people.find((p) => p.id === id)?.name : undefined);
  const pseudo = node.id.startsWith('@');
  const stats = node.kind === 'folder' && !pseudo ? folderStats(state, node.id) : null;
  const root = rootById(state, node.rootId);
  const parents = pseudo ? [] : ancestorsOf(state, node).filter((a) => a.rootId === node.rootId);
  const where = [root ? rootLabel(state, root) : '', ...parents.map((p) => p.name)].filter(Boolean).join(' › ');
  const mail = node.sourceMailId ? state.mails.find((m) => m.id === node.sourceMailId) : undefined;
  const by = person(node.modifiedBy);
  const rows: [string, ReactNode][] = [
    [t('common.type2'), typeLabel(node)],
    [t('files.size'), stats ? t('files.items3', { size: formatBytes(stats.size), files: stats.files, folders: stats.folders }) : formatBytes(node.size ?? 0)],
  ];
  if (node.modifiedAt) rows.push([t('files.modified'), `${formatDateTime(node.modifiedAt)}${by ? ` · ${by}` : ''}`]);
  if (node.createdAt) rows.push([t('files.created2'), formatDateTime(node.createdAt)]);
  if (!pseudo && root) {
    rows.push([
      t('common.location'),
      <button key="loc" type="button" className="fvp-link" title={t('files.openFolder')} onClick={() => actions.onGoFolder(node.rootId, node.parentId, node.id)}>
        {where}
      </button>,
    ]);
  }
  if (mail) {
    rows.push([
      t('common.source2'),
      <button key="mail" type="button" className="fvp-link" title={t('files.openEmail')} onClick={() => actions.onOpenMail?.(mail.id)}>
        {`${mail.from?.name || mail.from?.email || ''} · ${mail.subject ?? ''}`}
      </button>,
    ]);
  }
  return (
    <dl className="fvp-props">
      {rows.map(([label, value]) => (
        <Fragment key={label}>
          <dt>{label}</dt>
          <dd>{value}</dd>
        </Fragment>
      ))}
    </dl>
  );
}

export interface PreviewPaneProps {
  state: AppState;
  nodes: readonly FileNode[];
  narrow: boolean;
  /** The archive bytes of the shown archive, for its entries. */
  archive?: { fileId: string; data: ArchiveData } | null;
  actions: PreviewActions;
}

export function PreviewPane({ state, nodes, narrow, archive, actions }: PreviewPaneProps) {
  if (nodes.length > 1) return <SeveralPane state={state} nodes={nodes} actions={actions} />;
  const node = nodes[0];
  if (!node) return null;
  const live = node.id.startsWith('@') ? node : (nodeById(state, node.id) ?? node);
  const real = !live.id.startsWith('@');
  const root = rootById(state, live.rootId);
  const office = live.kind === 'file' && !!officeApp(live.name) && real && root;
  const officeUrl = office && root ? (narrow ? officeWebLink(state, root, live) : officeClientLink(state, root, live)) : undefined;
  const entryPath = archive && live.id.startsWith(`@zip:${archive.fileId}:`) ? live.id.slice(`@zip:${archive.fileId}:`.length) : null;
  const text = opensAsText(live, entryPath !== null);
  return (
    <aside className="fvp" aria-label={t('common.preview')}>
      <div className="fvp-head">
        {iconFor(live, 18)}
        <strong className="fvp-name" title={live.name}>
          {live.name}
        </strong>
        <button type="button" className="fv-btn is-small" aria-label={t('files.closePreview')} title={t('files.closePreview')} onClick={actions.onClose}>
          <X size={14} aria-hidden="true" />
        </button>
      </div>
      <div className="fvp-tools" role="toolbar" aria-label={t('common.preview')}>
        {officeUrl && (
          <button type="button" className="fv-btn" title={t('common.openIn', { APP_NAMES: appName(live.name) })} onClick={() => actions.onOpenUrl(officeUrl)}>
            <ExternalLink size={14} aria-hidden="true" />
            <span>{t('common.openIn', { APP_NAMES: appName(live.name) })}</span>
          </button>
        )}
        {real && !live.trashedAt && (
          <button type="button" className="fv-btn" aria-label={t('files.share')} title={t('files.share')} onClick={() => actions.onShare(live)}>
            <Share2 size={14} aria-hidden="true" />
          </button>
        )}
        {real && !live.trashedAt && (
          <button
            type="button"
            className="fv-btn"
            aria-pressed={!!live.favorite}
            aria-label={live.favorite ? t('files.unpinFromQuickAccess') : t('files.pinToQuickAccess')}
            title={live.favorite ? t('files.unpinFromQuickAccess') : t('files.pinToQuickAccess')}
            onClick={() => actions.onPin([live], !live.favorite)}
          >
            <Star size={14} aria-hidden="true" fill={live.favorite ? 'currentColor' : 'none'} />
          </button>
        )}
        {live.kind === 'file' && (
          <button type="button" className="fv-btn" aria-label={t('files.fullView')} title={`${t('files.fullView')} (Enter)`} onClick={() => actions.onFullView(live)}>
            <Maximize2 size={14} aria-hidden="true" />
          </button>
        )}
        <button type="button" className="fv-btn" aria-label={t('common.download')} title={t('common.download')} onClick={() => actions.onDownload([live])}>
          <Download size={14} aria-hidden="true" />
        </button>
        <button type="button" className="fv-btn" aria-label={t('common.moreActions')} title={t('common.moreActions')} aria-haspopup="menu" onClick={(e) => actions.onMenu(e.currentTarget, live)}>
          <MoreHorizontal size={14} aria-hidden="true" />
        </button>
      </div>
      <div className="fvp-body">
        {isZip(live) ? (
          <ArchivePreview node={live} inView actions={actions} />
        ) : text ? (
          <TextEditor
            key={live.id}
            inline
            node={live}
            archiveBytes={entryPath !== null && archive ? archive.data.bytes : null}
            entryPath={entryPath}
          />
        ) : (
          <Picture node={live} actions={actions} />
        )}
        <Properties state={state} node={live} actions={actions} />
      </div>
    </aside>
  );
}

function appName(name: string): string {
  const app = officeApp(name);
  return app === 'word' ? 'Word' : app === 'excel' ? 'Excel' : 'PowerPoint';
}

function SeveralPane({ state, nodes, actions }: { state: AppState; nodes: readonly FileNode[]; actions: PreviewActions }) {
  let files = 0;
  let folders = 0;
  let size = 0;
  for (const n of nodes) {
    if (n.kind === 'folder') {
      folders += 1;
      if (!n.id.startsWith('@')) size += folderStats(state, n.id).size;
    } else {
      files += 1;
      size += n.size ?? 0;
    }
  }
  return (
    <aside className="fvp is-several" aria-label={t('common.preview')}>
      <div className="fvp-stack" aria-hidden="true">
        {nodes.slice(0, 5).map((n, i) => (
          <span key={n.id} style={{ transform: `translate(${i * 6}px, ${i * 6}px)` }}>
            {iconFor(n, 40)}
          </span>
        ))}
      </div>
      <p className="fvp-count">{t('files.itemsSelectedCount', { count: nodes.length })}</p>
      <p className="is-dim">
        {files} {t('files.files')} {folders} {t('files.folders')} {formatBytes(size)}
      </p>
      <div className="fvp-actions">
        <button type="button" className="fv-btn" onClick={() => actions.onDownload(nodes)}>
          <Download size={14} aria-hidden="true" />
          <span>{t('common.download')}</span>
        </button>
        <button type="button" className="fv-btn" onClick={actions.onClose}>
          <span>{t('common.clearSelection')}</span>
        </button>
      </div>
    </aside>
  );
}

export interface PreviewSlotProps extends Omit<PreviewPaneProps, 'nodes'> {
  nodes: readonly FileNode[];
  /** The `preview` preference. */
  on: boolean;
  /** Width of the view's body and of the navigation pane beside the list. */
  bodyWidth: number;
  navWidth: number;
  /** False for a root that is not connected to any place yet. */
  connected: boolean;
}

/** The pane with its divider, when the preference is on, something is selected and it fits. */
export function PreviewSlot({ on, bodyWidth, navWidth, connected, nodes: selected, ...rest }: PreviewSlotProps) {
  const [width, setWidth, reset] = usePaneWidth('files-peek', 380, 260, 760);
  useEffect(watchPresses, []);
  const nodes = useSettledNodes(selected);
  const props = { ...rest, nodes };
  const shown = usePreviewDelay(on && connected && selected.length > 0 && nodes.length > 0);
  if (!shown || !previewFits(bodyWidth, navWidth)) return null;
  const max = Math.max(260, Math.min(760, bodyWidth - navWidth - LIST_MIN));
  return (
    <>
      <PaneDivider label={t('files.previewPane')} value={Math.min(width, max)} min={260} max={max} onChange={setWidth} onReset={reset} side="end" />
      <div className="fvp-slot" style={{ width: Math.min(width, max) }}>
        <PreviewPane {...props} />
      </div>
    </>
  );
}
