// The scan that turns the folders of the company's main storage and of my
// personal project folders into projects. Only the main window inside the
// desktop host scans (it alone reaches local and network folders); one scan
// runs at a time and a call during a scan joins it.
import type { AppState, StorageLocation } from '../state/core/records';
import { getPlatform } from '../state/platform/platform';
import { mainStorage } from '../state/domain/setup/setup';
import { COMPANY_BASE, projectBases, projectDepth } from '../state/domain/projects/projectBases';
import { mergeFolderScan, type ScannedFolder } from '../state/domain/projects/folderScan';
import { storageLabel } from '../state/domain/files/storagePlaces';
import { beginActivity, type ActivityHandle, type ActivityOptions } from '../shell/notices/activities';
import { appLog, errorText, logInfo } from '../shell/applog';
import { ownWindow } from '../shell/page';

export interface LocalDir {
  name: string;
  mtimeMs?: number;
}

/** The folder's path as the host reads it: the address without trailing separators, then the path's segments. */
export function storagePathOf(storage: StorageLocation): string {
  const base = (storage.url ?? '').replace(/[\\/]+$/, '');
  const sep = base.includes('\\') ? '\\' : '/';
  const parts = (storage.path ?? '').split(/[\\/]+/).filter(Boolean);
  return [base, ...parts].join(sep);
}

/**
 * Lists a folder and, in parallel, its sub-folders down to `depth` further
 * levels. A sub-folder that cannot be listed has no children; the top folder
 * failing rejects. `progress(done, total)` counts the folders listed.
 */
export async function listLocalFolders(
  list: (path: string) => Promise<LocalDir[]>,
  path: string,
  depth: number,
  progress?: (done: number, total: number) => void,
): Promise<ScannedFolder[]> {
  const sep = path.includes('\\') ? '\\' : '/';
  let total = 0;
  let done = 0;
  const walk = async (at: string, left: number, top: boolean, into?: ScannedFolder): Promise<ScannedFolder[]> => {
    let entries: LocalDir[];
    try {
      entries = (await list(at)).filter((e) => e && typeof e.name === 'string' && !e.name.startsWith('.'));
    } catch (e) {
      if (top) throw e;
      // No children, and marked: the merge must not take its projects for gone.
      if (into) into.unreadable = true;
      return [];
    }
    if (left > 0) {
      total += entries.length;
      progress?.(done, total);
    }
    return Promise.all(
      entries.map(async (e): Promise<ScannedFolder> => {
        const node: ScannedFolder = { name: e.name, ...(typeof e.mtimeMs === 'number' && e.mtimeMs > 0 ? { modifiedAt: new Date(e.mtimeMs).toISOString() } : {}) };
        if (left > 0) {
          node.children = await walk(`${at.replace(/[\\/]+$/, '')}${sep}${e.name}`, left - 1, false, node);
          done += 1;
          progress?.(done, total);
        }
        return node;
      }),
    );
  };
  return walk(path.replace(/[\\/]+$/, '') || path, Math.max(0, depth), true);
}

export interface ScanDeps {
  getState(): AppState;
  applyExternal(recipe: (d: AppState) => unknown): void;
  list(path: string): Promise<LocalDir[]>;
  /** The progress activity of one base's listing (the notice list's); none in tests that do not look. */
  activity?: (options: ActivityOptions) => ActivityHandle;
  /** What the activity's retry runs: a new scan. */
  rescan?: () => void;
  now?: () => Date;
}

/** One scan of every base: answers the main storage's error text, or null. */
export async function runFolderScan(deps: ScanDeps): Promise<string | null> {
  const state = deps.getState();
  let mainError: string | null = null;
  const main = mainStorage(state);
  const bases = [
    ...(main.kind === 'network' ? [{ id: COMPANY_BASE, storage: main, depth: projectDepth(state), area: 'hauptablage' }] : []),
    ...projectBases(state)
      .filter((b) => b.scope === 'personal' && b.storage.kind === 'network')
      .map((b) => ({ id: b.id, storage: b.storage, depth: b.depth, area: 'projektordner' })),
  ];
  for (const base of bases) {
    const company = base.id === COMPANY_BASE;
    const activity = deps.activity?.({
      key: company ? 'projects:main' : `projects:${base.id}`,
      kind: 'projects',
      scope: storageLabel(base.storage),
      logArea: base.area,
      retry: deps.rescan,
    });
    try {
      const tree = await listLocalFolders(deps.list, storagePathOf(base.storage), base.depth, (done, total) => activity?.progress(done, total));
      let created = 0;
      let top = 0;
      deps.applyExternal((d) => {
        const r = mergeFolderScan(d, { baseId: base.id, storage: base.storage, depth: base.depth, tree, now: deps.now?.() ?? new Date() });
        created = r.created;
        top = r.top;
      });
      logInfo(
        base.area,
        company
          ? `lokale Hauptablage gelesen (Tiefe ${base.depth}): ${top} Ordner oben, ${created} neu als Projekt übernommen`
          : `persönlicher Projekt-Überordner gelesen (Tiefe ${base.depth}): ${top} Ordner oben, ${created} neu`,
      );
      activity?.done();
    } catch (e) {
      activity?.fail(e);
      const text = errorText(e);
      appLog('warn', base.area, company ? `lokale Hauptablage nicht lesbar: ${text}` : `persönlicher Projekt-Überordner nicht lesbar: ${text}`);
      if (company) mainError = text;
    }
  }
  return mainError;
}

let running: Promise<string | null> | null = null;

/** Scans the project folders (main window of the desktop host only; elsewhere answers null). */
export function scanProjectFolders(): Promise<string | null> {
  const platform = getPlatform();
  const list = platform?.files?.listLocalDirs;
  if (platform?.kind !== 'desktop' || ownWindow || !list) return Promise.resolve(null);
  running ??= import('../state/core/store')
    .then((store) =>
      runFolderScan({
        getState: store.getState,
        applyExternal: store.applyExternal,
        list: async (path) => ((await list(path)) as LocalDir[]) ?? [],
        activity: beginActivity,
        rescan: () => void scanProjectFolders().catch(() => {}),
      }),
    )
    .finally(() => {
      running = null;
    });
  return running;
}

const EVERY_MS = 120_000;

/** The root's scans: at mount, every two minutes and whenever the window gains focus. */
export function startFolderScans(): () => void {
  if (ownWindow) return () => {};
  const scan = () => void scanProjectFolders().catch(() => {});
  scan();
  const timer = setInterval(scan, EVERY_MS);
  window.addEventListener('focus', scan);
  return () => {
    clearInterval(timer);
    window.removeEventListener('focus', scan);
  };
}
