import { afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import { initLang } from '../shell/lang';
import type { MenuEntries, MenuEntry } from '../kit/menu';
import { baseTree } from '../state/domain/shared/testTree';
import { registerLayoutMessages } from './messages';
import { accountEntries, IDLE_UPDATE, saveLogs, setAccountServices, signOut, type AccountActions, type AccountContext } from './accountMenu';
import { createChanges } from '../state/core/changes';
import type { AppState } from '../state/core/records';

registerLayoutMessages();
beforeAll(() => initLang(['de']));

function testStore(initial: AppState) {
  let state = initial;
  const changes = createChanges({ current: () => state, replica: () => null, commit: (next) => void (state = next) });
  return { getState: () => state, subscribe: () => () => undefined, ...changes };
}

function actions(over: Partial<AccountActions> = {}): AccountActions {
  return {
    store: testStore(baseTree()),
    openDialog: vi.fn(),
    hasDialog: () => true,
    toast: vi.fn(),
    confirm: vi.fn(async () => true),
    resetDemo: vi.fn(async () => undefined),
    saveLogBundle: vi.fn(async () => ({ path: '/tmp/log.zip' })),
    ...over,
  };
}

const ctx = (over: Partial<AccountContext> = {}): AccountContext => ({
  email: 'ada@firma.de',
  theme: 'light',
  toggleTheme: () => undefined,
  mode: 'demo',
  inHost: false,
  account: false,
  update: IDLE_UPDATE,
  ...over,
});

const labels = (entries: MenuEntries) => entries.map((e) => (e === 'divider' ? '—' : e ? e.label : null)).filter((x) => x !== null);
const entry = (entries: MenuEntries, label: string) => entries.find((e): e is MenuEntry => !!e && e !== 'divider' && e.label === label)!;

const services = { reopenFirstRun: vi.fn(), confirmRebuild: vi.fn(), checkForUpdates: vi.fn() };
afterEach(() => setAccountServices({ reopenFirstRun: undefined, confirmRebuild: undefined, checkForUpdates: undefined, signOut: undefined }));

describe('the account menu', () => {
  it.each<[string, Partial<AccountContext>, string[]]>([
    [
      'demo in the browser',
      {},
      ['ada@firma.de', '—', 'Dunkles Design', 'Meine Einstellungen', 'Unternehmenseinstellungen', 'Automationen', '—', 'Rundgang', 'Vollen Umfang freischalten', 'Über drov:anta Zivevuve', '—', 'Beispieldaten zurücksetzen', 'Abmelden'],
    ],
    [
      'demo in the desktop host',
      { inHost: true, theme: 'dark' },
      ['ada@firma.de', '—', 'Helles Design', 'Meine Einstellungen', 'Unternehmenseinstellungen', 'Automationen', 'Verbindungen', '—', 'Rundgang', 'Vollen Umfang freischalten', '—', 'Nach Updates suchen …', 'Über drov:anta Zivevuve', 'Protokoll als ZIP speichern', '—', 'Beispieldaten zurücksetzen', 'Abmelden'],
    ],
    [
      'real without an account, update ready',
      { mode: 'real', inHost: true, update: { phase: 'ready', current: '1.0', channel: 'stable', version: '1.1' } },
      ['ada@firma.de', '—', 'Dunkles Design', 'Meine Einstellungen', 'Unternehmenseinstellungen', 'Einrichtung erneut öffnen', 'Automationen', 'Verbindungen', '—', 'Rundgang', 'Mit Microsoft 365 verbinden', '—', 'Update bereit – neu starten', 'Über drov:anta Zivevuve', 'Protokoll als ZIP speichern', '—', 'Abmelden'],
    ],
    [
      'real with an account in the browser',
      { mode: 'real', account: true, email: null },
      ['Dunkles Design', 'Meine Einstellungen', 'Unternehmenseinstellungen', 'Einrichtung erneut öffnen', 'Automationen', '—', 'Rundgang', 'Vollen Umfang freischalten', 'Über drov:anta Zivevuve', 'Neu aus Microsoft 365 laden', '—', 'Abmelden'],
    ],
  ])('%s', (_name, over, expected) => {
    setAccountServices(services);
    expect(labels(accountEntries(ctx(over), actions()))).toEqual(expected);
  });

  it('leaves out the entries of dialogs that are not there yet, and nothing else', () => {
    setAccountServices(services);
    const there = new Set(['tour']);
    const a = actions({ hasDialog: (type) => there.has(type) });
    expect(labels(accountEntries(ctx({ mode: 'real', inHost: true, update: { phase: 'ready', current: '1.0', channel: 'stable', version: '1.1' } }), a))).toEqual(
      // Without its dialog the ready update falls back to the check.
      ['ada@firma.de', '—', 'Dunkles Design', 'Einrichtung erneut öffnen', '—', 'Rundgang', '—', 'Nach Updates suchen …', 'Protokoll als ZIP speichern', '—', 'Abmelden'],
    );
    // In the browser demo with no dialog at all, no two dividers meet.
    expect(labels(accountEntries(ctx(), actions({ hasDialog: () => false })))).toEqual(['ada@firma.de', '—', 'Dunkles Design', '—', 'Beispieldaten zurücksetzen', 'Abmelden']);
    entry(accountEntries(ctx(), a), 'Rundgang').onSelect?.();
    expect(a.openDialog).toHaveBeenCalledWith({ type: 'tour' });
  });

  it('leaves out entries whose part is not there yet', () => {
    const shown = labels(accountEntries(ctx({ mode: 'real', account: true, inHost: true }), actions()));
    for (const absent of ['Einrichtung erneut öffnen', 'Neu aus Microsoft 365 laden', 'Nach Updates suchen …']) expect(shown).not.toContain(absent);
  });

  it('reopens the first run as one change that cannot be undone', () => {
    setAccountServices({ reopenFirstRun: (d) => void ((d.personalSetup ??= {}).u1 = { firstRun: { step: 'role' } }) });
    const a = actions();
    entry(accountEntries(ctx({ mode: 'real' }), a), 'Einrichtung erneut öffnen').onSelect!();
    expect(a.store.getState().personalSetup?.u1).toMatchObject({ firstRun: { step: 'role' } });
    expect((a.store as ReturnType<typeof testStore>).canUndo()).toBe(false);
  });

  it('resets the sample data only after the danger question, with the browser or desktop wording', async () => {
    for (const [inHost, lead, yes] of [
      [false, 'Alle Änderungen in diesem Browser gehen verloren.', true],
      [true, 'Alle Änderungen der Demo gehen verloren.', false],
    ] as const) {
      const a = actions({ confirm: vi.fn(async () => yes) });
      entry(accountEntries(ctx({ inHost }), a), 'Beispieldaten zurücksetzen').onSelect!();
      await vi.waitFor(() => expect(a.confirm).toHaveBeenCalledWith({ title: 'Beispieldaten zurücksetzen?', confirm: 'Zurücksetzen', lead, danger: true }));
      await Promise.resolve();
      await Promise.resolve();
      expect(a.resetDemo).toHaveBeenCalledTimes(yes ? 1 : 0);
      expect(a.toast).toHaveBeenCalledTimes(yes ? 1 : 0);
    }
  });

  it.each<[string, { path: string } | { error: string }, string]>([
    ['a saved bundle', { path: '/home/ada/log.zip' }, 'Protokoll gespeichert: /home/ada/log.zip'],
    ['a failure with its text', { error: 'Datenträger voll' }, 'Protokoll-ZIP fehlgeschlagen: Datenträger voll'],
    ['a failure without text', { error: '' }, 'Protokoll-ZIP fehlgeschlagen: ?'],
  ])('saving the log bundle: %s', async (_name, result, last) => {
    const a = actions({ saveLogBundle: vi.fn(async () => result), toast: vi.fn(() => 7), dismissToast: vi.fn() });
    await saveLogs(a, IDLE_UPDATE);
    expect(vi.mocked(a.toast).mock.calls.map((c) => c[0])).toEqual(['ZIP wird erstellt …', last]);
    // The "being created" toast is gone before the outcome's shows.
    expect(a.dismissToast).toHaveBeenCalledWith(7);
    expect(vi.mocked(a.dismissToast!).mock.invocationCallOrder[0]).toBeLessThan(vi.mocked(a.toast).mock.invocationCallOrder[1]);
    expect(a.saveLogBundle).toHaveBeenCalledWith(IDLE_UPDATE);
  });

  it('signs out locally by marking the state signed out, not undoably; a sync-aware sign-out takes over', () => {
    const s = baseTree();
    s.signedIn = true;
    const store = testStore(s);
    signOut(store);
    expect(store.getState().signedIn).toBe(false);
    expect(store.canUndo()).toBe(false);
    const engine = vi.fn();
    setAccountServices({ signOut: engine });
    const again = testStore({ ...s });
    signOut(again);
    expect(engine).toHaveBeenCalledTimes(1);
    expect(again.getState().signedIn).toBe(true);
  });
});
