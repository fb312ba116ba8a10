import { describe, expect, it } from 'vitest';
import { checkPair } from '../../messages/pairCheck';
import { de } from '../../messages/de';
import { kitDe } from '../../kit/messages.de';
import { layoutDe } from '../messages.de';
import { DOMAIN_TABLES } from '../../state/domain/shared/domainMessages';
import { itemDe } from './messages.de';
import { itemEn } from './messages.en';

describe('the item side tables', () => {
  it('hold the same keys, plural forms and placeholders in both languages', () => checkPair(itemDe, itemEn));

  it('own their keys alone: no key is also in the main, kit, frame or domain tables', () => {
    const others = new Set([...Object.keys(de), ...Object.keys(kitDe), ...Object.keys(layoutDe), ...Object.keys(DOMAIN_TABLES.de)]);
    expect(Object.keys(itemDe).filter((k) => others.has(k))).toEqual([]);
  });
});
