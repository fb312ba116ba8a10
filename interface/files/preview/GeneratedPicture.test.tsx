// @vitest-environment jsdom
import '../../kit/testing/dom';
import { afterEach, beforeEach, expect, it, vi } from 'vitest';
import { cleanup, render, waitFor } from '@testing-library/react';
import { applyExternal } from '../../state/core/store';
import { GeneratedPicture } from './GeneratedPicture';

// The page's canvas, as far as the drawing uses it: every text written is recorded.
const written: string[] = [];
beforeEach(() => {
  written.length = 0;
  const ctx = new Proxy({} as Record<string, unknown>, {
    get: (target, key) => (key === 'fillText' ? (text: string) => written.push(text) : key in target ? target[key as string] : () => undefined),
    set: (target, key, value) => {
      target[key as string] = value;
      return true;
    },
  });
  vi.spyOn(HTMLCanvasElement.prototype, 'getContext').mockReturnValue(ctx as unknown as CanvasRenderingContext2D);
  applyExternal((s) => {
    s.company.name = 'Vermessung Talbach';
    delete s.demoFlavor;
    delete s.demoLang;
  });
});
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

const plan = { preview: 'plan', seed: 11, title: 'Lageplan Nord' };

it.each([
  ['a plan in a square tile', plan, 96, 96, 96, 68],
  ['a page in a square tile', { ...plan, preview: 'doc' }, 96, 96, 68, 96],
  ['a sheet without a height', { ...plan, preview: 'sheet' }, 300, undefined, 300, 200],
])('%s keeps its shape inside the box', (_what, content, width, height, w, h) => {
  const { container } = render(<GeneratedPicture content={content} width={width} height={height} />);
  const canvas = container.querySelector('canvas')!;
  expect([canvas.width, canvas.height]).toEqual([w, h]);
  expect(canvas.style.width).toBe(`${w}px`);
  expect(canvas.getAttribute('role')).toBe('img');
  expect(canvas.getAttribute('aria-label')).toBe('Lageplan Nord');
});

it('draws in the words of the demo set and the company, and again when they change', async () => {
  render(<GeneratedPicture content={plan} width={420} />);
  expect(written).toContain('Vermessung Talbach');
  expect(written.some((t) => t.startsWith('Maßstab 1:'))).toBe(true);
  written.length = 0;
  applyExternal((s) => {
    s.company.name = 'Survey Ltd';
    s.demoLang = 'en';
  });
  await waitFor(() => expect(written).toContain('Survey Ltd'));
  expect(written.some((t) => t.startsWith('Scale 1:'))).toBe(true);
  expect(written).not.toContain('Vermessung Talbach');
});
