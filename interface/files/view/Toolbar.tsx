// The view's bars: back, forward, up, the path bar, search, view and more actions,
// upload and new folder; under them the archive's and the trash's own buttons.
import type { ReactNode, RefObject } from 'react';
import { ChevronDown, ChevronLeft, ArrowLeft, ArrowRight, ArrowUp, LayoutGrid, List, MoreHorizontal, Plus, Rows3, Search, Upload, X } from 'lucide-react';
import type { AppState, FileNode } from '../../state/core/records';
import { childrenOf } from '../../state/domain/files/fileTree';
import { t } from '../../shell/lang';
import { useMenu } from '../../kit/menu';
import { EMPTY_SELECTION, type Selection } from '../../kit/selection';
import { crumbsOf, goBack, goForward, upFrom, type FilesLocation, type History } from './location';
import { extractFolderName } from './filesZip';
import { PathBar } from './PathBar';
import type { Prefs } from './viewItems';
import type { FileCommands } from './commands';
import type { viewMenus } from './viewMenus';
import { shortcutLabel } from '../../kit/shortcut';

export interface ToolbarProps {
  state: AppState;
  loc: FilesLocation;
  history: History;
  setHistory: (f: (h: History) => History) => void;
  narrow: boolean;
  up: ReturnType<typeof upFrom>;
  goUp: () => void;
  crumbs: ReturnType<typeof crumbsOf>;
  editingPath: boolean;
  setEditingPath: (on: boolean) => void;
  submitPath: (text: string) => void;
  go: (next: FilesLocation) => void;
  dropProps: (key: string, into: { rootId: string; parentId: string | null } | 'trash' | null) => object;
  menu: ReturnType<typeof useMenu>;
  searchRef: RefObject<HTMLInputElement | null>;
  listRef: RefObject<HTMLDivElement | null>;
  query: string;
  setQuery: (q: string) => void;
  searchSlice: string;
  sel: Selection;
  setSel: (next: Selection) => void;
  ids: readonly string[];
  items: readonly FileNode[];
  selectedNodes: readonly FileNode[];
  prefs: Prefs;
  menus: ReturnType<typeof viewMenus>;
  cmd: FileCommands;
  target: { rootId: string; parentId: string | null } | null;
  archiveNode: FileNode | undefined;
  /** The contents switch, shown while searching with a content result. */
  contentsToggle?: ReactNode;
}

export function Toolbar(props: ToolbarProps) {
  const { state, loc, history, setHistory, narrow, up, goUp, crumbs, editingPath, setEditingPath, submitPath, go, dropProps, menu, searchRef, listRef, query, setQuery, searchSlice, sel, setSel, ids, items, selectedNodes, prefs, menus, cmd, target, archiveNode } = props;
  const { viewEntries, sortEntries, itemEntries, backgroundEntries } = menus;
  const { upload, extractAll, restore, purge, clearTrash } = cmd;
  return (
    <>
    <div className={`fv-bar${query.trim() ? ' is-searching' : ''}`} role="toolbar" aria-label={t('files.path')}>
      {narrow ? (
        <NarrowPath crumbs={crumbs} canUp={!!up} goUp={goUp} go={go} menu={menu} />
      ) : (
        <>
          <button type="button" className="fv-btn" aria-label={t('common.back')} title={`${t('common.back')} (${shortcutLabel('Alt ←')})`} disabled={!history.back.length} onClick={() => setHistory(goBack)}>
            <ArrowLeft size={16} aria-hidden="true" />
          </button>
          {!narrow && (
            <button type="button" className="fv-btn" aria-label={t('files.forward')} title={`${t('files.forward')} (${shortcutLabel('Alt →')})`} disabled={!history.forward.length} onClick={() => setHistory(goForward)}>
              <ArrowRight size={16} aria-hidden="true" />
            </button>
          )}
          <button type="button" className="fv-btn" aria-label={t('files.parentFolder')} title={`${t('files.parentFolder')} (${shortcutLabel('Alt ↑')})`} disabled={!up} onClick={goUp}>
            <ArrowUp size={16} aria-hidden="true" />
          </button>
          <PathBar
            crumbs={crumbs}
            editing={editingPath}
            onEdit={setEditingPath}
            onSubmit={submitPath}
            onGo={(c) => go(c.loc)}
            dropFor={(c) => (c.loc.kind === 'folder' ? dropProps(`crumb:${c.key}`, { rootId: c.loc.rootId, parentId: c.loc.folderId }) : {})}
            subfolders={(c) => (c.loc.kind === 'folder' ? childrenOf(state, c.loc.rootId, c.loc.folderId).filter((x) => x.kind === 'folder') : [])}
            onSubfolder={(f) => go({ kind: 'folder', rootId: f.rootId, folderId: f.id })}
            menu={menu}
          />
        </>
      )}
      <div className="fv-search">
        <Search size={14} aria-hidden="true" />
        <input
          ref={searchRef}
          type="search"
          value={query}
          aria-label={searchSlice ? t('files.search', { slice: searchSlice }) : t('common.search')}
          placeholder={searchSlice ? t('files.search', { slice: searchSlice }) : t('common.search')}
          onChange={(e) => {
            setQuery(e.target.value);
            setSel(EMPTY_SELECTION);
          }}
          onKeyDown={(e) => {
            if (e.key === 'Escape') {
              e.preventDefault();
              e.stopPropagation();
              setQuery('');
              listRef.current?.focus();
            } else if (e.key === 'Enter' || e.key === 'ArrowDown') {
              e.preventDefault();
              e.stopPropagation();
              if (ids[0]) setSel({ ids: [ids[0]], anchor: ids[0], cursor: ids[0] });
              listRef.current?.focus();
            }
          }}
        />
        {query && (
          <button type="button" className="fv-btn is-small" aria-label={t('common.clearSearch2')} onClick={() => setQuery('')}>
            <X size={14} aria-hidden="true" />
          </button>
        )}
      </div>
      {props.contentsToggle}
      <button type="button" className="fv-btn" aria-label={t('common.view')} title={t('common.view')} aria-haspopup="menu" onClick={(e) => menu.openBelow(e.currentTarget, [...viewEntries(), 'divider', { label: t('files.sortBy'), items: sortEntries() }])}>
        {prefs.view === 'tiles' ? <LayoutGrid size={16} aria-hidden="true" /> : prefs.view === 'list' ? <List size={16} aria-hidden="true" /> : <Rows3 size={16} aria-hidden="true" />}
      </button>
      <button type="button" className="fv-btn" aria-label={narrow ? t('mobil.more') : t('common.moreActions')} title={narrow ? t('mobil.more') : t('common.moreActions')} aria-haspopup="menu" onClick={(e) => menu.openBelow(e.currentTarget, selectedNodes[0] ? itemEntries(selectedNodes[0]) : backgroundEntries())}>
        <MoreHorizontal size={16} aria-hidden="true" />
      </button>
      {loc.kind === 'folder' && !narrow && (
        <label className="fv-btn" title={t('files.uploadFilesOrDragThem')}>
          <Upload size={16} aria-hidden="true" />
          <span className="fv-hidden-label">{t('files.uploadFiles')}</span>
          <input
            type="file"
            multiple
            className="fv-file-input"
            aria-label={t('files.uploadFiles')}
            onChange={(e) => {
              const files = [...(e.currentTarget.files ?? [])];
              e.currentTarget.value = '';
              void upload(files);
            }}
          />
        </label>
      )}
      {loc.kind === 'folder' && !narrow && (
        <button type="button" className="fv-btn is-primary" disabled={!target} aria-haspopup="menu" onClick={(e) => menu.openBelow(e.currentTarget, menus.newEntries())}>
          <Plus size={16} aria-hidden="true" />
          <span>{t('common.new')}</span>
        </button>
      )}
    </div>
    {loc.kind === 'zip' && (
      <div className="fv-bar is-second">
        <button type="button" className="fv-btn" title={archiveNode ? t('files.intoTheFolder', { extractFolderName: extractFolderName(state, archiveNode.rootId, archiveNode.parentId, archiveNode.name) }) : undefined} onClick={() => void extractAll()}>
          <span>{t('files.extractAll')}</span>
        </button>
        {!narrow && archiveNode && (
          <button type="button" className="fv-btn" onClick={() => void cmd.more.extractArchive(archiveNode, 'pick')}>
            <span>{t('files.extractTo4')}</span>
          </button>
        )}
      </div>
    )}
    {loc.kind === 'trash' && (
      <div className="fv-bar is-second">
        <button type="button" className="fv-btn" onClick={() => restore(sel.ids.length ? selectedNodes : items)} disabled={!items.length}>
          <span>{sel.ids.length ? t('common.restore') : t('files.restoreAll')}</span>
        </button>
        <button type="button" className="fv-btn" disabled={!sel.ids.length} onClick={() => void purge(selectedNodes)}>
          <span>{t('common.deletePermanently')}</span>
        </button>
        <button type="button" className="fv-btn is-danger" disabled={!items.length} onClick={() => void clearTrash()}>
          <span>{t('files.emptyTrash')}</span>
        </button>
      </div>
    )}
    </>
  );
}

/** The narrow layout's path: back to the parent by name, and the shown place as a title whose menu lists the path. */
function NarrowPath({ crumbs, canUp, goUp, go, menu }: { crumbs: ReturnType<typeof crumbsOf>; canUp: boolean; goUp: () => void; go: (next: FilesLocation) => void; menu: ReturnType<typeof useMenu> }) {
  const here = crumbs[crumbs.length - 1];
  const parent = crumbs.length > 1 ? crumbs[crumbs.length - 2] : undefined;
  return (
    <div className="fv-npath">
      {canUp && parent && (
        <button type="button" className="fv-btn fv-npath-back" aria-label={t('mobil3.backTo', { name: parent.label })} title={t('mobil3.backTo', { name: parent.label })} onClick={goUp}>
          <ChevronLeft size={18} aria-hidden="true" />
          <span className="fv-npath-parent">{parent.label}</span>
        </button>
      )}
      <button
        type="button"
        className="fv-btn fv-npath-title"
        aria-haspopup="menu"
        aria-label={`${here?.label ?? ''} · ${t('mobil3.pathMenu')}`}
        onClick={(e) => menu.openBelow(e.currentTarget, crumbs.map((c, i) => ({ label: c.label, checked: i === crumbs.length - 1, onSelect: () => go(c.loc) })))}
      >
        <span className="fv-npath-label">{here?.label}</span>
        <ChevronDown size={14} aria-hidden="true" />
      </button>
    </div>
  );
}
