// The calendar's people: the colour each person's calendar is drawn in, and
// the attendees of an event (colleagues, outside addresses and people who
// come without an invitation) with the changes the entry pane makes to them.
import type { AppState, CalendarEvent, Contact, EventResponse, MailAddress, Person } from "../../core/records";
import { foldText } from "../../core/format";
import type { Language } from "../shared/domainMessages";
import { ensurePersonalSetup } from "../setup/setup";

export const PERSON_COLORS = ["blue", "orange", "green", "purple", "pink", "yellow", "red", "brown"] as const;
export type PersonColor = (typeof PERSON_COLORS)[number];
export const NO_PERSON_COLOR = "grey";

const isPersonColor = (c: unknown): c is PersonColor => typeof c === "string" && (PERSON_COLORS as readonly string[]).includes(c);

// ------------------------------------------------------------ colours

const PRESETS: Readonly<Record<string, PersonColor>> = {
  lightblue: "blue", lightgreen: "green", lightorange: "orange", lightyellow: "yellow",
  lightteal: "green", lightpink: "pink", lightbrown: "brown", lightred: "red",
};

/**
 * Outlook's calendar colour (a preset name or a hex colour) as one of the
 * person colours; none for grey tones. Dark warm tones (lightness under 0.45)
 * read as brown, as Outlook's own brown is.
 */
export function outlookColorName(preset: string | null | undefined, hex: string | null | undefined): PersonColor | undefined {
  const named = preset ? PRESETS[preset.toLowerCase()] : undefined;
  if (named) return named;
  const m = /^#?([0-9a-f]{6})$/i.exec((hex ?? "").trim());
  if (!m) return undefined;
  const [r, g, b] = [0, 2, 4].map((i) => parseInt(m[1].slice(i, i + 2), 16) / 255);
  const max = Math.max(r, g, b);
  const min = Math.min(r, g, b);
  const span = max - min;
  if (span < 0.12) return undefined;
  let hue = max === r ? ((g - b) / span) % 6 : max === g ? (b - r) / span + 2 : (r - g) / span + 4;
  hue *= 60;
  if (hue < 0) hue += 360;
  if ((max + min) / 2 < 0.45 && hue < 50) return "brown";
  if (hue < 15 || hue >= 345) return "red";
  if (hue < 40) return "orange";
  if (hue < 70) return "yellow";
  if (hue < 170) return "green";
  if (hue < 250) return "blue";
  if (hue < 290) return "purple";
  return "pink";
}

/** The 32-bit FNV-1a hash of a text's UTF-8 bytes. */
export function fnv1a(text: string): number {
  let hash = 0x811c9dc5;
  for (const byte of new TextEncoder().encode(text)) {
    hash ^= byte;
    hash = Math.imul(hash, 0x01000193) >>> 0;
  }
  return hash >>> 0;
}

export interface PersonColorEntry {
  color: PersonColor;
  source: "chosen" | "outlook" | "auto";
}

function chosenColors(state: AppState): Record<string, unknown> {
  const raw = state.personalSetup?.[state.me]?.personColors;
  return raw && typeof raw === "object" ? (raw as Record<string, unknown>) : {};
}

const colorCache = new WeakMap<readonly Person[], { chosen: unknown; me: string; map: Map<string, PersonColorEntry> }>();

/**
 * Each person's calendar colour: the ones I chose, then each person's Outlook
 * colour while nobody has it, then the first free colour going round from a
 * start that is fixed per person (0 for me, else the hash of the id).
 */
export function personColors(state: AppState): Map<string, PersonColorEntry> {
  const chosen = state.personalSetup?.[state.me]?.personColors;
  const hit = colorCache.get(state.people);
  if (hit && hit.chosen === chosen && hit.me === state.me) return hit.map;
  const people = [...state.people].sort((a, b) => (a.id === state.me ? -1 : b.id === state.me ? 1 : a.id < b.id ? -1 : a.id > b.id ? 1 : 0));
  const map = new Map<string, PersonColorEntry>();
  const taken = new Set<PersonColor>();
  const give = (id: string, color: PersonColor, source: PersonColorEntry["source"]) => {
    map.set(id, { color, source });
    taken.add(color);
  };
  const mine = chosenColors(state);
  for (const p of people) if (isPersonColor(mine[p.id])) give(p.id, mine[p.id] as PersonColor, "chosen");
  for (const p of people) if (!map.has(p.id) && isPersonColor(p.calendarColor) && !taken.has(p.calendarColor)) give(p.id, p.calendarColor, "outlook");
  for (const p of people) {
    if (map.has(p.id)) continue;
    const start = p.id === state.me ? 0 : fnv1a(p.id) % PERSON_COLORS.length;
    let color: PersonColor = PERSON_COLORS[start];
    for (let i = 0; i < PERSON_COLORS.length; i++) {
      const c = PERSON_COLORS[(start + i) % PERSON_COLORS.length];
      if (!taken.has(c)) {
        color = c;
        break;
      }
    }
    give(p.id, color, "auto");
  }
  colorCache.set(state.people, { chosen, me: state.me, map });
  return map;
}

export function personColor(state: AppState, personId: string | null | undefined): string {
  return (personId && personColors(state).get(personId)?.color) || NO_PERSON_COLOR;
}

/** Chooses a person's colour, or forgets the choice; an empty map of choices is removed. */
export function setPersonColor(draft: AppState, personId: string, color: PersonColor | null | undefined): void {
  const setup = ensurePersonalSetup(draft);
  const next = { ...chosenColors(draft) };
  if (color && isPersonColor(color)) next[personId] = color;
  else delete next[personId];
  if (Object.keys(next).length) setup.personColors = next;
  else delete setup.personColors;
}

// ------------------------------------------------------------ addresses

/** "Name <address>" or a bare address; the name defaults to the part before the at sign. */
export function parseAddress(text: string): MailAddress | null {
  const t = text.trim();
  const angled = /^(.*?)\s*<([^<>]*)>$/.exec(t);
  const email = (angled ? angled[2] : t).trim();
  if (!/^[^\s@<>]+@[^\s@<>]+\.[^\s@<>]+$/.test(email)) return null;
  const name = (angled ? angled[1] : "").trim().replace(/^"(.*)"$/, "$1").trim();
  return { name: name || email.slice(0, email.indexOf("@")), email };
}

// ------------------------------------------------------------ attendees

export interface ExtraAttendee {
  contactId?: string;
  name: string;
}

export interface AttendeeRow {
  key: string;
  kind: "person" | "address" | "extra";
  name: string;
  email?: string;
  person?: Person;
  contact?: Contact;
  response?: EventResponse;
  optional: boolean;
}

const lower = (a: string | undefined) => (a ?? "").trim().toLowerCase();

function optionalOf(event: Pick<CalendarEvent, "optional">): string[] {
  return Array.isArray(event.optional) ? event.optional.filter((a): a is string => typeof a === "string") : [];
}

function extrasOf(event: Pick<CalendarEvent, "extraAttendees">): ExtraAttendee[] {
  return Array.isArray(event.extraAttendees)
    ? event.extraAttendees.filter((x): x is ExtraAttendee => !!x && typeof x === "object" && typeof (x as ExtraAttendee).name === "string")
    : [];
}

function responsesOf(event: Pick<CalendarEvent, "responses">): Record<string, EventResponse> {
  return event.responses && typeof event.responses === "object" ? (event.responses as Record<string, EventResponse>) : {};
}

const contactWithAddress = (state: AppState, address: string) => {
  const key = lower(address);
  return key ? state.contacts.find((c) => c.emails.some((e) => lower(e) === key)) : undefined;
};

const colleagueWithAddress = (state: AppState, address: string) => {
  const key = lower(address);
  return key ? state.people.find((p) => lower(p.email) === key) : undefined;
};

export function attendeeList(state: AppState, event: CalendarEvent): AttendeeRow[] {
  const optional = new Set(optionalOf(event).map(lower));
  const responses = responsesOf(event);
  const rows: AttendeeRow[] = [];
  for (const id of event.attendeeIds) {
    if (id === event.ownerId) continue;
    const person = state.people.find((p) => p.id === id);
    if (!person) continue;
    const key = lower(person.email);
    rows.push({ key: id, kind: "person", name: person.name, email: person.email, person, response: responses[key], optional: optional.has(key) });
  }
  for (const ext of event.external ?? []) {
    const key = lower(ext.email);
    const contact = contactWithAddress(state, ext.email);
    rows.push({ key, kind: "address", name: ext.name?.trim() || contact?.name || ext.email, email: ext.email, contact, response: responses[key], optional: optional.has(key) });
  }
  for (const extra of extrasOf(event)) {
    const contact = extra.contactId ? state.contacts.find((c) => c.id === extra.contactId) : undefined;
    rows.push({ key: `extra:${lower(extra.name)}`, kind: "extra", name: contact?.name || extra.name, contact, optional: false });
  }
  return rows;
}

export function addAttendeePerson(event: CalendarEvent, personId: string): Partial<CalendarEvent> {
  return event.attendeeIds.includes(personId) ? {} : { attendeeIds: [...event.attendeeIds, personId] };
}

export function addAttendeeAddress(state: AppState, event: CalendarEvent, address: string): Partial<CalendarEvent> {
  const email = address.trim();
  if (!email) return {};
  const colleague = colleagueWithAddress(state, email);
  if (colleague) return addAttendeePerson(event, colleague.id);
  const external = event.external ?? [];
  if (external.some((e) => lower(e.email) === lower(email))) return {};
  return { external: [...external, { name: "", email }] };
}

export function addAttendeeContact(state: AppState, event: CalendarEvent, contact: Contact): Partial<CalendarEvent> {
  const first = contact.emails.find((e) => e.trim());
  if (first) return addAttendeeAddress(state, event, first);
  const extras = extrasOf(event);
  if (extras.some((x) => x.contactId === contact.id || lower(x.name) === lower(contact.name))) return {};
  return { extraAttendees: [...extras, { contactId: contact.id, name: contact.name }] };
}

/** Removes an attendee by its row key; lists that become empty are removed (as undefined in the patch). */
export function removeAttendee(state: AppState, event: CalendarEvent, key: string): Partial<CalendarEvent> {
  const orNone = <T>(list: T[]) => (list.length ? list : undefined);
  if (key.startsWith("extra:")) {
    return { extraAttendees: orNone(extrasOf(event).filter((x) => `extra:${lower(x.name)}` !== key)) };
  }
  let address: string;
  const patch: Partial<CalendarEvent> = {};
  if (event.attendeeIds.includes(key)) {
    patch.attendeeIds = event.attendeeIds.filter((id) => id !== key);
    address = lower(state.people.find((p) => p.id === key)?.email);
  } else {
    address = lower(key);
    patch.external = orNone((event.external ?? []).filter((e) => lower(e.email) !== address));
  }
  if (address && optionalOf(event).some((a) => lower(a) === address)) patch.optional = orNone(optionalOf(event).filter((a) => lower(a) !== address));
  return patch;
}

export function setOptionalAttendee(event: CalendarEvent, address: string, on: boolean): Partial<CalendarEvent> {
  const key = lower(address);
  const rest = optionalOf(event).filter((a) => lower(a) !== key);
  const next = on && key ? [...rest, key] : rest;
  return { optional: next.length ? next : undefined };
}

export type AttendeeSuggestion =
  | { kind: "person"; person: Person }
  | { kind: "contact"; contact: Contact }
  | { kind: "address"; address: MailAddress }
  | { kind: "new"; name: string };

/** What the attendee field offers for a typed text: colleagues, then contacts, then the text itself. */
export function attendeeSuggestions(state: AppState, event: CalendarEvent, text: string, max = 12): AttendeeSuggestion[] {
  const q = foldText(text.trim());
  const has = (...fields: (string | undefined)[]) => fields.some((f) => !!f && foldText(f).includes(q));
  const attending = new Set([
    ...event.attendeeIds.map((id) => lower(state.people.find((p) => p.id === id)?.email)),
    ...(event.external ?? []).map((e) => lower(e.email)),
  ]);
  const colleagueAddresses = new Set(state.people.map((p) => lower(p.email)));
  const extras = extrasOf(event);
  const people = state.people.filter((p) => p.id !== event.ownerId && !event.attendeeIds.includes(p.id) && has(p.name, p.email, p.title));
  const contacts = state.contacts
    .filter((c) => c.status === "confirmed" && (!c.ownerId || c.ownerId === state.me))
    .filter((c) => {
      const first = lower(c.emails[0]);
      return !(first && (attending.has(first) || colleagueAddresses.has(first))) && !extras.some((x) => x.contactId === c.id);
    })
    .filter((c) => has(c.name, c.organization, ...c.emails))
    .sort((a, b) => a.name.localeCompare(b.name));
  const out: AttendeeSuggestion[] = [
    ...people.map((person) => ({ kind: "person" as const, person })),
    ...contacts.map((contact) => ({ kind: "contact" as const, contact })),
  ].slice(0, max);
  const typed = text.trim();
  if (!typed) return out;
  const address = parseAddress(typed);
  if (address) {
    const key = lower(address.email);
    const offered = attending.has(key) || people.some((p) => lower(p.email) === key) || contacts.some((c) => c.emails.some((e) => lower(e) === key));
    if (!offered) out.push({ kind: "address", address });
  } else {
    const named = (n: string) => lower(n) === lower(typed);
    if (!state.contacts.some((c) => named(c.name)) && !state.people.some((p) => named(p.name))) out.push({ kind: "new", name: typed });
  }
  return out;
}

// ------------------------------------------------------------ the extra attendees' line

export const EXTRA_ATTENDEES_LABELS: Readonly<Record<Language, string>> = {
  de: "Mit dabei (ohne Einladung)",
  en: "Also attending (not invited)",
};

/** The description with the line naming the extra attendees at its end. */
export function withExtraAttendeesLine(description: string | undefined, extras: readonly Pick<ExtraAttendee, "name">[], language: Language): string {
  const text = (description ?? "").replace(/\s+$/, "");
  const names = extras.map((x) => x.name.trim()).filter(Boolean);
  if (!names.length) return text;
  const line = `${EXTRA_ATTENDEES_LABELS[language]}: ${names.join(", ")}`;
  return text ? `${text}\n\n${line}` : line;
}

const escaped = (s: string) => s.replace(/[.*+?^${}()|[\]\\]/g, "\\$&");
const EXTRA_LINE = new RegExp(`(?:^|\\n)[ \\t]*(?:${Object.values(EXTRA_ATTENDEES_LABELS).map(escaped).join("|")}):[ \\t]*([^\\n]*)\\s*$`);

/** The description without the extra attendees' line at its end (either language), and the names on it. */
export function splitExtraAttendees(description: string | undefined): { description?: string; names: string[] } {
  const text = (description ?? "").replace(/\r\n/g, "\n");
  const m = EXTRA_LINE.exec(text);
  const rest = (m ? text.slice(0, m.index) : text).replace(/\s+$/, "");
  const names = m ? m[1].split(",").map((x) => x.trim()).filter(Boolean) : [];
  return { ...(rest ? { description: rest } : {}), names };
}
