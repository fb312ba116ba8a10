// The stand-in of a pane whose content is still coming: grey bars where its toolbar and rows will
// be, drawn still (no shimmer, nothing that keeps the page busy), marked busy for assistive
// technology. Plain elements without hooks: the window's frame paints it from markup too.
import type { ReactElement } from 'react';

const WIDTHS = [62, 48, 71, 55, 66, 44, 58, 69, 51, 63];

export function skeletonTree(rows = 10, label?: string): ReactElement {
  return (
    <div className="app-skeleton" aria-busy="true" aria-label={label} role={label ? 'status' : undefined}>
      <div className="app-skeleton-bar is-head" />
      {WIDTHS.slice(0, rows).map((w, i) => (
        <div key={i} className="app-skeleton-row">
          <span className="app-skeleton-bar is-dot" />
          <span className="app-skeleton-bar" style={{ width: `${w}%` }} />
        </div>
      ))}
    </div>
  );
}
