import { describe, expect, it } from 'vitest';
import { errorKey } from './errors';

describe('error texts', () => {
  it.each([
    ['Keine Berechtigung (os error 13)', 'linux', 'errors.denied'],
    ['Operation not permitted (os error 1)', 'linux', 'errors.denied'],
    ['Device or resource busy (os error 16)', 'linux', 'errors.inUse'],
    ['No such file or directory (os error 2)', 'linux', 'errors.notFound'],
    ['No space left on device (os error 28)', 'linux', 'errors.diskFull'],
    // On Linux 5 is EIO and 32 EPIPE: neither is a permission or a file in use.
    ['Input/output error (os error 5)', 'linux', 'errors.generic'],
    ['Broken pipe (os error 32)', 'linux', 'errors.generic'],
    ['Der Prozess kann nicht zugreifen (os error 32)', 'win32', 'errors.inUse'],
    ['Zugriff verweigert (os error 5)', 'win32', 'errors.denied'],
    ['Error: Zugriff verweigert', 'linux', 'errors.denied'],
    ['EBUSY: resource busy', 'linux', 'errors.inUse'],
    ['Failed to fetch', 'linux', 'errors.offline'],
    ['HTTP 403 Forbidden', 'linux', 'errors.denied'],
  ])('%s on %s gives %s', (message, platform, key) => {
    expect(errorKey(message, platform)?.key).toBe(key);
  });

  it('shows a message written for people as it is and hides technical ones', () => {
    expect(errorKey('Ordner mit Inhalt werden nur nach Rückfrage gelöscht.', 'linux')).toBeNull();
    expect(errorKey('Cannot read properties of undefined', 'linux')).toEqual({ key: 'errors.generic' });
    expect(errorKey('TypeError at foo (bar.js:1)', 'linux')).toEqual({ key: 'errors.generic' });
    expect(errorKey(`AADSTS50058: ${'x'.repeat(250)}`, 'linux')).toEqual({ key: 'errors.generic', code: 'AADSTS50058' });
  });
});
