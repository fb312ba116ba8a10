// The project's quick view (the projects area's part): beside the tabs on wide
// screens, on phones a sheet from the bottom over the page.
// A press on the backdrop, Escape and the back gesture close it; Tab stays
// inside, and focus goes back to where it was.
import { useEffect, useRef } from 'react';
import { useTabTrap } from '../kit/focusTrap';
import { setPropsPeek, usePropsPeek } from './uiState';
import { FramePart } from './FramePart';
import { PaneDivider, usePaneWidth } from './panes';
import { useBackClose } from '../shell/backStack';
import { t } from '../shell/lang';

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
        <FramePart name="project-peek" projectId={projectId} onClose={close} />
      </div>
    </div>
  );
}

export function PeekSheet({ projectId }: { projectId: string | null }) {
  const open = usePropsPeek();
  if (!projectId || !open) return null;
  return <Sheet projectId={projectId} />;
}

/** Wide: the quick view in a pane of its own beside the view, its width set by the divider and kept per device. */
export function ProjectPeekHost({ projectId }: { projectId: string | null }) {
  const shown = usePropsPeek();
  const [width, setWidth, reset] = usePaneWidth('peek', 360, 300, 640);
  if (!projectId || !shown) return null;
  return (
    <>
      <PaneDivider label={t('common.properties')} side="end" value={width} min={300} max={640} onChange={setWidth} onReset={reset} />
      <div className="peek-slot" style={{ width }}>
        <FramePart name="project-peek" projectId={projectId} onClose={() => setPropsPeek(false)} />
      </div>
    </>
  );
}
