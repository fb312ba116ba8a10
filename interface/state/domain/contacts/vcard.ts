// vCard 3.0 text for contacts: writing, reading and the .vcf attachment.
//
// Every text value is escaped (backslash, line break, "," and ";"), the
// address and phone numbers included, so that a value can never split into
// two components or properties; lines are folded at 75 octets without ever
// cutting a character, so export followed by import gives the same contact.

import type { Contact, MailAttachment } from "../../core/records";
import { msg } from "../shared/domainMessages";
import { uid } from "../../core/ids";
import { outsideName, utf8Size } from "../shared/fileNames";

export type CardFields = Pick<Contact, "name" | "emails" | "phones"> & Partial<Pick<Contact, "organization" | "jobTitle" | "address" | "notes">>;

/** A text value with backslash, line breaks, "," and ";" escaped. */
export function escapeValue(text: string): string {
  return (text ?? "")
    .replace(/\\/g, "\\\\")
    .replace(/\r\n|\r|\n/g, "\\n")
    .replace(/,/g, "\\,")
    .replace(/;/g, "\\;");
}

const encoder = new TextEncoder();

/** Folds one content line: no physical line above 75 octets, a blank before each continuation, whole characters only. */
export function foldLine(line: string): string {
  if (encoder.encode(line).length <= 74) return line;
  const pieces: string[] = [];
  let piece = "";
  let size = 0;
  for (const ch of line) {
    const n = encoder.encode(ch).length;
    if (size + n > 74) {
      pieces.push(piece);
      piece = "";
      size = 0;
    }
    piece += ch;
    size += n;
  }
  pieces.push(piece);
  return pieces.join("\r\n ");
}

function splitName(name: string): { family: string; given: string } {
  const words = (name ?? "").trim().split(/\s+/).filter(Boolean);
  if (words.length <= 1) return { family: words[0] ?? "", given: "" };
  return { family: words[words.length - 1], given: words.slice(0, -1).join(" ") };
}

export function toVCard(contact: CardFields): string {
  const { family, given } = splitName(contact.name);
  const lines = ["BEGIN:VCARD", "VERSION:3.0", `N:${escapeValue(family)};${escapeValue(given)};;;`, `FN:${escapeValue(contact.name ?? "")}`];
  if (contact.organization) lines.push(`ORG:${escapeValue(contact.organization)}`);
  if (contact.jobTitle) lines.push(`TITLE:${escapeValue(contact.jobTitle)}`);
  (contact.emails ?? []).forEach((email, i) => lines.push(`EMAIL;TYPE=INTERNET${i === 0 ? ",PREF" : ""}:${escapeValue(email)}`));
  (contact.phones ?? []).forEach((phone, i) => lines.push(`TEL;TYPE=${i === 0 ? "WORK,VOICE" : "CELL"}:${escapeValue(phone)}`));
  if (contact.address) lines.push(`ADR;TYPE=WORK:;;${escapeValue(contact.address.split(", ").join("\n"))};;;;`);
  if (contact.notes) lines.push(`NOTE:${escapeValue(contact.notes)}`);
  lines.push("END:VCARD");
  return lines.map(foldLine).join("\r\n");
}

/** A text attachment holding the cards, named after `name` (made a safe file name). */
export function vcfAttachment(name: string, cards: readonly string[]): MailAttachment {
  const text = `${cards.join("\r\n")}\r\n`;
  return {
    id: uid("att"),
    name: `${outsideName(name, msg("domain.contacts"))}.vcf`,
    mime: "text/vcard",
    size: utf8Size(text),
    content: { type: "text", text },
  };
}

/** Splits at separators that are not escaped, keeping the escapes in the parts. */
function splitUnescaped(text: string, separator: string): string[] {
  const parts: string[] = [];
  let current = "";
  for (let i = 0; i < text.length; i++) {
    const ch = text[i];
    if (ch === "\\" && i + 1 < text.length) {
      current += ch + text[i + 1];
      i++;
    } else if (ch === separator) {
      parts.push(current);
      current = "";
    } else {
      current += ch;
    }
  }
  parts.push(current);
  return parts;
}

export function unescapeValue(text: string): string {
  return (text ?? "").replace(/\\(.)/g, (_w, ch: string) => (ch === "n" || ch === "N" ? "\n" : ch));
}

/** The name part of a content line: before the first ":" outside quotes, without parameters and group. */
function splitProperty(line: string): { name: string; value: string } | null {
  let quoted = false;
  for (let i = 0; i < line.length; i++) {
    const ch = line[i];
    if (ch === '"') quoted = !quoted;
    else if (ch === ":" && !quoted) {
      const head = line.slice(0, i).split(";")[0];
      const name = head.slice(head.lastIndexOf(".") + 1).toUpperCase();
      return { name, value: line.slice(i + 1) };
    }
  }
  return null;
}

export function parseVCards(text: string): CardFields[] {
  const unfolded = (text ?? "").replace(/\r\n[ \t]|\n[ \t]|\r[ \t]/g, "");
  const cards: CardFields[] = [];
  let card: (CardFields & { family?: string; givenName?: string }) | null = null;
  for (const raw of unfolded.split(/\r\n|\r|\n/)) {
    // Trailing blanks belong to the value (a note may end in them); only the markers are compared trimmed.
    const line = raw;
    if (/^BEGIN:VCARD$/i.test(line.trim())) {
      card = { name: "", emails: [], phones: [] };
      continue;
    }
    if (!card) continue;
    if (/^END:VCARD$/i.test(line.trim())) {
      if (!card.name && (card.givenName || card.family)) card.name = [card.givenName, card.family].filter(Boolean).join(" ");
      if (!card.name && card.emails[0]) card.name = card.emails[0];
      const { family: _f, givenName: _g, ...fields } = card;
      if (fields.name || fields.emails.length) cards.push(fields);
      card = null;
      continue;
    }
    const prop = splitProperty(line);
    if (!prop) continue;
    switch (prop.name) {
      case "FN":
        card.name = unescapeValue(prop.value).trim();
        break;
      case "N": {
        const [family = "", given = ""] = splitUnescaped(prop.value, ";").map(unescapeValue);
        card.family = family.trim();
        card.givenName = given.trim();
        break;
      }
      case "ORG":
        card.organization = unescapeValue(splitUnescaped(prop.value, ";")[0] ?? "").trim();
        break;
      case "TITLE":
        card.jobTitle = unescapeValue(prop.value).trim();
        break;
      case "EMAIL": {
        const email = unescapeValue(prop.value).trim().toLowerCase();
        if (email) card.emails.push(email);
        break;
      }
      case "TEL": {
        const phone = unescapeValue(prop.value).trim();
        if (phone) card.phones.push(phone);
        break;
      }
      case "ADR": {
        const parts = splitUnescaped(prop.value, ";")
          .map((p) => unescapeValue(p).split("\n").map((x) => x.trim()).filter(Boolean).join(", "))
          .filter(Boolean);
        if (parts.length) card.address = parts.join(", ");
        break;
      }
      case "NOTE":
        card.notes = unescapeValue(prop.value);
        break;
      default:
        break;
    }
  }
  return cards;
}
