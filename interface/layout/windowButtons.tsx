// The window's own buttons (minimize, maximize or restore, close) and the brand, apart from
// the title bar's menus so that the start's first frame can draw them before the rest loads.
import { useEffect, useState } from 'react';
import { windowButtonsTree } from './windowButtonTree';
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
  return windowButtonsTree({
    maximized,
    floating,
    text: t,
    onAction: (action) =>
      windowCall((w) => (action === 'minimize' ? w.minimize() : action === 'maximize' ? w.toggleMaximize() : w.close())),
  });
}

export { BrandMark } from './windowButtonTree';
