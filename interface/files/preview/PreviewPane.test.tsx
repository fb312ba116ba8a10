// @vitest-environment jsdom
import '../../kit/testing/dom';
import { afterEach, beforeEach, expect, it, vi } from 'vitest';
import { act, cleanup, render, screen, waitFor } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { IDBFactory } from 'fake-indexeddb';
import { registerFilesViewMessages } from '../view/messages';
import { setGraphSync } from '../graphSync';
import { PreviewPane } from './PreviewPane';
import { clearPreviewMemo, nestedSource, type PreviewSource } from './source';

// The worker's answers, by task: a GeoJSON that cannot be read, a tar with one file.
vi.mock('./worker', () => ({
  PreviewCancelled: class extends Error {},
  runInWorker: vi.fn(async (job: { task: string }) => {
    if (job.task === 'geojson') throw new Error('not JSON');
    if (job.task === 'tar') return { entries: [{ path: 'docs/plan.geojson', size: 2, mtime: 0, folder: false, offset: 0 }], data: new Uint8Array([123, 125]) };
    throw new Error('unknown');
  }),
}));

registerFilesViewMessages();

function signIn() {
  setGraphSync({
    transport: { request: async () => ({ status: 200, headers: { 'content-type': 'image/png' }, body: 'iVBORw0KGgo=' }) },
    status: () => null,
    searchDrives: async () => ({ hits: [] }),
  });
}

const geo = (over: Partial<PreviewSource> = {}): PreviewSource => ({ ...nestedSource('Trasse.geojson', new Uint8Array([1])), webUrl: 'https://firma.sharepoint.com/Trasse.geojson', ...over });

beforeEach(() => {
  vi.stubGlobal('indexedDB', new IDBFactory());
  localStorage.clear();
  clearPreviewMemo();
  URL.createObjectURL ??= () => 'blob:x';
  URL.revokeObjectURL ??= () => undefined;
});
afterEach(() => {
  cleanup();
  setGraphSync(null);
  vi.unstubAllGlobals();
});

it('moves on to the Microsoft 365 thumbnail when the own viewer cannot read the file', async () => {
  signIn();
  render(<PreviewPane source={geo()} />);
  const img = await screen.findByRole('img', { name: 'Microsoft 365: Trasse.geojson' });
  expect(img.getAttribute('src')).toBe('data:image/png;base64,iVBORw0KGgo=');
  // The failed stage is no longer offered; the one shown and the last one are.
  expect(screen.getAllByRole('radio').map((r) => r.textContent)).toEqual(['Microsoft 365', 'Keine']);
});

it('shows the last stage, given by the caller, when nothing else can show the file', async () => {
  render(<PreviewPane source={geo({ webUrl: null })} none={<p>Symbol und Art</p>} />);
  expect(await screen.findByText('Symbol und Art')).toBeTruthy();
  expect(screen.queryByRole('radiogroup')).toBeNull();
});

it('keeps a stage chosen with the keyboard for the extension and shows it first next time', async () => {
  signIn();
  const user = userEvent.setup();
  const { unmount } = render(<PreviewPane source={nestedSource('a.tar', new Uint8Array([1]), { parentKey: 'p' })} />);
  const list = await screen.findByRole('list', { name: 'a.tar' });
  expect(list.textContent).toContain('docs/plan.geojson');
  // A nested source has no web address: own and none.
  const own = screen.getByRole('radio', { name: 'Aus der Datei' });
  expect(own.getAttribute('aria-checked')).toBe('true');
  own.focus();
  await user.keyboard('{ArrowRight}');
  await waitFor(() => expect(screen.getByRole('radio', { name: 'Keine' }).getAttribute('aria-checked')).toBe('true'));
  expect(localStorage.getItem('dv.vorschau.tar')).toBe('none');
  unmount();
  render(<PreviewPane source={nestedSource('b.tar', new Uint8Array([2]))} />);
  expect(screen.getByRole('radio', { name: 'Keine' }).getAttribute('aria-checked')).toBe('true');
  await user.click(screen.getByRole('radio', { name: 'Aus der Datei' }));
  expect(localStorage.getItem('dv.vorschau.tar')).toBeNull();
});

it('opens an archive entry as a nested preview with a way back to the list', async () => {
  const user = userEvent.setup();
  render(<PreviewPane source={nestedSource('a.tar', new Uint8Array([3]), { parentKey: 'q' })} />);
  await user.click(await screen.findByRole('button', { name: /docs\/plan\.geojson/ }));
  // The entry's own viewer fails (the worker cannot read it): its pane shows no preview.
  expect(await screen.findByText('Keine Vorschau für GEOJSON')).toBeTruthy();
  await act(async () => {
    await user.click(screen.getByRole('button', { name: 'a.tar' }));
  });
  expect(await screen.findByRole('list', { name: 'a.tar' })).toBeTruthy();
});
