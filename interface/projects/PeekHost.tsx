// The quick view's place beside a project's tabs, shown while the properties
// peek is open; the peek's code loads when it is first shown.
import { lazy, Suspense, useSyncExternalStore } from 'react';
import { devicePrefs } from '../shell/prefs';

const ProjectPeek = lazy(() => import('./ProjectPeek'));
const KEY = 'drovanta:props-peek';

const listeners = new Set<() => void>();
let open: boolean | null = null;

function read(): boolean {
  if (open === null) open = devicePrefs().get(KEY) === true;
  return open;
}

/** Opens or closes the properties peek; remembered on this device. */
export function setPropsPeek(next: boolean): void {
  if (read() === next) return;
  open = next;
  devicePrefs().set(KEY, next);
  for (const l of [...listeners]) l();
}

export function usePropsPeek(): boolean {
  return useSyncExternalStore(
    (l) => {
      listeners.add(l);
      return () => listeners.delete(l);
    },
    read,
    read,
  );
}

export function ProjectPeekHost({ projectId }: { projectId: string | null }) {
  const shown = usePropsPeek();
  if (!projectId || !shown) return null;
  return (
    <Suspense fallback={null}>
      <ProjectPeek projectId={projectId} onClose={() => setPropsPeek(false)} />
    </Suspense>
  );
}
