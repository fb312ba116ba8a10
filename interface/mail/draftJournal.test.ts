import { beforeEach, describe, expect, it } from 'vitest';
import type { AppState } from '../state/core/records';
import { baseTree } from '../state/domain/shared/testTree';
import {
  bindDraftJournal,
  journalDrop,
  journalDropSaved,
  journalPut,
  JOURNAL_KEY,
  readJournal,
  recoverDrafts,
  saveDraftNow,
  type JournalDraft,
} from './draftJournal';

// One "run" of the program: a state tree, a store whose save can be made to
// fail, and a storage that outlives the run like the browser's does.
interface Run {
  state: AppState;
  saveFails: boolean;
  saves: number;
  toasts: string[];
  timers: (() => void)[];
}

const disk = new Map<string, string>();
const storage = {
  getItem: (k: string) => disk.get(k) ?? null,
  setItem: (k: string, v: string) => void disk.set(k, v),
  removeItem: (k: string) => void disk.delete(k),
};

function start(state: AppState, mode = 'real'): Run {
  const run: Run = { state, saveFails: false, saves: 0, toasts: [], timers: [] };
  let n = 0;
  let failing = false;
  bindDraftJournal({
    getState: () => run.state,
    mutate: (_label, recipe) => void recipe(run.state),
    persistNow: async () => {
      run.saves += 1;
      failing = run.saveFails;
    },
    saveFailing: () => failing,
    getMode: () => mode,
    uid: (p) => `${p}-${++n}`,
    owner: () => 'main',
    storage: () => storage,
    toast: (text) => void run.toasts.push(text),
    t: (key, vars) => `${key}${vars ? ' ' + JSON.stringify(vars) : ''}`,
    setTimer: (fn) => void run.timers.push(fn),
  });
  return run;
}

const settle = () => new Promise((r) => setTimeout(r, 0));
const typed: JournalDraft = {
  mailboxId: 'mb-u1',
  subject: 'Angebot Halle',
  body: 'Sehr geehrte Frau Muster,\nanbei',
  to: [{ name: 'Kim', email: 'Kim@Kunde.de' }],
  cc: [],
  bcc: [],
  attachments: [],
};

function mailboxId(s: AppState): string {
  return s.mailboxes.find((b) => b.ownerId === s.me)!.id;
}

beforeEach(() => disk.clear());

describe('draft journal', () => {
  it('restores a draft typed just before the program was killed, and clears it once saved', async () => {
    const first = start(baseTree());
    const draft = { ...typed, mailboxId: mailboxId(first.state) };
    journalPut('entwurf-a', draft, new Date('2026-03-04T09:00:00Z'));
    // killed: nothing reached the state

    const second = start(baseTree());
    expect(recoverDrafts()).toBe(1);
    const restored = second.state.mails.filter((m) => m.isDraft && m.subject === 'Angebot Halle');
    expect(restored).toHaveLength(1);
    expect(restored[0].body).toBe(typed.body);
    expect(second.toasts).toEqual(['mail.draftRestored {"subject":"Angebot Halle"}']);
    await settle();
    expect(second.saves).toBe(1);
    expect(disk.has(JOURNAL_KEY)).toBe(false);
  });

  it('keeps the entry while the state save fails, so the next start still finds the draft', async () => {
    const first = start(baseTree());
    first.saveFails = true;
    const draft = { ...typed, mailboxId: mailboxId(first.state) };
    const id = saveDraftNow('entwurf-a', draft, 'mail.draftSaved', new Date('2026-03-04T09:00:00Z'));
    expect(first.state.mails.find((m) => m.id === id)?.isDraft).toBe(true);
    await journalDropSaved('entwurf-a');
    expect(readJournal()['entwurf-a']?.draft.id).toBe(id);
    // a later retry while the save still fails keeps it as well
    first.timers.shift()?.();
    await settle();
    expect(readJournal()['entwurf-a']).toBeDefined();

    // the failed save never stored the draft: the next start restores it under its id
    const second = start(baseTree());
    second.saveFails = true;
    expect(recoverDrafts()).toBe(1);
    expect(second.state.mails.find((m) => m.id === id)?.subject).toBe('Angebot Halle');
    await settle();
    expect(readJournal()['entwurf-a']).toBeDefined();
    // the save recovers: the retried drop clears the entry
    second.saveFails = false;
    second.timers.shift()?.();
    await settle();
    expect(readJournal()).toEqual({});
  });

  it.each([
    ['sent before the crash', (s: AppState, id: string) => void (s.mails.find((m) => m.id === id)!.isDraft = false)],
    ['saved later than the entry', (s: AppState, id: string) => void (s.mails.find((m) => m.id === id)!.date = '2026-03-05T00:00:00.000Z')],
    ['already equal in the state', () => undefined],
    ['whose mailbox was removed', (s: AppState) => void (s.mailboxes = s.mailboxes.filter((b) => b.ownerId !== s.me))],
  ])('does not restore a draft %s, and clears its entry once the state is saved', async (_name, change) => {
    for (const saveFails of [true, false]) {
      const run = start(baseTree());
      const id = saveDraftNow('entwurf-a', { ...typed, mailboxId: mailboxId(run.state), to: [{ name: 'Kim', email: 'kim@kunde.de' }] }, 'mail.draftSaved', new Date('2026-03-04T09:00:00Z'));
      // the journal's addresses differ only in case from the state's: still the same draft
      journalPut('entwurf-a', { ...typed, id, mailboxId: mailboxId(run.state) }, new Date('2026-03-04T09:00:00Z'));
      change(run.state, id);
      run.saveFails = saveFails;
      const count = run.state.mails.length;
      expect(recoverDrafts()).toBe(0);
      await settle();
      expect(run.state.mails).toHaveLength(count);
      // While the saves fail, the state holding the draft lives only in memory: the entry stays.
      expect(Object.keys(readJournal())).toEqual(saveFails ? ['entwurf-a'] : []);
      expect(run.toasts).toEqual([]);
      if (saveFails) journalDrop('entwurf-a');
    }
  });

  it('leaves the drafts of another account, of demo mode and of a skipped window untouched', async () => {
    const run = start(baseTree());
    const mb = mailboxId(run.state);
    journalPut('own', { ...typed, mailboxId: mb });
    const journal = readJournal();
    journal.other = { ...journal.own, key: 'other', me: 'someone-else' };
    journal.demo = { ...journal.own, key: 'demo', mode: 'demo' };
    journal.win = { ...journal.own, key: 'win', owner: 'projekt-1' };
    storage.setItem(JOURNAL_KEY, JSON.stringify(journal));

    expect(recoverDrafts({ skipOwner: 'projekt-1' })).toBe(1);
    await settle();
    expect(Object.keys(readJournal()).sort()).toEqual(['demo', 'other', 'win']);
    expect(recoverDrafts({ onlyOwner: 'projekt-1' })).toBe(1);
    expect(run.toasts[1]).toBe('mail.draftRestored {"subject":"Angebot Halle"}');
  });

  it('behaves as an empty journal when the storage is broken', () => {
    const run = start(baseTree());
    bindDraftJournal({
      ...{
        getState: () => run.state,
        mutate: (_l: string, r: (s: AppState) => void) => void r(run.state),
        persistNow: async () => undefined,
        saveFailing: () => false,
        getMode: () => 'real',
        uid: (p: string) => p,
        owner: () => 'main',
        toast: () => undefined,
        t: (k: string) => k,
      },
      storage: () => ({
        getItem: () => {
          throw new Error('denied');
        },
        setItem: () => {
          throw new Error('full');
        },
        removeItem: () => {
          throw new Error('denied');
        },
      }),
    });
    expect(() => journalPut('k', { ...typed, mailboxId: mailboxId(run.state) })).not.toThrow();
    expect(readJournal()).toEqual({});
    expect(recoverDrafts()).toBe(0);
  });
});
