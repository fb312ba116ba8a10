// The view and dialog hosts. Views and dialogs are chunks of their own,
// loaded by tab and by dialog type; a tab whose view is not built yet shows an
// honest empty state instead of a stand-in.
import { lazy, Suspense, useLayoutEffect, type ComponentType, type LazyExoticComponent } from 'react';
import { Construction } from 'lucide-react';
import { EmptyPlaceholder } from '../kit/primitives';
import { FaultBoundary } from '../shell/fault';
import { t } from '../shell/lang';
import { TAB_LABELS } from '../shell/navigation';
import type { Scope } from '../shell/page';
import { TabIcon } from './tabStyles';

export interface ViewProps {
  scope: Scope;
  projectId: string | null;
  item: string | null;
}

type ViewModule = { default: ComponentType<ViewProps> };

/** Tab -> loader of its view. Tabs without an entry show the empty state. */
export const VIEW_LOADERS: Partial<Record<string, () => Promise<ViewModule>>> = {
  files: () => import('../files/view/FilesView'),
  mail: () => import('../mail/MailTab'),
};

export interface DialogRequest {
  type: string;
  [field: string]: unknown;
}

export type DialogModule = { default: ComponentType<{ request: DialogRequest; onClose: () => void }> };

/** Dialog type -> loader of its component. A type without an entry opens nothing. */
export const DIALOG_COMPONENTS: Partial<Record<string, () => Promise<DialogModule>>> = {
  'save-template': () => import('../kit/SaveTemplateDialog') as unknown as Promise<DialogModule>,
  'rename-objects': () => import('../kit/RenameObjectsDialog') as unknown as Promise<DialogModule>,
  'project-drop': () => import('../files/projectDrop/ProjectDrop') as unknown as Promise<DialogModule>,
  'link-folder': () => import('../files/linkFolder/LinkFolderDialog') as unknown as Promise<DialogModule>,
  'project-folders': () => import('../files/linkFolder/ProjectFoldersDialog') as unknown as Promise<DialogModule>,
};

/**
 * Whether a dialog type opens anything yet. Menu entries and commands that
 * only open a dialog hide while it is missing, so that no entry does nothing.
 */
export function hasDialog(type: string): boolean {
  return !!DIALOG_COMPONENTS[type];
}

const lazyViews = new Map<string, LazyExoticComponent<ComponentType<ViewProps>>>();

function viewOf(tab: string) {
  const load = VIEW_LOADERS[tab];
  if (!load) return null;
  let view = lazyViews.get(tab);
  if (!view) {
    view = lazy(load);
    lazyViews.set(tab, view);
  }
  return view;
}

let firstViewMarked = false;

function FirstViewMark() {
  useLayoutEffect(() => {
    if (firstViewMarked) return;
    firstViewMarked = true;
    try {
      performance.mark('dv:first-view');
    } catch {
      // Marks are only for the developer tools.
    }
  }, []);
  return null;
}

export function ViewComing({ tab }: { tab: string }) {
  const label = TAB_LABELS[tab] ?? tab;
  return (
    <div className="view-coming" data-tab={tab}>
      <EmptyPlaceholder icon={<span className="view-coming-icon"><TabIcon tab={tab} size={28} /><Construction size={14} aria-hidden="true" /></span>}>
        <h2>{t('shell.viewComing')}</h2>
        <p>{t('shell.viewComingLead', { tab: label })}</p>
      </EmptyPlaceholder>
    </div>
  );
}

export function ViewHost({ tab, ...props }: ViewProps & { tab: string }) {
  const View = viewOf(tab);
  return (
    <div className="view" data-tab={tab}>
      <FaultBoundary place={`ansicht:${tab}`} inline>
        <Suspense fallback={<div className="view-loading" />}>
          <FirstViewMark />
          {View ? <View {...props} /> : <ViewComing tab={tab} />}
        </Suspense>
      </FaultBoundary>
    </div>
  );
}
