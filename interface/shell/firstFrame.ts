// The page's first frame, drawn by a classic script that the page runs right after its root
// element, before its entry module: the page's stylesheet holds the first rendering back until
// it is in, and this script waits for the stylesheet too, so that rendering already shows the
// frame. A module, however small, runs after the page has been parsed, and by then a first
// rendering of the empty page has often begun; the frame then waits for its composite.
//
// Built on its own into one classic script (vite.config.ts). It reads the preferences without
// changing them; the entry module takes over from here (paintFrame.ts, then the boot frame).
import { NARROW_QUERY } from '../kit/narrowQuery';
import { frameSidebarWidth, frameTree, systemButtons } from './frameTree';
import { frameTextIn } from './frameTexts';
import { watchFirstFrame } from './firstFrameMark';
import { shellBridge } from './hostShell';
import { langChoiceOf, langOfAddress, langOfLocales, type Lang } from './i18n';
import { readPageFlags } from './page';
import { createDevicePrefs, pageDeviceClass, type StorageLike } from './prefs';
import { applyThemeClass, themeOf } from './themeClass';
import { treeToDom } from './treeToDom';

function readOnlyStorage(): StorageLike | null {
  try {
    const s = localStorage;
    return { getItem: (key) => s.getItem(key), setItem: () => {} };
  } catch {
    return null;
  }
}

function browserLocales(): string[] {
  if (navigator.languages && navigator.languages.length) return [...navigator.languages];
  return navigator.language ? [navigator.language] : [];
}

function drawFirstFrame(): void {
  const root = document.getElementById('root');
  if (!root || root.firstChild) return;
  const prefs = createDevicePrefs({ storage: readOnlyStorage(), deviceClass: pageDeviceClass() });
  const flags = readPageFlags(location.search, navigator.userAgent, shellBridge() !== null);
  const choice = langOfAddress(location.search) ?? langChoiceOf(prefs.get('lang'));
  const lang: Lang = choice === 'system' ? langOfLocales(browserLocales()) : choice;
  const html = document.documentElement;
  if (flags.isAndroid) html.setAttribute('data-os', 'android');
  applyThemeClass(html, themeOf(prefs.get('theme')));
  const tree = frameTree({
    ownWindow: flags.ownWindow,
    narrow: matchMedia(NARROW_QUERY).matches,
    buttons: flags.inHost && !systemButtons(),
    sidebarWidth: frameSidebarWidth(),
    text: (key) => frameTextIn(lang, key) ?? key,
  });
  for (const node of treeToDom(tree, document)) root.appendChild(node);
  watchFirstFrame();
}

try {
  drawFirstFrame();
} catch (e) {
  // The entry module draws the frame then.
  console.warn('Erstes Bild', e);
}
