import { describe, expect, it } from 'vitest';
import { de } from '../messages/de';
import { checkPair } from '../messages/pairCheck';
import { DOMAIN_TABLES } from '../state/domain/shared/domainMessages';
import { kitDe } from './messages.de';
import { kitEn } from './messages.en';

describe("the kit's side tables", () => {
  it('hold the same keys, value kinds and placeholders in German and English', () => checkPair(kitDe, kitEn));

  it('share no key with the main tables or the domain tables (a key stands in one table only)', () => {
    const taken = new Set([...Object.keys(de), ...Object.keys(DOMAIN_TABLES.de)]);
    expect(Object.keys(kitDe).filter((k) => taken.has(k))).toEqual([]);
  });
});
