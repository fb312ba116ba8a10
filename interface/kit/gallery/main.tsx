// The kit gallery's entry (test builds only): the page's message tables,
// the domain wiring, a store over a small workspace, and the gallery.
import { createRoot } from 'react-dom/client';
import { currentLang, initLang, localeTag, registerMessages, t } from '../../shell/lang';
import { wireDomain } from '../../state/wire';
import { createStore } from '../../state/core/storeCore';
import { registerKitMessages } from '../messages';
import { registerLayoutMessages } from '../../layout/messages';
import { bindKitStore } from '../storeLink';
import { installLongPress } from '../longPress';
import { installKit } from '../install';
import { galleryTree } from './fixture';
import { Gallery } from './Gallery';
import '../../shell/styles.css';
import './gallery.css';

const params = new URLSearchParams(location.search);
document.documentElement.classList.add(params.get('theme') === 'light' ? 'hc-theme-light' : 'hc-theme-dark');

registerKitMessages();
registerLayoutMessages();
wireDomain({ t, lang: currentLang, localeTag, registerMessages });
installKit();
installLongPress();

const store = createStore({
  platform: () => null,
  stored: { snapshot: null, journal: null },
  seeds: () => ({ variant: null, seedReady: () => false, variantSeed: () => null, standardSeed: () => galleryTree(), loadStandardSeed: async () => {} }),
  web: true,
  secondary: true,
});
store.startReal(galleryTree());
bindKitStore(store);

void initLang(navigator.languages).then(() => {
  createRoot(document.getElementById('root')!).render(<Gallery />);
});
