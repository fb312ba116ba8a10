import { describe, expect, it } from "vitest";
import { de } from "../messages/de";
import { checkPair } from "../messages/pairCheck";
import { DOMAIN_TABLES } from "../state/domain/shared/domainMessages";
import { kitDe } from "../kit/messages.de";
import { contentDe } from "./messages.de";
import { contentEn } from "./messages.en";

describe("the built-in content's side tables", () => {
  it("hold the same keys, value kinds and placeholders in German and English", () => checkPair(contentDe, contentEn));

  it("share no key with another table (a key stands in one table only)", () => {
    const taken = new Set([...Object.keys(de), ...Object.keys(DOMAIN_TABLES.de), ...Object.keys(kitDe)]);
    expect(Object.keys(contentDe).filter((k) => taken.has(k))).toEqual([]);
  });
});
