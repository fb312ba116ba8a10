import { describe, expect, it } from 'vitest';
import { de } from '../messages/de';
import { checkPair } from '../messages/pairCheck';
import { DOMAIN_TABLES } from '../state/domain/shared/domainMessages';
import { kitDe } from '../kit/messages.de';
import { layoutDe } from '../layout/messages.de';
import { contentDe } from '../content/messages.de';
import { filesDe } from '../files/messages.de';
import { filesViewDe } from '../files/view/messages.de';
import { noticesDe } from '../shell/notices/messages.de';
import { projectsDe } from './messages.de';
import { projectsEn } from './messages.en';

describe("the projects' side tables", () => {
  it('hold the same keys, value kinds and placeholders in German and English', () => checkPair(projectsDe, projectsEn));

  it('share no key with another table (a key stands in one table only)', () => {
    const taken = new Set([...Object.keys(de), ...Object.keys(DOMAIN_TABLES.de), ...Object.keys(kitDe), ...Object.keys(layoutDe), ...Object.keys(contentDe), ...Object.keys(filesDe), ...Object.keys(filesViewDe), ...Object.keys(noticesDe)]);
    expect(Object.keys(projectsDe).filter((k) => taken.has(k))).toEqual([]);
  });
});
