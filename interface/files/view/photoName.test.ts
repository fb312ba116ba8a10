import { describe, expect, it } from 'vitest';
import { registerFilesViewMessages } from './messages';
import { photoName } from './NarrowSheets';

registerFilesViewMessages();

describe('photoName', () => {
  const at = new Date(2026, 2, 7, 9, 5);
  it.each([
    ['IMG_0042.JPG', 'Foto 2026-03-07 09-05.JPG'],
    ['image.jpeg', 'Foto 2026-03-07 09-05.jpeg'],
    ['photo 3.heic', 'Foto 2026-03-07 09-05.heic'],
    ['Img-1.png', 'Foto 2026-03-07 09-05.png'],
    ['IMG_0042.gif', 'IMG_0042.gif'],
    ['Baustelle.jpg', 'Baustelle.jpg'],
    ['my image.jpg', 'my image.jpg'],
  ])('%s → %s', (name, out) => {
    expect(photoName(name, at)).toBe(out);
  });
});
