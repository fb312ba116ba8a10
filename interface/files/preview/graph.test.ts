import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { IDBFactory } from 'fake-indexeddb';
import { setGraphSync, type GraphTransport } from '../graphSync';
import { graphContent, graphPreviewUrl, graphThumbUrl, hasGraph, isViewerAddress, shareId } from './graph';
import type { PreviewSource } from './source';

const logged: string[] = [];
vi.mock('../../shell/applog', () => ({ appLog: (level: string, area: string, text: string) => logged.push(`${level}|${area}|${text}`) }));

function engine(answer: GraphTransport['request']) {
  const request = vi.fn(answer);
  setGraphSync({ transport: { request }, status: () => null, searchDrives: async () => ({ hits: [] }) });
  return request;
}

const src = (webUrl: string | null): PreviewSource => ({ key: 'k@1', name: 'a.docx', origin: 'file', bytes: async () => null, webUrl });

beforeEach(() => {
  vi.stubGlobal('indexedDB', new IDBFactory());
  logged.length = 0;
});
afterEach(() => {
  setGraphSync(null);
  vi.unstubAllGlobals();
});

it('encodes a web address as Graph share id', () => {
  // "?" and ">" give "/" and "+" in plain Base64.
  expect(shareId('https://a.sharepoint.com/x??>')).toBe(`u!${btoa('https://a.sharepoint.com/x??>').replace(/=+$/, '').replaceAll('+', '-').replaceAll('/', '_')}`);
  expect(shareId('https://a.sharepoint.com/x??>')).not.toMatch(/[+/=]/);
  expect(shareId('ü')).toBe('u!w7w');
});

describe('without a signed-in engine', () => {
  it('answers null and asks nothing', async () => {
    expect(hasGraph()).toBe(false);
    expect(await graphThumbUrl(src('https://a.sharepoint.com/a.docx'))).toBeNull();
    expect(await graphContent('https://a.sharepoint.com/a.docx')).toBeNull();
  });
});

describe('thumbnails', () => {
  it.each([
    ['image/png', 'data:image/png;base64,QUJD'],
    ['image/jpeg', 'data:image/jpeg;base64,QUJD'],
    [undefined, 'data:image/jpeg;base64,QUJD'],
  ])('makes a data address from an answer of type %s', async (type, want) => {
    const request = engine(async () => ({ status: 200, headers: (type ? { 'content-type': type } : {}) as Record<string, string>, body: 'QUJD' }));
    expect(await graphThumbUrl(src(`https://a.sharepoint.com/${type}.docx`))).toBe(want);
    expect(request.mock.calls[0][0]).toMatchObject({ method: 'GET', responseType: 'base64' });
    expect(request.mock.calls[0][0].path).toMatch(/^\/shares\/u!.+\/driveItem\/thumbnails\/0\/large\/content$/);
  });

  it.each([
    ['another status', { status: 404, body: 'QUJD' }],
    ['an empty body', { status: 200, body: '' }],
    ['no answer', { status: 0, body: null }],
  ])('gives null for %s, and nothing for a source without a web address', async (_l, answer) => {
    engine(async () => answer);
    expect(await graphThumbUrl(src(`https://a.sharepoint.com/${answer.status}-${String(answer.body)}.docx`))).toBeNull();
    expect(await graphThumbUrl(src(null))).toBeNull();
  });

  it('treats a throwing client as no result', async () => {
    engine(async () => {
      throw new Error('offline');
    });
    expect(await graphContent('https://a.sharepoint.com/b.docx')).toBeNull();
  });
});

describe('the Microsoft 365 viewer', () => {
  it.each([
    ['https://firma.sharepoint.com/_layouts/15/embed.aspx?x=1', true],
    ['https://view.officeapps.live.com/op/embed.aspx', true],
    ['https://onedrive.live.com/embed?x', true],
    ['http://firma.sharepoint.com/embed', false],
    ['https://sharepoint.com.evil.example/embed', false],
    ['https://evilsharepoint.com/embed', false],
    ['https://notonedrive.live.com/embed', false],
    ['https://user:pw@firma.sharepoint.com/embed', false],
    ['javascript:alert(1)//.sharepoint.com', false],
    [42, false],
  ])('accepts %s: %s', (address, ok) => {
    expect(isViewerAddress(address)).toBe(ok);
  });

  it('posts an empty object and uses only an allowed getUrl; otherwise it logs the status', async () => {
    const request = engine(async () => ({ status: 200, body: { getUrl: 'https://firma.sharepoint.com/embed?a' } }));
    expect(await graphPreviewUrl('https://firma.sharepoint.com/a.docx')).toBe('https://firma.sharepoint.com/embed?a');
    expect(request.mock.calls[0][0]).toMatchObject({ method: 'POST', body: {} });
    expect(request.mock.calls[0][0].path).toMatch(/\/driveItem\/preview$/);

    engine(async () => ({ status: 200, body: { getUrl: 'https://evil.example/embed' } }));
    expect(await graphPreviewUrl('https://firma.sharepoint.com/a.docx')).toBeNull();
    engine(async () => ({ status: 403, body: null }));
    expect(await graphPreviewUrl('https://firma.sharepoint.com/a.docx')).toBeNull();
    expect(logged).toEqual(['warn|preview|Microsoft-Ansicht nicht verfügbar: HTTP 200', 'warn|preview|Microsoft-Ansicht nicht verfügbar: HTTP 403']);
  });

  it('reads the content of a shared file as bytes', async () => {
    engine(async () => ({ status: 200, body: 'AQID' }));
    expect(await graphContent('https://firma.sharepoint.com/a.bin')).toEqual(new Uint8Array([1, 2, 3]));
  });
});
