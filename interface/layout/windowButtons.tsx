// The window's own buttons (minimize, maximize or restore, close) and the brand, apart from
// the title bar's menus so that the start's first frame can draw them before the rest loads.
import { useEffect, useState } from 'react';
import { PRODUCT_MARK } from '../shell/mark';
import { t } from '../shell/lang';
import { hostWindow, windowCall } from './windowControls';

export function useMaximized(): boolean {
  const [max, setMax] = useState(false);
  useEffect(() => {
    const w = hostWindow();
    if (!w) return;
    let off: (() => void) | null = null;
    let live = true;
    const read = () => w.isMaximized().then((m) => live && setMax(m), (e) => console.error('Fenster', e));
    void read();
    w.onResized(() => void read()).then((u) => (live ? (off = u) : u()), (e) => console.error('Fenster', e));
    return () => {
      live = false;
      off?.();
    };
  }, []);
  return max;
}

export function WindowControls({ floating }: { floating?: boolean }) {
  const maximized = useMaximized();
  if (!hostWindow()) return null;
  const maxLabel = maximized ? t('common.restoreDown') : t('shell.maximize');
  return (
    <div className={`winctl${floating ? ' is-floating' : ''}`} role="group" aria-label={t('shell.window')}>
      <button type="button" className="winctl-btn" data-action="minimize" aria-label={t('shell.minimize')} data-tip={t('shell.minimize')} onClick={() => windowCall((w) => w.minimize())}>
        <svg width="10" height="10" viewBox="0 0 10 10" aria-hidden="true"><path d="M0 5.5h10" stroke="currentColor" /></svg>
      </button>
      <button type="button" className="winctl-btn" data-action="maximize" aria-label={maxLabel} data-tip={maxLabel} onClick={() => windowCall((w) => w.toggleMaximize())}>
        {maximized ? (
          <svg width="10" height="10" viewBox="0 0 10 10" aria-hidden="true" fill="none" stroke="currentColor"><path d="M2.5 2.5V.5h7v7h-2" /><rect x=".5" y="2.5" width="7" height="7" /></svg>
        ) : (
          <svg width="10" height="10" viewBox="0 0 10 10" aria-hidden="true" fill="none" stroke="currentColor"><rect x=".5" y=".5" width="9" height="9" /></svg>
        )}
      </button>
      <button type="button" className="winctl-btn is-close" data-action="close" aria-label={t('common.close')} data-tip={t('common.close')} onClick={() => windowCall((w) => w.close())}>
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
