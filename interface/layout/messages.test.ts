import { describe, expect, it } from 'vitest';
import { de } from '../messages/de';
import { checkPair } from '../messages/pairCheck';
import { DOMAIN_TABLES } from '../state/domain/shared/domainMessages';
import { kitDe } from '../kit/messages.de';
import { layoutDe } from './messages.de';
import { layoutEn } from './messages.en';
import { shellTextsDe } from './shellTexts.de';
import { shellTextsEn } from './shellTexts.en';
import { menuTextsDe } from './menuTexts.de';
import { menuTextsEn } from './menuTexts.en';

describe("the frame's side tables", () => {
  it('hold the same keys, value kinds and placeholders in German and English', () => {
    checkPair(layoutDe, layoutEn);
    checkPair(shellTextsDe, shellTextsEn);
    checkPair(menuTextsDe, menuTextsEn);
  });

  it('share no key with each other or with the main, domain and kit tables', () => {
    const owners = new Map<string, string>();
    const clash: string[] = [];
    for (const [name, table] of Object.entries({ main: de, domain: DOMAIN_TABLES.de, kit: kitDe, layout: layoutDe, shellTexts: shellTextsDe, menuTexts: menuTextsDe })) {
      for (const key of Object.keys(table)) {
        if (owners.has(key)) clash.push(`${key} (${owners.get(key)} and ${name})`);
        else owners.set(key, name);
      }
    }
    expect(clash).toEqual([]);
  });
});
