import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { previewStages, rememberStage, rememberedStage, type StageEnv } from './stages';
import type { PreviewKind } from './kinds';
import type { PreviewSource } from './source';

const viewers: ReadonlySet<PreviewKind> = new Set(['pdf', 'dxf', 'dwg', 'pointcloud', 'embedded', 'geojson', 'video', 'text']);
const env = (over: Partial<StageEnv> = {}): StageEnv => ({ graph: false, hostPreview: false, windows: false, viewers, ...over });
const src = (name: string, over: Partial<PreviewSource> = {}): PreviewSource => ({ key: name, name, origin: 'file', bytes: async () => null, localPath: `/p/${name}`, ...over });
const web = 'https://firma.sharepoint.com/x';

describe('previewStages', () => {
  it.each([
    ['a PDF on disk', src('a.pdf'), env(), ['own', 'none']],
    ['a PDF with Microsoft 365', src('a.pdf', { webUrl: web }), env({ graph: true }), ['own', 'm365', 'none']],
    ['a PDF with a web address but nobody signed in', src('a.pdf', { webUrl: web }), env(), ['own', 'none']],
    ['a file beyond its kind limit', src('a.dxf', { size: 70_000_000 }), env(), ['none']],
    ['a huge text file, whose viewer reads only the ends', src('a.log', { size: 9e9 }), env(), ['own', 'none']],
    ['a DWG without host previews', src('a.dwg'), env(), ['embedded', 'none']],
    ['a DWG with host previews', src('a.dwg'), env({ hostPreview: true }), ['own', 'embedded', 'none']],
    ['a point cloud online only', src('a.las', { onlineOnly: true, localPath: null, webUrl: web }), env({ hostPreview: true, graph: true }), ['m365', 'none']],
    ['a small PDF online only', src('a.pdf', { onlineOnly: true, localPath: null, webUrl: web, size: 900_000 }), env({ graph: true }), ['own', 'm365', 'none']],
    ['a large PDF online only', src('a.pdf', { onlineOnly: true, localPath: null, webUrl: web, size: 1_000_001 }), env({ graph: true }), ['m365', 'none']],
    ['a video online only', src('a.mp4', { onlineOnly: true, localPath: null, webUrl: web, size: 10 }), env({ graph: true }), ['m365', 'none']],
    ['a PowerPoint file', src('a.pptx'), env(), ['own', 'none']],
    ['an OpenDocument sheet, whose own viewer is not here', src('a.ods'), env(), ['embedded', 'none']],
    ['a file on a Windows host', src('a.pdf'), env({ windows: true, hostPreview: true }), ['own', 'windows', 'none']],
    ['a file of no known kind', src('a.xyz1'), env({ graph: true }), ['none']],
  ])('%s', (_l, source, e, want) => {
    expect(previewStages(source, e)).toEqual(want);
  });
});

describe('the chosen stage', () => {
  const store = new Map<string, string>();
  beforeEach(() => {
    store.clear();
    vi.stubGlobal('localStorage', { getItem: (k: string) => store.get(k) ?? null, setItem: (k: string, v: string) => store.set(k, v), removeItem: (k: string) => store.delete(k) });
  });
  afterEach(() => vi.unstubAllGlobals());

  it('is kept per extension when it is not the first, forgotten when the first is chosen again, and ignored where not offered', () => {
    const stages = ['own', 'm365', 'none'] as const;
    expect(rememberedStage('pdf', stages)).toBe('own');
    rememberStage('pdf', 'm365', stages);
    expect(store.get('dv.vorschau.pdf')).toBe('m365');
    expect(rememberedStage('pdf', stages)).toBe('m365');
    expect(rememberedStage('pdf', ['own', 'none'])).toBe('own');
    rememberStage('pdf', 'own', stages);
    expect(store.has('dv.vorschau.pdf')).toBe(false);
  });

  it('survives storage that refuses', () => {
    vi.stubGlobal('localStorage', { getItem: () => { throw new Error('no'); }, setItem: () => { throw new Error('no'); }, removeItem: () => { throw new Error('no'); } });
    expect(() => rememberStage('pdf', 'none', ['own', 'none'])).not.toThrow();
    expect(rememberedStage('pdf', ['own', 'none'])).toBe('own');
  });
});
