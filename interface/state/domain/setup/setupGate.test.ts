import { describe, expect, it } from "vitest";
import { emptyState, type AppState, type CompanySetup, type MsRole, type ProjectTemplate } from "../../core/records";
import { setupGate, type SetupDoc, type SetupWriter } from "./setupGate";

const T0 = "2026-01-01T10:00:00.000Z";
type Who = [id: string, roles?: MsRole[]];

const ref = (id: string) => ({ id, name: id.toUpperCase(), email: `${id}@firma.de` });

/** An accepted company: stef set it up and manages it. */
function accepted(people: Who[], extra: Partial<CompanySetup> = {}): AppState {
  const s = emptyState();
  s.me = people[0][0];
  s.signedIn = true;
  for (const [id, roles] of people) s.people.push({ ...ref(id), initials: "", title: "", graph: { id: `aad-${id}` }, ...(roles ? { msRoles: roles } : {}) });
  s.setup = {
    origin: { ...ref("stef"), at: T0 },
    steward: { ...ref("stef"), since: T0, via: "setup" },
    history: [{ at: T0, action: "created", by: ref("stef") }],
    numberScheme: { pattern: "{YYYY}-{NN}" },
    editTemplates: "selected",
    editTemplatesIds: ["tina"],
    ...extra,
  };
  s.templates = [{ id: "tp1", name: "Standard", version: 1 } as ProjectTemplate];
  return s;
}

const PEOPLE: Who[] = [["stef", ["team-member"]], ["mia", ["team-member"]], ["tina", ["team-member"]], ["otto", ["team-owner"]]];
const writer = (id: string): SetupWriter => ({ id: `aad-${id}`, email: `${id}@firma.de`, name: id.toUpperCase() });
const docOf = (s: AppState, setup: Partial<CompanySetup> = {}, templates?: ProjectTemplate[]): SetupDoc => ({
  setup: { ...structuredClone(s.setup!), ...setup },
  templates: templates ?? structuredClone(s.templates),
});

describe("setup keys", () => {
  it.each([
    // writer, changes the number scheme, applied
    ["the steward", writer("stef"), true],
    ["a member without rights", writer("mia"), false],
    ["a team owner while the setup steward is present", writer("otto"), false],
    ["an unknown writer", { id: "aad-zz", email: "zz@else.de", name: "ZZ" }, false],
    ["no writer", null, false],
  ] as const)("%s", (_l, who, applied) => {
    const s = accepted(PEOPLE);
    const incoming = docOf(s, { numberScheme: { pattern: "P-{NNN}" }, region: { country: "AT" } });
    const out = setupGate(s, incoming, who);
    expect(out.setup.numberScheme).toEqual(applied ? { pattern: "P-{NNN}" } : { pattern: "{YYYY}-{NN}" });
    expect(out.setup.region).toEqual(applied ? { country: "AT" } : undefined);
    expect(out.refused).toEqual(applied ? [] : ["numberScheme", "region"]);
  });

  it("a refused change keeps the accepted value while the allowed rest applies; the notice names the writer", () => {
    const s = accepted(PEOPLE);
    const templates = [{ id: "tp1", name: "Standard 2", version: 2 } as ProjectTemplate];
    const out = setupGate(s, docOf(s, { numberScheme: "x" }, templates), writer("tina"));
    expect(out.setup.numberScheme).toEqual({ pattern: "{YYYY}-{NN}" });
    expect(out.templates).toEqual(templates);
    expect(out.refused).toEqual(["numberScheme"]);
    expect(out.writerName).toBe("TINA");
  });

  it("templates and automations need the editTemplates right", () => {
    const s = accepted(PEOPLE);
    const changed = docOf(s, { automations: [{ id: "a1" }] }, [{ id: "tp2", name: "Neu", version: 1 } as ProjectTemplate]);
    expect(setupGate(s, changed, writer("tina")).refused).toEqual([]);
    const out = setupGate(s, changed, writer("mia"));
    expect(out.refused.sort()).toEqual(["automations", "templates"]);
    expect(out.templates).toEqual(s.templates);
    expect(out.setup.automations).toBeUndefined();
  });

  it("the writer who introduced a value decides: a steward's change carried by a member's template write applies", () => {
    const s = accepted(PEOPLE);
    const stewardDoc = docOf(s, { numberScheme: "S-{NN}" });
    const memberDoc = { ...structuredClone(stewardDoc), templates: [{ id: "tp1", name: "Geändert", version: 2 } as ProjectTemplate] };
    const versions = [
      { writer: writer("tina"), doc: memberDoc },
      { writer: writer("stef"), doc: stewardDoc },
      { writer: writer("stef"), doc: docOf(s) },
    ];
    const out = setupGate(s, memberDoc, writer("tina"), versions);
    expect(out.refused).toEqual([]);
    expect(out.setup.numberScheme).toBe("S-{NN}");
    expect(out.templates?.[0].name).toBe("Geändert");
    // The same value introduced by the member is refused, whatever the steward wrote before.
    const forged = [{ writer: writer("mia"), doc: stewardDoc }, { writer: writer("stef"), doc: docOf(s) }];
    expect(setupGate(s, stewardDoc, writer("mia"), forged).refused).toEqual(["numberScheme"]);
    // A value older than the versions read has no known introducer.
    expect(setupGate(s, stewardDoc, writer("mia"), [{ writer: writer("mia"), doc: stewardDoc }]).refused).toEqual(["numberScheme"]);
  });
});

describe("governance", () => {
  const base = () => accepted(PEOPLE);
  it.each([
    ["a rewritten history", () => ({ history: [{ at: T0, action: "created", by: ref("mia") }] }), writer("stef"), ["history"]],
    ["a shortened history", () => ({ history: [] }), writer("stef"), ["history"]],
    ["a changed origin", () => ({ origin: { ...ref("mia"), at: T0 } }), writer("stef"), ["origin"]],
    [
      "a takeover by someone without the boss role",
      (s: AppState) => ({ steward: { ...ref("mia"), since: T0, via: "takeover" }, history: [...s.setup!.history!, { at: T0, action: "takeover", by: ref("mia"), from: ref("stef") }] }),
      writer("mia"),
      ["steward", "history"],
    ],
    ["a steward change without history", () => ({ steward: { ...ref("mia"), since: T0, via: "handover" } }), writer("stef"), ["steward"]],
    [
      "a hand-over written by someone else than the steward",
      (s: AppState) => ({ steward: { ...ref("mia"), since: T0, via: "handover" }, history: [...s.setup!.history!, { at: T0, action: "handover", by: ref("stef"), from: ref("stef"), whom: ref("mia") }] }),
      writer("mia"),
      ["steward", "history"],
    ],
    ["co-stewards added by a member", () => ({ coStewards: [ref("mia")] }), writer("mia"), ["coStewards"]],
  ] as const)("refuses %s", (_l, change, who, refused) => {
    const s = base();
    const incoming = docOf(s, change(s) as Partial<CompanySetup>);
    const out = setupGate(s, incoming, who);
    expect([...out.refused].sort()).toEqual([...refused].sort());
    for (const key of refused) expect(out.setup[key]).toEqual(s.setup![key]);
  });

  it.each([
    [
      "a hand-over by the steward, leaving the co-stewards",
      (s: AppState) => ({
        steward: { ...ref("mia"), since: T0, via: "handover" },
        history: [...s.setup!.history!, { at: T0, action: "handover", by: ref("stef"), from: ref("stef"), whom: ref("mia") }],
      }),
      writer("stef"),
      { coStewards: [ref("mia"), ref("tina")] },
    ],
    [
      "a take-over by a team owner of a steward whose account was deleted",
      (s: AppState) => ({
        steward: { ...ref("otto"), since: T0, via: "takeover", role: "team-owner" },
        history: [...s.setup!.history!, { at: T0, action: "takeover", by: ref("otto"), from: ref("stef") }],
      }),
      writer("otto"),
      {},
    ],
    [
      "a co-steward added by the steward",
      (s: AppState) => ({ coStewards: [ref("tina")], history: [...s.setup!.history!, { at: T0, action: "co-added", by: ref("stef"), whom: ref("tina") }] }),
      writer("stef"),
      {},
    ],
  ] as const)("applies %s", (_l, change, who, extra) => {
    const s = accepted(PEOPLE, extra as Partial<CompanySetup>);
    if (who.id === "aad-otto") s.graph = { stewardDeleted: "stef@firma.de" };
    let incoming = docOf(s, change(s) as Partial<CompanySetup>);
    if ("coStewards" in extra) incoming = docOf(s, { ...(change(s) as Partial<CompanySetup>), coStewards: [ref("tina")] });
    const out = setupGate(s, incoming, who);
    expect(out.refused).toEqual([]);
    expect(out.setup).toEqual(incoming.setup);
  });

  it("a first setup without an accepted one is taken as it is", () => {
    const s = emptyState();
    const incoming = { setup: { origin: { ...ref("x"), at: T0 }, numberScheme: "n" } };
    expect(setupGate(s, incoming, null)).toMatchObject({ refused: [], setup: incoming.setup });
  });
});
