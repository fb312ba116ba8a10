import { describe, expect, it } from "vitest";
import type { AppState, CalendarEvent, Contact } from "../../core/records";
import { baseTree, person } from "../shared/testTree";
import {
  addAttendeeAddress, addAttendeeContact, addAttendeePerson, attendeeList, attendeeSuggestions, fnv1a, outlookColorName, parseAddress,
  personColor, personColors, PERSON_COLORS, removeAttendee, setOptionalAttendee, setPersonColor, splitExtraAttendees, withExtraAttendeesLine,
} from "./calendarColors";

const contact = (id: string, name: string, emails: string[], extra: Partial<Contact> = {}): Contact => ({
  id, name, emails, phones: [], status: "confirmed", projectIds: [], source: "manual", createdAt: "", ...extra,
});

function people(n: number): AppState {
  const s = baseTree();
  s.people = Array.from({ length: n }, (_, i) => person(`u${i + 1}`, `P${i + 1}`, `p${i + 1}@firma.de`));
  return s;
}

describe("person colours", () => {
  it("gives eight colleagues eight colours; the ninth shares one", () => {
    const eight = [...personColors(people(8)).values()].map((e) => e.color);
    expect(new Set(eight).size).toBe(8);
    const nine = [...personColors(people(9)).values()].map((e) => e.color);
    expect(new Set(nine).size).toBe(8);
    expect(personColors(people(9)).get("u9")?.source).toBe("auto");
  });

  it.each([
    ["", 0x811c9dc5],
    ["a", 0xe40c292c],
    ["foobar", 0xbf9cf968],
  ])("hashes %j with FNV-1a", (text, hash) => {
    expect(fnv1a(text)).toBe(hash);
  });

  it("starts me at the first colour and everybody else at the hash of the id, going round past taken colours", () => {
    const s = baseTree();
    s.me = "u1";
    s.people = [person("foobar", "F", "f@x.de"), person("a", "A", "a@x.de"), person("u1", "Ada", "ada@firma.de")];
    const colors = personColors(s);
    // me: index 0 (blue); "a": 0xe40c292c % 8 = 4 (pink); "foobar": 0xbf9cf968 % 8 = 0, blue is mine, so orange.
    expect([colors.get("u1")?.color, colors.get("a")?.color, colors.get("foobar")?.color]).toEqual([PERSON_COLORS[0], PERSON_COLORS[4], PERSON_COLORS[1]]);
  });

  it("puts my choices first, then free Outlook colours, and forgets an emptied choice", () => {
    const s = people(3);
    s.people[1].calendarColor = "green";
    s.people[2].calendarColor = "green";
    setPersonColor(s, "u3", "green");
    const colors = personColors(s);
    expect(colors.get("u3")).toEqual({ color: "green", source: "chosen" });
    expect(colors.get("u2")?.source).toBe("auto");
    expect(personColor(s, undefined)).toBe("grey");
    setPersonColor(s, "u3", null);
    expect(s.personalSetup?.u1?.personColors).toBeUndefined();
    expect(personColors(s).get("u2")).toEqual({ color: "green", source: "outlook" });
  });

  it.each([
    [undefined, "808080", undefined],
    [undefined, "8b4513", "brown"],
    [undefined, "#8B4513", "brown"],
    ["lightTeal", undefined, "green"],
    ["lightBrown", "0000ff", "brown"],
    [undefined, "ff0000", "red"],
    [undefined, "ffa500", "orange"],
    [undefined, "1e90ff", "blue"],
    [undefined, "800080", "pink"],
    [undefined, "8000ff", "purple"],
    [undefined, "12345", undefined],
    ["auto", undefined, undefined],
  ])("Outlook colour %s / %s is %s", (preset, hex, color) => {
    expect(outlookColorName(preset, hex)).toBe(color);
  });
});

describe("addresses", () => {
  it.each([
    ["Kim Muster <kim@kunde.de>", { name: "Kim Muster", email: "kim@kunde.de" }],
    ['"Muster, Kim" <kim@kunde.de>', { name: "Muster, Kim", email: "kim@kunde.de" }],
    ["  kim@kunde.de ", { name: "kim", email: "kim@kunde.de" }],
    ["<kim@kunde.de>", { name: "kim", email: "kim@kunde.de" }],
    ["kim@kunde", null],
    ["kim muster@kunde.de", null],
    ["kim@@kunde.de", null],
    ["Kim <kim@kunde.de", null],
    ["", null],
  ])("%j", (text, expected) => {
    expect(parseAddress(text)).toEqual(expected);
  });
});

describe("attendees", () => {
  function tree() {
    const s = baseTree();
    s.contacts = [contact("k1", "Kim Muster", ["kim@kunde.de"]), contact("k2", "Lia Ohne", []), contact("k3", "Kim Privat", ["kp@x.de"], { ownerId: "u2" })];
    const event: CalendarEvent = {
      id: "e1", ownerId: "u1", title: "Termin", start: "", end: "", attendeeIds: ["u1", "u2"],
      external: [{ name: "", email: "Kim@Kunde.de" }], optional: ["ben@firma.de"], responses: { "kim@kunde.de": "accepted" },
      extraAttendees: [{ contactId: "k2", name: "Lia" }],
    };
    return { s, event };
  }

  it("lists colleagues but the owner, outside addresses and extra attendees", () => {
    const { s, event } = tree();
    expect(attendeeList(s, event).map((r) => [r.key, r.kind, r.name, r.response, r.optional])).toEqual([
      ["u2", "person", "Ben Berg", undefined, true],
      ["kim@kunde.de", "address", "Kim Muster", "accepted", false],
      ["extra:lia", "extra", "Lia Ohne", undefined, false],
    ]);
  });

  it("adds and removes as patches", () => {
    const { s, event } = tree();
    expect(addAttendeePerson(event, "u2")).toEqual({});
    expect(addAttendeeAddress(s, { ...event, attendeeIds: [] }, " BEN@firma.de ")).toEqual({ attendeeIds: ["u2"] });
    expect(addAttendeeAddress(s, event, "kim@KUNDE.de")).toEqual({});
    expect(addAttendeeAddress(s, event, " neu@amt.de ").external?.at(-1)).toEqual({ name: "", email: "neu@amt.de" });
    expect(addAttendeeContact(s, event, s.contacts[1])).toEqual({});
    expect(addAttendeeContact(s, { ...event, extraAttendees: undefined }, s.contacts[1])).toEqual({ extraAttendees: [{ contactId: "k2", name: "Lia Ohne" }] });
    expect(removeAttendee(s, event, "u2")).toEqual({ attendeeIds: ["u1"], optional: undefined });
    expect(removeAttendee(s, event, "kim@kunde.de")).toEqual({ external: undefined });
    expect(removeAttendee(s, event, "extra:lia")).toEqual({ extraAttendees: undefined });
    expect(setOptionalAttendee(event, "Kim@Kunde.de", true)).toEqual({ optional: ["ben@firma.de", "kim@kunde.de"] });
    expect(setOptionalAttendee(event, "BEN@firma.de", false)).toEqual({ optional: undefined });
  });

  it.each([
    ["a contact by name; the text is a contact's name part, not a name, so a new contact is offered too", "kim", ["contact:k1", "new:kim"]],
    ["Ben attends already; his name is only a part", "ben", ["new:ben"]],
    ["an unknown address", "neu@amt.de", ["address:neu@amt.de"]],
    ["a contact's address is not offered twice", "kim@kunde.de", ["contact:k1"]],
    ["a new name", "Neue Person", ["new:Neue Person"]],
    ["a contact's full name", "Kim Muster", ["contact:k1"]],
    ["another person's contact is not offered", "privat", ["new:privat"]],
  ])("suggests %s", (_what, text, expected) => {
    const { s, event } = tree();
    const list = attendeeSuggestions(s, { ...event, external: [] }, text)
      .map((x) => (x.kind === "person" ? `person:${x.person.id}` : x.kind === "contact" ? `contact:${x.contact.id}` : x.kind === "address" ? `address:${x.address.email}` : `new:${x.name}`));
    expect(list).toEqual(expected);
  });

  it("offers a colleague who is not attending, never the owner, and cuts the list", () => {
    const { s, event } = tree();
    expect(attendeeSuggestions(s, { ...event, attendeeIds: ["u1"] }, "Ben Berg").map((x) => x.kind)).toEqual(["person"]);
    // The owner (u1) is never offered, though the address matches.
    expect(attendeeSuggestions(s, { ...event, attendeeIds: [] }, "firma.de").map((x) => (x.kind === "person" ? x.person.id : x.kind))).toEqual(["u2", "new"]);
    expect(attendeeSuggestions(s, { ...event, attendeeIds: [] }, "firma", 0).map((x) => x.kind)).toEqual(["new"]);
  });
});

describe("the extra attendees' line", () => {
  it.each([
    ["de", "Mit dabei (ohne Einladung): Lia, Tom"],
    ["en", "Also attending (not invited): Lia, Tom"],
  ] as const)("writes and reads it in %s", (lang, line) => {
    const text = withExtraAttendeesLine("Agenda\n\n", [{ name: "Lia" }, { name: "Tom" }], lang);
    expect(text).toBe(`Agenda\n\n${line}`);
    expect(splitExtraAttendees(text)).toEqual({ description: "Agenda", names: ["Lia", "Tom"] });
  });

  it.each([
    ["Nur Text  ", { description: "Nur Text", names: [] }],
    ["Also attending (not invited): A", { names: ["A"] }],
    ["Vorher Mit dabei (ohne Einladung): A", { description: "Vorher Mit dabei (ohne Einladung): A", names: [] }],
    ["Mit dabei (ohne Einladung): A\nDanach", { description: "Mit dabei (ohne Einladung): A\nDanach", names: [] }],
  ])("reads %j", (text, expected) => {
    expect(splitExtraAttendees(text)).toEqual(expected);
  });

  it("leaves a description without extras alone", () => {
    expect(withExtraAttendeesLine("Agenda ", [], "de")).toBe("Agenda");
  });
});
