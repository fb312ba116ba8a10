// File and folder names made from outside input: attachment names, sender
// names, subjects, page titles. They pass the same rules as every other name
// before they reach a folder: no path characters, no name of dots alone or
// starting with a dot, no trailing dots, no name the file systems reserve.

import { cleanFolderName } from "../naming/naming";

/** `text` as a file or folder name, or `fallback` when nothing usable is left. */
export function outsideName(text: string | undefined | null, fallback: string): string {
  const cleaned = cleanFolderName(String(text ?? "").replace(/^[\s.]+/, ""));
  return cleaned ?? fallback;
}

/** `text` cut to `limit` characters (whole characters, never half a pair) before it becomes a name. */
export function cutName(text: string, limit: number): string {
  return Array.from(text).slice(0, limit).join("");
}

/** The name with " (n)" before its extension, or at its end when it has none; n below 2 is the name itself. */
export function numberedName(name: string, n: number): string {
  if (n < 2) return name;
  const dot = name.lastIndexOf(".");
  if (dot <= 0) return `${name} (${n})`;
  return `${name.slice(0, dot)} (${n})${name.slice(dot)}`;
}

/** Length of a text in UTF-8 bytes. */
export function utf8Size(text: string): number {
  return new TextEncoder().encode(text).length;
}
