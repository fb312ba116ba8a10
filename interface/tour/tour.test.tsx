// @vitest-environment jsdom
import '../kit/testing/dom';
import { useSyncExternalStore } from 'react';
import { beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { act, fireEvent, render, screen, waitFor } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { setLanguage, t } from '../shell/lang';
import type { AppState } from '../state/core/records';
import { baseTree } from '../state/domain/shared/testTree';
import { onboardingRecord, type OnboardingRecord } from '../state/domain/setup/tour';
import { registerAccessMessages } from '../access/messages';
import { registerLayoutMessages } from '../layout/messages';
import { registerKitMessages } from '../kit/messages';
import { registerTourMessages } from './messages';
import { clipUrl } from './media';
import { placeTip } from './tipPlace';

const frame = vi.hoisted(() => ({ toasts: [] as string[], dialogs: [] as unknown[] }));
const held = vi.hoisted(() => ({ store: null as null | ReturnType<typeof import('../state/core/storeCore').createStore> }));

vi.mock('../layout/frame', () => ({
  showToast: (text: string) => void frame.toasts.push(text),
  openDialog: (request: unknown) => void frame.dialogs.push(request),
  useOpenDialog: () => null,
  usePaletteOpen: () => false,
}));

vi.mock('../state/core/store', async () => {
  const { createStore } = await import('../state/core/storeCore');
  const store = createStore({
    platform: () => null,
    stored: { snapshot: null, journal: null },
    seeds: () => ({ variant: null, seedReady: () => false, variantSeed: () => null, standardSeed: () => { throw new Error('no seed'); }, loadStandardSeed: () => Promise.reject(new Error('no seed')) }),
    web: false,
    secondary: false,
  });
  held.store = store;
  return { ...store, useAppState: () => useSyncExternalStore(store.subscribe, store.getState, store.getState) };
});

const { default: TourDialog } = await import('./TourDialog');
const { default: TourOffer } = await import('./TourOffer');
const { TourMedia } = await import('./TourMedia');

const now = new Date('2026-03-01T10:00:00Z').toISOString();

function tree(record?: Partial<OnboardingRecord>, modules: Record<string, boolean> = {}): AppState {
  const s = baseTree();
  s.setup = { ...(s.setup ?? {}), modules } as AppState['setup'];
  if (record) s.personalSetup = { [s.me]: { firstRun: { path: 'demo', startedAt: now, doneAt: now, tour: { seen: [] }, tips: { seen: [] }, ...record } } };
  return s;
}

const store = () => held.store!;
const tour = () => onboardingRecord(store().getState())?.tour;

beforeAll(async () => {
  registerKitMessages();
  registerLayoutMessages();
  registerAccessMessages();
  registerTourMessages();
  await setLanguage('en');
});

beforeEach(() => {
  frame.toasts.length = 0;
  frame.dialogs.length = 0;
});

describe('the offer', () => {
  it.each([
    { chapters: 6, text: '6 chapters · about 2 minutes', lang: 'en' },
    { chapters: 1, text: '1 chapter · under a minute', lang: 'en' },
    { chapters: 8, text: '8 Kapitel · etwa 3 Minuten', lang: 'de' },
    { chapters: 1, text: '1 Kapitel · unter einer Minute', lang: 'de' },
  ] as const)('$chapters chapters in $lang → "$text"', async ({ chapters, text, lang }) => {
    await setLanguage(lang);
    try {
      expect(t('tour.offerText', { count: chapters, minutes: Math.max(1, Math.round(chapters * 0.4)) })).toBe(text);
    } finally {
      await setLanguage('en');
    }
  });

  it('counts the chapters that apply: tasks app and time clock off give six', () => {
    const s = tree({}, { tasks: false, time: false });
    store().startReal(s);
    render(<TourOffer />);
    expect(screen.getByText('Quick tour?')).toBeTruthy();
    expect(screen.getByText('6 chapters · about 2 minutes')).toBeTruthy();
  });

  it('Later skips the tour with its toast; Watch opens the tour with a record', async () => {
    const user = userEvent.setup({ delay: null });
    store().startReal(tree({}));
    const view = render(<TourOffer />);
    await user.click(screen.getByRole('button', { name: 'Watch' }));
    expect(frame.dialogs).toEqual([{ type: 'tour' }]);
    await user.click(screen.getByRole('button', { name: 'Later' }));
    expect(tour()?.skippedAt).toBeTruthy();
    expect(frame.toasts).toEqual(['Tour available any time under Account › Tour']);
    expect(view.container.querySelector('[data-tour-offer]')).toBeNull();
  });
});

describe('clip addresses', () => {
  it.each([
    ['en', 'projects', 'webm', '/tour/en/projects.webm'],
    ['en', 'guide-access', 'jpg', '/tour/en/guide-access.jpg'],
    ['de', 'intake', 'jpg', '/tour/de/intake.jpg'],
    ['fr', 'work', 'webm', '/tour/de/work.webm'],
    ['', 'time', 'webm', '/tour/de/time.webm'],
  ] as const)('%s %s.%s → %s', (lang, id, ext, url) => {
    expect(clipUrl(id, ext, lang)).toBe(url);
  });
});

describe('the clip', () => {
  function watchSeen() {
    const seen: ((entries: { isIntersecting: boolean }[]) => void)[] = [];
    vi.stubGlobal(
      'IntersectionObserver',
      class {
        constructor(cb: (entries: { isIntersecting: boolean }[]) => void) {
          seen.push(cb);
        }
        observe() {}
        disconnect() {}
      },
    );
    return seen;
  }
  const urls = { made: [] as string[], revoked: [] as string[] };
  beforeEach(() => {
    urls.made.length = 0;
    urls.revoked.length = 0;
    URL.createObjectURL = (() => {
      const url = `blob:clip-${urls.made.length}`;
      urls.made.push(url);
      return url;
    }) as typeof URL.createObjectURL;
    URL.revokeObjectURL = (url: string) => void urls.revoked.push(url);
  });

  it('fetches its clip only once seen, plays it from memory, and a failing video gives the still with the title', async () => {
    const seen = watchSeen();
    const fetched: string[] = [];
    vi.stubGlobal('fetch', async (url: string) => {
      fetched.push(url);
      return new Response(new Blob(['webm'], { type: 'video/webm' }));
    });
    try {
      const view = render(<TourMedia id="intake" label="Inbox to zero" />);
      const video = view.container.querySelector('video')!;
      expect(video.getAttribute('poster')).toBe('/tour/en/intake.jpg');
      expect(video.getAttribute('preload')).toBe('none');
      expect(video.muted && video.loop && video.autoplay).toBe(true);
      expect(fetched).toEqual([]);
      expect(view.container.querySelector('source')).toBeNull();
      act(() => seen[0]([{ isIntersecting: true }]));
      await waitFor(() => expect(view.container.querySelector('source')?.getAttribute('src')).toBe('blob:clip-0'));
      expect(fetched).toEqual(['/tour/en/intake.webm']);
      fireEvent.error(view.container.querySelector('source')!);
      const img = screen.getByRole('img', { name: 'Inbox to zero' });
      expect(img.getAttribute('src')).toBe('/tour/en/intake.jpg');
      // Another chapter starts over with its video and lets the last clip's memory go.
      view.rerender(<TourMedia id="drag" label="Drag between tabs" />);
      expect(view.container.querySelector('video')?.getAttribute('poster')).toBe('/tour/en/drag.jpg');
      expect(urls.revoked).toEqual(['blob:clip-0']);
    } finally {
      vi.unstubAllGlobals();
    }
  });

  it('a clip the server does not have gives the still at once', async () => {
    const seen = watchSeen();
    vi.stubGlobal('fetch', async () => new Response('gone', { status: 404 }));
    try {
      const view = render(<TourMedia id="time" label="Time tracking" />);
      act(() => seen[0]([{ isIntersecting: true }]));
      await waitFor(() => expect(screen.getByRole('img', { name: 'Time tracking' }).getAttribute('src')).toBe('/tour/en/time.jpg'));
      expect(view.container.querySelector('video')).toBeNull();
      expect(urls.made).toEqual([]);
    } finally {
      vi.unstubAllGlobals();
    }
  });
});

describe('the tour dialog', () => {
  it('opens the first chapter and remembers it; arrows and the list move, typing does not', async () => {
    const user = userEvent.setup({ delay: null });
    store().startReal(tree({}, { tasks: false, time: false }));
    render(<TourDialog request={{ type: 'tour' }} onClose={() => {}} />);
    expect(tour()).toMatchObject({ chapter: 'projects', seen: ['projects'] });
    expect(screen.getByText('1 of 6')).toBeTruthy();
    expect((screen.getByRole('button', { name: 'Back' }) as HTMLButtonElement).disabled).toBe(true);
    fireEvent.keyDown(window, { key: 'ArrowRight' });
    expect(tour()?.chapter).toBe('intake');
    const input = document.createElement('input');
    document.body.append(input);
    fireEvent.keyDown(input, { key: 'ArrowRight' });
    expect(tour()?.chapter).toBe('intake');
    input.remove();
    await user.click(screen.getByRole('button', { name: /Right-click and/ }));
    expect(document.querySelector('[data-chapter]')?.getAttribute('data-chapter')).toBe('commands');
    // Seen chapters other than the current one carry a check instead of their number.
    const marks = [...document.querySelectorAll('.tour-item')].map((b) => b.querySelector('.tour-mark')!.textContent);
    expect(marks).toEqual(['', '', '3', '4', '5', '6']);
    fireEvent.keyDown(window, { key: 'ArrowLeft' });
    expect(tour()?.chapter).toBe('drag');
  });

  it('fills the chapters with the company facts and says where to change them', () => {
    const s = tree({ tour: { seen: [], chapter: 'templates' } });
    s.templates = [{ id: 'tp', name: 'Umbau', active: true, variables: [{ key: 'a', label: 'Bauherr' }] }] as unknown as AppState['templates'];
    store().startReal(s);
    render(<TourDialog request={{ type: 'tour' }} onClose={() => {}} />);
    expect(screen.getByText(/^New projects come from templates: Umbau \(Bauherr\)\. Next number /)).toBeTruthy();
    expect(screen.getByText('Change it in Company › Templates')).toBeTruthy();
  });

  it.each([
    { how: 'Done on the last chapter', press: 'Done', field: 'doneAt', toast: [] as string[] },
    { how: 'Skip', press: 'Skip', field: 'skippedAt', toast: ['Tour available any time under Account › Tour'] },
    { how: 'the close control', press: 'Close', field: null, toast: [] as string[] },
  ])('$how', async ({ press, field, toast }) => {
    const user = userEvent.setup({ delay: null });
    store().startReal(tree({ tour: { seen: [], chapter: 'templates' } }));
    const onClose = vi.fn();
    render(<TourDialog request={{ type: 'tour' }} onClose={onClose} />);
    await user.click(screen.getByRole('button', { name: press }));
    expect(onClose).toHaveBeenCalledTimes(1);
    const record = tour()!;
    expect(record.doneAt !== undefined).toBe(field === 'doneAt');
    expect(record.skippedAt !== undefined).toBe(field === 'skippedAt');
    expect(frame.toasts).toEqual(toast);
  });

  it('from the account menu without any record, creates one and opens the requested chapter', () => {
    store().startReal(tree());
    render(<TourDialog request={{ type: 'tour', chapter: 'drag' }} onClose={() => {}} />);
    expect(onboardingRecord(store().getState())).toMatchObject({ path: 'demo', tips: { off: true }, tour: { chapter: 'drag' } });
  });
});

describe('tip placement', () => {
  const view = { width: 1440, height: 900 };
  const card = { width: 300, height: 120 };
  it.each([
    { what: 'sidebar row: to the right, pointer level with it', anchor: { left: 8, top: 100, width: 240, height: 32 }, want: { side: 'right', left: 260, top: 92 } },
    { what: 'right-hand anchor: below, centred', anchor: { left: 1000, top: 10, width: 200, height: 30 }, want: { side: 'below', left: 950, top: 50 } },
    { what: 'at the bottom: above', anchor: { left: 1000, top: 840, width: 200, height: 30 }, want: { side: 'above', left: 950, top: 710 } },
    { what: 'near the right edge: kept 8 px inside', anchor: { left: 1400, top: 10, width: 40, height: 30 }, want: { side: 'below', left: 1132, top: 50 } },
    { what: 'right of a top row: kept 8 px from the top', anchor: { left: 0, top: 0, width: 100, height: 20 }, want: { side: 'right', left: 112, top: 8 } },
  ])('$what', ({ anchor, want }) => {
    expect(placeTip(anchor, card, view)).toEqual(want);
  });

  it('on a phone the card does not fit to the right and goes below', () => {
    expect(placeTip({ left: 8, top: 100, width: 200, height: 30 }, { width: 300, height: 100 }, { width: 375, height: 800 })).toEqual({ side: 'below', left: 8, top: 140 });
  });
});
