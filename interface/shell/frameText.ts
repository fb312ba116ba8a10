// The frame's texts in the language of the settings. Until the start has switched the lookup to
// its language (which waits for the platform), `t` answers in German; the frame is drawn long
// before that, so it reads its few texts from the side tables of the chosen language itself.
import { frameTextIn } from './frameTexts';
import { effectiveLang, langSwitched, t } from './lang';

export function frameText(key: string): string {
  if (langSwitched()) return t(key);
  return frameTextIn(effectiveLang(), key) ?? t(key);
}
