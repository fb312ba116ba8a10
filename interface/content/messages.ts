// Registers the built-in content's side tables with the page's message lookup.
import { registerMessages } from "../shell/lang";
import { contentDe } from "./messages.de";
import { contentEn } from "./messages.en";

let done = false;

export function registerContentMessages(): void {
  if (done) return;
  done = true;
  registerMessages(contentDe, contentEn);
}

/** A text of this table in a given language (the profiles build content in the demo set's language, not the page's). */
export function contentText(key: keyof typeof contentDe & string, lang: "de" | "en"): string {
  const value = (lang === "en" ? contentEn : contentDe)[key];
  return typeof value === "string" ? value : value.other;
}
