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
import { dismissToast, useToasts } from '../layout/toasts';
import { bindDraftJournal, flushOpenDrafts, readJournal } from './draftJournal';
import { parseRecipients } from './MailComposer';
import MailTab from './MailTab';

vi.mock('../files/blobs', () => ({ putBlob: async () => 'blob-1' }));

// The main window's engine as far as taking a send back asks it: flushed, then asked per mail.
const engine = vi.hoisted(() => ({
  waiting: new Set<string>(),
  flushes: 0,
  signedIn: true,
  // A secondary window: its queue is a facade and the main window answers.
  follower: false,
  asked: [] as unknown[][],
}));
vi.mock('../sync/boot', () => ({
  graphSync: () => ({
    status: () => ({ account: engine.signedIn ? { username: 'ada@firma.de' } : null }),
    flush: async () => void (engine.flushes += 1),
    queue: engine.follower ? { sendPending: () => false } : { enqueue: () => undefined, sendPending: (id: string) => engine.waiting.has(id) },
  }),
}));
vi.mock('../shell/fenster/start', () => ({
  callLeader: async (name: string, id: string) => {
    engine.asked.push([name, id]);
    return engine.waiting.has(id);
  },
}));

const noSeeds: SeedSource = { variant: null, seedReady: () => false, variantSeed: () => null, standardSeed: () => { throw new Error('no seed'); }, loadStandardSeed: () => Promise.reject(new Error('no seed')) };
const disk = new Map<string, string>();
let store: ReturnType<typeof createStore>;
let saves = 0;
let mode: string | null = null;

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
  mode = null;
  engine.waiting.clear();
  engine.flushes = 0;
  engine.signedIn = true;
  engine.follower = false;
  engine.asked = [];
  store = createStore({ platform: () => null, stored: { snapshot: null, journal: null }, seeds: () => noSeeds, web: false, secondary: false });
  store.startReal(tree());
  bindKitStore(store);
  let n = 0;
  bindDraftJournal({
    getState: store.getState,
    mutate: store.mutate,
    persistNow: async () => void (saves += 1),
    saveFailing: () => false,
    getMode: () => mode ?? store.getMode(),
    uid: (p) => `${p}-${++n}`,
    owner: () => 'main',
    storage: () => ({ getItem: (k) => disk.get(k) ?? null, setItem: (k, v) => void disk.set(k, v), removeItem: (k) => void disk.delete(k) }),
    toast: () => undefined,
    t: (k) => k,
  });
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
  for (const toast of toastList) dismissToast(toast.id);
});

let toastList: ReturnType<typeof useToasts> = [];
function Toasts() {
  toastList = useToasts();
  return (
    <output>
      {toastList.map((t) => (
        <span key={t.id}>
          {t.text}
          {t.action && (
            <button type="button" onClick={t.action.run}>
              {t.action.label}
            </button>
          )}
        </span>
      ))}
    </output>
  );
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

describe('sending', () => {
  async function writeAndSend(to: string, how: 'click' | 'keys' = 'click') {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    const user = userEvent.setup({ advanceTimers: vi.advanceTimersByTime });
    render(
      <>
        <MailTab scope="personal" projectId="p1" item={null} />
        <Toasts />
      </>,
    );
    await user.click(screen.getByRole('button', { name: 'Neue Mail' }));
    if (to) await user.type(screen.getByRole('textbox', { name: 'An' }), to);
    await user.type(screen.getByRole('textbox', { name: 'Betreff' }), 'Pläne');
    await user.type(screen.getByRole('textbox', { name: 'Nachricht' }), 'Anbei die Pläne');
    if (how === 'keys') await user.keyboard('{Control>}{Enter}{/Control}');
    else await user.click(screen.getByRole('button', { name: 'Senden' }));
    return user;
  }
  const mailNamed = (subject: string) => store.getState().mails.find((m) => m.subject === subject);

  it.each([
    ['the button', 'click'],
    ['Ctrl+Enter', 'keys'],
  ] as const)('%s turns the mail into a sent one for the queue, closes the composer and offers the undo for 10 s', async (_, how) => {
    await writeAndSend('Kim <kim@kunde.de>, bob@bau.de', how);
    expect(screen.queryByTestId('composer')).toBeNull();
    const sent = mailNamed('Pläne')!;
    // What the change planner turns into "mail.send": an outgoing mail in Sent that is no draft.
    expect(sent).toMatchObject({ folderId: 'mb1:sent', direction: 'out', body: 'Anbei die Pläne', to: [{ email: 'kim@kunde.de' }, { email: 'bob@bau.de' }] });
    expect(sent.isDraft).toBeFalsy();
    expect(draftsIn(store.getState()).some((m) => m.subject === 'Pläne')).toBe(false);
    expect(screen.getByRole('status').textContent).toContain('Wird gesendet an Kim, bob@bau.de');
    await waitFor(() => expect(readJournal()).toEqual({}));
    act(() => void vi.advanceTimersByTime(9800));
    expect(screen.getByRole('button', { name: 'Rückgängig' })).toBeTruthy();
    act(() => void vi.advanceTimersByTime(300));
    expect(screen.queryByRole('button', { name: 'Rückgängig' })).toBeNull();
  });

  it.each([
    ['no recipient', '', 'Kein Empfänger'],
    ['a broken address', 'kim@kunde', 'Ungültige Adresse: kim@kunde'],
  ])('%s stops the send with its reason and keeps the composer', async (_, to, text) => {
    await writeAndSend(to);
    expect(screen.getByRole('status').textContent).toContain(text);
    expect(screen.getByTestId('composer')).toBeTruthy();
    expect(store.getState().mails.filter((m) => m.subject === 'Pläne' && !m.isDraft)).toEqual([]);
  });

  it('undo while the send still waits makes it a draft again, after flushing the planned changes', async () => {
    const user = await writeAndSend('kim@kunde.de');
    engine.waiting.add(mailNamed('Pläne')!.id);
    await user.click(screen.getByRole('button', { name: 'Rückgängig' }));
    await waitFor(() => expect(screen.getByRole('status').textContent).toContain('Senden abgebrochen – Mail liegt in Entwürfe'));
    expect(engine.flushes).toBe(1);
    expect(mailNamed('Pläne')).toMatchObject({ isDraft: true, done: false, folderId: 'mb1:drafts' });
    // The draft is listed again and opens with what was written.
    await user.click(screen.getByRole('button', { name: /Pläne/ }));
    expect((screen.getByRole('textbox', { name: 'Nachricht' }) as HTMLTextAreaElement).value).toBe('Anbei die Pläne');
  });

  it('without a signed-in account nothing is queued, so the undo makes the draft at once', async () => {
    engine.signedIn = false;
    const user = await writeAndSend('kim@kunde.de');
    await user.click(screen.getByRole('button', { name: 'Rückgängig' }));
    await waitFor(() => expect(mailNamed('Pläne')).toMatchObject({ isDraft: true, folderId: 'mb1:drafts' }));
    expect(engine.flushes).toBe(0);
  });

  it('in a secondary window the undo asks the main window whether the send still waits', async () => {
    engine.follower = true;
    const user = await writeAndSend('kim@kunde.de');
    const id = mailNamed('Pläne')!.id;
    engine.waiting.add(id);
    await user.click(screen.getByRole('button', { name: 'Rückgängig' }));
    await waitFor(() => expect(mailNamed('Pläne')).toMatchObject({ isDraft: true, folderId: 'mb1:drafts' }));
    expect(engine.asked).toEqual([['mail.sendPending', id]]);
  });

  it('undo after the queue started the send leaves the mail sent and says so', async () => {
    const user = await writeAndSend('kim@kunde.de');
    await user.click(screen.getByRole('button', { name: 'Rückgängig' }));
    await waitFor(() => expect(screen.getByRole('status').textContent).toContain('Schon gesendet – Rückgängig ist nicht mehr möglich'));
    expect(mailNamed('Pläne')).toMatchObject({ folderId: 'mb1:sent' });
    expect(mailNamed('Pläne')!.isDraft).toBeFalsy();
  });

  it('in the demo the send is one undoable step and its undo brings the draft back', async () => {
    mode = 'demo';
    const user = await writeAndSend('kim@kunde.de');
    expect(screen.getByRole('status').textContent).toContain('Gesendet an kim@kunde.de');
    await user.click(screen.getByRole('button', { name: 'Rückgängig' }));
    expect(engine.flushes).toBe(0);
    expect(mailNamed('Pläne')).toMatchObject({ isDraft: true, folderId: 'mb1:drafts', body: 'Anbei die Pläne' });
  });

  it('a draft whose send failed in Outlook shows why when it is opened again', async () => {
    const text = 'Anhang „Modell.ifc“ ist größer als 150 MB – das nimmt Outlook nicht an. Bitte als Link aus der Ablage teilen.';
    store.mutate('test', (s) => void (s.mails.find((m) => m.id === 'd1')!.sendError = { at: '2026-03-02T09:00:10Z', text }), { undoable: false });
    const user = userEvent.setup();
    render(<MailTab scope="personal" projectId="p1" item={null} />);
    await user.click(screen.getByRole('button', { name: /Angebot Halle/ }));
    expect(screen.getByRole('alert').textContent).toBe(`Nicht gesendet: ${text}`);
  });
});
