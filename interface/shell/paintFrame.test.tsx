// @vitest-environment jsdom
import '../kit/testing/dom';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { renderToStaticMarkup } from 'react-dom/server';
import { frameTree, type FrameLook } from './frameTree';
import { paintFrame, treeToDom } from './paintFrame';
import { registerKitMessages } from '../kit/messages';
import { registerLayoutMessages } from '../layout/messages';
import { PREFS_KEY } from './prefs';
import { FRAME_TEXT_KEYS } from './frameTables';

registerKitMessages();
registerLayoutMessages();

// Style attributes are compared by their declarations: the library and the style object write
// the same rules with different spacing.
function normalise(root: Element): void {
  for (const el of [root, ...root.querySelectorAll('*')]) {
    const style = el.getAttribute('style');
    if (style !== null) {
      const rules = style.split(';').map((r) => r.trim().replace(/\s*:\s*/, ':')).filter(Boolean);
      el.setAttribute('style', rules.join(';'));
    }
  }
}

function painted(look: FrameLook): HTMLElement {
  const box = document.createElement('div');
  for (const node of treeToDom(frameTree(look), document)) box.appendChild(node);
  normalise(box);
  return box;
}

function rendered(look: FrameLook): HTMLElement {
  const box = document.createElement('div');
  box.innerHTML = renderToStaticMarkup(frameTree(look));
  normalise(box);
  return box;
}

const text = (key: string) => `«${key}»`;

describe('the painted first frame', () => {
  it.each<[string, Partial<FrameLook>]>([
    ['main window with buttons', {}],
    ['main window without buttons', { buttons: false }],
    ['a project window', { ownWindow: true }],
    ['narrow', { narrow: true }],
    ['a wide stored sidebar', { sidebarWidth: 437 }],
  ])('is the markup the boot frame renders: %s', (_, change) => {
    const look: FrameLook = { ownWindow: false, narrow: false, buttons: true, sidebarWidth: 280, text, ...change };
    const ours = painted(look);
    const theirs = rendered(look);
    expect(ours.innerHTML).toBe(theirs.innerHTML);
    expect(ours.isEqualNode(theirs)).toBe(true);
  });

  it('asks only for the texts the classic script carries, in every variant', () => {
    const asked = new Set<string>();
    for (const change of [{}, { buttons: false }, { ownWindow: true }, { narrow: true }]) {
      const look: FrameLook = { ownWindow: false, narrow: false, buttons: true, sidebarWidth: 280, text: (key) => (asked.add(key), key), ...change };
      painted(look);
    }
    expect([...asked].filter((key) => !(FRAME_TEXT_KEYS as readonly string[]).includes(key))).toEqual([]);
  });

  it('keeps the namespace of the marks and buttons and leaves handlers out', () => {
    const look: FrameLook = { ownWindow: false, narrow: false, buttons: true, sidebarWidth: 280, text, onTitleBarMouseDown: () => {} };
    const box = painted(look);
    const svgs = box.querySelectorAll('svg');
    expect(svgs.length).toBe(4);
    for (const svg of svgs) expect(svg.namespaceURI).toBe('http://www.w3.org/2000/svg');
    expect(box.querySelector('svg rect')?.namespaceURI).toBe('http://www.w3.org/2000/svg');
    expect(box.querySelector('.titlebar')?.getAttribute('onmousedown')).toBeNull();
    expect(box.querySelector('[data-boot-frame]')?.getAttribute('aria-busy')).toBe('true');
  });
});

describe('paintFrame', () => {
  afterEach(() => {
    localStorage.clear();
    document.body.innerHTML = '';
    delete (globalThis as Record<string, unknown>).__drovantaFirstFrame;
  });

  it.each<[string, string | null, string, string]>([
    ['German by the stored choice', 'de', 'Projektliste', 'Minimieren'],
    ['English by the stored choice', 'en', 'Project list', 'Minimize'],
  ])('labels the frame in the language of the settings: %s', async (_, lang, sidebar, minimize) => {
    if (lang) localStorage.setItem(PREFS_KEY, JSON.stringify({ e: { all: { lang: { v: lang, at: new Date().toISOString() } } }, lo: [], dirty: [] }));
    // The page reads its preferences once, when its modules load.
    vi.resetModules();
    const fresh = await import('./paintFrame');
    const root = document.createElement('div');
    document.body.appendChild(root);
    void fresh.paintFrame(root, { inHost: true, ownWindow: false });
    expect(root.querySelector('.sidebar')?.getAttribute('aria-label')).toBe(sidebar);
    expect(root.querySelector('[data-action="minimize"]')?.getAttribute('aria-label')).toBe(minimize);
  });

  it('draws no window buttons outside the host, and nothing into a root that holds content', () => {
    const root = document.createElement('div');
    void paintFrame(root, { inHost: false, ownWindow: false });
    expect(root.querySelector('[data-boot-frame]')).not.toBeNull();
    expect(root.querySelector('.winctl')).toBeNull();
    const used = document.createElement('div');
    used.textContent = 'x';
    void paintFrame(used, { inHost: true, ownWindow: false });
    expect(used.innerHTML).toBe('x');
  });
});

describe("the page's classic first-frame script", () => {
  afterEach(() => {
    localStorage.clear();
    document.body.innerHTML = '';
    document.documentElement.className = '';
    delete (globalThis as Record<string, unknown>).__drovantaFirstFrame;
  });

  const storePrefs = (entries: Record<string, unknown>) =>
    localStorage.setItem(
      PREFS_KEY,
      JSON.stringify({ e: { all: Object.fromEntries(Object.entries(entries).map(([k, v]) => [k, { v, at: new Date().toISOString() }])) }, lo: [], dirty: [] }),
    );

  it.each<[string, Record<string, unknown>, string, string]>([
    ['light and English', { theme: 'light', lang: 'en' }, 'hc-theme-light', 'Project list'],
    ['dark and German', { theme: 'dark', lang: 'de' }, 'hc-theme-dark', 'Projektliste'],
    ['nothing stored: dark', {}, 'hc-theme-dark', ''],
  ])('draws the frame in the theme and language of the settings before any module runs: %s', async (_, prefs, themeClass, sidebar) => {
    storePrefs(prefs);
    localStorage.setItem('pane:sidebar', '333');
    const before = localStorage.getItem(PREFS_KEY);
    document.body.innerHTML = '<div id="root"></div>';
    vi.resetModules();
    await import('./firstFrame');
    expect(document.documentElement.classList.contains(themeClass)).toBe(true);
    const frame = document.querySelector('#root > [data-boot-frame]') as HTMLElement;
    expect(frame).not.toBeNull();
    if (sidebar) expect(frame.querySelector('.sidebar')?.getAttribute('aria-label')).toBe(sidebar);
    expect((frame.querySelector('.sidebar-slot') as HTMLElement).style.width).toBe('333px');
    // Reading the preferences leaves them as they were.
    expect(localStorage.getItem(PREFS_KEY)).toBe(before);
    // The entry module then only waits for that paint instead of drawing a second frame.
    const entry = await import('./paintFrame');
    await entry.paintFrame(document.getElementById('root'), { inHost: false, ownWindow: false });
    expect(document.querySelectorAll('[data-boot-frame]')).toHaveLength(1);
    await expect(entry.frameShown()).resolves.toEqual(expect.any(Number));
  });
});
