import { describe, expect, it } from 'vitest';
import { de } from '../messages/de';
import { kitDe } from './messages.de';
import { kitEn } from './messages.en';
import type { MessageValue } from '../messages/types';

const holes = (v: MessageValue) => [...new Set((typeof v === 'string' ? [v] : [v.one, v.other, v.zero ?? '']).flatMap((t) => [...t.matchAll(/\{(\w+)\}/g)].map((m) => m[1])))].sort();

describe("the kit's side tables", () => {
  it('hold the same keys, value kinds and placeholders in German and English', () => {
    expect(Object.keys(kitEn).sort()).toEqual(Object.keys(kitDe).sort());
    for (const key of Object.keys(kitDe)) {
      expect(typeof kitEn[key], key).toBe(typeof kitDe[key]);
      expect(holes(kitEn[key]), key).toEqual(holes(kitDe[key]));
    }
  });
  it('share no key with the main tables (a key stands in one table only)', () => {
    expect(Object.keys(kitDe).filter((k) => k in de)).toEqual([]);
  });
});
