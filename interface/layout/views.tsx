// The view and dialog hosts. Views and dialogs are chunks of their own,
// registered by the areas (registry.ts) and loaded by tab and by dialog
// type. A tab whose view is not built yet is not offered at all (the tab
// filter leaves it out), so the host draws nothing for it.
import { Suspense, useLayoutEffect, type ComponentType } from 'react';
import { loadable, type Loadable } from '../kit/loadable';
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

const viewSkeleton = () => <div className="view-loading">{skeletonTree()}</div>;

/**
 * A component drawn from a chunk, with the start's first-view mark when `firstView` is set: the
 * mark comes with the component's content, not with the skeleton or nothing drawn before it.
 */
export function withFirstViewMark<P extends object>(Drawn: ComponentType<P>): ComponentType<P & { firstView?: boolean }> {
  return function MarkedContent({ firstView, ...props }: P & { firstView?: boolean }) {
    return (
      <>
        {firstView && <FirstViewMark />}
        <Drawn {...(props as P)} />
      </>
    );
  };
}

// Each view by its loader: a view that is registered again comes from its new loader.
const views = new Map<ViewLoader, Loadable<ViewProps & { firstView?: boolean }>>();

function viewOf(load: ViewLoader): Loadable<ViewProps & { firstView?: boolean }> {
  let view = views.get(load);
  if (!view) {
    view = loadable(() => load().then((module) => ({ default: withFirstViewMark(module.default) })), viewSkeleton);
    views.set(load, view);
  }
  return view;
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
  const View = load ? viewOf(load) : null;
  return (
    <div className="view" data-tab={tab}>
      <FaultBoundary place={`ansicht:${tab}`} inline>
        <Suspense fallback={viewSkeleton()}>{View ? <View firstView {...props} /> : <FirstViewMark />}</Suspense>
      </FaultBoundary>
    </div>
  );
}
