// @vitest-environment jsdom
import '../../kit/testing/dom';
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { render, screen, waitFor } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { setLanguage } from '../../shell/lang';
import { getState, startReal } from '../../state/core/store';
import type { AppState } from '../../state/core/records';
import { baseTree } from '../../state/domain/shared/testTree';
import { setSetupGraph, type SetupGraph } from '../graphLink';
import { calendarProbeState, mailboxProbeState, probeMailbox } from './mailboxProbe';
import { MailboxSection } from './MailboxSection';
import { isCloudLink, resolveLink, shareId } from './StoragePicker';
import { TeamSection } from './TeamSection';
import { ImportSection } from './ImportSection';

beforeAll(() => setLanguage('en'));
afterEach(() => setSetupGraph(null));

function withSteward(tree: AppState, stewardId: string): AppState {
  const p = tree.people.find((x) => x.id === stewardId)!;
  const ref = { id: p.id, name: p.name, email: p.email };
  tree.signedIn = true;
  tree.setup = { ...(tree.setup ?? {}), origin: { ...ref, at: '2026-01-01T00:00:00.000Z' }, steward: { ...ref, since: '2026-01-01T00:00:00.000Z', via: 'setup' }, history: [{ at: '2026-01-01T00:00:00.000Z', action: 'created', by: ref }] };
  return tree;
}

function fakeGraph(answer: (path: string) => { status: number; body?: unknown } | Error): SetupGraph & { paths: string[] } {
  const paths: string[] = [];
  return {
    paths,
    status: () => ({ account: { id: 'a' } }),
    syncNow: async () => {},
    transport: {
      request: async (req) => {
        paths.push(req.path);
        const a = answer(req.path);
        if (a instanceof Error) throw a;
        return { status: a.status, body: a.body ?? null };
      },
    },
  };
}

describe('probes', () => {
  it.each([
    [200, 'ok', 'ok'],
    [204, 'ok', 'ok'],
    [401, 'forbidden', 'none'],
    [403, 'forbidden', 'none'],
    [404, 'notFound', 'none'],
    [400, 'notFound', 'error'],
    [500, 'error', 'error'],
    [0, 'error', 'error'],
  ] as const)('HTTP %i: mailbox %s, calendar %s', (status, mailbox, calendar) => {
    expect(mailboxProbeState(status)).toBe(mailbox);
    expect(calendarProbeState(status)).toBe(calendar);
  });

  it('never throws; without an account a shared mailbox of the state counts', async () => {
    const s = baseTree();
    expect(await probeMailbox('x@firma.de', async () => Promise.reject(new Error('net')), s)).toBe('error');
    expect(await probeMailbox(' INFO@firma.de ', null, s)).toBe('ok');
    expect(await probeMailbox('post@firma.de', null, s)).toBe('notFound');
  });
});

describe('links to a folder', () => {
  it.each([
    ['https://firma.sharepoint.com/sites/Projekte/Shared%20Documents', true],
    ['https://firma-my.sharepoint.com/personal/ada/Documents', true],
    ['http://firma.sharepoint.com/sites/x', false],
    ['https://example.com/sharepoint.com', false],
    ['kein Link', false],
  ])('%s is a cloud link: %s', (link, ok) => {
    expect(isCloudLink(link)).toBe(ok);
  });

  it('encodes the link for the sharing endpoint as u! and unpadded base64url', () => {
    // "https://a.sharepoint.com/?x=ü" has bytes that base64 turns into "+" and "/".
    const id = shareId('https://onedrive.live.com/redir?resid=1?>');
    expect(id.startsWith('u!')).toBe(true);
    expect(id).not.toMatch(/[+/=]/);
    expect(atob(id.slice(2).replace(/-/g, '+').replace(/_/g, '/'))).toBe('https://onedrive.live.com/redir?resid=1?>');
  });

  it('a folder becomes a storage with drive and item; a file, a refusal or a non-link is a problem', async () => {
    const folder = { id: 'it1', name: '2026', folder: {}, webUrl: 'https://firma.sharepoint.com/sites/Projekte/Dokumente/2026', parentReference: { driveId: 'dr1', driveType: 'documentLibrary' } };
    const ok = await resolveLink('https://firma.sharepoint.com/:f:/s/Projekte/abc', async () => ({ status: 200, body: folder }));
    expect(ok).toEqual({
      storage: { kind: 'sharepoint', site: 'Projekte', library: 'Dokumente', path: '2026', url: 'https://firma.sharepoint.com/sites/Projekte/Dokumente', itemId: 'it1', driveId: 'dr1', crumbs: ['Projekte', 'Dokumente', '2026'] },
    });
    expect(await resolveLink('https://firma.sharepoint.com/x', async () => ({ status: 200, body: { ...folder, folder: undefined, file: {} } }))).toHaveProperty('problem');
    expect(await resolveLink('https://firma.sharepoint.com/x', async () => ({ status: 403, body: null }))).toHaveProperty('problem');
    const never = vi.fn();
    expect(await resolveLink('https://example.com/x', never)).toHaveProperty('problem');
    expect(never).not.toHaveBeenCalled();
  });
});

describe('company mailbox section', () => {
  beforeEach(() => {
    const tree = withSteward(baseTree(), 'u1');
    tree.setup!.companyMailbox = undefined;
    startReal(tree);
  });

  it('a 404 marks the list choice detected and saves nothing until a choice is made', async () => {
    const graph = fakeGraph(() => ({ status: 404 }));
    setSetupGraph(graph);
    const user = userEvent.setup();
    const view = render(<MailboxSection s={getState()} />);
    await user.type(screen.getByRole('textbox', { name: 'Address' }), 'Post@Firma.de{Enter}');
    await waitFor(() => expect(screen.getByRole('status').textContent).toMatch(/No mailbox with this address/));
    expect(graph.paths).toEqual(['/users/post%40firma.de/mailFolders/inbox?$select=id']);
    expect(getState().setup?.companyMailbox).toBeUndefined();
    expect(getState().personalSetup?.u1.companyMailboxProbe).toMatchObject({ address: 'post@firma.de', state: 'notFound' });
    const list = screen.getByRole('radio', { name: /Forward or distribution list/ });
    expect(list.closest('label')?.textContent).toMatch(/detected/);
    await user.click(list);
    expect(getState().setup?.companyMailbox).toMatchObject({ kind: 'list', address: 'post@firma.de' });
    view.unmount();
  });

  it('an "ok" saves the shared mailbox at once', async () => {
    setSetupGraph(fakeGraph(() => ({ status: 200, body: { id: 'inbox' } })));
    const user = userEvent.setup();
    render(<MailboxSection s={getState()} />);
    await user.type(screen.getByRole('textbox', { name: 'Address' }), 'info@firma.de');
    await user.click(screen.getByRole('button', { name: 'Check' }));
    await waitFor(() => expect(getState().setup?.companyMailbox).toMatchObject({ kind: 'mailbox', address: 'info@firma.de', probe: 'ok' }));
    expect(getState().company.sharedMailboxId).toBe('mb-shared');
  });
});

describe('locked sections', () => {
  it('someone who may not change the setup sees the notice and no live controls', () => {
    const tree = withSteward(baseTree(), 'u2');
    startReal(tree);
    const { container } = render(
      <>
        <MailboxSection s={getState()} />
        <TeamSection s={getState()} />
        <ImportSection s={getState()} />
      </>,
    );
    const notices = screen.getAllByRole('note');
    expect(notices).toHaveLength(3);
    expect(notices[0].textContent).toMatch(/Set by Ben Berg · can be changed by: Ben Berg/);
    expect((screen.getByRole('textbox', { name: 'Address' }) as HTMLInputElement).disabled).toBe(true);
    for (const radio of container.querySelectorAll('input[type="radio"]')) expect(radio.matches(':disabled')).toBe(true);
  });
});
