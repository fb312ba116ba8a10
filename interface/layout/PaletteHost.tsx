// The palette's host: loads the palette a little after start (or at once when
// it is opened earlier), shows the keyboard-shortcut help, and hosts the
// project picker that any part asks for with `askProject`.
import { Suspense, useEffect, useState, useSyncExternalStore } from 'react';
import { loadable } from '../kit/loadable';
import { useBackClose } from '../shell/backStack';
import { useNarrow } from '../kit/primitives';
import { setPalette, setShortcutHelp, usePalette, useShortcutHelp } from './uiState';
import { ShortcutHelp } from './ShortcutHelp';
import type { ProjectRequest } from '../kit/projectRequest';
import { preloadAutomationEntries } from './automationEntry';
import { loadPaletteSources } from './registry';
import './shellParts.css';

const LOAD_AFTER_MS = 1500;

// The palette comes with the areas' sources (file names and contents, pasted locations).
const loadPalette = () => Promise.all([import('./palette/CommandPalette'), loadPaletteSources()]).then(([palette]) => palette);
const Palette = loadable(loadPalette);

// ---------------------------------------------------------------- project picker

let pending: { request: ProjectRequest; seq: number } | null = null;
let seq = 0;
const pickListeners = new Set<() => void>();

function tellPick(): void {
  for (const l of [...pickListeners]) l();
}

/** Shows the project picker for the request; a newer request replaces a pending one. */
export function askProject(request: ProjectRequest): void {
  pending = { request, seq: ++seq };
  tellPick();
}

function clearRequest(): void {
  pending = null;
  tellPick();
}

// The picker with suggestions and recent projects, loaded on the first request and kept.
const PickDialog = loadable(() => import('../kit/ProjectPickDialog'));

function ProjectPickerHost() {
  const current = useSyncExternalStore(
    (l) => {
      pickListeners.add(l);
      return () => pickListeners.delete(l);
    },
    () => pending,
    () => pending,
  );
  // On phones the back gesture closes the picker first.
  useBackClose(useNarrow() && current !== null, clearRequest);
  if (!current) return null;
  return (
    <Suspense fallback={null}>
      <PickDialog key={current.seq} request={current.request} onClose={clearRequest} />
    </Suspense>
  );
}

// ---------------------------------------------------------------- project icon

let iconRequest: { projectId: string; anchor: HTMLElement; seq: number } | null = null;
const iconListeners = new Set<() => void>();

function tellIcon(): void {
  for (const l of [...iconListeners]) l();
}

/** The row a project's icon popover hangs from: the sidebar's or the drawer's, whichever is shown. */
function projectRowOf(projectId: string): HTMLElement | null {
  const rows = document.querySelectorAll<HTMLElement>(`[id="sb-project-${CSS.escape(projectId)}"]`);
  return [...rows].find((r) => r.getClientRects().length > 0) ?? null;
}

/** Opens the icon and colour popover on the project's row; closing it gives focus back to the row. */
export function askProjectIcon(projectId: string, anchor: HTMLElement | null = projectRowOf(projectId)): void {
  if (!anchor) return;
  iconRequest = { projectId, anchor, seq: ++seq };
  tellIcon();
}

function clearIcon(): void {
  iconRequest = null;
  tellIcon();
}

const IconPop = loadable(() => import('./projectIconPop'));

function ProjectIconHost() {
  const current = useSyncExternalStore(
    (l) => {
      iconListeners.add(l);
      return () => iconListeners.delete(l);
    },
    () => iconRequest,
    () => iconRequest,
  );
  useBackClose(useNarrow() && current !== null, clearIcon);
  if (!current) return null;
  return (
    <Suspense fallback={null}>
      <IconPop key={current.seq} projectId={current.projectId} anchor={current.anchor} onClose={clearIcon} />
    </Suspense>
  );
}

// ---------------------------------------------------------------- host

export function CommandPaletteHost() {
  const open = usePalette();
  const help = useShortcutHelp();
  const [loaded, setLoaded] = useState(false);
  useEffect(() => {
    let live = true;
    const timer = setTimeout(() => void Palette.preload().then(() => live && setLoaded(true), (e) => console.error('Palette', e)), LOAD_AFTER_MS);
    return () => {
      live = false;
      clearTimeout(timer);
    };
  }, []);
  useEffect(() => {
    if (open && !loaded) void Palette.preload().then(() => setLoaded(true), (e) => console.error('Palette', e));
  }, [open, loaded]);
  useEffect(() => preloadAutomationEntries(), []);
  useEffect(() => {
    const show = () => setShortcutHelp(true);
    window.addEventListener('drovanta:shortcuts', show);
    return () => window.removeEventListener('drovanta:shortcuts', show);
  }, []);
  useBackClose(useNarrow() && open, () => setPalette(false));
  return (
    <>
      {open && loaded && (
        <Suspense fallback={null}>
          <Palette />
        </Suspense>
      )}
      {help && <ShortcutHelp onClose={() => setShortcutHelp(false)} />}
      <ProjectPickerHost />
      <ProjectIconHost />
    </>
  );
}
