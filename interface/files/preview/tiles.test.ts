import { describe, expect, it } from 'vitest';
import { zipSync } from 'fflate';
import { zipThumbnail } from './tiles';
import { pointRows, type PointCloudInfo } from './points';

const jpeg = new Uint8Array([0xff, 0xd8, 0xff, 0xe0, 1, 2, 3]);
const png = new Uint8Array([0x89, 0x50, 0x4e, 0x47, 4, 5]);

describe('zipThumbnail', () => {
  it.each([
    ['a Word document', { 'word/document.xml': new Uint8Array([1]), 'docProps/thumbnail.jpeg': jpeg }, 'image/jpeg', jpeg],
    ['the office picture before an OpenDocument one', { 'Thumbnails/thumbnail.png': png, 'docProps/Thumbnail.JPG': jpeg }, 'image/jpeg', jpeg],
    ['an OpenDocument file', { 'content.xml': new Uint8Array([1]), 'Thumbnails/thumbnail.png': png }, 'image/png', png],
    ['a Keynote file', { 'Index.zip': new Uint8Array([1]), 'QuickLook/Thumbnail.jpg': jpeg }, 'image/jpeg', jpeg],
  ])('finds the picture of %s', async (_label, files, type, bytes) => {
    const blob = zipThumbnail(zipSync(files))!;
    expect(blob.type).toBe(type);
    expect(new Uint8Array(await blob.arrayBuffer())).toEqual(bytes);
  });

  it('gives nothing for a document without one, an empty entry, or bytes that are no ZIP', () => {
    expect(zipThumbnail(zipSync({ 'word/document.xml': new Uint8Array([1]) }))).toBeNull();
    expect(zipThumbnail(zipSync({ 'docProps/thumbnail.jpeg': new Uint8Array() }))).toBeNull();
    expect(zipThumbnail(new TextEncoder().encode('PK nicht wirklich'))).toBeNull();
  });
});

describe('pointRows', () => {
  const base: PointCloudInfo = {
    format: 'LAS', version: '1.2 · PDRF 3', points: 1_250_000, estimated: false, bounds: [100, 200, 480.123, 160.25, 240.04, 512.5],
    crs: 'EPSG:25832', attributes: ['intensity', 'classification'], classes: [[2, 750], [5, 200], [12, 50]], scans: null,
    sampled: 1000, partial: false, width: 10, height: 10, png: '', ms: 3,
  };
  const tr = (key: string, vars?: Record<string, string | number>) => (vars ? `${key}(${Object.values(vars).join()})` : key);

  it('labels known classes by name, others by number, with their shares', () => {
    const rows = Object.fromEntries(pointRows(base, tr));
    expect(rows.classes).toBe('vorschau.lasClass.2 75 %, vorschau.lasClass.5 20 %, vorschau.lasClass.x(12) 5 %');
    expect(rows.format).toBe('LAS 1.2 · PDRF 3');
    expect(rows.extentXY).toMatch(/^60[.,]3 × 40[.,]0 m$/);
    expect(rows.heights).toMatch(/^480[.,]12 … 512[.,]50$/);
  });

  it('marks an estimated count and leaves out what the file does not say', () => {
    const rows = Object.fromEntries(pointRows({ ...base, format: 'XYZ', version: null, estimated: true, bounds: null, crs: null, attributes: [], classes: [[0, 9]] }, tr));
    expect(rows.points.startsWith('≈ ')).toBe(true);
    expect(Object.keys(rows)).toEqual(['format', 'points']);
  });
});
