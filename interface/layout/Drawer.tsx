// The phone drawer: the sidebar's content over a backdrop on narrow layouts.
// Choosing a place closes it; so do Escape and a tap on the backdrop.
import { memo, useEffect, useRef } from 'react';
import { t } from '../shell/lang';
import { onPlaceChange } from '../shell/navigation';
import { Sidebar } from './Sidebar';
import { setDrawer } from './uiState';

export const Drawer = memo(function Drawer({ lang }: { lang: string }) {
  const panel = useRef<HTMLDivElement>(null);
  useEffect(() => {
    const back = document.activeElement as HTMLElement | null;
    panel.current?.querySelector<HTMLElement>('a, button, [tabindex="0"]')?.focus();
    const off = onPlaceChange(() => setDrawer(false));
    const key = (e: KeyboardEvent) => {
      if (e.key === 'Escape') setDrawer(false);
    };
    window.addEventListener('keydown', key);
    return () => {
      off();
      window.removeEventListener('keydown', key);
      if (back?.isConnected) back.focus();
    };
  }, []);
  return (
    <div className="drawer-backdrop" onClick={(e) => e.target === e.currentTarget && setDrawer(false)}>
      <div ref={panel} className="drawer" role="dialog" aria-modal="true" aria-label={t('shell.chooseAreaOrProject')}>
        <Sidebar lang={lang} />
      </div>
    </div>
  );
});
