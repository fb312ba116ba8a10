import { expect, it } from 'vitest';
import { imageMime } from './MediaViews';

it.each([
  [{ name: 'a.bin', mime: 'image/heic' }, 'image/heic'],
  [{ name: 'Plan.SVG' }, 'image/svg+xml'],
  [{ name: 'fav.ico', mime: 'application/octet-stream' }, 'image/x-icon'],
  [{ name: 'foto.jfif' }, 'image/jpeg'],
  [{ name: 'x.avif' }, 'image/avif'],
])('shows %o as %s', (source, mime) => {
  expect(imageMime(source)).toBe(mime);
});
