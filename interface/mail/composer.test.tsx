// @vitest-environment jsdom
import '../kit/testing/dom';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { act, cleanup, render, screen, waitFor } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { createStore } from '../state/core/storeCore';
import type { SeedSource } from '../state/core/seeds';
import type { AppState } from '../state/core/records';
import { baseTree, mail, project } from '../state/domain/shared/testTree';
import { bindKitStore } from '../kit/storeLink';
import { useToasts } from '../layout/toasts';
import { bindDraftJournal, flushOpenDrafts, readJournal } from './draftJournal';
import { parseRecipients } from './MailComposer';
import MailTab from './MailTab';

vi.mock('../files/blobs', () => ({ putBlob: async () => 'blob-1' }));

const noSeeds: SeedSource = { variant: null, seedReady: () => false, variantSeed: () => null, standardSeed: () => { throw new Error('no seed'); }, loadStandardSeed: () => Promise.reject(new Error('no seed')) };
const disk = new Map<string, string>();
let store: ReturnType<typeof createStore>;
let saves = 0;

function tree(): AppState {
  const s = baseTree();
  s.projects = [project('p1', 'Halle', { number: '24-001' })];
  s.conversations = { c1: 'p1' };
  s.mails.push(mail({ id: 'd1', mailboxId: 'mb1', conversationId: 'c1', folderId: 'mb1:drafts', subject: 'Angebot Halle', body: 'Hallo', isDraft: true, direction: 'out' }));
  s.mails.push(mail({ id: 'd2', mailboxId: 'mb2', conversationId: 'c1', folderId: 'mb2:drafts', subject: 'Bens Entwurf', isDraft: true, direction: 'out' }));
  return s;
}

beforeEach(() => {
  disk.clear();
  saves = 0;
  store = createStore({ platform: () => null, stored: { snapshot: null, journal: null }, seeds: () => noSeeds, web: false, secondary: false });
  store.startReal(tree());
  bindKitStore(store);
  let n = 0;
  bindDraftJournal({
    getState: store.getState,
    mutate: store.mutate,
    persistNow: async () => void (saves += 1),
    saveFailing: () => false,
    getMode: () => store.getMode(),
    uid: (p) => `${p}-${++n}`,
    owner: () => 'main',
    storage: () => ({ getItem: (k) => disk.get(k) ?? null, setItem: (k, v) => void disk.set(k, v), removeItem: (k) => void disk.delete(k) }),
    toast: () => undefined,
    t: (k) => k,
  });
});
afterEach(() => cleanup());

function Toasts() {
  return <output>{useToasts().map((t) => t.text).join(' | ')}</output>;
}

const draftsIn = (s: AppState) => s.mails.filter((m) => m.isDraft);
const journalBodies = () => Object.values(readJournal()).map((e) => e.draft.body);

describe('the composer keeps what is typed', () => {
  it('journals and saves the draft 300 ms after typing, and at once when drafts are flushed', async () => {
    const user = userEvent.setup();
    render(<MailTab scope="personal" projectId="p1" item={null} />);
    await user.click(screen.getByRole('button', { name: 'Neue Mail' }));
    expect(document.activeElement).toBe(screen.getByRole('textbox', { name: 'An' }));
    await user.type(screen.getByRole('textbox', { name: 'An' }), 'Kim <kim@kunde.de>; bob@bau.de');
    await user.type(screen.getByRole('textbox', { name: 'Betreff' }), 'Pläne');
    await user.type(screen.getByRole('textbox', { name: 'Nachricht' }), 'Anbei die Pläne');
    await waitFor(() => expect(journalBodies()).toEqual(['Anbei die Pläne']));
    const saved = draftsIn(store.getState()).find((m) => m.subject === 'Pläne')!;
    expect(saved).toMatchObject({ body: 'Anbei die Pläne', mailboxId: 'mb1', to: [{ name: 'Kim', email: 'kim@kunde.de' }, { name: 'bob@bau.de', email: 'bob@bau.de' }] });
    expect(store.getState().conversations[saved.conversationId]).toBe('p1');
    // The next keystroke is saved by a flush before its 300 ms have passed.
    await user.type(screen.getByRole('textbox', { name: 'Nachricht' }), '!');
    act(() => flushOpenDrafts());
    expect(store.getState().mails.find((m) => m.id === saved.id)?.body).toBe('Anbei die Pläne!');
    expect(journalBodies()).toEqual(['Anbei die Pläne!']);
    expect(draftsIn(store.getState()).filter((m) => m.subject === 'Pläne')).toHaveLength(1);
  });

  it('closing saves it as a draft, drops the journal once saved and gives focus back; an empty composer leaves nothing', async () => {
    const user = userEvent.setup();
    render(
      <>
        <MailTab scope="personal" projectId="p1" item={null} />
        <Toasts />
      </>,
    );
    // Only my own drafts of this project are listed.
    expect(screen.getAllByRole('button', { name: /Angebot Halle|Bens Entwurf/ }).map((b) => b.textContent)).toEqual([expect.stringContaining('Angebot Halle')]);
    await user.click(screen.getByRole('button', { name: /Angebot Halle/ }));
    expect(document.activeElement).toBe(screen.getByRole('textbox', { name: 'Nachricht' }));
    await user.type(screen.getByRole('textbox', { name: 'Nachricht' }), ' Welt');
    await user.keyboard('{Escape}');
    expect(screen.queryByTestId('composer')).toBeNull();
    expect(store.getState().mails.find((m) => m.id === 'd1')?.body).toBe('Hallo Welt');
    expect(screen.getByRole('status').textContent).toContain('Als Entwurf gespeichert');
    await waitFor(() => expect(readJournal()).toEqual({}));
    await waitFor(() => expect(document.activeElement).toBe(screen.getByRole('button', { name: /Angebot Halle/ })));

    const before = store.getState().mails.length;
    await user.click(screen.getByRole('button', { name: 'Neue Mail' }));
    await user.click(screen.getByRole('button', { name: 'Schließen' }));
    expect(store.getState().mails.length).toBe(before);
    expect(readJournal()).toEqual({});
  });
});

describe('typed recipients', () => {
  it.each([
    ['Kim Muster <kim@kunde.de>', [{ name: 'Kim Muster', email: 'kim@kunde.de' }]],
    ['"Muster, Kim" <kim@kunde.de>', [{ name: 'Muster, Kim', email: 'kim@kunde.de' }]],
    ['mailto:a@b.de, A@B.de; c@d.de\n', [{ name: 'a@b.de', email: 'a@b.de' }, { name: 'c@d.de', email: 'c@d.de' }]],
    [' , ; ', []],
  ])('%j', (text, expected) => expect(parseRecipients(text)).toEqual(expected));
});
