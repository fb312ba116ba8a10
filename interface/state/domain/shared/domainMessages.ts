// The domain library's text lookup.
//
// Domain operations answer refusals, history entries and default names as
// finished texts in the interface language, so they need a lookup without
// React. Their texts are the side-table pair messages.de.ts / messages.en.ts.
// The start registers that pair with the interface's message tables and
// connects the lookup and the language here (`wireDomain` in state/wire.ts);
// until then, and in tests, the pair answers directly in the language set by
// `setDomainLanguage` (German by default).

import { setFormatLocale } from "../../core/format";
import { de } from "./messages.de";
import { en } from "./messages.en";

export type Language = "de" | "en";

type Params = Record<string, string | number>;
type Lookup = (key: string, params?: Params) => string | undefined;

let languageSource: () => Language = () => "de";
let external: Lookup | null = null;

/** The domain library's side-table pair: German and English. */
export const DOMAIN_TABLES: { readonly de: Readonly<Record<string, string>>; readonly en: Readonly<Record<string, string>> } = { de, en };

/** The interface language the domain texts and formats follow. */
export function domainLanguage(): Language {
  return languageSource() === "en" ? "en" : "de";
}

/** Connects the domain library to the interface language. */
export function setLanguageSource(source: () => Language): void {
  languageSource = source;
}

/** Fixes the language of the domain texts and of formatting (tests, and starts without the message lookup). */
export function setDomainLanguage(lang: Language): void {
  languageSource = () => lang;
  setFormatLocale(() => ({ lang, tag: lang === "en" ? "en-GB" : "de-DE" }));
}

/** Lets the interface's message lookup answer first; answering undefined falls back to the pair. */
export function setMessageLookup(lookup: Lookup | null): void {
  external = lookup;
}

/** Locale tag for collation and formatting in the current language. */
export function domainLocale(): string {
  return domainLanguage() === "en" ? "en-GB" : "de-DE";
}

function fill(text: string, params?: Params): string {
  if (!params) return text;
  return text.replace(/\{(\w+)\}/g, (whole, name: string) =>
    Object.prototype.hasOwnProperty.call(params, name) ? String(params[name]) : whole,
  );
}

/** The text of `key` in the interface language with `{name}` placeholders filled; the key itself when unknown. */
export function msg(key: string, params?: Params): string {
  const outside = external?.(key, params);
  if (outside !== undefined) return outside;
  const table = domainLanguage() === "en" ? en : de;
  const text = Object.prototype.hasOwnProperty.call(table, key) ? table[key] : undefined;
  return text === undefined ? key : fill(text, params);
}

/** Both languages' texts of a key (for recognising texts written in either). */
export function bothTexts(key: string): string[] {
  const out: string[] = [];
  if (Object.prototype.hasOwnProperty.call(de, key)) out.push(de[key]);
  if (Object.prototype.hasOwnProperty.call(en, key)) out.push(en[key]);
  return out.length ? out : [key];
}
