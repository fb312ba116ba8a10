// The project's quick view on phones: a sheet from the bottom over the page.
// A press on the backdrop, Escape and the back gesture close it; Tab stays
// inside, and focus goes back to where it was.
import { lazy, Suspense, useEffect, useRef } from 'react';
import { useTabTrap } from '../kit/focusTrap';
import { setPropsPeek, usePropsPeek } from '../projects/PeekHost';
import { useBackClose } from '../shell/backStack';
import { t } from '../shell/lang';

const ProjectPeek = lazy(() => import('../projects/ProjectPeek'));

function Sheet({ projectId }: { projectId: string }) {
  const ref = useRef<HTMLDivElement>(null);
  const close = () => setPropsPeek(false);
  useBackClose(true, close);
  useTabTrap(ref);
  useEffect(() => {
    const back = document.activeElement instanceof HTMLElement ? document.activeElement : null;
    ref.current?.focus({ preventScroll: true });
    return () => {
      if (back?.isConnected) back.focus({ preventScroll: true });
    };
  }, []);
  return (
    <div className="peek-sheet-backdrop" onClick={(e) => e.target === e.currentTarget && close()}>
      <div
        ref={ref}
        className="peek-sheet"
        role="dialog"
        aria-modal="true"
        aria-label={t('common.properties')}
        tabIndex={-1}
        onKeyDown={(e) => {
          if (e.key !== 'Escape' || e.defaultPrevented) return;
          e.stopPropagation();
          close();
        }}
      >
        <Suspense fallback={null}>
          <ProjectPeek projectId={projectId} onClose={close} />
        </Suspense>
      </div>
    </div>
  );
}

export function PeekSheet({ projectId }: { projectId: string | null }) {
  const open = usePropsPeek();
  if (!projectId || !open) return null;
  return <Sheet projectId={projectId} />;
}
