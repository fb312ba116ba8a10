// @vitest-environment jsdom
import '../../kit/testing/dom';
import { afterEach, beforeAll, describe, expect, it } from 'vitest';
import { render, screen, waitFor } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { setLanguage } from '../../shell/lang';
import { getState, startReal, undoLabel } from '../../state/core/store';
import type { AppState } from '../../state/core/records';
import { baseTree } from '../../state/domain/shared/testTree';
import { setPlatform, type PlatformObject } from '../../state/platform/platform';
import { setSetupGraph, type SetupGraph } from '../graphLink';
import { StoragePicker } from './StoragePicker';
import { companyTeam } from '../../state/domain/setup/einrichtung';

beforeAll(() => setLanguage('en'));
afterEach(() => {
  setSetupGraph(null);
  setPlatform(null as unknown as PlatformObject);
});

const LIBRARY = 'https://contoso.sharepoint.example/sites/Projekte/Shared Documents';
const SYNCED = '/home/anna/Contoso/Projekte - Dokumente';

function withSteward(tree: AppState, stewardId: string): AppState {
  const p = tree.people.find((x) => x.id === stewardId)!;
  const ref = { id: p.id, name: p.name, email: p.email };
  tree.signedIn = true;
  tree.setup = { ...(tree.setup ?? {}), origin: { ...ref, at: '2026-01-01T00:00:00.000Z' }, steward: { ...ref, since: '2026-01-01T00:00:00.000Z', via: 'setup' }, history: [{ at: '2026-01-01T00:00:00.000Z', action: 'created', by: ref }] };
  return tree;
}

function desktop(files: Record<string, unknown>): PlatformObject {
  return { kind: 'desktop', caps: { localFiles: true }, files } as unknown as PlatformObject;
}

describe('the Explorer way', () => {
  it('an ambiguous folder names the problem and leads to the link way', async () => {
    startReal(withSteward(baseTree(), 'u1'));
    setPlatform(desktop({ pickFolder: async () => `${SYNCED}/Bau`, syncRoots: async () => [{ kind: 'sharepoint', path: SYNCED, url: LIBRARY }] }));
    const graph: SetupGraph = {
      status: () => ({ account: {} }),
      transport: {
        request: async (req) => {
          if (req.path.startsWith('/sites/contoso')) return { status: 200, body: { id: 'site' } };
          if (req.path.startsWith('/sites/site/drives')) return { status: 200, body: { value: [{ id: 'd1', webUrl: LIBRARY }] } };
          if (req.path.startsWith('/drives/d1/root')) return { status: 200, body: { id: 'root' } };
          if (req.path.includes('search(')) return { status: 200, body: { value: ['A', 'B'].map((p) => ({ id: p, name: 'Bau', folder: {}, parentReference: { driveId: 'd1', path: `/drive/root:/${p}` } })) } };
          return { status: 404, body: null };
        },
      },
    };
    setSetupGraph(graph);
    const user = userEvent.setup();
    render(<StoragePicker s={getState()} />);
    await user.click(screen.getByRole('button', { name: 'Choose in Explorer' }));
    await waitFor(() => expect(screen.getByRole('alert').textContent).toMatch(/can’t find this folder unambiguously/));
    const input = screen.getByRole('textbox', { name: 'Paste a link' });
    expect(document.activeElement).toBe(input);
    expect(input.closest('[data-setup-way="link"]')!.className).toMatch(/su-way-first/);
  });

  it('without a sign-in a synced folder cannot be checked', async () => {
    startReal(withSteward(baseTree(), 'u1'));
    setPlatform(desktop({ pickFolder: async () => `${SYNCED}/Bau`, syncRoots: async () => [{ kind: 'sharepoint', path: SYNCED, url: LIBRARY }] }));
    const user = userEvent.setup();
    render(<StoragePicker s={getState()} />);
    await user.click(screen.getByRole('button', { name: 'Choose in Explorer' }));
    await waitFor(() => expect(screen.getByRole('alert').textContent).toBe('Without a Microsoft 365 sign-in the folder can’t be checked.'));
  });

  it('a network folder is used as it is, with the depth its folders suggest', async () => {
    startReal(withSteward(baseTree(), 'u1'));
    const disk: Record<string, string[]> = { '/mnt/p': ['2025', '2026'], '/mnt/p/2025': ['Halle', 'Bad'], '/mnt/p/2026': ['Dach', 'Keller', 'Turm'] };
    setPlatform(desktop({ pickFolder: async () => '/mnt/p', syncRoots: async () => [], listLocalDirs: async (p: string) => (disk[p] ?? []).map((name) => ({ name, mtimeMs: 1 })) }));
    const user = userEvent.setup();
    render(<StoragePicker s={getState()} />);
    expect(screen.queryByRole('button', { name: 'Choose in Explorer' })).not.toBeNull();
    await user.click(screen.getByRole('button', { name: 'Choose in Explorer' }));
    await waitFor(() => expect(screen.getByText('Suggestion from your folders: 1 level deeper – you decide.')).toBeTruthy());
    expect(screen.getByText('2 groups · 5 projects')).toBeTruthy();
    expect(screen.getByText('2025 › Bad')).toBeTruthy();
    await user.click(screen.getByRole('radio', { name: 'right here' }));
    expect(screen.getByText('0 groups · 2 projects')).toBeTruthy();
    await user.click(screen.getByRole('radio', { name: '2 levels deeper' }));
    await user.click(screen.getByRole('button', { name: 'Use this folder' }));
    expect(getState().setup?.projectsStorage).toMatchObject({ kind: 'network', url: '/mnt/p' });
    expect(getState().setup?.projectDepth).toBe(2);
  });

  it('picking the current main storage again keeps its stored depth', async () => {
    const tree = withSteward(baseTree(), 'u1');
    tree.setup = { ...tree.setup, projectsStorage: { kind: 'network', site: '', library: '', path: '', url: '/mnt/p' }, projectDepth: 3 };
    startReal(tree);
    const disk: Record<string, string[]> = { '/mnt/p': ['2025', '2026'], '/mnt/p/2025': ['Halle', 'Bad'], '/mnt/p/2026': ['Dach', 'Keller'] };
    setPlatform(desktop({ pickFolder: async () => '/mnt/p/', syncRoots: async () => [], listLocalDirs: async (p: string) => (disk[p] ?? []).map((name) => ({ name, mtimeMs: 1 })) }));
    const user = userEvent.setup();
    render(<StoragePicker s={getState()} />);
    await user.click(screen.getByRole('button', { name: 'Choose in Explorer' }));
    await waitFor(() => expect(screen.getByText('2 subfolders')).toBeTruthy());
    expect(screen.getByRole('radio', { name: '3 levels deeper' }).getAttribute('aria-checked')).toBe('true');
    expect(screen.queryByText(/Suggestion from your folders/)).toBeNull();
  });

  it('the confirm page opens a sub-folder, shows twelve of them and goes back up', async () => {
    startReal(withSteward(baseTree(), 'u1'));
    const names = Array.from({ length: 14 }, (_, i) => `P${String(i + 1).padStart(2, '0')}`);
    const disk: Record<string, string[]> = { '/mnt/p': names, '/mnt/p/P03': ['Pläne'] };
    setPlatform(desktop({ pickFolder: async () => '/mnt/p', syncRoots: async () => [], listLocalDirs: async (p: string) => (disk[p] ?? []).map((name) => ({ name, mtimeMs: 1 })) }));
    const user = userEvent.setup();
    render(<StoragePicker s={getState()} />);
    await user.click(screen.getByRole('button', { name: 'Choose in Explorer' }));
    await waitFor(() => expect(screen.getByText('14 subfolders')).toBeTruthy());
    expect(screen.queryByRole('button', { name: 'One level up' })).toBeNull();
    expect(screen.queryByRole('button', { name: 'P13' })).toBeNull();
    expect(screen.getByText('and 2 more')).toBeTruthy();
    await user.click(screen.getByRole('button', { name: 'P03' }));
    await waitFor(() => expect(screen.getByText('1 subfolder')).toBeTruthy());
    expect(screen.getByText('mnt › p › P03')).toBeTruthy();
    await user.click(screen.getByRole('button', { name: 'One level up' }));
    await waitFor(() => expect(screen.getByText('14 subfolders')).toBeTruthy());
  });

  it('is not offered outside the desktop host', () => {
    startReal(withSteward(baseTree(), 'u1'));
    render(<StoragePicker s={getState()} />);
    expect(screen.queryByRole('button', { name: 'Choose in Explorer' })).toBeNull();
  });
});

describe('using a cloud folder', () => {
  function linkGraph(owner: unknown, driveId = 'd-link'): SetupGraph {
    return {
      status: () => ({ account: {} }),
      syncNow: async () => {},
      transport: {
        request: async (req) => {
          if (req.path.startsWith('/shares/'))
            return { status: 200, body: { id: 'it1', name: '2026', folder: {}, webUrl: 'https://firma.sharepoint.com/sites/Projekte/Dokumente/2026', parentReference: { driveId } } };
          if (req.path.startsWith(`/drives/${driveId}?`)) return { status: 200, body: owner };
          if (req.path === '/$batch') return { status: 200, body: { responses: (req.body as { requests: { id: string }[] }).requests.map((r) => ({ id: r.id, status: 200, body: { value: [] } })) } };
          return { status: 404, body: null };
        },
      },
    };
  }

  it('takes the library’s group as company team and labels the change with the storage', async () => {
    const tree = withSteward(baseTree(), 'u1');
    // The team list as the sync engine stores it carries the team's id beside its library.
    const teams = [{ id: 'g1', name: 'Projekte', driveUrl: '', driveName: '' }] as unknown as NonNullable<AppState['graph']>['joinedTeams'];
    tree.graph = { ...(tree.graph ?? {}), joinedTeams: teams } as AppState['graph'];
    startReal(tree);
    setSetupGraph(linkGraph({ driveType: 'documentLibrary', owner: { group: { id: 'g1' } } }));
    const user = userEvent.setup();
    render(<StoragePicker s={getState()} />);
    await user.type(screen.getByRole('textbox', { name: 'Paste a link' }), 'https://firma.sharepoint.com/:f:/s/Projekte/abc{Enter}');
    await waitFor(() => expect(screen.getByText('0 subfolders')).toBeTruthy());
    expect(screen.queryByText(/lives in .*’s OneDrive/)).toBeNull();
    await user.click(screen.getByRole('button', { name: 'Use this folder' }));
    expect(getState().setup?.projectsStorage).toMatchObject({ kind: 'sharepoint', path: '2026', itemId: 'it1', driveId: 'd-link' });
    expect(getState().setup?.projectsStorage).not.toHaveProperty('groupId');
    expect(companyTeam(getState())).toMatchObject({ id: 'g1' });
    expect(undoLabel()).toBe('Main storage: Projekte › Dokumente › 2026');
  });

  it('warns about a folder in another person’s OneDrive and keeps whose it is', async () => {
    startReal(withSteward(baseTree(), 'u1'));
    setSetupGraph(linkGraph({ driveType: 'business', owner: { user: { email: 'ben@firma.de', displayName: 'Ben Berg' } } }, 'd-ben'));
    const user = userEvent.setup();
    render(<StoragePicker s={getState()} />);
    await user.type(screen.getByRole('textbox', { name: 'Paste a link' }), 'https://firma.sharepoint.com/:f:/s/Projekte/abc{Enter}');
    await waitFor(() => expect(screen.getByText(/This folder lives in Ben Berg’s OneDrive/)).toBeTruthy());
    await user.click(screen.getByRole('button', { name: 'Use this folder' }));
    expect(getState().setup?.projectsStorage).toMatchObject({ sharedBy: 'Ben Berg' });
  });

  it('a Microsoft 365 failure while checking a listed place names it and changes nothing', async () => {
    startReal(withSteward(baseTree(), 'u1'));
    const before = getState().setup?.projectsStorage;
    setSetupGraph({ status: () => ({ account: {} }), transport: { request: async () => ({ status: 503, body: null }) } });
    const user = userEvent.setup();
    render(<StoragePicker s={getState()} />);
    await user.click(screen.getByRole('button', { name: 'My OneDrive' }));
    await waitFor(() => expect(screen.getByRole('alert').textContent).toBe('Folder not readable: Microsoft 365: 503'));
    expect(screen.queryByText('Is this the right folder?')).toBeNull();
    expect(getState().setup?.projectsStorage).toEqual(before);
  });
});
