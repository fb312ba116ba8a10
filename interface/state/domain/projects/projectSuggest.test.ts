import { describe, expect, it } from 'vitest';
import type { AppState, Contact } from '../../core/records';
import { baseTree, mail, project } from '../shared/testTree';
import { contextSuggestion, mailSuggestion, rankHits, reasonsWhy } from './projectSuggest';

const t = (key: string, vars?: Record<string, string | number>) => `${key}${vars ? JSON.stringify(vars) : ''}`;

function contact(id: string, name: string, email: string, projectIds: string[] = []): Contact {
  return { id, name, emails: [email], phones: [], status: 'confirmed', projectIds, source: 'manual', createdAt: '2026-01-01T00:00:00.000Z' };
}

/** Kim (kim@kunde.de) writes in conversation "now"; projects A, B and C. */
function tree(): AppState {
  const s = baseTree();
  s.projects = [project('A', 'Halle'), project('B', 'Villa'), project('C', 'Schule')];
  s.mails = [mail({ mailboxId: 'mb1', conversationId: 'now', from: { name: 'Kim', email: ' KIM@kunde.de ' }, date: '2026-03-04T09:00:00.000Z' })];
  return s;
}

function earlier(s: AppState, projectId: string, count: number, email = 'kim@kunde.de') {
  for (let i = 0; i < count; i++) {
    const conv = `${projectId}-${i}-${email}`;
    s.mails.push(mail({ mailboxId: 'mb1', conversationId: conv, from: { name: 'Kim', email }, date: `2026-02-0${i + 1}T09:00:00.000Z` }));
    s.conversations[conv] = projectId;
  }
}

describe('mail suggestion', () => {
  it('a client-contact role (3) beats two earlier filed mails (2)', () => {
    const s = tree();
    s.contacts = [contact('c1', 'Kim Muster', 'kim@kunde.de')];
    s.projects[0].roles = [{ key: 'bauherr', label: 'Bauherr', contactIds: ['c1'] }];
    earlier(s, 'B', 2);
    const got = mailSuggestion(s, 'now');
    expect(got?.projectId).toBe('A');
    expect(reasonsWhy(got!.reasons, t)).toBe('mobil.whyPrefix{"reasons":"mobil.whyRole{\\"name\\":\\"Kim Muster\\",\\"role\\":\\"Bauherr\\"}"}');
  });

  it.each([
    ['one earlier conversation in each of two projects is a tie: no suggestion', (s: AppState) => (earlier(s, 'A', 1), earlier(s, 'B', 1)), null],
    ['history counts at most 3 against role 3 plus contact listing elsewhere', (s: AppState) => {
      s.contacts = [contact('c1', 'Kim', 'kim@kunde.de', ['B'])];
      earlier(s, 'A', 5);
    }, 'A'],
    ['a person role does not count', (s: AppState) => {
      s.contacts = [contact('c1', 'Kim', 'kim@kunde.de')];
      s.projects[1].roles = [{ key: 'pl', label: 'Projektleitung', kind: 'person', contactIds: ['c1'] }];
    }, null],
    ['archived projects and the current project are no candidates', (s: AppState) => {
      earlier(s, 'A', 3);
      earlier(s, 'B', 1);
      s.projects[0].archived = true;
      s.conversations.now = 'B';
    }, null],
    ['the latest incoming mail decides the counterpart over a later outgoing one', (s: AppState) => {
      s.mails.push(mail({ mailboxId: 'mb1', conversationId: 'now', direction: 'out', from: { name: 'Ada', email: 'ada@firma.de' }, to: [{ name: 'Lea', email: 'lea@x.de' }], date: '2026-03-05T09:00:00.000Z' }));
      earlier(s, 'C', 1, 'lea@x.de');
      earlier(s, 'B', 1);
    }, 'B'],
  ])('%s', (_name, arrange, expected) => {
    const s = tree();
    arrange(s);
    expect(mailSuggestion(s, 'now')?.projectId ?? null).toBe(expected);
  });

  it('does not count the conversation itself as history', () => {
    const s = tree();
    s.conversations.now = 'C';
    earlier(s, 'B', 1);
    // "now" is filed to C, which makes C the current project and no candidate; B has one other conversation
    expect(mailSuggestion(s, 'now')).toEqual({ projectId: 'B', reasons: [{ kind: 'history', name: 'Kim', count: 1 }] });
  });
});

describe('context suggestion', () => {
  const now = Date.parse('2026-03-04T10:30:00.000Z');
  function withEvent(s: AppState, extra: Record<string, unknown> = {}) {
    s.events.push({ id: 'e1', ownerId: 'u1', title: 'Baubesprechung', start: '2026-03-04T10:00:00.000Z', end: '2026-03-04T11:00:00.000Z', attendeeIds: [], projectId: 'B', ...extra } as AppState['events'][number]);
  }

  it.each([
    ['a meeting of mine that is on now', (s: AppState) => withEvent(s), 'B'],
    ['not an all-day event', (s: AppState) => withEvent(s, { allDay: true }), null],
    ['not a meeting of someone else', (s: AppState) => withEvent(s, { ownerId: 'u2' }), null],
    ['not a meeting that ended at this moment', (s: AppState) => withEvent(s, { end: '2026-03-04T10:30:00.000Z' }), null],
    ['the running time tracking first', (s: AppState) => {
      withEvent(s);
      s.activities.push({ id: 'a1', userId: 'u1', projectId: 'C', start: '2026-03-04T09:00:00.000Z' } as AppState['activities'][number]);
    }, 'C'],
  ])('%s', (_name, arrange, expected) => {
    const s = tree();
    arrange(s);
    expect(contextSuggestion(s, t, { now })?.id ?? null).toBe(expected);
  });

  it('skips the time tracking when asked for an event suggestion', () => {
    const s = tree();
    withEvent(s);
    s.activities.push({ id: 'a1', userId: 'u1', projectId: 'C', start: '2026-03-04T09:00:00.000Z' } as AppState['activities'][number]);
    expect(contextSuggestion(s, t, { now, skipActivity: true })).toEqual({ id: 'B', why: 'mobil.whyPrefix{"reasons":"projektwahl.whyEventNow{\\"title\\":\\"Baubesprechung\\"}"}' });
  });
});

describe('search ranking', () => {
  it('a number starting with the query ranks before a name that merely contains it, recent use breaks ties', () => {
    const projects = [project('x', 'Umbau Halle 2024', { number: '23-100' }), project('y', 'Villa', { number: '24-017' }), project('z', 'Anbau', { number: '24-018' }), project('w', 'Schule')];
    expect(rankHits(projects, '24', ['z']).map((p) => p.id)).toEqual(['z', 'y', 'x']);
    expect(rankHits(projects, 'halle umbau', []).map((p) => p.id)).toEqual(['x']);
    expect(rankHits(projects, 'bau', []).map((p) => p.id)).toEqual(['x', 'z']);
  });
});
