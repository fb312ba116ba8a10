import { beforeAll, describe, expect, it } from 'vitest';
import { emptyState, type AppState } from '../state/core/records';
import type { NoticeEntry } from '../shell/notices/notices';
import { registerMessages, setLanguage } from '../shell/lang';
import { accessDe } from './messages.de';
import { accessEn } from './messages.en';
import { auswege, hinweisBericht, hinweisText, type WayOutServices } from './hinweis';

beforeAll(async () => {
  registerMessages(accessDe, accessEn);
  await setLanguage('en');
});

const noop = () => {};
function services(over: Partial<WayOutServices> = {}): WayOutServices {
  return {
    inHost: false,
    real: true,
    state: emptyState(),
    builtIn: (id) => (id === 'nothing' ? null : noop),
    openPersonalSetup: noop,
    reveal: noop,
    openUrl: noop,
    copyReport: noop,
    sendToAdmin: noop,
    rebuild: noop,
    ...over,
  };
}

function notice(over: Partial<NoticeEntry> = {}): NoticeEntry {
  return { id: 'h1', key: 'k', bereich: 'abgleich', was: 'Not sent', schwere: 'fehler', seit: 0, at: 0, anzahl: 1, ...over };
}

function withAdmin(email: string): AppState {
  const s = emptyState();
  s.me = 'u1';
  s.people = [{ id: 'u1', name: 'Anna', initials: 'A', email: 'anna@example.com', title: '' }];
  s.setup = { steward: { email, name: 'Boss' } };
  return s;
}

const keys = (n: NoticeEntry, sv: WayOutServices) => auswege(n, sv).map((w) => w.key);

describe('ways out', () => {
  it.each<[string, NoticeEntry, WayOutServices, string[]]>([
    ['the log folder only in the desktop host', notice({ aktionen: [{ id: 'protokoll' }], erneut: noop }), services(), ['erneut', 'bericht']],
    ['the log folder in the desktop host', notice({ aktionen: [{ id: 'protokoll' }] }), services({ inHost: true }), ['protokoll', 'bericht']],
    ['a sync notice reported once offers no reload', notice(), services(), ['bericht']],
    ['reported twice it does, in real mode', notice({ anzahl: 2 }), services(), ['neuLaden', 'bericht']],
    ['but not on the sample data', notice({ anzahl: 2 }), services({ real: false }), ['bericht']],
    ['own and built-in personal settings give one entry', notice({ aktionen: [{ id: 'personalSetup', arg: 'mail' }, { id: 'personalSetup' }] }), services(), ['personalSetup', 'bericht']],
    ['an entry without action or label is left out', notice({ aktionen: [{ id: 'nothing' }, { label: 'Own', run: noop }] }), services(), ['a1', 'bericht']],
    ['a mail opens in Outlook, a path in the folder', notice({ bereich: 'mail', ziel: { art: 'mail', pfad: '/x' } }), services(), ['explorer', 'microsoft', 'bericht']],
    ['a file without address has no Microsoft way out', notice({ bereich: 'dateien', ziel: { art: 'datei' }, anzahl: 3 }), services(), ['bericht']],
    ['the admin gets the report', notice(), services({ state: withAdmin('boss@example.com') }), ['verwalter', 'bericht']],
    ['not when I am the admin', notice(), services({ state: withAdmin('ANNA@example.com') }), ['bericht']],
  ])('%s', (_name, n, sv, want) => expect(keys(n, sv)).toEqual(want));
});

describe('notice text and report', () => {
  it('counts a repeated notice and joins the reason', () => {
    expect(hinweisText(notice({ anzahl: 3, warum: 'no connection' }))).toBe('Not sent (3) · no connection');
    expect(hinweisText(notice())).toBe('Not sent');
  });

  it('addresses the first name and leaves no double empty lines', () => {
    const text = hinweisBericht(notice({ warum: 'no access', detail: 'HTTP 403', anzahl: 2 }), 'Max Muster', '0.1.21');
    expect(text.startsWith('Hello Max,\n\nsomething is stuck in drov:anta:\n\nNot sent\nReason: no access\n')).toBe(true);
    expect(text).toContain('Version: 0.1.21');
    expect(text).toContain('\n\nHTTP 403\n\nLog (no content):');
    expect(text).not.toMatch(/\n\n\n/);
    expect(hinweisBericht(notice(), '').startsWith('Hello,\n')).toBe(true);
  });
});
