// The view and dialog hosts. Views and dialogs are chunks of their own,
// registered by the areas (registry.ts) and loaded by tab and by dialog
// type. A tab whose view is not built yet is not offered at all (the tab
// filter leaves it out), so the host draws nothing for it.
import { startTransition, Suspense, useEffect, useLayoutEffect, useState } from 'react';
import { logMark } from '../shell/applog';
import { firstViewShown } from '../state/core/firstView';
import { FaultBoundary } from '../shell/fault';
import { skeletonTree } from './skeleton';
import { dialogLoader, viewLoader, type DialogModule, type ViewModule, type ViewProps } from './registry';

// The kit's own dialogs, which the frame offers itself; the areas add theirs to the registry.
const FRAME_DIALOGS: Partial<Record<string, () => Promise<DialogModule>>> = {
  'save-template': () => import('../kit/SaveTemplateDialog') as unknown as Promise<DialogModule>,
  'rename-objects': () => import('../kit/RenameObjectsDialog') as unknown as Promise<DialogModule>,
};

/** The loader of a dialog type: the registered one, else the frame's own. */
export function dialogModule(type: string): (() => Promise<DialogModule>) | undefined {
  return dialogLoader(type) ?? FRAME_DIALOGS[type];
}

/**
 * Whether a dialog type opens anything yet. Menu entries and commands that
 * only open a dialog hide while it is missing, so that no entry does nothing.
 */
export function hasDialog(type: string): boolean {
  return !!dialogModule(type);
}

type ViewLoader = () => Promise<ViewModule>;

// Each view's module once it is in, by its loader, and the loads under way. A view is not drawn
// through React's lazy: the content that replaces a suspended boundary's skeleton is held back
// until 300 ms after that skeleton came, however soon the module was in, and so every first
// visit of a view took at least that long.
const viewModules = new Map<ViewLoader, ViewModule['default']>();
const viewLoads = new Map<ViewLoader, Promise<void>>();

function loadView(load: ViewLoader): Promise<void> {
  let loading = viewLoads.get(load);
  if (!loading) {
    loading = load().then(
      (module) => void viewModules.set(load, module.default),
      (error: unknown) => {
        // A later visit (or the fault's retry) tries again.
        viewLoads.delete(load);
        throw error;
      },
    );
    viewLoads.set(load, loading);
  }
  return loading;
}

const viewSkeleton = () => <div className="view-loading">{skeletonTree()}</div>;

/** The view of `load`, its skeleton while its module loads; a failed load is the fault boundary's. */
function LoadedView({ load, ...props }: ViewProps & { load: ViewLoader }) {
  const View = viewModules.get(load);
  const [failed, setFailed] = useState<{ error: unknown } | null>(null);
  const [, setLoaded] = useState(false);
  useEffect(() => {
    if (View) return;
    let live = true;
    loadView(load).then(
      () => {
        // A transition, as the view's first render was before: a large view renders in slices.
        if (live) startTransition(() => setLoaded(true));
      },
      (error: unknown) => {
        if (live) setFailed({ error });
      },
    );
    return () => {
      live = false;
    };
  }, [load, View]);
  if (failed) throw failed.error;
  if (!View) return viewSkeleton();
  return (
    <Suspense fallback={viewSkeleton()}>
      <FirstViewMark />
      <View {...props} />
    </Suspense>
  );
}

/** Logs the start's first content on screen; a signed-out start's sign-in screen counts as well. */
export function FirstViewMark() {
  useLayoutEffect(() => {
    // Also lets the background work go on that waits for the first view.
    if (!firstViewShown()) return;
    try {
      performance.mark('dv:first-view');
    } catch {
      // Marks are only for the developer tools.
    }
    // The first view's content on screen, with its wall-clock time like "Erstes Bild": the
    // animation frame after the next begins once the view's frame has been composited.
    if (typeof requestAnimationFrame === 'function') {
      requestAnimationFrame(() => requestAnimationFrame(() => logMark('Erste Ansicht', `um ${Math.round(performance.timeOrigin + performance.now())}`)));
    }
  }, []);
  return null;
}

export function ViewHost({ tab, ...props }: ViewProps & { tab: string }) {
  const load = viewLoader(tab) as ViewLoader | undefined;
  return (
    <div className="view" data-tab={tab}>
      <FaultBoundary place={`ansicht:${tab}`} inline>
        {load ? <LoadedView load={load} {...props} /> : <FirstViewMark />}
      </FaultBoundary>
    </div>
  );
}
