// The Files tab: an explorer over the file tree of the state. A navigation
// pane, a path bar with back, forward and up, a search box, a list in three
// view modes with sortable columns, and a status line. Every change to items
// is one labelled store change; the file mirror carries it to disk.
import { memo, useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState, type DragEvent as ReactDragEvent, type KeyboardEvent as ReactKeyboardEvent, type MouseEvent as ReactMouseEvent } from 'react';
import { ArrowLeft, ArrowRight, ArrowUp, ChevronDown, ChevronRight, Clock, FileArchive, FileText, Folder, FolderPlus, LayoutGrid, List, MoreHorizontal, Rows3, Search, Star, Trash2, Upload, X, Briefcase, File as FileIcon } from 'lucide-react';
import type { AppState, FileNode, FileRoot } from '../../state/core/records';
import { getState, mutate, undoThis, useAppState } from '../../state/core/store';
import { formatBytes, formatDateTime } from '../../state/core/format';
import {
  canTransfer, childrenOf, createFile, createFolder, displayPath, duplicateNodes, emptyTrash, extOf, findConflicts, isInside, nodeById, projectRoots, purgeNodes, renameNode,
  restoreNodes, rootById, rootLabel, rootsFor, setFavorite, transferNodes, trashNodes, trashOf, typeLabel, validateName, saveText, isTextLike, relativePath,
} from '../../state/domain/files/fileTree';
import { t, useLang } from '../../shell/lang';
import { showToast } from '../../layout/toasts';
import { askConfirm } from '../../layout/confirm';
import { setClip } from '../../layout/dnd/clipboard';
import { useMenu, type MenuEntries } from '../../kit/menu';
import { selectItem, navigate } from '../../kit/shellLinks';
import { applySelection, EMPTY_SELECTION, keepSelection, selectionKeys, selectionModifiers, type Selection } from '../../kit/selection';
import { useNarrow } from '../../kit/primitives';
import type { ViewProps } from '../../layout/views';
import { allowDeletes, ensureListed, hasLocalFiles, openLocal } from '../mirror';
import { deleteBlobs, loadBlob } from '../blobs';
import { crumbsOf, enter, goBack, goForward, keepValid, listFor, sameLocation, upFrom, type FilesLocation, type History, type SortKey } from './location';
import { zipChildren, zipExtract, zipListing, zipStats, extractFolderName, singleTopFolder, type ZipEntry } from './filesZip';
import { filesClip, setFilesClip, useFilesClip } from './clip';
import { locate } from './locate';
import { indexPage, PAGE_ROWS, searchContents, nodeAtRel, type ContentResult, type IndexItem } from './fileindex';
import { TextLook } from './TextLook';
import { createFromTemplate } from './fromTemplate';
import { docTemplates } from '../../state/domain/projects/docTemplates';
import { registerFilesViewMessages } from './messages';
import './filesView.css';

registerFilesViewMessages();

type ViewMode = 'details' | 'list' | 'tiles';

interface Prefs {
  view: ViewMode;
  sort: SortKey;
  dir: 1 | -1;
}

const PREFS_KEY = 'files:prefs';
const WINDOW_ABOVE = 150;
const OVERSCAN = 8;
const DRAG_TYPE = 'application/x-drovanta-files';
const BIG_FOLDER = 2000;

function readPrefs(): Prefs {
  try {
    const raw = JSON.parse(localStorage.getItem(PREFS_KEY) ?? '{}') as Partial<Prefs>;
    return { view: raw.view ?? 'details', sort: raw.sort ?? 'name', dir: raw.dir === -1 ? -1 : 1 };
  } catch {
    return { view: 'details', sort: 'name', dir: 1 };
  }
}

function writePrefs(p: Prefs): void {
  try {
    const old = JSON.parse(localStorage.getItem(PREFS_KEY) ?? '{}') as object;
    localStorage.setItem(PREFS_KEY, JSON.stringify({ ...old, ...p }));
  } catch {
    // Preferences are a convenience; a full storage keeps the old ones.
  }
}

const zipCache = new Map<string, Promise<{ bytes: Uint8Array; entries: ZipEntry[] } | null>>();

function archiveOf(node: FileNode): Promise<{ bytes: Uint8Array; entries: ZipEntry[] } | null> {
  const key = node.content?.type === 'blob' ? node.content.key : `${node.id}|${node.modifiedAt ?? ''}`;
  let p = zipCache.get(key);
  if (!p) {
    p = (async () => {
      if (node.content?.type !== 'blob') return null;
      const blob = await loadBlob(node.content.key);
      if (!blob) return null;
      const bytes = new Uint8Array(await blob.arrayBuffer());
      try {
        return { bytes, entries: zipListing(bytes) };
      } catch {
        return null;
      }
    })();
    zipCache.set(key, p);
  }
  return p;
}

const isZip = (n: FileNode) => n.kind === 'file' && extOf(n.name) === 'zip' && n.content?.type === 'blob';
const isPseudo = (id: string) => id.startsWith('@');

function zipPseudo(archive: FileNode, e: ZipEntry, entries: readonly ZipEntry[]): FileNode {
  return {
    id: `@zip:${archive.id}:${e.path}`,
    rootId: archive.rootId,
    parentId: archive.parentId,
    name: e.name,
    kind: e.folder ? 'folder' : 'file',
    size: e.folder ? zipStats(entries, e.path).size : e.size,
    modifiedAt: archive.modifiedAt,
    modifiedBy: archive.modifiedBy,
  };
}

function ixPseudo(rootId: string, item: IndexItem | undefined, row: number): FileNode {
  if (!item) return { id: `@ix-wait:${row}`, rootId, parentId: null, name: '…', kind: 'file' };
  return {
    id: `@ix:${rootId}:${item.rel}`,
    rootId,
    parentId: null,
    name: item.name,
    kind: item.kind,
    size: item.kind === 'folder' ? item.count : item.size,
    modifiedAt: item.mtimeMs ? new Date(item.mtimeMs).toISOString() : undefined,
  };
}

function folderRel(state: AppState, folderId: string | null): string {
  const node = folderId ? nodeById(state, folderId) : undefined;
  return node ? relativePath(state, node).replace(/\\/g, '/') : '';
}

function startLocation(state: AppState, roots: readonly FileRoot[], item: string | null): { loc: FilesLocation; select: string | null } {
  const node = item ? nodeById(state, item) : undefined;
  if (node && !node.trashedAt) {
    if (node.kind === 'folder') return { loc: { kind: 'folder', rootId: node.rootId, folderId: node.id }, select: null };
    return { loc: { kind: 'folder', rootId: node.rootId, folderId: node.parentId }, select: node.id };
  }
  if (roots.length) return { loc: { kind: 'folder', rootId: roots[0].id, folderId: null }, select: null };
  return { loc: { kind: 'quick' }, select: null };
}

function iconFor(n: FileNode, size = 16) {
  if (n.kind === 'folder') return <Folder size={size} aria-hidden="true" className="fv-icon fv-icon-folder" />;
  const ext = extOf(n.name);
  if (ext === 'zip') return <FileArchive size={size} aria-hidden="true" className="fv-icon" />;
  if (isTextLike(n)) return <FileText size={size} aria-hidden="true" className="fv-icon" />;
  return <FileIcon size={size} aria-hidden="true" className="fv-icon" />;
}

function sizeText(state: AppState, n: FileNode): string {
  if (n.id.startsWith('@ix-wait')) return '';
  if (n.kind === 'folder') {
    if (isPseudo(n.id)) return n.id.startsWith('@ix:') && n.size !== undefined ? t('files.items2', { count: n.size }) : '';
    return t('files.items2', { count: childrenOf(state, n.rootId, n.id).length });
  }
  return formatBytes(n.size ?? 0);
}

/** The size of a selection: files by size, folders by all files below them. */
function totalSize(state: AppState, nodes: readonly FileNode[]): number {
  let sum = 0;
  const seen = new Set<string>();
  const visit = (n: FileNode) => {
    if (seen.has(n.id)) return;
    seen.add(n.id);
    if (n.kind === 'file') sum += n.size ?? 0;
    else if (!isPseudo(n.id)) for (const c of childrenOf(state, n.rootId, n.id)) visit(c);
  };
  for (const n of nodes) visit(n);
  return sum;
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
  const [look, setLook] = useState<FileNode | null>(null);
  const [expanded, setExpanded] = useState<Set<string>>(() => new Set(['quick', 'projects']));
  const [archive, setArchive] = useState<{ id: string; data: { bytes: Uint8Array; entries: ZipEntry[] } | null | 'loading' } | null>(null);
  const [big, setBig] = useState<{ key: string; total: number } | null>(null);
  const [pages, setPages] = useState<Map<number, IndexItem[]>>(new Map());
  const [dropKey, setDropKey] = useState<string | null>(null);
  const [contents, setContents] = useState<ContentResult | null>(null);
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
    requestAnimationFrame(() => listRef.current?.focus({ preventScroll: true }));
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
  useEffect(() => {
    if (loc.kind !== 'zip') return;
    const file = nodeById(getState(), loc.fileId);
    if (!file) return;
    if (archive?.id === file.id && archive.data !== 'loading') return;
    setArchive({ id: file.id, data: 'loading' });
    let live = true;
    void archiveOf(file).then((data) => live && setArchive({ id: file.id, data }));
    return () => {
      live = false;
    };
  }, [loc]); // eslint-disable-line react-hooks/exhaustive-deps

  // Content search: the host's full text for queries of two or more characters; without a
  // full-text index (the browser, or reading turned off) the section says so.
  useEffect(() => {
    const q = query.trim();
    if (q.length < 2 || loc.kind === 'zip' || loc.kind === 'trash') {
      setContents(null);
      return;
    }
    let live = true;
    setContents((old) => (old ? { ...old, loading: true } : { off: false, loading: true, total: 0, hits: [] }));
    const timer = setTimeout(() => {
      void searchContents(q, loc.kind === 'folder' ? [loc.rootId] : allRoots.map((r) => r.id)).then((r) => live && setContents(r));
    }, 150);
    return () => {
      live = false;
      clearTimeout(timer);
    };
  }, [query, loc]); // eslint-disable-line react-hooks/exhaustive-deps

  // Big folders are paged from the host's index instead of the state.
  const folderKey = loc.kind === 'folder' ? `${loc.rootId}|${loc.folderId ?? ''}|${prefs.sort}|${prefs.dir}` : '';
  useEffect(() => {
    setBig(null);
    setPages(new Map());
    if (loc.kind !== 'folder' || !hasLocalFiles(loc.rootId)) return;
    let live = true;
    void ensureListed(loc.rootId, loc.folderId).then((r: { big: boolean; total?: number }) => {
      if (live && r.big && (r.total ?? 0) > BIG_FOLDER) setBig({ key: folderKey, total: r.total ?? 0 });
    });
    return () => {
      live = false;
    };
  }, [folderKey]); // eslint-disable-line react-hooks/exhaustive-deps

  const projectItems = useCallback((): FileNode[] =>
    projectRootList.map((r) => {
      const project = state.projects.find((p) => p.id === r.projectId);
      return { id: `@${r.id}`, rootId: r.id, parentId: null, name: rootLabel(state, r), kind: 'folder', modifiedAt: project?.createdAt } as FileNode;
    }), [projectRootList, state]);

  const archiveNode = loc.kind === 'zip' ? nodeById(state, loc.fileId) : undefined;
  const items: FileNode[] = useMemo(() => {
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
    return listFor(state, loc, allRoots, query, prefs.sort, prefs.dir, projectItems);
  }, [state, loc, allRoots, query, prefs.sort, prefs.dir, archive, big, pages, projectItems]); // eslint-disable-line react-hooks/exhaustive-deps
  const ids = useMemo(() => items.map((n) => n.id), [items]);
  const byId = useMemo(() => new Map(items.map((n) => [n.id, n])), [items]);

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
  const crumbs = crumbsOf(state, loc, projectRootIds, { projects: t('common.projects'), quick: t('files.quickAccess'), recent: t('files.recent'), trash: t('files.trash') });
  const up = upFrom(state, loc, projectRootIds);

  // ------------------------------------------------------------ operations

  const undoAction = () => ({ label: t('common.undo'), run: () => undoThis() });

  function rename(id: string, value: string) {
    const node = nodeById(getState(), id);
    setRenaming(null);
    if (!node) return;
    const name = value.trim();
    if (name === node.name) return;
    const problem = validateName(name);
    const clash = !problem && childrenOf(getState(), node.rootId, node.parentId).some((c) => c.id !== id && c.name.toLowerCase() === name.toLowerCase());
    if (problem || clash) {
      showToast(problem ?? t('files.alreadyExistsInThisFolder2', { trim: name }));
      setRenaming({ id, attempt: Date.now(), value: name });
      return;
    }
    const run = () => {
      let failed: string | null = null;
      mutate(t('files.renamed'), (d) => {
        failed = renameNode(d, id, name);
      });
      if (failed) showToast(failed);
      listRef.current?.focus({ preventScroll: true });
    };
    if (node.kind === 'file' && extOf(node.name) !== extOf(name)) {
      void askConfirm({ title: t('files.changeExtension'), lead: `${node.name} → ${name}`, confirm: t('common.yes') }).then((yes) => (yes ? run() : setRenaming({ id, attempt: Date.now(), value: name })));
      return;
    }
    run();
  }

  function newFolder(into = target) {
    if (!into) return;
    let made = '';
    mutate(t('common.newFolder'), (d) => {
      made = createFolder(d, into.rootId, into.parentId);
    });
    setQuery('');
    setSel({ ids: [made], anchor: made, cursor: made });
    setRenaming({ id: made, attempt: Date.now() });
  }

  function newText(into = target) {
    if (!into) return;
    let made = '';
    mutate(t('files.new', { label: t('files.textDocument') }), (d) => {
      made = createFile(d, { rootId: into.rootId, parentId: into.parentId, name: t('files.newTextDocumentTxt'), content: { type: 'text', text: '' } });
    });
    setQuery('');
    setSel({ ids: [made], anchor: made, cursor: made });
    setRenaming({ id: made, attempt: Date.now() });
  }

  async function upload(files: readonly File[], into = target) {
    if (!into || !files.length) return;
    const { putBlob } = await import('../blobs');
    let stored: { file: File; key: string }[];
    try {
      stored = await Promise.all(files.map(async (file) => ({ file, key: await putBlob(file) })));
    } catch {
      showToast(t('files.uploadFailed'));
      return;
    }
    let made: string[] = [];
    mutate(t('files.filesUploaded', { count: stored.length }), (d) => {
      made = stored.map(({ file, key }) => createFile(d, { rootId: into.rootId, parentId: into.parentId, name: file.name, mime: file.type || undefined, size: file.size, content: { type: 'blob', key } }));
    });
    const st = getState();
    const targetName = into.parentId ? (nodeById(st, into.parentId)?.name ?? '') : rootLabel(st, rootById(st, into.rootId)!);
    if (target && target.rootId === into.rootId && target.parentId === into.parentId) {
      setQuery('');
      setSel({ ids: made, anchor: made[0] ?? null, cursor: made[0] ?? null });
    }
    showToast(stored.length === 1 ? t('files.uploaded2', { value: stored[0].file.name }) : t('files.filesUploadedTo', { count: stored.length, targetName }), undoAction());
  }

  function nextAfter(removed: readonly string[]): Selection {
    const gone = new Set(removed);
    const at = ids.findIndex((id) => gone.has(id));
    const after = ids.slice(at + 1).find((id) => !gone.has(id)) ?? ids.slice(0, Math.max(at, 0)).reverse().find((id) => !gone.has(id));
    return after ? { ids: [after], anchor: after, cursor: after } : EMPTY_SELECTION;
  }

  async function trash(nodes: readonly FileNode[]) {
    const live = nodes.filter((n) => !isPseudo(n.id) && !n.trashedAt);
    if (!live.length) return;
    const unlisted = live.some((n) => n.kind === 'folder' && hasLocalFiles(n.rootId) && !childrenOf(getState(), n.rootId, n.id).length && !!n.size);
    if (unlisted) {
      const yes = await askConfirm({ title: live.length === 1 ? t('files.trashAsk', { name: live[0].name }) : t('files.trashItemsAsk', { count: live.length }), confirm: t('files.moveToTrash'), danger: true });
      if (!yes) return;
      allowDeletes(live.map((n) => n.id));
    } else allowDeletes(live.filter((n) => n.kind === 'file').map((n) => n.id));
    const ids2 = live.map((n) => n.id);
    const nextSel = nextAfter(ids2);
    mutate(live.length === 1 ? t('files.moveToTrash') : t('files.moveItemsToTrash', { count: live.length }), (d) => trashNodes(d, ids2));
    setSel(nextSel);
    showToast(live.length === 1 ? t('files.movedToTrash', { name: live[0].name }) : t('files.itemsMovedToTrash', { count: live.length }), undoAction());
  }

  async function purge(nodes: readonly FileNode[]) {
    const list = nodes.filter((n) => !isPseudo(n.id));
    if (!list.length) return;
    const yes = await askConfirm({
      title: list.length === 1 ? t('files.permanentlyDelete', { name: list[0].name }) : t('files.permanentlyDeleteItems', { count: list.length }),
      lead: t('files.contentsAreRemovedFromStorage'),
      confirm: t('common.deletePermanently'),
      danger: true,
    });
    if (!yes) return;
    const ids2 = list.map((n) => n.id);
    allowDeletes(ids2, true);
    const nextSel = nextAfter(ids2);
    let freed: string[] = [];
    mutate(t('common.permanentlyDeleted'), (d) => {
      if (list.some((n) => !n.trashedAt)) trashNodes(d, ids2.filter((id) => !nodeById(d, id)?.trashedAt));
      freed = purgeNodes(d, ids2);
    });
    void deleteBlobs(freed);
    setSel(nextSel);
    showToast(t('common.permanentlyDeleted'));
  }

  function restore(nodes: readonly FileNode[]) {
    const list = nodes.filter((n) => n.trashedAt);
    if (!list.length) return;
    mutate(t('common.restored'), (d) => restoreNodes(d, list.map((n) => n.id)));
    setSel(EMPTY_SELECTION);
    showToast(list.length === 1 ? t('files.restored', { name: list[0].name }) : t('files.itemsRestored', { count: list.length }), undoAction());
  }

  async function clearTrash() {
    const all = trashOf(getState(), allRoots.map((r) => r.id));
    if (!all.length) return;
    const yes = await askConfirm({ title: t('files.emptyTrashItems', { count: all.length }), confirm: t('files.emptyTrash'), danger: true });
    if (!yes) return;
    allowDeletes(all.map((n) => n.id), true);
    let freed: string[] = [];
    mutate(t('files.trashEmptied'), (d) => {
      freed = emptyTrash(d, allRoots.map((r) => r.id));
    });
    void deleteBlobs(freed);
  }

  function toClipboard(mode: 'cut' | 'copy', nodes: readonly FileNode[]) {
    const list = nodes.filter((n) => !isPseudo(n.id) && !n.trashedAt);
    if (!list.length) return;
    setFilesClip({ mode, ids: list.map((n) => n.id) });
    const st = getState();
    setClip('file', mode, list.map((n) => n.id), { label: list.length === 1 ? t('common.file') : t('files.items2', { count: list.length }), text: list.map((n) => displayPath(st, n)).join('\n') });
  }

  async function transfer(idsIn: readonly string[], into: { rootId: string; parentId: string | null }, mode: 'move' | 'copy') {
    const st = getState();
    const list = idsIn.filter((id) => !isPseudo(id) && nodeById(st, id) && !nodeById(st, id)?.trashedAt);
    if (!list.length) return false;
    if (!canTransfer(st, list, into, mode)) {
      if (into.parentId && list.some((id) => into.parentId === id || isInside(st, into.parentId, id))) showToast(t('files.theDestinationFolderIsInside'));
      return false;
    }
    const conflicts = findConflicts(st, list, into);
    let choice: 'keep-both' | 'replace' | 'skip' = 'keep-both';
    if (conflicts.length) {
      const replace = await askConfirm({
        title: conflicts.length === 1 ? t('files.itemWithTheSameName') : t('files.itemsWithTheSameName', { count: conflicts.length }),
        lines: conflicts.slice(0, 6).map((c) => c.source.name),
        confirm: t('files.replace'),
      });
      choice = replace ? 'replace' : 'keep-both';
    }
    let made: string[] = [];
    mutate(mode === 'move' ? t('files.moved') : t('files.copied'), (d) => {
      made = transferNodes(d, list, into, mode, choice);
    });
    const targetNode = into.parentId ? nodeById(getState(), into.parentId) : undefined;
    const targetName = targetNode?.name ?? (rootById(getState(), into.rootId) ? rootLabel(getState(), rootById(getState(), into.rootId)!) : '');
    const shownHere = target && target.rootId === into.rootId && (target.parentId ?? null) === (into.parentId ?? null);
    if (shownHere) setSel({ ids: made, anchor: made[0] ?? null, cursor: made[0] ?? null });
    else if (mode === 'move') setSel(keepSelection({ ...selRef.current, ids: selRef.current.ids.filter((id) => !list.includes(id)) }, ids));
    showToast(
      t('files.to', { value: t('files.items2', { count: list.length }), value2: mode === 'move' ? t('files.moved2') : t('common.copied'), targetName }),
      undoAction(),
      shownHere ? undefined : { label: t('files.goTo', { name: targetName }), run: () => go({ kind: 'folder', rootId: into.rootId, folderId: into.parentId }) },
    );
    return true;
  }

  function paste(into = target) {
    const c = filesClip();
    if (!c || !into) return false;
    void transfer(c.ids, into, c.mode === 'cut' ? 'move' : 'copy').then((done) => {
      if (done && c.mode === 'cut') setFilesClip(null);
    });
    return true;
  }

  function duplicate(nodes: readonly FileNode[]) {
    const list = nodes.filter((n) => !isPseudo(n.id) && !n.trashedAt).map((n) => n.id);
    if (!list.length) return;
    let made: string[] = [];
    mutate(t('files.duplicated'), (d) => {
      made = duplicateNodes(d, list);
    });
    setSel({ ids: made, anchor: made[0] ?? null, cursor: made[0] ?? null });
  }

  function pin(nodes: readonly FileNode[], on: boolean) {
    const list = nodes.filter((n) => !isPseudo(n.id)).map((n) => n.id);
    if (!list.length) return;
    mutate(on ? t('files.pinnedToQuickAccess') : t('files.unpinnedFromQuickAccess'), (d) => setFavorite(d, list, on));
    if (on) setExpanded((e) => new Set([...e, 'quick']));
  }

  async function extractAll() {
    if (loc.kind !== 'zip' || !archiveNode || !archive?.data || archive.data === 'loading') return;
    const { bytes, entries } = archive.data;
    const top = singleTopFolder(entries);
    const stem = archiveNode.name.replace(/\.zip$/i, '');
    const strip = top && top.slice(0, -1).toLowerCase() === stem.toLowerCase() ? top : '';
    let out;
    try {
      out = zipExtract(bytes, undefined, strip);
    } catch {
      showToast(t('files.extractionFailed'));
      return;
    }
    const { putBlob } = await import('../blobs');
    const stored: { path: string; key?: string; size: number }[] = [];
    for (const e of out) stored.push(e.path.endsWith('/') ? { path: e.path, size: 0 } : { path: e.path, key: await putBlob(new Blob([e.data as BlobPart])), size: e.data.length });
    const st = getState();
    const folderName = extractFolderName(st, archiveNode.rootId, archiveNode.parentId, archiveNode.name);
    let folderId = '';
    mutate(t('files.extractAll'), (d) => {
      folderId = createFolder(d, archiveNode.rootId, archiveNode.parentId, folderName);
      const folders = new Map<string, string>([['', folderId]]);
      const folderFor = (path: string): string => {
        const parts = path.split('/').filter(Boolean);
        let key = '';
        let parent = folderId;
        for (const p of parts) {
          key = key ? `${key}/${p}` : p;
          let id = folders.get(key);
          if (!id) {
            id = createFolder(d, archiveNode.rootId, parent, p);
            folders.set(key, id);
          }
          parent = id;
        }
        return parent;
      };
      for (const e of stored) {
        if (e.path.endsWith('/')) {
          folderFor(e.path);
          continue;
        }
        const slash = e.path.lastIndexOf('/');
        const parent = folderFor(slash >= 0 ? e.path.slice(0, slash) : '');
        createFile(d, { rootId: archiveNode.rootId, parentId: parent, name: e.path.slice(slash + 1), size: e.size, content: { type: 'blob', key: e.key! } });
      }
    });
    const files = stored.filter((e) => !e.path.endsWith('/'));
    showToast(t('files.extractedTo', { value: files.length === 1 ? `„${files[0].path.split('/').pop()}“` : t('files.files2', { count: files.length }), value2: folderName }), undoAction());
  }

  function open(n: FileNode) {
    if (n.id.startsWith('@ix')) return;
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

  function submitPath(text: string) {
    const trimmed = text.trim();
    setEditingPath(false);
    if (!trimmed) return;
    const first = trimmed.split(/[\\/›]/)[0].trim().toLowerCase();
    if (first === t('files.trash').toLowerCase()) return go({ kind: 'trash' });
    if (first === t('files.quickAccess').toLowerCase()) return go({ kind: 'quick' });
    if (first === t('files.recent').toLowerCase()) return go({ kind: 'recent' });
    if (trimmed.toLowerCase() === t('common.projects').toLowerCase() && projectRootList.length) return go({ kind: 'projects' });
    goToLocation(trimmed);
  }

  function goToLocation(text: string) {
    const st = getState();
    const current = loc.kind === 'folder' ? loc.rootId : (roots[0]?.id ?? null);
    const found = locate(st, text, { currentRootId: current, projectsWord: t('common.projects') });
    if (!found) return;
    if (found.kind === 'shareLink' || found.kind === 'outside') {
      showToast(found.kind === 'outside' && found.via === 'path' ? t('files.wasnTFound', { text }) : t('locate.outside', { text }));
      return;
    }
    const root = rootById(st, found.rootId);
    const inView = allRoots.some((r) => r.id === found.rootId);
    if (found.missing.length) showToast(t('locate.notFoundBelow', { path: found.missing.join('\\') }));
    if (inView) {
      go({ kind: 'folder', rootId: found.rootId, folderId: found.folderId }, { select: found.fileId ?? null });
      return;
    }
    const itemId = found.fileId ?? found.folderId;
    if (found.kind === 'project') navigate({ projectId: found.projectId, tab: 'files', item: itemId });
    else navigate({ scope: root?.kind === 'company' ? 'company' : 'personal', projectId: null, tab: 'files', item: itemId });
  }

  // ------------------------------------------------------------ keyboard

  const cols = useRef(1);

  function onListKey(e: ReactKeyboardEvent<HTMLElement>) {
    if (renaming || editingPath || look) return;
    const target = e.target as HTMLElement;
    if (target.closest('input, textarea, [contenteditable="true"]')) return;
    const mod = e.ctrlKey || e.metaKey;
    const key = e.key;
    const cur = sel.cursor ? byId.get(sel.cursor) : undefined;
    const handled = () => {
      e.preventDefault();
      e.stopPropagation();
    };
    if (mod && e.shiftKey && key.toLowerCase() === 'n') return handled(), newFolder();
    if (mod && key.toLowerCase() === 'c') return handled(), toClipboard('copy', selectedNodes);
    if (mod && key.toLowerCase() === 'x') return handled(), toClipboard('cut', selectedNodes);
    if (mod && key.toLowerCase() === 'v') {
      if (filesClip()) {
        handled();
        paste();
      }
      return;
    }
    if (mod && key.toLowerCase() === 'd') return handled(), duplicate(selectedNodes);
    if ((mod && key.toLowerCase() === 'f') || key === 'F3') return handled(), searchRef.current?.focus();
    if ((mod && key.toLowerCase() === 'l') || key === 'F4' || (e.altKey && key.toLowerCase() === 'd')) return handled(), setEditingPath(true);
    if (e.altKey && key === 'ArrowLeft') return handled(), setHistory(goBack);
    if (e.altKey && key === 'ArrowRight') return handled(), setHistory(goForward);
    if (e.altKey && key === 'ArrowUp') return handled(), goUp();
    if (key === 'Backspace') return handled(), setHistory(goBack);
    if (key === 'F2') {
      handled();
      if (cur && !isPseudo(cur.id) && !cur.trashedAt && sel.ids.length === 1) setRenaming({ id: cur.id, attempt: Date.now() });
      return;
    }
    if (key === 'Delete') {
      handled();
      if (loc.kind === 'trash' || e.shiftKey) void purge(selectedNodes);
      else void trash(selectedNodes);
      return;
    }
    if (key === 'Enter') {
      handled();
      if (cur) open(cur);
      return;
    }
    if (key === 'Escape') {
      if (sel.ids.length) {
        handled();
        setSel({ ...sel, ids: [] });
      } else if (query) {
        handled();
        setQuery('');
      }
      return;
    }
    if (key === ' ' && !mod) {
      handled();
      if (cur && cur.kind === 'file') setLook(cur);
      return;
    }
    if ((key === 'ContextMenu' || (e.shiftKey && key === 'F10')) && cur) {
      handled();
      const row = document.getElementById(rowId(cur.id));
      if (row) menu.openBelow(row, itemEntries(cur));
      return;
    }
    const next = selectionKeys(sel, ids, e, { cols: prefs.view === 'details' ? 0 : cols.current });
    if (next) {
      handled();
      setSel(next);
      return;
    }
    if (key.length === 1 && !mod && !e.altKey) {
      const now = Date.now();
      const ta = typeAhead.current;
      ta.text = now - ta.at < 900 ? ta.text + key.toLowerCase() : key.toLowerCase();
      ta.at = now;
      const hit = items.find((n) => n.name.toLowerCase().startsWith(ta.text));
      if (hit) {
        handled();
        setSel({ ids: [hit.id], anchor: hit.id, cursor: hit.id });
      }
    }
  }

  // Keys typed while the focus rests on the page body belong to the view.
  const keyRef = useRef(onListKey);
  keyRef.current = onListKey;
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      const active = document.activeElement;
      if (active && active !== document.body) return;
      if (document.querySelector('[role="dialog"], [role="alertdialog"], .ui-menu')) return;
      let stopped = false;
      const fake = {
        key: e.key, ctrlKey: e.ctrlKey, metaKey: e.metaKey, shiftKey: e.shiftKey, altKey: e.altKey, target: document.body,
        preventDefault: () => e.preventDefault(),
        stopPropagation: () => {
          stopped = true;
          e.stopPropagation();
        },
      } as unknown as ReactKeyboardEvent<HTMLElement>;
      keyRef.current(fake);
      if (stopped) e.stopImmediatePropagation();
    };
    window.addEventListener('keydown', onKey, true);
    return () => window.removeEventListener('keydown', onKey, true);
  }, []);

  // ------------------------------------------------------------ menus

  function itemEntries(n: FileNode): MenuEntries {
    const list = sel.ids.includes(n.id) ? selectedNodes : [n];
    const real = list.filter((x) => !isPseudo(x.id));
    if (n.trashedAt) {
      return [
        { label: t('common.restore'), onSelect: () => restore(list) },
        { label: t('common.deletePermanently'), shortcut: 'Shift+Del', danger: true, onSelect: () => void purge(list) },
      ];
    }
    if (isPseudo(n.id)) return [{ label: t('common.open2'), onSelect: () => open(n), disabled: list.length > 1 }];
    const folderTarget = n.kind === 'folder' ? { rootId: n.rootId, parentId: n.id } : null;
    return [
      { label: t('common.open2'), onSelect: () => open(n), disabled: list.length > 1 },
      n.kind === 'file' ? { label: t('files.quickLook'), shortcut: 'Space', onSelect: () => setLook(n) } : null,
      loc.kind !== 'folder' ? { label: t('files.openFileLocation'), disabled: list.length > 1, onSelect: () => go({ kind: 'folder', rootId: n.rootId, folderId: n.parentId }, { select: n.id }) } : null,
      'divider',
      { label: t('common.cut'), shortcut: 'Ctrl+X', onSelect: () => toClipboard('cut', real) },
      { label: t('common.copy'), shortcut: 'Ctrl+C', onSelect: () => toClipboard('copy', real) },
      folderTarget ? { label: t('files.paste'), shortcut: 'Ctrl+V', disabled: !clip, onSelect: () => paste(folderTarget) } : null,
      { label: t('common.duplicate'), shortcut: 'Ctrl+D', onSelect: () => duplicate(real) },
      'divider',
      { label: t('common.rename'), shortcut: 'F2', disabled: list.length > 1, onSelect: () => setRenaming({ id: n.id, attempt: Date.now() }) },
      { label: t('common.delete'), shortcut: 'Del', danger: true, onSelect: () => void trash(real) },
      'divider',
      n.favorite ? { label: t('files.unpinFromQuickAccess'), onSelect: () => pin(real, false) } : { label: t('files.pinToQuickAccess'), onSelect: () => pin(real, true) },
      { label: t('files.copyPath'), onSelect: () => copyPaths(real) },
    ];
  }

  function copyPaths(nodes: readonly FileNode[]) {
    const st = getState();
    const text = nodes.map((n) => displayPath(st, n)).join('\n');
    void navigator.clipboard?.writeText(text).then(() => showToast(t('common.pathCopied')), () => showToast(t('common.clipboardNotAvailable')));
  }

  function sortEntries(): MenuEntries {
    const keys: [SortKey, string][] = [['name', t('common.name')], ['modified', t('files.dateModified')], ['type', t('common.type2')], ['size', t('files.size')]];
    return [
      ...keys.map(([k, label]) => ({ label, checked: prefs.sort === k, onSelect: () => setPrefs({ sort: k }) })),
      'divider',
      { label: t('files.ascending'), checked: prefs.dir === 1, onSelect: () => setPrefs({ dir: 1 }) },
      { label: t('files.descending'), checked: prefs.dir === -1, onSelect: () => setPrefs({ dir: -1 }) },
    ];
  }

  function templateEntries(): MenuEntries {
    if (!projectId || !target) return [];
    const into = target;
    const list = docTemplates(state, projectId);
    if (!list.length) return [];
    return ['divider', ...list.map((e) => ({
      label: e.node.name,
      onSelect: () => void makeFromTemplate(e.node.id, into),
    }))];
  }

  async function makeFromTemplate(templateId: string, into: { rootId: string; parentId: string | null }) {
    if (!projectId) return;
    const { putBlob } = await import('../blobs');
    try {
      const made = await createFromTemplate({ templateId, projectId, target: into }, {
        state: getState,
        mutate: (label, recipe) => mutate(label, recipe),
        bytesOf: async (n) => {
          const blob = n.content?.type === 'blob' ? await loadBlob(n.content.key) : undefined;
          return blob ? new Uint8Array(await blob.arrayBuffer()) : null;
        },
        putBlob: (blob) => putBlob(blob),
      });
      setSel({ ids: [made.fileId], anchor: made.fileId, cursor: made.fileId });
      const node = nodeById(getState(), made.fileId);
      if (node) showToast(t('docTemplates.created', { name: node.name }), undoAction());
    } catch (e) {
      showToast(e instanceof Error ? e.message : t('docTemplates.notFound'));
    }
  }

  function viewEntries(): MenuEntries {
    return [
      { label: t('common.details'), checked: prefs.view === 'details', onSelect: () => setPrefs({ view: 'details' }) },
      { label: t('files.list'), checked: prefs.view === 'list', onSelect: () => setPrefs({ view: 'list' }) },
      { label: t('files.tiles'), checked: prefs.view === 'tiles', onSelect: () => setPrefs({ view: 'tiles' }) },
    ];
  }

  function backgroundEntries(): MenuEntries {
    if (loc.kind === 'zip') {
      return [
        { label: t('common.view'), items: viewEntries() },
        { label: t('files.sortBy'), items: sortEntries() },
        { label: t('files.extractAll'), onSelect: () => void extractAll() },
        { label: t('common.selectAll'), onSelect: () => setSel({ ids: [...ids], anchor: ids[0] ?? null, cursor: ids[0] ?? null }) },
        { label: t('files.closeArchive'), onSelect: goUp },
      ];
    }
    if (loc.kind === 'trash') {
      const empty = !items.length;
      return [
        { label: t('files.restoreAll'), disabled: empty, onSelect: () => restore(items) },
        { label: t('files.emptyTrash'), danger: true, disabled: empty, onSelect: () => void clearTrash() },
        { label: t('files.sortBy'), items: sortEntries() },
      ];
    }
    return [
      { label: t('common.view'), items: viewEntries() },
      { label: t('files.sortBy'), items: sortEntries() },
      { label: t('files.paste'), shortcut: 'Ctrl+V', disabled: !clip || !target, onSelect: () => paste() },
      { label: t('common.new'), disabled: !target, items: [
        { label: t('common.newFolder'), shortcut: 'Ctrl+Shift+N', onSelect: () => newFolder() },
        { label: t('files.textDocument'), onSelect: () => newText() },
        ...templateEntries(),
      ] },
      { label: t('common.selectAll'), shortcut: 'Ctrl+A', onSelect: () => setSel({ ids: [...ids], anchor: ids[0] ?? null, cursor: ids[0] ?? null }) },
    ];
  }

  // ------------------------------------------------------------ drag and drop

  function dragStart(e: ReactDragEvent, n: FileNode) {
    if (isPseudo(n.id) || n.trashedAt) {
      e.preventDefault();
      return;
    }
    const list = sel.ids.includes(n.id) ? realSelected : [n];
    const st = getState();
    e.dataTransfer.setData(DRAG_TYPE, JSON.stringify(list.map((x) => x.id)));
    e.dataTransfer.setData('text/plain', list.map((x) => x.name).join('\n'));
    e.dataTransfer.effectAllowed = 'copyMove';
    if (!sel.ids.includes(n.id)) setSel({ ids: [n.id], anchor: n.id, cursor: n.id });
    void st;
  }

  const dropProps = (key: string, into: { rootId: string; parentId: string | null } | 'trash' | null) => ({
    onDragOver: (e: ReactDragEvent) => {
      const files = e.dataTransfer.types.includes('Files') && into !== 'trash';
      if (!into || (!files && !e.dataTransfer.types.includes(DRAG_TYPE))) return;
      e.preventDefault();
      e.stopPropagation();
      e.dataTransfer.dropEffect = into === 'trash' ? 'move' : files || e.ctrlKey || e.altKey ? 'copy' : 'move';
      if (dropKey !== key) setDropKey(key);
    },
    onDragLeave: (e: ReactDragEvent) => {
      if (e.currentTarget.contains(e.relatedTarget as Node | null)) return;
      if (dropKey === key) setDropKey(null);
    },
    onDrop: (e: ReactDragEvent) => {
      if (!into) return;
      if (!e.dataTransfer.types.includes(DRAG_TYPE)) {
        if (into === 'trash' || !e.dataTransfer.files.length) return;
        e.preventDefault();
        e.stopPropagation();
        setDropKey(null);
        void upload([...e.dataTransfer.files], into);
        return;
      }
      e.preventDefault();
      e.stopPropagation();
      setDropKey(null);
      let dragged: string[] = [];
      try {
        dragged = JSON.parse(e.dataTransfer.getData(DRAG_TYPE)) as string[];
      } catch {
        return;
      }
      const st = getState();
      if (into === 'trash') void trash(dragged.map((id) => nodeById(st, id)).filter((n): n is FileNode => !!n));
      else void transfer(dragged, into, e.ctrlKey || e.altKey ? 'copy' : 'move');
    },
    'data-drop': dropKey === key ? 'on' : undefined,
  });

  // ------------------------------------------------------------ render

  const renamingNode = renaming ? nodeById(state, renaming.id) : undefined;
  const showLocation = loc.kind !== 'folder' && loc.kind !== 'zip' && loc.kind !== 'projects';
  const selectedSize = totalSize(state, selectedNodes);
  const emptyText = query.trim()
    ? t('files.noResultsFor', { trim: query.trim() })
    : loc.kind === 'trash'
      ? t('files.trashIsEmpty')
      : loc.kind === 'quick'
        ? t('files.nothingPinnedYet')
        : loc.kind === 'recent'
          ? t('files.noFilesYet')
          : loc.kind === 'zip'
            ? archive?.data === null
              ? t('files.canTReadArchive')
              : archive?.data === 'loading'
                ? ''
                : t('files.emptyArchive')
            : t('files.thisFolderIsEmpty');
  const searchSlice = loc.kind === 'folder' ? (crumbs[crumbs.length - 1]?.label ?? '').slice(0, 24) : '';

  return (
    <div className={`fv${narrow ? ' is-narrow' : ''}`} ref={viewRef} onKeyDown={onListKey}>
      <div className="fv-bar" role="toolbar" aria-label={t('files.path')}>
        <button type="button" className="fv-btn" aria-label={t('common.back')} title={`${t('common.back')} (Alt+←)`} disabled={!history.back.length} onClick={() => setHistory(goBack)}>
          <ArrowLeft size={16} aria-hidden="true" />
        </button>
        {!narrow && (
          <button type="button" className="fv-btn" aria-label={t('files.forward')} title={`${t('files.forward')} (Alt+→)`} disabled={!history.forward.length} onClick={() => setHistory(goForward)}>
            <ArrowRight size={16} aria-hidden="true" />
          </button>
        )}
        <button type="button" className="fv-btn" aria-label={t('files.parentFolder')} title={`${t('files.parentFolder')} (Alt+↑)`} disabled={!up} onClick={goUp}>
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
        <button type="button" className="fv-btn" aria-label={t('common.view')} title={t('common.view')} aria-haspopup="menu" onClick={(e) => menu.openBelow(e.currentTarget, [...viewEntries(), 'divider', { label: t('files.sortBy'), items: sortEntries() }])}>
          {prefs.view === 'tiles' ? <LayoutGrid size={16} aria-hidden="true" /> : prefs.view === 'list' ? <List size={16} aria-hidden="true" /> : <Rows3 size={16} aria-hidden="true" />}
        </button>
        <button type="button" className="fv-btn" aria-label={t('common.moreActions')} title={t('common.moreActions')} aria-haspopup="menu" onClick={(e) => menu.openBelow(e.currentTarget, selectedNodes[0] ? itemEntries(selectedNodes[0]) : backgroundEntries())}>
          <MoreHorizontal size={16} aria-hidden="true" />
        </button>
        {loc.kind === 'folder' && (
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
        {loc.kind === 'folder' && (
          <button type="button" className="fv-btn is-primary" disabled={!target} title={`${t('common.newFolder')} (Ctrl+Shift+N)`} onClick={() => newFolder()}>
            <FolderPlus size={16} aria-hidden="true" />
            {!narrow && <span>{t('common.newFolder')}</span>}
          </button>
        )}
      </div>
      {loc.kind === 'zip' && (
        <div className="fv-bar is-second">
          <button type="button" className="fv-btn" title={archiveNode ? t('files.intoTheFolder', { extractFolderName: extractFolderName(state, archiveNode.rootId, archiveNode.parentId, archiveNode.name) }) : undefined} onClick={() => void extractAll()}>
            <span>{t('files.extractAll')}</span>
          </button>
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
      <div className="fv-body">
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
          />
        )}
        <div className="fv-main" {...dropProps('background', target)} onContextMenu={(e) => {
          if ((e.target as HTMLElement).closest('.fv-row')) return;
          setSel(EMPTY_SELECTION);
          menu.openAt(e, backgroundEntries());
        }}>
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
              setSel(applySelection(sel, n.id, ids, selectionModifiers(e)));
            }}
            onOpen={open}
            onMenu={(e, n) => {
              if (!sel.ids.includes(n.id)) setSel({ ids: [n.id], anchor: n.id, cursor: n.id });
              menu.openAt(e, () => itemEntries(n));
            }}
            onRename={rename}
            onRenameCancel={() => {
              setRenaming(null);
              listRef.current?.focus({ preventScroll: true });
            }}
            onBackground={() => setSel(EMPTY_SELECTION)}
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
          {contents && (
            <section className="fv-contents" aria-label={t('suche.inContents')}>
              <h3>
                {t('suche.inContents')} {contents.off ? '' : `${contents.total}${contents.capped ? '+' : ''}`}
              </h3>
              {contents.off ? (
                <p className="is-dim">{t('suche.indexOff')}</p>
              ) : contents.loading && !contents.hits.length ? (
                <p className="is-dim">{t('suche.searching')}</p>
              ) : !contents.hits.length ? (
                <p className="is-dim">{t('suche.noContents')}</p>
              ) : (
                <ul>
                  {contents.hits.slice(0, 8).map((h) => (
                    <li key={`${h.rootId}|${h.rel}`}>
                      <button
                        type="button"
                        onClick={() => {
                          const node = nodeAtRel(getState(), h.rootId, h.rel);
                          if (node) go({ kind: 'folder', rootId: node.rootId, folderId: node.parentId }, { select: node.id });
                        }}
                      >
                        {h.name}
                      </button>
                      <span className="is-dim">{h.spot}</span>
                    </li>
                  ))}
                </ul>
              )}
            </section>
          )}
          <div className="fv-status" role="status">
            <span>{t('files.items2', { count: items.length })}</span>
            {sel.ids.length > 0 ? (
              <span>
                {sel.ids.length} {t('files.selected')} {formatBytes(selectedSize)}
              </span>
            ) : loc.kind === 'folder' ? (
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
          </div>
        </div>
      </div>
      {look && (
        <TextLook
          node={look}
          archiveBytes={look.id.startsWith('@zip:') && archive?.data && archive.data !== 'loading' ? archive.data.bytes : null}
          entryPath={look.id.startsWith('@zip:') && loc.kind === 'zip' ? look.id.slice(`@zip:${loc.fileId}:`.length) : null}
          onSave={(text) => {
            mutate(t('files.saved', { name: look.name }), (d) => saveText(d, look.id, text));
            showToast(t('files.saved', { name: look.name }));
          }}
          onClose={() => {
            setLook(null);
            requestAnimationFrame(() => listRef.current?.focus({ preventScroll: true }));
          }}
        />
      )}
      {menu.element}
    </div>
  );
}

const rowId = (id: string) => `fv-row-${id.replace(/[^A-Za-z0-9_-]/g, '_')}`;

// ------------------------------------------------------------ path bar

function PathBar({ crumbs, editing, onEdit, onSubmit, onGo, dropFor, subfolders, onSubfolder, menu }: {
  crumbs: ReturnType<typeof crumbsOf>;
  editing: boolean;
  onEdit: (on: boolean) => void;
  onSubmit: (text: string) => void;
  onGo: (c: ReturnType<typeof crumbsOf>[number]) => void;
  dropFor: (c: ReturnType<typeof crumbsOf>[number]) => object;
  subfolders: (c: ReturnType<typeof crumbsOf>[number]) => FileNode[];
  onSubfolder: (f: FileNode) => void;
  menu: ReturnType<typeof useMenu>;
}) {
  const inputRef = useRef<HTMLInputElement>(null);
  const joined = crumbs.map((c) => c.label).join('\\');
  useEffect(() => {
    if (editing) {
      inputRef.current?.focus();
      inputRef.current?.select();
    }
  }, [editing]);
  if (editing) {
    return (
      <input
        ref={inputRef}
        className="fv-path is-editing"
        defaultValue={joined}
        aria-label={t('files.path')}
        onKeyDown={(e) => {
          e.stopPropagation();
          if (e.key === 'Enter') onSubmit(e.currentTarget.value);
          else if (e.key === 'Escape') onEdit(false);
        }}
        onBlur={() => onEdit(false)}
      />
    );
  }
  return (
    <nav className="fv-path" aria-label={t('files.path')} title={t('files.clickToEnterAPath')} onClick={(e) => {
      if (e.target === e.currentTarget) onEdit(true);
    }}>
      <ol>
        {crumbs.map((c, i) => {
          const subs = subfolders(c);
          return (
            <li key={c.key} {...dropFor(c)}>
              <button type="button" className="fv-crumb" aria-current={i === crumbs.length - 1 ? 'location' : undefined} onClick={() => onGo(c)}>
                {c.label}
              </button>
              {c.loc.kind === 'folder' && (
                <button
                  type="button"
                  className="fv-crumb-sep"
                  aria-label={t('files.subfoldersOf', { label: c.label })}
                  aria-haspopup="menu"
                  onClick={(e) => menu.openBelow(e.currentTarget, subs.length ? subs.map((f) => ({ label: f.name, onSelect: () => onSubfolder(f) })) : [{ label: t('files.noSubfolders'), disabled: true }])}
                >
                  <ChevronRight size={12} aria-hidden="true" />
                </button>
              )}
            </li>
          );
        })}
      </ol>
    </nav>
  );
}

// ------------------------------------------------------------ navigation pane

function NavPane({ state, roots, projectRoots: pRoots, loc, expanded, onToggle, onGo, dropProps, trashCount }: {
  state: AppState;
  roots: readonly FileRoot[];
  projectRoots: readonly FileRoot[];
  loc: FilesLocation;
  expanded: ReadonlySet<string>;
  onToggle: (key: string) => void;
  onGo: (l: FilesLocation) => void;
  dropProps: (key: string, into: { rootId: string; parentId: string | null } | 'trash' | null) => object;
  trashCount: number;
}) {
  const collator = useMemo(() => new Intl.Collator('de', { numeric: true, sensitivity: 'base' }), []);
  const rows: { key: string; depth: number; label: string; icon: 'quick' | 'recent' | 'root' | 'folder' | 'projects' | 'trash'; loc: FilesLocation; expandable: boolean; drop?: { rootId: string; parentId: string | null } | 'trash'; count?: number }[] = [];
  const current = (l: FilesLocation) => sameLocation(l, loc);
  rows.push({ key: 'quick', depth: 0, label: t('files.quickAccess'), icon: 'quick', loc: { kind: 'quick' }, expandable: false });
  rows.push({ key: 'recent', depth: 0, label: t('files.recent'), icon: 'recent', loc: { kind: 'recent' }, expandable: false });
  const folderRows = (rootId: string, parentId: string | null, depth: number) => {
    const subs = childrenOf(state, rootId, parentId).filter((n) => n.kind === 'folder').sort((a, b) => collator.compare(a.name, b.name));
    for (const f of subs) {
      const has = childrenOf(state, rootId, f.id).some((n) => n.kind === 'folder');
      rows.push({ key: f.id, depth, label: f.name, icon: 'folder', loc: { kind: 'folder', rootId, folderId: f.id }, expandable: has, drop: { rootId, parentId: f.id } });
      if (has && expanded.has(f.id)) folderRows(rootId, f.id, depth + 1);
    }
  };
  const rootRows = (list: readonly FileRoot[], depth: number) => {
    for (const r of [...list].sort((a, b) => collator.compare(rootLabel(state, a), rootLabel(state, b)))) {
      const key = `root|${r.id}`;
      rows.push({ key, depth, label: rootLabel(state, r), icon: 'root', loc: { kind: 'folder', rootId: r.id, folderId: null }, expandable: true, drop: { rootId: r.id, parentId: null } });
      if (expanded.has(key)) folderRows(r.id, null, depth + 1);
    }
  };
  rootRows(roots, 0);
  if (pRoots.length) {
    rows.push({ key: 'projects', depth: 0, label: t('common.projects'), icon: 'projects', loc: { kind: 'projects' }, expandable: true });
    if (expanded.has('projects')) rootRows(pRoots, 1);
  }
  rows.push({ key: 'trash', depth: 0, label: t('files.trash'), icon: 'trash', loc: { kind: 'trash' }, expandable: false, drop: 'trash', count: trashCount });

  const [focusKey, setFocusKey] = useState<string | null>(null);
  const refs = useRef(new Map<string, HTMLElement>());
  const move = (key: string, delta: number) => {
    const at = rows.findIndex((r) => r.key === key);
    const next = rows[Math.max(0, Math.min(rows.length - 1, at + delta))];
    if (next) {
      setFocusKey(next.key);
      refs.current.get(next.key)?.focus();
    }
  };
  const active = rows.find((r) => current(r.loc))?.key ?? rows[0].key;
  const tabKey = focusKey && rows.some((r) => r.key === focusKey) ? focusKey : active;
  const icons = { quick: Star, recent: Clock, root: Briefcase, folder: Folder, projects: Briefcase, trash: Trash2 };
  return (
    <nav className="fv-nav" aria-label={t('files.navigationPane')}>
      <ul role="tree" aria-label={t('files.navigationPane')}>
        {rows.map((r) => {
          const Icon = icons[r.icon];
          const open = expanded.has(r.key);
          return (
            <li
              key={r.key}
              role="treeitem"
              aria-level={r.depth + 1}
              aria-expanded={r.expandable ? open : undefined}
              aria-selected={current(r.loc)}
              tabIndex={tabKey === r.key ? 0 : -1}
              ref={(el) => {
                if (el) refs.current.set(r.key, el);
                else refs.current.delete(r.key);
              }}
              className={`fv-nav-row${current(r.loc) ? ' is-current' : ''}`}
              style={{ paddingInlineStart: 8 + r.depth * 14 }}
              onClick={() => onGo(r.loc)}
              onKeyDown={(e) => {
                if (e.key === 'Enter') onGo(r.loc);
                else if (e.key === 'ArrowRight' && r.expandable && !open) onToggle(r.key);
                else if (e.key === 'ArrowLeft' && r.expandable && open) onToggle(r.key);
                else if (e.key === 'ArrowDown') move(r.key, 1);
                else if (e.key === 'ArrowUp') move(r.key, -1);
                else return;
                e.preventDefault();
                e.stopPropagation();
              }}
              {...(r.drop ? dropProps(`nav:${r.key}`, r.drop) : {})}
            >
              <span
                className="fv-twist"
                aria-hidden="true"
                onClick={(e) => {
                  if (!r.expandable) return;
                  e.stopPropagation();
                  onToggle(r.key);
                }}
              >
                {r.expandable ? open ? <ChevronDown size={12} /> : <ChevronRight size={12} /> : null}
              </span>
              <Icon size={15} aria-hidden="true" className="fv-nav-icon" />
              <span className="fv-nav-label">{r.label}</span>
              {r.count ? <span className="fv-nav-count">{r.count}</span> : null}
            </li>
          );
        })}
      </ul>
    </nav>
  );
}

// ------------------------------------------------------------ the list

interface ItemListProps {
  listRef: React.RefObject<HTMLDivElement | null>;
  state: AppState;
  items: readonly FileNode[];
  sel: Selection;
  view: ViewMode;
  sort: SortKey;
  dir: 1 | -1;
  narrow: boolean;
  showLocation: boolean;
  trash: boolean;
  cut: readonly string[];
  renaming: { node: FileNode; attempt: number; value?: string } | null;
  emptyText: string;
  onSort: (k: SortKey) => void;
  onCols: (cols: number) => void;
  onClick: (e: ReactMouseEvent, n: FileNode) => void;
  onOpen: (n: FileNode) => void;
  onMenu: (e: ReactMouseEvent, n: FileNode) => void;
  onRename: (id: string, value: string) => void;
  onRenameCancel: () => void;
  onBackground: () => void;
  onDragStart: (e: ReactDragEvent, n: FileNode) => void;
  dropFor: (n: FileNode) => object;
  dropKey: string | null;
  onVisible: (from: number, to: number) => void;
}

const FALLBACK_HEIGHT: Record<string, number> = { details: 34, list: 30, tiles: 190, compact: 52 };

function ItemList(p: ItemListProps) {
  const { items, sel, view, state } = p;
  const scrollRef = useRef<HTMLDivElement>(null);
  const [box, setBox] = useState({ top: 0, height: 600, width: 800 });
  const compact = view === 'details' && (p.narrow || box.width < 420);
  const mode = compact ? 'compact' : view;
  const [rowH, setRowH] = useState(FALLBACK_HEIGHT[mode]);
  useEffect(() => setRowH(FALLBACK_HEIGHT[mode]), [mode]);
  const minCol = view === 'tiles' ? 156 : view === 'list' ? 240 : 0;
  const cols = minCol ? Math.max(1, Math.floor((box.width - 16) / minCol)) : 1;
  useEffect(() => p.onCols(cols), [cols]); // eslint-disable-line react-hooks/exhaustive-deps

  useLayoutEffect(() => {
    const el = scrollRef.current;
    if (!el) return;
    const measure = () => setBox({ top: el.scrollTop, height: el.clientHeight, width: el.clientWidth });
    measure();
    const ro = new ResizeObserver(measure);
    ro.observe(el);
    return () => ro.disconnect();
  }, []);

  const windowed = items.length > WINDOW_ABOVE;
  const rowCount = Math.ceil(items.length / cols);
  const firstRow = windowed ? Math.max(0, Math.floor(box.top / rowH) - OVERSCAN) : 0;
  const lastRow = windowed ? Math.min(rowCount - 1, Math.ceil((box.top + box.height) / rowH) + OVERSCAN) : rowCount - 1;
  const from = firstRow * cols;
  const to = Math.min(items.length, (lastRow + 1) * cols);
  const shown = items.slice(from, to);

  useEffect(() => {
    p.onVisible(from, to);
  }, [from, to, items.length]); // eslint-disable-line react-hooks/exhaustive-deps

  // Measure the real row height from the first rendered row.
  useLayoutEffect(() => {
    const first = scrollRef.current?.querySelector<HTMLElement>('.fv-row');
    const h = first?.getBoundingClientRect().height;
    if (h && Math.abs(h - rowH) > 0.5) setRowH(h);
  }, [shown.length > 0, mode]); // eslint-disable-line react-hooks/exhaustive-deps

  // Keep the cursor in view.
  useEffect(() => {
    if (!sel.cursor) return;
    const at = items.findIndex((n) => n.id === sel.cursor);
    const el = scrollRef.current;
    if (at < 0 || !el) return;
    const top = Math.floor(at / cols) * rowH;
    const header = view === 'details' && !compact ? 0 : 0;
    if (top < el.scrollTop) el.scrollTop = top;
    else if (top + rowH > el.scrollTop + el.clientHeight - header) el.scrollTop = top + rowH - el.clientHeight;
  }, [sel.cursor]); // eslint-disable-line react-hooks/exhaustive-deps

  const width = box.width;
  const showModified = !p.trash && width > 470;
  const showType = width > 720;
  const showBy = !p.trash && width > 940;
  const gridCols = [
    'minmax(200px, 1fr)',
    p.showLocation ? 'minmax(120px, 0.8fr)' : '',
    p.trash ? '150px' : '',
    showModified ? '150px' : '',
    showBy ? '140px' : '',
    showType ? '130px' : '',
    '96px',
  ].filter(Boolean).join(' ');
  const selected = new Set(sel.ids);
  const cutSet = new Set(p.cut);
  const SortHead = ({ k, label, end }: { k: SortKey; label: string; end?: boolean }) => (
    <div role="columnheader" className={`fv-th${end ? ' is-end' : ''}`} aria-sort={p.sort === k ? (p.dir === 1 ? 'ascending' : 'descending') : 'none'}>
      <button type="button" onClick={() => p.onSort(k)}>
        {label}
        {p.sort === k ? <span aria-hidden="true">{p.dir === 1 ? ' ▲' : ' ▼'}</span> : null}
      </button>
    </div>
  );


  const activeId = sel.cursor && items.some((n) => n.id === sel.cursor) ? rowId(sel.cursor) : undefined;
  const handlers = useRef(p);
  handlers.current = p;
  const colsShown = `${p.showLocation ? 'l' : ''}${p.trash ? 't' : ''}${showModified ? 'm' : ''}${showBy ? 'b' : ''}${showType ? 'y' : ''}`;
  return (
    <div className={`fv-list is-${mode}`}>
      {view === 'details' && !compact && (
        <div role="table" aria-label={t('files.sortBy')} className="fv-head-table">
        <div className="fv-head" role="row" style={{ gridTemplateColumns: gridCols }}>
          <SortHead k="name" label={t('common.name')} />
          {p.showLocation && <SortHead k="location" label={p.trash ? t('files.originalLocation') : t('common.location')} />}
          {p.trash && <SortHead k="trashed" label={t('files.dateDeleted')} />}
          {showModified && <SortHead k="modified" label={t('files.modified')} />}
          {showBy && <div role="columnheader" className="fv-th is-plain">{t('files.modifiedBy')}</div>}
          {showType && <SortHead k="type" label={t('common.type2')} />}
          <SortHead k="size" label={t('files.size')} end />
        </div>
        </div>
      )}
      <div
        className="fv-scroll"
        ref={scrollRef}
        tabIndex={-1}
        onScroll={(e) => {
          const el = e.currentTarget;
          setBox((b) => (b.top === el.scrollTop ? b : { ...b, top: el.scrollTop }));
        }}
        onClick={(e) => {
          if (e.target === e.currentTarget || (e.target as HTMLElement).classList.contains('fv-items')) p.onBackground();
        }}
      >
        {items.length === 0 ? (
          p.emptyText ? <div className="fv-empty">{p.emptyText}</div> : null
        ) : (
          <div
            ref={p.listRef}
            className="fv-items"
            role="listbox"
            aria-multiselectable="true"
            aria-label={t('common.files')}
            aria-activedescendant={activeId}
            tabIndex={0}
            style={{
              paddingTop: firstRow * rowH,
              paddingBottom: Math.max(0, (rowCount - lastRow - 1) * rowH),
              gridTemplateColumns: cols > 1 ? `repeat(${cols}, minmax(0, 1fr))` : undefined,
            }}
          >
            {shown.map((n) => (
              <Row
                key={n.id}
                n={n}
                h={handlers}
                state={state}
                selected={selected.has(n.id)}
                cursor={sel.cursor === n.id}
                cut={cutSet.has(n.id)}
                renaming={p.renaming?.node.id === n.id ? p.renaming : null}
                view={view}
                compact={compact}
                gridCols={gridCols}
                cols={colsShown}
                dropOn={p.dropKey === `row:${n.id}`}
              />
            ))}
          </div>
        )}
      </div>
    </div>
  );
}

interface RowProps {
  n: FileNode;
  h: { current: ItemListProps };
  state: AppState;
  selected: boolean;
  cursor: boolean;
  cut: boolean;
  renaming: { node: FileNode; attempt: number; value?: string } | null;
  view: ViewMode;
  compact: boolean;
  gridCols: string;
  /** Which optional columns show: l location, t deleted, m modified, b by, y type. */
  cols: string;
  dropOn: boolean;
}

// One row; drawn again only when its own data changes, so scrolling renders just the rows that come into view.
const Row = memo(function Row({ n, h, state, selected, cursor, cut, renaming, view, compact, gridCols, cols, dropOn }: RowProps) {
  const p = h.current;
  const date = cols.includes('t') ? n.trashedAt : n.modifiedAt;
  const locationOf = (x: FileNode) => {
    const parent = x.parentId ? nodeById(state, x.parentId) : undefined;
    const root = rootById(state, x.rootId);
    return parent ? displayPath(state, parent) : root ? rootLabel(state, root) : '';
  };
  return (
    <div
      id={rowId(n.id)}
      role="option"
      aria-selected={selected}
      className={`fv-row${selected ? ' is-selected' : ''}${cursor ? ' is-cursor' : ''}${cut ? ' is-cut' : ''}${n.id.startsWith('@ix-wait') ? ' is-wait' : ''}`}
      style={view === 'details' && !compact ? { gridTemplateColumns: gridCols } : undefined}
      draggable={!isPseudo(n.id) && !n.trashedAt && !renaming}
      data-id={n.id}
      onClick={(e) => h.current.onClick(e, n)}
      onDoubleClick={() => h.current.onOpen(n)}
      onContextMenu={(e) => h.current.onMenu(e, n)}
      onDragStart={(e) => h.current.onDragStart(e, n)}
      {...p.dropFor(n)}
      data-drop={dropOn ? 'on' : undefined}
    >
      <div className="fv-cell fv-name">
        {view === 'tiles' ? <span className="fv-tile-pic">{iconFor(n, 40)}</span> : iconFor(n)}
        {renaming ? (
          <RenameField key={renaming.attempt} node={n} value={renaming.value} onDone={(v) => h.current.onRename(n.id, v)} onCancel={() => h.current.onRenameCancel()} />
        ) : (
          <span className="fv-label">{n.name}</span>
        )}
        {n.favorite && <Star size={12} aria-label={t('common.pinned')} className="fv-mark" />}
      </div>
      {view === 'details' && !compact && (
        <>
          {cols.includes('l') && <div className="fv-cell is-dim">{locationOf(n)}</div>}
          {cols.includes('t') && <div className="fv-cell is-dim">{n.trashedAt ? formatDateTime(n.trashedAt) : ''}</div>}
          {cols.includes('m') && <div className="fv-cell is-dim">{n.modifiedAt ? formatDateTime(n.modifiedAt) : ''}</div>}
          {cols.includes('b') && <div className="fv-cell is-dim">{state.people.find((x) => x.id === n.modifiedBy)?.name ?? ''}</div>}
          {cols.includes('y') && <div className="fv-cell is-dim">{n.id.startsWith('@ix-wait') ? '' : typeLabel(n)}</div>}
          <div className="fv-cell is-dim is-end">{sizeText(state, n)}</div>
        </>
      )}
      {compact && (
        <div className="fv-sub is-dim">
          {[date ? formatDateTime(date) : '', sizeText(state, n), cols.includes('l') ? locationOf(n) : ''].filter(Boolean).join(' · ')}
        </div>
      )}
    </div>
  );
});

function RenameField({ node, value, onDone, onCancel }: { node: FileNode; value?: string; onDone: (v: string) => void; onCancel: () => void }) {
  const ref = useRef<HTMLInputElement>(null);
  const done = useRef(false);
  useEffect(() => {
    const el = ref.current;
    if (!el) return;
    el.focus();
    const text = el.value;
    const dot = node.kind === 'file' ? text.lastIndexOf('.') : -1;
    el.setSelectionRange(0, dot > 0 ? dot : text.length);
  }, [node]);
  const finish = (v: string | null) => {
    if (done.current) return;
    done.current = true;
    if (v === null) onCancel();
    else onDone(v);
  };
  return (
    <input
      ref={ref}
      className="fv-rename"
      defaultValue={value ?? node.name}
      aria-label={t('common.rename')}
      onClick={(e) => e.stopPropagation()}
      onDoubleClick={(e) => e.stopPropagation()}
      onKeyDown={(e) => {
        e.stopPropagation();
        if (e.key === 'Enter') finish(e.currentTarget.value);
        else if (e.key === 'Escape') finish(null);
      }}
      onBlur={(e) => finish(e.currentTarget.value)}
    />
  );
}
