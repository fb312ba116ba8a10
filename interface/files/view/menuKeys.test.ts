// @vitest-environment jsdom
import '../../kit/testing/dom';
import { describe, expect, it } from 'vitest';
import { preloadMessages, setLanguage } from '../../shell/lang';
import { registerKitMessages } from '../../kit/messages';
import { shortcutLabel } from '../../kit/shortcut';
import { helpGroups } from '../../layout/frame';
import { registerLayoutMessages } from '../../layout/messages';
import { registerFilesViewMessages } from './messages';
import { MENU_KEYS } from './viewMenus';

registerKitMessages();
registerLayoutMessages();
registerFilesViewMessages();
await preloadMessages();

/** Every key cap the shortcut help shows. */
const helpCaps = () => new Set(helpGroups(true).flatMap((g) => g.rows.flatMap((r) => r.keys.split(' · '))));

describe('the files view’s menus name their keys as the help does', () => {
  it.each([
    ['de', { 'Mod X': 'Strg X', Del: 'Entf', 'Shift Del': 'Umschalt Entf', 'Alt Enter': 'Alt Enter', Space: 'Leertaste' }],
    ['en', { 'Mod X': 'Ctrl X', Del: 'Del', 'Shift Del': 'Shift Del', 'Alt Enter': 'Alt Enter', Space: 'Space' }],
  ])('%s', async (lang, written) => {
    await setLanguage(lang as 'de' | 'en');
    try {
      const caps = helpCaps();
      for (const spec of MENU_KEYS) expect(caps, `${spec} → ${shortcutLabel(spec)}`).toContain(shortcutLabel(spec));
      for (const [spec, text] of Object.entries(written)) expect(shortcutLabel(spec)).toBe(text);
    } finally {
      await setLanguage('de');
    }
  });
});
