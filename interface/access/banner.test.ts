import { beforeAll, describe, expect, it } from 'vitest';
import { emptyState, type AppState, type GraphState } from '../state/core/records';
import { registerMessages, setLanguage } from '../shell/lang';
import { accessDe } from './messages.de';
import { accessEn } from './messages.en';
import { bannerOf, dropNotice, noticeText } from './banner';

beforeAll(async () => {
  registerMessages(accessDe, accessEn);
  await setLanguage('en');
});

function withGraph(graph: GraphState): AppState {
  const s = emptyState();
  s.graph = graph;
  return s;
}

describe('account banner', () => {
  it.each<[string, GraphState, string | null]>([
    ['auth with two waiting', { paused: 'auth', pending: 2 }, 'Microsoft sign-in needed – 2 changes are waiting, nothing is lost.'],
    ['auth with one waiting', { paused: 'auth', pending: 1 }, 'Microsoft sign-in needed – 1 change is waiting, nothing is lost.'],
    ['auth with nothing waiting', { paused: 'auth', pending: 0 }, 'Microsoft sign-in required'],
    ['auth with an error of its own', { paused: 'auth', pending: 3, error: 'AADSTS50076: MFA needed' }, 'AADSTS50076: MFA needed'],
    ['offline with nothing waiting', { paused: 'offline', pending: 0 }, null],
    ['offline with three waiting', { paused: 'offline', pending: 3 }, 'No connection to Microsoft 365 – 3 changes are waiting and go out once the connection is back.'],
    ['a team notice', { notices: [{ id: 'n1', kind: 'team', items: ['Büro'] }] }, 'You’re no longer a member of “Büro” – your team role has been withdrawn.'],
    ['nothing', {}, null],
  ])('%s', (_name, graph, text) => {
    expect(bannerOf(withGraph(graph), false)?.text ?? null).toBe(text);
  });

  it('stays away while a dialog is open', () => {
    expect(bannerOf(withGraph({ paused: 'auth', pending: 2 }), true)).toBeNull();
  });

  it('"Got it" removes only the first notice, and the next takes its place', () => {
    const s = withGraph({ notices: [{ id: 'a', kind: 'team' }, { id: 'b', kind: 'setupGone' }] });
    const first = bannerOf(s, false);
    expect(first?.kind === 'notice' && first.notice.id).toBe('a');
    dropNotice(s, 'a');
    const next = bannerOf(s, false);
    expect(next?.kind === 'notice' && next.notice.id).toBe('b');
  });

  it('names withdrawn areas once each', () => {
    const text = noticeText({ id: 'r', kind: 'revoked', items: ['Mail.Send', 'Mail.ReadWrite', 'Chat.ReadWrite', 'Sites.Read.All', 'User.Read'] });
    expect(text).toContain('now off: Mail, Teams, Files, Other.');
  });
});
