import { describe, expect, it } from 'vitest';
import { checkPair } from '../messages/pairCheck';
import { de } from '../messages/de';
import { kitDe } from '../kit/messages.de';
import { layoutDe } from '../layout/messages.de';
import { itemDe } from '../layout/dnd/messages.de';
import { filesDe } from '../files/messages.de';
import { DOMAIN_TABLES } from '../state/domain/shared/domainMessages';
import { aroundDe } from './messages.de';
import { aroundEn } from './messages.en';

describe('the side tables around the views', () => {
  it('hold the same keys, plural forms and placeholders in both languages', () => checkPair(aroundDe, aroundEn));

  it('own their keys alone', () => {
    const others = new Set([de, kitDe, layoutDe, itemDe, filesDe, DOMAIN_TABLES.de].flatMap((table) => Object.keys(table)));
    expect(Object.keys(aroundDe).filter((k) => others.has(k))).toEqual([]);
  });
});
