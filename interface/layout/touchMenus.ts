// On touch screens a long press opens an item's context menu, as a sheet.
// With a coarse pointer this starts at once; otherwise at the first touch.
import { installLongPress } from '../kit/longPress';

export function installTouchMenus(): () => void {
  const start = () => {
    installLongPress();
    void import('../kit/menuSheet').catch((e) => console.error('Menü', e));
  };
  if (typeof matchMedia !== 'undefined' && matchMedia('(pointer: coarse)').matches) {
    start();
    return () => undefined;
  }
  const firstTouch = (e: PointerEvent) => {
    if (e.pointerType !== 'touch') return;
    window.removeEventListener('pointerdown', firstTouch, true);
    start();
  };
  window.addEventListener('pointerdown', firstTouch, true);
  return () => window.removeEventListener('pointerdown', firstTouch, true);
}
