import { describe, expect, it } from 'vitest';
import { de } from './de';
import { en } from './en';
import { checkPair } from './pairCheck';

describe('main message tables', () => {
  it('hold the same keys, value kinds and placeholders in both languages', () => checkPair(de, en));

  it('use area-dot-name keys and no empty texts', () => {
    for (const [key, value] of Object.entries(de)) {
      expect(key, key).toMatch(/^[A-Za-z0-9]+\.[A-Za-z0-9.]+$/);
      const texts = typeof value === 'string' ? [value] : [value.one, value.other];
      for (const t of texts) expect(t.trim().length, key).toBeGreaterThan(0);
    }
  });
});
