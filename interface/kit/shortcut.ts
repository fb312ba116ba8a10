// Display texts of keyboard shortcuts: "Mod" is ⌘ on Apple systems and Ctrl
// (Strg) elsewhere.
import { t } from '../shell/lang';

export function isApplePlatform(): boolean {
  if (typeof navigator === 'undefined') return false;
  return /Mac|iPhone|iPad/.test(navigator.platform || navigator.userAgent);
}

export function shortcutLabel(shortcut: string): string {
  const apple = isApplePlatform();
  return shortcut
    .split(' ')
    .filter(Boolean)
    .map((part) => {
      switch (part) {
        case 'Mod':
          return apple ? '⌘' : t('keys.mod');
        case 'Shift':
          return apple ? '⇧' : t('keys.shift');
        case 'Del':
          return t('keys.del');
        case 'Space':
          return t('keys.space');
        case 'Click':
          return t('keys.click');
        case 'DoubleClick':
          return t('keys.doubleClick');
        case 'Drag':
          return t('keys.drag');
        case 'Home':
          return apple ? 'Fn ←' : t('keys.home');
        case 'End':
          return apple ? 'Fn →' : t('keys.end');
        default:
          return part;
      }
    })
    .join(' ');
}
