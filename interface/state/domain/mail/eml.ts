// A mail written out as an RFC 5322 message (the .eml attachment of a
// forward, the copy saved into a folder).
//
// Header values come from outside (subjects, sender names), so they are made
// unable to break out of their line: line breaks and other control characters
// become blanks, quotes and backslashes in display names are escaped, and any
// text beyond printable ASCII is written as RFC 2047 encoded words.

import type { Mail, MailAddress } from "../../core/records";

const CONTROL = /[\u0000-\u001f\u007f]+/g;
const PRINTABLE_ASCII = /^[\u0020-\u007e]*$/;
const encoder = new TextEncoder();

function base64(bytes: Uint8Array): string {
  let binary = "";
  for (const b of bytes) binary += String.fromCharCode(b);
  return btoa(binary);
}

/** RFC 2047 "B" words of at most 75 characters each, never splitting a character. */
export function encodedWords(text: string): string[] {
  const words: string[] = [];
  let chunk: number[] = [];
  const flush = () => {
    if (chunk.length) words.push(`=?UTF-8?B?${base64(Uint8Array.from(chunk))}?=`);
    chunk = [];
  };
  for (const ch of text) {
    const bytes = encoder.encode(ch);
    // 45 bytes are 60 base64 characters: with "=?UTF-8?B?" and "?=" exactly 72.
    if (chunk.length + bytes.length > 45) flush();
    chunk.push(...bytes);
  }
  flush();
  return words;
}

/** A header value on one logical line: plain when it is short printable ASCII, else encoded words folded onto continuation lines. */
export function headerText(text: string): string {
  const flat = (text ?? "").replace(CONTROL, " ");
  if (PRINTABLE_ASCII.test(flat) && flat.length <= 900) return flat;
  return encodedWords(flat).join("\r\n ");
}

export function cleanAddress(email: string): string {
  return (email ?? "").replace(CONTROL, "").replace(/[<>\s,;"]/g, "");
}

export function formatParty(party: MailAddress): string {
  const address = cleanAddress(party.email);
  const name = (party.name ?? "").replace(CONTROL, " ").trim();
  if (!name) return address;
  if (PRINTABLE_ASCII.test(name)) return `"${name.replace(/(["\\])/g, "\\$1")}" <${address}>`;
  return `${encodedWords(name).join(" ")} <${address}>`;
}

/** Parties separated by ", "; a list too long for one line continues on folded lines. */
function partyList(parties: readonly MailAddress[]): string {
  const items = parties.map(formatParty);
  const line = items.join(", ");
  return line.length <= 900 && !line.includes("\r\n") ? line : items.join(",\r\n ");
}

/** The message text: the header lines in a fixed order, an empty line, the body, all with CR LF line ends. */
export function rfc5322Message(mail: Pick<Mail, "from" | "to" | "cc" | "subject" | "date" | "body">): string {
  const lines = [`From: ${formatParty(mail.from)}`, `To: ${partyList(mail.to ?? [])}`];
  if (mail.cc?.length) lines.push(`Cc: ${partyList(mail.cc)}`);
  lines.push(
    `Subject: ${headerText(mail.subject ?? "")}`,
    `Date: ${new Date(mail.date).toUTCString()}`,
    "MIME-Version: 1.0",
    "Content-Type: text/plain; charset=utf-8",
  );
  const body = (mail.body ?? "").replace(/\r\n|\r|\n/g, "\r\n");
  return `${lines.join("\r\n")}\r\n\r\n${body}`;
}
