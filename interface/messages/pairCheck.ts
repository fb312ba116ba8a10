// The parity check of a message table pair (the main tables and every side-table pair).
import { expect } from 'vitest';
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

