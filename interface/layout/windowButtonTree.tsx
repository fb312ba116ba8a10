// The brand and the window's own buttons as plain elements, without state or hooks: the
// application's title bar renders them, and so does the start's first frame, which paints them
// from the page's own markup before the rendering library has loaded.
import type { ReactElement } from 'react';
import { PRODUCT_MARK } from '../shell/mark';

export type WindowAction = 'minimize' | 'maximize' | 'close';

export interface WindowButtonsLook {
  maximized: boolean;
  floating?: boolean;
  /** The message lookup the labels come from. */
  text: (key: string) => string;
  /** Absent where the buttons are only drawn, not yet working. */
  onAction?: (action: WindowAction) => void;
}

export function windowButtonsTree({ maximized, floating, text, onAction }: WindowButtonsLook): ReactElement {
  const maxLabel = maximized ? text('common.restoreDown') : text('shell.maximize');
  const click = (action: WindowAction) => (onAction ? () => onAction(action) : undefined);
  return (
    <div className={`winctl${floating ? ' is-floating' : ''}`} role="group" aria-label={text('shell.window')}>
      <button type="button" className="winctl-btn" data-action="minimize" aria-label={text('shell.minimize')} data-tip={text('shell.minimize')} onClick={click('minimize')}>
        <svg width="10" height="10" viewBox="0 0 10 10" aria-hidden="true"><path d="M0 5.5h10" stroke="currentColor" /></svg>
      </button>
      <button type="button" className="winctl-btn" data-action="maximize" aria-label={maxLabel} data-tip={maxLabel} onClick={click('maximize')}>
        {maximized ? (
          <svg width="10" height="10" viewBox="0 0 10 10" aria-hidden="true" fill="none" stroke="currentColor"><path d="M2.5 2.5V.5h7v7h-2" /><rect x=".5" y="2.5" width="7" height="7" /></svg>
        ) : (
          <svg width="10" height="10" viewBox="0 0 10 10" aria-hidden="true" fill="none" stroke="currentColor"><rect x=".5" y=".5" width="9" height="9" /></svg>
        )}
      </button>
      <button type="button" className="winctl-btn is-close" data-action="close" aria-label={text('common.close')} data-tip={text('common.close')} onClick={click('close')}>
        <svg width="10" height="10" viewBox="0 0 10 10" aria-hidden="true" stroke="currentColor"><path d="M.5.5l9 9M9.5.5l-9 9" /></svg>
      </button>
    </div>
  );
}

export function BrandMark() {
  return (
    <>
      <span className="brand-logo" aria-hidden="true">{PRODUCT_MARK}</span>
      <span className="brand-word">
        <strong>drov:anta</strong> <span className="brand-product">Zivevuve</span>
      </span>
    </>
  );
}
