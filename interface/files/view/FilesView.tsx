// The Files tab: an explorer over the file tree of the state. A navigation
// pane, a path bar with back, forward and up, a search box, a list in three
// view modes with sortable columns, and a status line. Every change to items
// is one labelled store change; the file mirror carries it to disk.
import { useCallback, useEffect, useMemo, useRef, useState, type DragEvent as ReactDragEvent, type KeyboardEvent as ReactKeyboardEvent, type MouseEvent as ReactMouseEvent } from 'react';
import type { FileNode, FileRoot } from '../../state/core/records';
import { getState, useAppState } from '../../state/core/store';
import { formatBytes } from '../../state/core/format';
import { browseOnly, isInTrash, nodeById, projectRoots, rootById, rootLabel, rootsFor, sortNodes, trashOf } from '../../state/domain/files/fileTree';
import { t, useLang } from '../../shell/lang';
import { PaneDivider, usePaneWidth, type ViewProps } from '../../layout/frame';
import { useMenu } from '../../kit/menu';
import { selectItem, navigate } from '../../kit/shellLinks';
import { applySelection, EMPTY_SELECTION, keepSelection, selectionModifiers, type Selection } from '../../kit/selection';
import { useNarrow } from '../../kit/primitives';
import { focusBackOnNextFrame } from '../../kit/trigger';
import { forgetMade, hasLocalFiles, isLocalListed, openLocal } from '../mirror';
import { leftovers } from './leftovers';
import { crumbsOf, enter, keepValid, listFor, sameLocation, upFrom, type FilesLocation, type History } from './location';
import { zipChildren, zipStats } from './filesZip';
import { useFilesClip } from './clip';
import { indexPage, nodeAtRel, nodesFor, PAGE_ROWS, useIndexSearch, type IndexItem } from './fileindex';
import type { ContentHit } from './contentSearch';
import { materialize } from '../mirror';
import { TextLook, type FindAt } from './TextLook';
import { extractAllStrip } from './archives';
import { registerFilesViewMessages } from './messages';
import { onListKey as handleListKey, useBodyKeys } from './listKeys';
import { useContentSearch } from './useContentSearch';
import { useRangeNodes } from './useRangeNodes';
import { submitPath as submitTypedPath } from './pathEntry';
import { emptyListText } from './emptyText';
import { useArchiveListing, useBigFolder } from './listingSources';
import { dragStart as startDrag, dropProps as dropOnto } from './dragDrop';
import './filesView.css';
import { folderRel, isPseudo, isZip, ixItem, ixPseudo, readPrefs, startLocation, totalSize, writePrefs, zipPseudo, type Prefs } from './viewItems';
import { NavPane } from './NavPane';
import { ItemList } from './ItemList';
import { fileCommands } from './commands';
import { viewMenus } from './viewMenus';
import { Toolbar } from './Toolbar';
import { ContentsSection, ContentsToggle } from './ContentsSection';
import { PreviewSlot } from './PreviewPane';
import { RootStatus } from './RootStatus';
import { useWidth } from '../../kit/useWidth';
import { openExternal } from '../../kit/shellLinks';
import { useDrives } from '../drives';
import { driveRoots } from '../../state/domain/files/drivesModel';
import { getPlatform } from '../../state/platform/platform';
import { ThisPc, absentText, driveCards, driveEntries } from './ThisPc';
import { FolderSheet, NewButton, NewSheet, SelectionBar } from './NarrowSheets';
import { rootMenuEntries, type MyFilesDeps } from './placeMenus';
import { toggled } from './viewItems';

registerFilesViewMessages();

/** Name hits listed above the contents section until all are asked for. */
const NAMES_CUT = 8;

// The navigation pane's width, kept per device like every resizable pane.
const TREE_PANE = { width: 248, min: 170, max: 440 };

/** The width that shows the navigation pane's widest row whole. */
function fitTree(body: HTMLElement | null): number | null {
  const pane = body?.querySelector<HTMLElement>('.fv-nav');
  if (!pane) return null;
  let widest = 0;
  for (const row of pane.querySelectorAll<HTMLElement>('.fv-nav-row')) {
    const label = row.querySelector<HTMLElement>('.fv-nav-label') ?? row;
    widest = Math.max(widest, row.getBoundingClientRect().width - label.clientWidth + label.scrollWidth);
  }
  return widest ? Math.ceil(widest + 12) : null;
}

export default function FilesView({ scope, projectId, item }: ViewProps) {
  useLang();
  const state = useAppState();
  const narrow = useNarrow();
  const roots = useMemo(() => {
    const own = rootsFor(state, scope, projectId);
    return scope === 'company' && !projectId ? own.filter((r) => r.kind === 'company') : own;
  }, [state.fileRoots, scope, projectId]); // eslint-disable-line react-hooks/exhaustive-deps
  const projectRootList = useMemo(() => (scope === 'company' && !projectId ? projectRoots(state) : []), [state.fileRoots, state.projects, scope, projectId]); // eslint-disable-line react-hooks/exhaustive-deps
  const projectRootIds = useMemo(() => new Set(projectRootList.map((r) => r.id)), [projectRootList]);
  const allRoots = useMemo(() => [...roots, ...projectRootList], [roots, projectRootList]);
  // This PC: the drives of this computer, in the personal place only and where the platform lists drives.
  const drives = useDrives();
  const deviceId = getPlatform()?.info?.deviceId ?? '';
  const showDrives = scope === 'personal' && !projectId && !narrow && drives !== null;
  const driveList = useMemo(() => (showDrives ? driveRoots(state, deviceId) : []), [showDrives, state.fileRoots, state.me, deviceId]); // eslint-disable-line react-hooks/exhaustive-deps
  const cards = useMemo(() => driveCards(state, driveList, drives), [driveList, drives]); // eslint-disable-line react-hooks/exhaustive-deps

  const [history, setHistory] = useState<History>(() => {
    const s = startLocation(state, roots, item);
    return { at: s.loc, back: [], forward: [] };
  });
  const [sel, setSelRaw] = useState<Selection>(() => {
    const s = startLocation(state, roots, item);
    return s.select ? { ids: [s.select], anchor: s.select, cursor: s.select } : EMPTY_SELECTION;
  });
  const selRef = useRef(sel);
  const setSel = useCallback((next: Selection) => {
    selRef.current = next;
    setSelRaw(next);
  }, []);
  const [query, setQuery] = useState('');
  const [prefs, setPrefsState] = useState<Prefs>(readPrefs);
  const [renaming, setRenaming] = useState<{ id: string; attempt: number; value?: string } | null>(null);
  const [editingPath, setEditingPath] = useState(false);
  const [treeWidth, setTreeWidth] = usePaneWidth('files-tree', TREE_PANE.width, TREE_PANE.min, TREE_PANE.max);
  const [look, setLookNode] = useState<FileNode | null>(null);
  // Quick look opened from a content hit carries the hit, for its find bar.
  const [find, setFind] = useState<FindAt | null>(null);
  const setLook = useCallback((n: FileNode | null) => {
    setFind(null);
    setLookNode(n);
  }, []);
  const [expanded, setExpanded] = useState<Set<string>>(() => new Set(['quick', 'projects', 'thispc']));
  const [sheet, setSheet] = useState<{ kind: 'new'; into: { rootId: string; parentId: string | null } } | { kind: 'folder'; mode: 'move' | 'copy'; ids: string[] } | null>(null);
  const [pages, setPages] = useState<Map<number, IndexItem[]>>(new Map());
  const [dropKey, setDropKey] = useState<string | null>(null);
  const clip = useFilesClip();
  const menu = useMenu();
  const listRef = useRef<HTMLDivElement>(null);
  const viewRef = useRef<HTMLDivElement>(null);
  const searchRef = useRef<HTMLInputElement>(null);
  const typeAhead = useRef({ text: '', at: 0 });

  const loc = history.at;
  const setPrefs = (p: Partial<Prefs>) => {
    const next = { ...prefs, ...p };
    setPrefsState(next);
    writePrefs(next);
  };

  const go = useCallback((next: FilesLocation, options: { select?: string | null; how?: 'go' | 'history' } = {}) => {
    setHistory((h) => enter(getState(), h, next, options.how));
    setQuery('');
    setRenaming(null);
    setEditingPath(false);
    const s = options.select ?? null;
    setSel(s ? { ids: [s], anchor: s, cursor: s } : EMPTY_SELECTION);
    if (next.kind === 'folder') {
      setExpanded((old) => {
        const e = new Set(old);
        e.add(`root|${next.rootId}`);
        const st = getState();
        let n = next.folderId ? nodeById(st, next.folderId) : undefined;
        while (n) {
          e.add(n.id);
          n = n.parentId ? nodeById(st, n.parentId) : undefined;
        }
        if (projectRootIds.has(next.rootId)) e.add('projects');
        return e;
      });
    }
    // The list takes the focus once the new place is drawn, unless a field opened at once
    // (F2 or F4 pressed right after going) has taken it since: its blur would close it.
    const before = document.activeElement;
    requestAnimationFrame(() => {
      const now = document.activeElement;
      if (now && now !== before && now !== document.body) return;
      listRef.current?.focus({ preventScroll: true });
    });
  }, [projectRootIds, setSel]);

  // A route item that changes from outside navigates there.
  const lastItem = useRef(item);
  useEffect(() => {
    if (item === lastItem.current) return;
    lastItem.current = item;
    if (!item) return;
    const s = startLocation(getState(), roots, item);
    if (!sameLocation(s.loc, history.at) || s.select) go(s.loc, { select: s.select });
  }, [item]); // eslint-disable-line react-hooks/exhaustive-deps

  // Keep the location valid as the tree changes.
  useEffect(() => {
    const valid = keepValid(state, loc, () => startLocation(state, roots, null).loc);
    if (valid !== loc && !sameLocation(valid, loc)) setHistory((h) => ({ ...h, at: valid }));
  }, [state.files, state.fileRoots]); // eslint-disable-line react-hooks/exhaustive-deps

  // Archives: the listing of the shown archive.
  const archive = useArchiveListing(loc);

  const contents = useContentSearch(query, loc, allRoots);

  // Big folders are paged from the host's index instead of the state.
  const folderKey = loc.kind === 'folder' ? `${loc.rootId}|${loc.folderId ?? ''}|${prefs.sort}|${prefs.dir}` : '';
  const big = useBigFolder(loc, folderKey, setPages);

  const projectItems = useCallback((): FileNode[] =>
    projectRootList.map((r) => {
      const project = state.projects.find((p) => p.id === r.projectId);
      return { id: `@${r.id}`, rootId: r.id, parentId: null, name: rootLabel(state, r), kind: 'folder', modifiedAt: project?.createdAt } as FileNode;
    }), [projectRootList, state]);

  const archiveNode = loc.kind === 'zip' ? nodeById(state, loc.fileId) : undefined;
  // Name search through the host's index: below the shown folder, or over all roots in quick access, recent and Zivevuve.
  // Drives that are only browsed are never searched there.
  const searchable = useMemo(() => allRoots.filter((r) => !browseOnly(r)).map((r) => r.id), [allRoots]);
  const indexQuery = loc.kind === 'folder' || loc.kind === 'quick' || loc.kind === 'recent' || loc.kind === 'projects' ? query : '';
  const indexUnder = loc.kind === 'folder' ? { rootId: loc.rootId, rel: folderRel(state, loc.folderId) } : null;
  // Nodes made for index hits, and those of them the user took up; the rest go again after the search.
  const madeRef = useRef(new Set<string>());
  const usedRef = useRef(new Set<string>());
  const indexHits = useIndexSearch(indexQuery, loc.kind === 'folder' ? [loc.rootId] : searchable, indexUnder, 60, (made) => {
    for (const id of made) madeRef.current.add(id);
  });
  const found: FileNode[] = useMemo(() => {
    if (loc.kind === 'zip') {
      if (!archiveNode || !archive || archive.id !== archiveNode.id || !archive.data || archive.data === 'loading') return [];
      const entries = archive.data.entries;
      const q = query.trim().toLowerCase();
      const shown = q ? entries.filter((e) => !e.folder && e.path.startsWith(loc.dir) && e.name.toLowerCase().includes(q)) : zipChildren(entries, loc.dir);
      const nodes = shown.map((e) => zipPseudo(archiveNode, e, entries));
      return nodes.sort((a, b) => (a.kind !== b.kind ? (a.kind === 'folder' ? -1 : 1) : prefs.dir * new Intl.Collator('de', { numeric: true, sensitivity: 'base' }).compare(a.name, b.name)));
    }
    if (big && big.key === folderKey && loc.kind === 'folder' && !query.trim()) {
      return Array.from({ length: big.total }, (_, i) => ixPseudo(loc.rootId, pages.get(Math.floor(i / PAGE_ROWS))?.[i % PAGE_ROWS], i));
    }
    if (!indexHits) return listFor(state, loc, allRoots, query, prefs.sort, prefs.dir, projectItems);
    // The index's name hits (made into nodes), then what the state finds in the roots the index does not cover.
    // The state is not searched where the index answers: a big mirrored root would be scanned on every key.
    const covered = new Set(indexHits.roots);
    const uncovered = allRoots.filter((r) => !covered.has(r.id));
    const listed = loc.kind === 'folder' && covered.has(loc.rootId) ? [] : listFor(state, loc, uncovered, query, prefs.sort, prefs.dir, projectItems);
    const fromIndex = indexHits.ids.map((id) => nodeById(state, id)).filter((n): n is FileNode => !!n && !n.trashedAt && !isInTrash(state, n));
    const seen = new Set(fromIndex.map((n) => n.id));
    const rest = listed.filter((n) => !seen.has(n.id) && !covered.has(n.rootId));
    return sortNodes(state, [...fromIndex, ...rest], prefs.sort, prefs.dir);
  }, [state, loc, allRoots, query, prefs.sort, prefs.dir, archive, big, pages, projectItems, indexHits]); // eslint-disable-line react-hooks/exhaustive-deps
  // Beside the contents section the name hits are cut to the first few, until all are asked for.
  const [allNames, setAllNames] = useState('');
  const contentsShown = !!contents && prefs.contents !== false && !!query.trim();
  const namesCount = Math.max(indexHits?.total ?? 0, found.length);
  const namesCut = contentsShown && allNames !== query.trim() && found.length > NAMES_CUT;
  const items = useMemo(() => (namesCut ? found.slice(0, NAMES_CUT) : found), [found, namesCut]);
  const ids = useMemo(() => items.map((n) => n.id), [items]);
  const byId = useMemo(() => new Map(items.map((n) => [n.id, n])), [items]);

  // Selected made nodes are kept after the search.
  useEffect(() => {
    for (const id of sel.ids) if (madeRef.current.has(id)) usedRef.current.add(id);
  }, [sel.ids]);
  const dropLeftovers = () => {
    if (!madeRef.current.size) return;
    const st = getState();
    const listed: { rootId: string; folderId: string | null }[] = [];
    if (loc.kind === 'folder' && !big) listed.push({ rootId: loc.rootId, folderId: loc.folderId });
    for (const k of expanded) {
      if (k.startsWith('root|')) listed.push({ rootId: k.slice(5), folderId: null });
      else {
        const n = nodeById(st, k);
        if (n?.kind === 'folder') listed.push({ rootId: n.rootId, folderId: n.id });
      }
    }
    // Of a mirrored root only folders the mirror really listed count: a big one (open in the pane too) never is.
    const really = listed.filter((l) => !hasLocalFiles(l.rootId) || isLocalListed(l.rootId, l.folderId));
    const drop = leftovers(st, madeRef.current, { listed: really, used: usedRef.current });
    madeRef.current = new Set();
    usedRef.current = new Set();
    forgetMade(drop);
  };
  const dropRef = useRef(dropLeftovers);
  dropRef.current = dropLeftovers;
  const searching = !!query.trim();
  useEffect(() => {
    if (!searching) dropRef.current();
  }, [searching]);
  useEffect(() => () => dropRef.current(), []);

  useEffect(() => {
    const kept = keepSelection(selRef.current, ids);
    if (kept !== selRef.current) setSel(kept);
  }, [ids, setSel]);

  // The route follows the selection: one real item, else the shown folder.
  useEffect(() => {
    const one = sel.ids.length === 1 && !isPseudo(sel.ids[0]) ? sel.ids[0] : null;
    const shown = loc.kind === 'folder' ? loc.folderId : loc.kind === 'zip' ? loc.fileId : null;
    const next = one ?? shown;
    if (next !== lastItem.current) {
      lastItem.current = next;
      selectItem(next);
    }
  }, [sel.ids, loc]);

  const selectedNodes = sel.ids.map((id) => byId.get(id) ?? nodeById(state, id)).filter((n): n is FileNode => !!n);
  const realSelected = selectedNodes.filter((n) => !isPseudo(n.id) && !n.trashedAt);
  const target = loc.kind === 'folder' ? { rootId: loc.rootId, parentId: loc.folderId } : null;
  const crumbs = crumbsOf(state, loc, projectRootIds, { projects: t('common.projects'), quick: t('files.quickAccess'), recent: t('files.recent'), trash: t('files.trash'), thispc: t('drives.thisPc') });
  const up = upFrom(state, loc, projectRootIds);

  // ------------------------------------------------------------ operations

  const cmd = fileCommands({ loc, target, ids, items, allRoots, archiveNode, archive, selRef, setSel, setRenaming, setQuery, setExpanded, go, listRef });
  const { rename, trash, transfer } = cmd;
  const { more } = cmd;
  const [bodyRef, bodyWidth] = useWidth();

  /** The state node of an index row of a big folder, made when missing. */
  async function asNode(n: FileNode): Promise<FileNode | undefined> {
    if (!n.id.startsWith('@ix:') || loc.kind !== 'folder') return undefined;
    const [id] = await nodesFor([ixItem(loc.rootId, n)]);
    return id ? nodeById(getState(), id) : undefined;
  }

  useRangeNodes({ folderKey, big, loc, sel, selRef, setSel, prefs, setPages, byId });

  function open(n: FileNode) {
    if (n.id.startsWith('@ix-wait')) return;
    usedRef.current.add(n.id);
    if (n.id.startsWith('@ix:')) {
      void asNode(n).then((real) => real && open(real));
      return;
    }
    if (n.id.startsWith('@zip:') && loc.kind === 'zip') {
      const path = n.id.slice(`@zip:${loc.fileId}:`.length);
      if (n.kind === 'folder') go({ kind: 'zip', fileId: loc.fileId, dir: path });
      else setLook(n);
      return;
    }
    if (n.id.startsWith('@')) {
      go({ kind: 'folder', rootId: n.rootId, folderId: null });
      return;
    }
    if (n.trashedAt) return;
    if (n.kind === 'folder') {
      go({ kind: 'folder', rootId: n.rootId, folderId: n.id });
      return;
    }
    if (isZip(n)) {
      go({ kind: 'zip', fileId: n.id, dir: '' });
      return;
    }
    if (n.content?.type === 'text' || !hasLocalFiles(n.rootId) || narrow) {
      setLook(n);
      return;
    }
    void openLocal(n).then((ok) => ok || setLook(n));
  }

  function goUp() {
    if (!up) return;
    go(up.to, { select: up.select });
  }

  const pathContext = { loc, roots, allRoots, projectRootList, go, setEditingPath };
  const submitPath = (text: string) => submitTypedPath(text, pathContext);

  // ------------------------------------------------------------ keyboard

  const cols = useRef(1);

  function onListKey(e: ReactKeyboardEvent<HTMLElement>) {
    handleListKey(e, {
      renaming, editingPath, look, sel, byId, ids, items, selectedNodes, loc, query, prefs, cols, typeAhead, searchRef, cmd, menu, itemEntries,
      setEditingPath, setHistory, goUp, setPrefs, setRenaming, setSel, setQuery, setLook, open,
    });
  }

  useBodyKeys(onListKey);

  // My files folders belong to the personal place.
  const myFiles: MyFilesDeps | undefined = scope === 'personal' && !projectId
    ? { show: (rootId) => go({ kind: 'folder', rootId, folderId: null }), upload: (entries, into) => more.uploadEntries(entries, into) }
    : undefined;
  const leaveRoot = (rootId: string) => {
    if (loc.kind === 'folder' && loc.rootId === rootId) go(startLocation(getState(), roots.filter((r) => r.id !== rootId), null).loc);
  };
  const menus = viewMenus({
    state, loc, sel, selectedNodes, items, ids, target, projectId, prefs, setPrefs, clip, cmd, open, goUp, setLook, setSel, setRenaming, go, more, narrow, myFiles,
  });
  const { itemEntries, backgroundEntries } = menus;

  /** A content hit: its node (made from the index where only the index knows it), selected in its folder and opened in quick look. */
  async function openHit(hit: ContentHit, spot = 0) {
    let node = hit.nodeId ? nodeById(getState(), hit.nodeId) : undefined;
    if (!node && hit.rootId && hit.rel) {
      node = nodeAtRel(getState(), hit.rootId, hit.rel);
      if (!node && hasLocalFiles(hit.rootId)) {
        const made = await materialize(hit.rootId, [{ rel: hit.rel, kind: 'file' }]);
        node = nodeById(getState(), made.get(hit.rel) ?? '');
      }
    }
    if (!node) {
      // A file only Microsoft 365 found opens where it lives.
      if (hit.webUrl) openExternal(hit.webUrl);
      return;
    }
    go({ kind: 'folder', rootId: node.rootId, folderId: node.parentId }, { select: node.id });
    // After the move has put the focus on the list, so quick look takes it.
    const shown = node;
    usedRef.current.add(shown.id);
    requestAnimationFrame(() => {
      setLookNode(shown);
      setFind(hit.spots.length ? { hit, at: Math.min(spot, hit.spots.length - 1) } : null);
    });
  }

  function driveMenu(e: { clientX?: number } | { anchor: HTMLElement }, root: FileRoot) {
    const card = cards.find((c) => c.root.id === root.id);
    if (!card) return;
    const entries = driveEntries(card, {
      deviceId,
      canEject: !!getPlatform()?.drives,
      leave: (rootId) => {
        if (loc.kind === 'folder' && loc.rootId === rootId) go({ kind: 'thispc' });
      },
    });
    if ('anchor' in e) menu.openBelow(e.anchor, entries);
    else menu.openAt(e as ReactMouseEvent, entries);
  }

  // ------------------------------------------------------------ drag and drop

  function dragStart(e: ReactDragEvent, n: FileNode) {
    startDrag(e, n, { sel, realSelected, setSel });
  }

  const dropProps = (key: string, into: { rootId: string; parentId: string | null } | 'trash' | null) => dropOnto(key, into, { dropKey, setDropKey, cmd });

  // ------------------------------------------------------------ render

  const renamingNode = renaming ? nodeById(state, renaming.id) : undefined;
  const shownCard = loc.kind === 'folder' ? cards.find((c) => c.root.id === loc.rootId) : undefined;
  const awayDrive = shownCard && !shownCard.drive ? (shownCard.kind === 'network' ? t('drives.notConnectedTitle') : t('drives.notPluggedTitle')) : null;
  const showLocation = loc.kind !== 'folder' && loc.kind !== 'zip' && loc.kind !== 'projects';
  const selectedSize = totalSize(state, selectedNodes);
  const emptyText = emptyListText(query, loc, archive, awayDrive);
  // Quick look steps through the live files of the list.
  const lookFiles = look ? items.filter((n) => n.kind === 'file' && !n.id.startsWith('@ix')) : [];
  const lookAt = look ? lookFiles.findIndex((n) => n.id === look.id) : -1;
  const closeLook = () => {
    setLook(null);
    // A Delete meant for the search box, clicked while the frame was slow, must never trash a file.
    focusBackOnNextFrame(() => listRef.current);
  };
  const shownRoot = loc.kind === 'folder' || loc.kind === 'zip' ? rootById(state, loc.kind === 'folder' ? loc.rootId : (archiveNode?.rootId ?? '')) : undefined;
  const searchSlice = loc.kind === 'folder' ? (crumbs[crumbs.length - 1]?.label ?? '').slice(0, 24) : '';

  return (
    <div className={`fv${narrow ? ' is-narrow' : ''}${contentsShown ? ' has-contents' : ''}`} ref={viewRef} onKeyDown={onListKey}>
      <Toolbar
        state={state} loc={loc} history={history} setHistory={setHistory} narrow={narrow} up={up} goUp={goUp} crumbs={crumbs}
        editingPath={editingPath} setEditingPath={setEditingPath} submitPath={submitPath} go={go} dropProps={dropProps} menu={menu}
        searchRef={searchRef} listRef={listRef} query={query} setQuery={setQuery} searchSlice={searchSlice} sel={sel} setSel={setSel}
        ids={ids} items={items} selectedNodes={selectedNodes} prefs={prefs} menus={menus} cmd={cmd} target={target} archiveNode={archiveNode}
        contentsToggle={contents && query.trim() ? <ContentsToggle contents={contents} on={prefs.contents !== false} onToggle={() => setPrefs({ contents: prefs.contents === false })} /> : null}
      />
      <div className="fv-body" ref={bodyRef}>
        {!narrow && (
          <NavPane
            state={state}
            roots={roots}
            projectRoots={projectRootList}
            loc={loc}
            expanded={expanded}
            onToggle={(k) => setExpanded((e) => {
              const n = new Set(e);
              if (n.has(k)) n.delete(k);
              else n.add(k);
              return n;
            })}
            onGo={(l) => go(l)}
            dropProps={dropProps}
            trashCount={trashOf(state, allRoots.map((r) => r.id)).length}
            onRootMenu={(at, r) => {
              const entries = rootMenuEntries(state, r, { myFiles, leave: leaveRoot });
              if (!entries) return false;
              if ('anchor' in at) menu.openBelow(at.anchor, entries);
              else menu.openAt(at, entries);
              return true;
            }}
            drives={showDrives ? { roots: driveList, away: (r) => absentText(cards.find((c) => c.root.id === r.id) ?? { root: r, drive: undefined, kind: 'fixed', label: r.label }), onMenu: (e, r) => driveMenu(e, r) } : undefined}
            width={treeWidth}
          />
        )}
        {!narrow && (
          <PaneDivider
            label={t('files.navigationPane')}
            value={treeWidth}
            min={TREE_PANE.min}
            max={TREE_PANE.max}
            onChange={setTreeWidth}
            // A double click fits the pane to its widest row.
            onReset={() => setTreeWidth(fitTree(viewRef.current) ?? TREE_PANE.width)}
          />
        )}
        <div className="fv-main" {...dropProps('background', target)} onContextMenu={(e) => {
          if ((e.target as HTMLElement).closest('.fv-row')) return;
          setSel(EMPTY_SELECTION);
          menu.openAt(e, backgroundEntries());
        }}>
          {contentsShown && <h3 className="fv-names-head">{t('suche.names')}</h3>}
          {loc.kind === 'thispc' ? (
            <ThisPc
              state={state}
              cards={cards}
              listRef={listRef}
              onOpen={(r) => go({ kind: 'folder', rootId: r.id, folderId: null })}
              onMenu={(e, card) => driveMenu(e, card.root)}
            />
          ) : (
          <ItemList
            listRef={listRef}
            state={state}
            items={items}
            sel={sel}
            view={narrow ? 'details' : prefs.view}
            sort={prefs.sort}
            dir={prefs.dir}
            narrow={narrow}
            showLocation={showLocation}
            trash={loc.kind === 'trash'}
            cut={clip?.mode === 'cut' ? clip.ids : []}
            renaming={renamingNode && renaming ? { node: renamingNode, attempt: renaming.attempt, value: renaming.value } : null}
            emptyText={emptyText}
            onSort={(k) => setPrefs(prefs.sort === k ? { dir: (prefs.dir === 1 ? -1 : 1) } : { sort: k, dir: k === 'modified' || k === 'size' || k === 'trashed' ? -1 : 1 })}
            onCols={(c) => {
              cols.current = c;
            }}
            onClick={(e, n) => {
              if (n.id.startsWith('@ix-wait')) return;
              // A row of a big folder stays a row of the index list, and becomes a node of the state when acted on.
              if (n.id.startsWith('@ix:')) void asNode(n);
              setSel(applySelection(sel, n.id, ids, selectionModifiers(e)));
            }}
            onOpen={open}
            onTap={(n) => {
              if (n.id.startsWith('@ix:') && sel.ids.length) void asNode(n);
              if (sel.ids.length) setSel(toggled(sel, n.id));
              else open(n);
            }}
            onLongPress={(n, rowEl) => {
              if (n.id.startsWith('@ix:')) void asNode(n);
              if (!sel.ids.includes(n.id)) setSel(toggled(sel, n.id));
              else menu.openBelow(rowEl, () => itemEntries(n));
            }}
            onMenu={(e, n) => {
              if (n.id.startsWith('@ix:')) {
                const at = { clientX: e.clientX, clientY: e.clientY, preventDefault: () => {} } as ReactMouseEvent;
                void asNode(n).then((real) => {
                  if (!real) return;
                  setSel({ ids: [real.id], anchor: real.id, cursor: real.id });
                  menu.openAt(at, () => itemEntries(real));
                });
                return;
              }
              if (!sel.ids.includes(n.id)) setSel({ ids: [n.id], anchor: n.id, cursor: n.id });
              menu.openAt(e, () => itemEntries(n));
            }}
            onRename={rename}
            onRenameCancel={() => {
              setRenaming(null);
              listRef.current?.focus({ preventScroll: true });
            }}
            onBackground={() => setSel(EMPTY_SELECTION)}
            onSelect={setSel}
            onDragStart={dragStart}
            dropKey={dropKey}
            dropFor={(n) => (n.kind === 'folder' && !isPseudo(n.id) && !n.trashedAt ? dropProps(`row:${n.id}`, { rootId: n.rootId, parentId: n.id }) : {})}
            onVisible={(from, to) => {
              if (!big || loc.kind !== 'folder') return;
              const first = Math.floor(Math.max(0, from - 50) / PAGE_ROWS);
              const last = Math.floor(Math.min(big.total - 1, to + 50) / PAGE_ROWS);
              for (let p = first; p <= last; p++) {
                if (pages.has(p)) continue;
                setPages((old) => new Map(old).set(p, []));
                const rel = folderRel(getState(), loc.folderId);
                void indexPage(loc.rootId, rel, prefs.sort, prefs.dir === -1, p * PAGE_ROWS).then((page) => {
                  if (page) setPages((old) => new Map(old).set(p, page.items));
                });
              }
            }}
          />
          )}
          {namesCut && (
            <button type="button" className="fv-all-names" onClick={() => setAllNames(query.trim())}>
              {t('suche.showAllNames', { count: namesCount })}
            </button>
          )}
          {contentsShown && contents && <ContentsSection state={state} contents={contents} onOpen={(h, spot) => void openHit(h, spot)} />}
          {narrow && sel.ids.length > 0 && (
            <SelectionBar
              sel={sel} ids={ids} selected={selectedNodes} setSel={setSel} onShare={more.share}
              onMove={() => setSheet({ kind: 'folder', mode: 'move', ids: realSelected.map((n) => n.id) })}
              onCopy={() => setSheet({ kind: 'folder', mode: 'copy', ids: realSelected.map((n) => n.id) })}
              onDelete={() => void trash(selectedNodes)}
              onMore={(anchor) => selectedNodes[0] && menu.openBelow(anchor, itemEntries(selectedNodes[0]))}
            />
          )}
          {narrow && !sel.ids.length && target && !sheet && <NewButton onClick={() => setSheet({ kind: 'new', into: target })} />}
          <div className="fv-status" role="status">
            <span>{t('files.items2', { count: loc.kind === 'thispc' ? cards.length : items.length })}</span>
            {sel.ids.length > 0 ? (
              <span>
                {sel.ids.length} {t('files.selected')} {formatBytes(selectedSize)}
              </span>
            ) : loc.kind === 'folder' && !big ? (
              <span>{formatBytes(totalSize(state, items.length > 5000 ? [] : items))}</span>
            ) : null}
            {loc.kind === 'zip' && archive?.data && archive.data !== 'loading' && (
              <span>
                ZIP · {formatBytes(zipStats(archive.data.entries).size)} {t('files.packed')} {formatBytes(zipStats(archive.data.entries).packed)}
              </span>
            )}
            {clip && (
              <span>
                {t('files.items2', { count: clip.ids.length })} {clip.mode === 'copy' ? t('common.copied') : t('files.cutState')}
              </span>
            )}
            {shownRoot && <RootStatus state={state} root={shownRoot} />}
          </div>
        </div>
        <PreviewSlot
          state={state}
          nodes={selectedNodes}
          narrow={narrow}
          // Not beside quick look: two editors of one text would drift apart.
          on={prefs.preview !== false && !look}
          bodyWidth={bodyWidth}
          navWidth={narrow ? 0 : treeWidth}
          connected={loc.kind !== 'folder' || !!rootById(state, loc.rootId)?.location || !!rootById(state, loc.rootId)?.storage}
          archive={loc.kind === 'zip' && archive?.data && archive.data !== 'loading' ? { fileId: loc.fileId, data: archive.data } : null}
          actions={{
            onFullView: (n) => (n.kind === 'folder' ? open(n) : setLook(n)),
            onShare: more.share,
            onPin: cmd.pin,
            onDownload: (nodes) => void more.download(nodes),
            onMenu: (anchor, n) => menu.openBelow(anchor, itemEntries(n)),
            onClose: () => setSel(EMPTY_SELECTION),
            onGoFolder: (rootId, folderId, select) => go({ kind: 'folder', rootId, folderId }, { select }),
            onOpenMail: (mailId) => navigate(projectId ? { projectId, tab: 'mail', item: mailId } : { scope, projectId: null, tab: 'mail', item: mailId }),
            onOpenUrl: openExternal,
            onOpenArchive: (n, dir) => go({ kind: 'zip', fileId: n.id, dir: dir ?? '' }),
            onExtractAll: (n, data) => void more.extract(n, data, undefined, extractAllStrip(n, data.entries), 'new'),
            onExtractEntry: more.extractEntry,
            onDownloadEntry: (_n, data, entry) => void more.downloadEntries(data, [entry.path], ''),
          }}
        />
      </div>
      {look && (
        <TextLook
          key={look.id}
          node={look}
          find={find}
          onFind={(at) => setFind((f) => (f ? { ...f, at } : f))}
          archiveBytes={look.id.startsWith('@zip:') && archive?.data && archive.data !== 'loading' ? archive.data.bytes : null}
          entryPath={look.id.startsWith('@zip:') && loc.kind === 'zip' ? look.id.slice(`@zip:${loc.fileId}:`.length) : null}
          onClose={closeLook}
          onStep={(by) => {
            // Through the live files of the list; the selection stays as it was.
            const at = lookFiles.findIndex((n) => n.id === look.id);
            const next = lookFiles.length > 1 && at >= 0 ? lookFiles[(at + by + lookFiles.length) % lookFiles.length] : undefined;
            if (next) setLook(next);
          }}
          swipe={narrow}
          narrow={narrow ? {
            position: lookAt >= 0 ? { index: lookAt + 1, count: lookFiles.length } : null,
            actions: {
              onShare: more.share,
              onOpenUrl: openExternal,
              onDownload: (n) => void more.download([n]),
              onInfo: (n) => more.properties(n),
              onDelete: (n) => {
                closeLook();
                void trash([n]);
              },
            },
          } : null}
        />
      )}
      {sheet?.kind === 'new' && (
        <NewSheet
          state={state} into={sheet.into} onInto={(into) => setSheet({ kind: 'new', into })} onClose={() => setSheet(null)}
          newFolder={(into) => cmd.newFolder(into)} newDocument={(kind, into) => cmd.newDocument(kind, into)} upload={(files, into) => void cmd.upload(files, into)}
          templates={menus.templateEntries(sheet.into)}
        />
      )}
      {sheet?.kind === 'folder' && (
        <FolderSheet
          state={state} mode={sheet.mode} ids={sheet.ids} start={target} onClose={() => setSheet(null)}
          onPick={(into, mode) => {
            setSheet(null);
            void transfer(sheet.ids, into, mode === 'copy' ? 'copy' : 'move');
          }}
        />
      )}
      {menu.element}
    </div>
  );
}
