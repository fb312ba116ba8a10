// The palette's sources from the files side: file names from the host's file
// index and file contents from its full-text index, and pasted paths and
// addresses resolved to the program's places and opened there. Without a
// file index (the browser build) file hits come from the state tree alone.
import type { AppState, FileNode, FileRoot } from '../../state/core/records';
import type { FilesIndexMembers } from '../../state/platform/platform';
import { rootById, rootLabel } from '../../state/domain/files/fileLookups';
import { projectTitle } from '../../state/domain/naming/naming';
import { fileIndex, indexedRoots, nodeAtRel, searchIndex } from './fileindex';
import { contentLines, type HitLine } from './contentSearch';
import { getState } from '../../state/core/store';
import { locate, type Located as Place } from './locate';
import { t } from '../../shell/lang';
import { placeOfProject, revealProject, showToast, type Located, type PaletteEntry, type PaletteSources } from '../../layout/frame';
import { navigate, type RoutePart } from '../../shell/navigation';
import { devicePrefs } from '../../shell/prefs';
import { noteFileOpen } from '../../shell/recent';
import { filesTabRoute, openExternal, openInFilesTab } from '../../kit/shellLinks';

/** Hits of a palette file search: names, and contents for queries of at least 2 characters. */
export const NAME_HITS = 8;
export const CONTENT_HITS = 6;

export interface FileSourceDeps {
  state(): AppState;
  index(): Pick<FilesIndexMembers, 'search'> | null;
  /** The roots whose files this device indexes. */
  indexedRoots(rootIds: readonly string[]): string[];
  contents(query: string, rootIds: readonly string[]): Promise<{ hits: readonly HitLine[] }>;
  /** Opens a node (or the folder of a node not yet in the tree) in the files tab of its place. */
  openNode(root: FileRoot, node: FileNode | undefined, folder: FileNode | undefined): void;
}

function parentRel(rel: string): string {
  const at = rel.lastIndexOf('/');
  return at < 0 ? '' : rel.slice(0, at);
}

/** "Project › Folder" (or the root's label), leaving out what is missing. */
function placeHint(state: AppState, root: FileRoot | undefined, rel: string): string | undefined {
  const project = root?.projectId ? state.projects.find((p) => p.id === root.projectId) : undefined;
  const where = project ? projectTitle(project) : root ? rootLabel(state, root) : '';
  const folder = parentRel(rel).split('/').filter(Boolean).at(-1) ?? '';
  return [where, folder].filter(Boolean).join(' › ') || undefined;
}

function entryFor(deps: FileSourceDeps, state: AppState, rootId: string, rel: string, name: string, kind: 'file' | 'folder' | 'content', hint?: string): PaletteEntry {
  const root = rootById(state, rootId);
  const node = nodeAtRel(state, rootId, rel);
  return {
    id: `${kind === 'content' ? 'content' : 'file'}:${rootId}:${rel}`,
    group: kind === 'content' ? t('suche.paletteContents') : t('common.files'),
    icon: kind,
    title: name,
    hint: hint ?? placeHint(state, root, rel),
    kind: 'file',
    projectId: root?.projectId ?? null,
    nodeId: node?.id,
    run: () => {
      const now = deps.state();
      const r = rootById(now, rootId);
      if (r) deps.openNode(r, nodeAtRel(now, rootId, rel), nodeAtRel(now, rootId, parentRel(rel)));
    },
  };
}

/** The file search of the palette over the file index; nothing without one. */
export function fileSearch(deps: FileSourceDeps): NonNullable<PaletteSources['files']> {
  return (query, deliver, cancelled) => {
    const index = deps.index();
    const state = deps.state();
    const roots = deps.indexedRoots(state.fileRoots.map((r) => r.id));
    if (!index || !roots.length) return;
    let names: PaletteEntry[] = [];
    let contents: PaletteEntry[] = [];
    const send = () => {
      if (!cancelled()) deliver(names, contents);
    };
    void searchIndex(index, query, { roots }, NAME_HITS).then(
      (hits) => {
        names = hits.items.slice(0, NAME_HITS).map((i) => entryFor(deps, deps.state(), i.rootId, i.rel, i.name, i.kind === 'folder' ? 'folder' : 'file'));
        send();
      },
      (e) => console.error('Dateisuche', e),
    );
    if (query.trim().length < 2) return;
    void deps.contents(query, roots).then(
      (r) => {
        contents = r.hits.slice(0, CONTENT_HITS).map((h) => entryFor(deps, deps.state(), h.rootId, h.rel, h.name, 'content', h.spot || undefined));
        if (contents.length) send();
      },
      (e) => console.error('Dateisuche', e),
    );
  };
}

/** Where a pasted text leads, in the palette's terms. */
export function placeOf(state: AppState, text: string): Located {
  const found = locate(state, text, { projectsWord: t('common.projects') });
  if (!found) return null;
  if (found.kind === 'shareLink') return { kind: 'share' };
  if (found.kind === 'outside') return { kind: 'outside' };
  if (found.kind === 'project') return { kind: 'project', projectId: found.projectId };
  const root = rootById(state, found.rootId);
  return { kind: 'root', label: root ? rootLabel(state, root) : '' };
}

export interface OpenDeps {
  state(): AppState;
  navigate(route: RoutePart): void;
  openExternal(url: string): void;
  toast(text: string): void;
  /** Shows the project in the sidebar; the sidebar's own by default. */
  reveal?: typeof revealProject;
}

/** Opens a pasted path or address: its project or root in the files tab, an outside address in the browser. */
export function openPlace(deps: OpenDeps, text: string): boolean {
  const state = deps.state();
  const found: Place | null = locate(state, text, { projectsWord: t('common.projects') });
  const web = /^https?:\/\//i.test(text.trim());
  if (!found || found.kind === 'shareLink' || found.kind === 'outside') {
    if (web) deps.openExternal(text.trim());
    else deps.toast(t('files.wasnTFound', { text }));
    return false;
  }
  if (found.missing.length) deps.toast(t('locate.notFoundBelow', { path: found.missing.join('\\') }));
  if (found.kind === 'project') (deps.reveal ?? revealProject)(found.projectId, placeOfProject(state, found.projectId));
  deps.navigate(filesTabRoute(found.kind === 'project' ? { projectId: found.projectId } : rootById(state, found.rootId), found.fileId ?? found.folderId));
  return true;
}

export const realFileIndex = { index: fileIndex, indexedRoots, contents: (query: string, rootIds: readonly string[]) => contentLines(getState(), query, rootIds) };

/** The files side's palette sources over the page: what the files area registers with the frame. */
export function pageSources(): PaletteSources {
  return {
    files: fileSearch({
      ...realFileIndex,
      state: getState,
      openNode: (root, node, folder) => {
        if (node?.kind === 'file') noteFileOpen(devicePrefs(), getState(), node);
        openInFilesTab(root, node?.id ?? folder?.id ?? null);
      },
    }),
    locate: (text) => placeOf(getState(), text),
    openLocation: (text) => void openPlace({ state: getState, navigate: (r) => navigate(r), openExternal, toast: (m) => void showToast(m) }, text),
  };
}
