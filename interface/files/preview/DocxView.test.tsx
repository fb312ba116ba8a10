// @vitest-environment jsdom
import '../../kit/testing/dom';
import { afterEach, beforeEach, expect, it, vi } from 'vitest';
import { cleanup, render, waitFor } from '@testing-library/react';
import { zipSync } from 'fflate';
import { registerFilesViewMessages } from '../view/messages';
import DocxView, { SandboxDoc } from './DocxView';
import { clearPreviewMemo, nestedSource } from './source';

registerFilesViewMessages();
beforeEach(() => clearPreviewMemo());
afterEach(cleanup);

it('shows the document in a frame that runs no scripts and sends no referrer', () => {
  const { container } = render(<SandboxDoc html="<p>Bericht</p>" title="Bericht.docx" full={false} />);
  const frame = container.querySelector('iframe')!;
  expect(frame.getAttribute('sandbox')).toBe('allow-same-origin');
  expect(frame.getAttribute('referrerpolicy')).toBe('no-referrer');
  expect(frame.getAttribute('title')).toBe('Bericht.docx');
});

it.each([
  ['text in a .docx', new TextEncoder().encode('kein Word')],
  ['a ZIP without a document', zipSync({ 'a.txt': new Uint8Array([1]) })],
])('hands on to the next stage for %s', async (_l, bytes) => {
  const fail = vi.fn();
  render(<DocxView source={nestedSource('Bericht.docx', bytes)} kind="docx" full={false} fail={fail} />);
  await waitFor(() => expect(fail).toHaveBeenCalledTimes(1));
});
