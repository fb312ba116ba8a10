import { describe, expect, it } from 'vitest';
import { de } from './de';
import { en } from './en';
import type { MessageTable, MessageValue } from './types';

const placeholders = (value: MessageValue) => {
  const texts = typeof value === 'string' ? [value] : [value.one, value.other, value.zero ?? ''];
  return [...new Set(texts.flatMap((t) => [...t.matchAll(/\{(\w+)\}/g)].map((m) => m[1])))].sort();
};
const kind = (value: MessageValue) =>
  typeof value === 'string' ? 'text' : value.zero !== undefined ? 'plural+zero' : 'plural';

/** Both languages of a table pair hold the same keys, kinds and placeholders. */
export function checkPair(german: MessageTable, english: MessageTable) {
  expect(Object.keys(english).sort()).toEqual(Object.keys(german).sort());
  for (const key of Object.keys(german)) {
    expect(kind(english[key]), key).toBe(kind(german[key]));
    expect(placeholders(english[key]), key).toEqual(placeholders(german[key]));
  }
}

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
