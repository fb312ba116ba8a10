import { describe, expect, it } from "vitest";
import { emptyState, type AppState, type MsRole, type StorageLocation } from "../../core/records";
import {
  canManageCoStewards,
  canTakeOver,
  chooseMainStorage,
  companyTeam,
  handOver,
  isMySetup,
  joinOffer,
  keepMySetup,
  localPathOfStorage,
  mailboxSuggestions,
  newerOf,
  rivalSetup,
  setCoSteward,
  setCompanyMailbox,
  setCompanyTeam,
  setupPeople,
  startWaiting,
  stewardLostRole,
  takeOver,
  takeoverOffer,
} from "./einrichtung";
import { isSteward } from "./rights";

type Who = [id: string, roles?: MsRole[]];

function company(people: Who[]): AppState {
  const state = emptyState();
  state.me = people[0][0];
  state.signedIn = true;
  state.company.domain = "firma.de";
  for (const [id, roles] of people) {
    state.people.push({ id, name: id.toUpperCase(), initials: "", email: `${id}@firma.de`, title: "", graph: { id: `aad-${id}` }, ...(roles ? { msRoles: roles } : {}) });
  }
  return state;
}

const storage: StorageLocation & { driveId: string } = { kind: "sharepoint", site: "Firma", library: "Projekte", path: "", url: "https://firma.sharepoint.com/sites/Firma/Projekte", driveId: "d1", itemId: "i1" };
const T0 = "2026-01-01T10:00:00.000Z";

const as = (state: AppState, id: string) => ({ ...state, me: id });
const hist = (s: AppState) => (s.setup?.history as { action: string }[]).map((h) => h.action);

describe("origin and steward", () => {
  it("the first storage chooser becomes origin and steward via setup; a later choice keeps both", () => {
    const s = company([["anna"], ["ben"]]);
    chooseMainStorage(s, storage, { id: "t1", name: "Firma" }, T0);
    expect(s.setup?.origin).toMatchObject({ id: "anna", at: T0 });
    expect(s.setup?.steward).toMatchObject({ id: "anna", via: "setup", since: T0 });
    expect(s.personalSetup?.anna.joinedSetup).toEqual({ anchor: "d1/i1", at: T0 });
    expect(s.setup?.teamSource).toBe("storage");
    const later = as(s, "ben");
    chooseMainStorage(later, { ...storage, itemId: "i2" }, null, "2026-02-01T00:00:00.000Z");
    expect(later.setup?.origin).toMatchObject({ id: "anna", at: T0 });
    expect(later.setup?.steward).toMatchObject({ id: "anna" });
    expect(hist(later)).toEqual(["created"]);
  });

  it("a chosen team is not replaced by the storage's team", () => {
    const s = company([["anna"]]);
    setCompanyTeam(s, { id: "tx", name: "Eigenes" });
    chooseMainStorage(s, storage, { id: "t1", name: "Firma" }, T0);
    expect(companyTeam(s)).toEqual({ id: "tx", name: "Eigenes", source: "chosen" });
    setCompanyTeam(s, null);
    expect(companyTeam(s)).toEqual({ name: "", source: "none" });
  });
});

function withSteward(people: Who[], steward: string, via: "setup" | "handover" | "takeover", role?: string): AppState {
  const s = company(people);
  const p = s.people.find((x) => x.id === steward)!;
  s.setup = {
    origin: { id: steward, name: p.name, email: p.email, at: T0 },
    steward: { id: steward, name: p.name, email: p.email, aad: `aad-${steward}`, since: T0, via, ...(role ? { role } : {}) },
    history: [{ at: T0, action: "created", by: { id: steward, name: p.name, email: p.email } }],
  };
  return s;
}

describe("take-over", () => {
  it.each([
    // who is me, steward via, steward deleted, team roles known, may change, may take over
    ["owner vs. present setup steward", "via-setup", false, false, false, true],
    ["owner vs. deleted steward", "via-setup", true, false, true, true],
    ["owner vs. handover steward", "via-handover", false, false, true, true],
    ["member vs. present steward", "member", false, false, false, false],
  ] as const)("%s", (_label, kind, deleted, rolesKnown, mayChange, mayTake) => {
    const via = kind === "via-handover" ? "handover" : "setup";
    const meId = kind === "member" ? "mia" : "otto";
    const s = withSteward([[meId, kind === "member" ? ["team-member"] : ["team-owner"]], ["stef", ["team-member"]], ["otto2", ["team-owner"]]], "stef", via);
    if (deleted) s.graph = { stewardDeleted: "AAD-STEF" };
    if (rolesKnown) s.graph = { ...(s.graph ?? {}), teamRolesAt: T0 };
    expect(isSteward(s.people[0], s)).toBe(mayChange);
    expect(canTakeOver(s)).toBe(mayTake);
  });

  it("taking over records the steward, the role and the history entry with the previous steward", () => {
    const s = withSteward([["otto", ["team-owner"]], ["stef", ["team-member"]]], "stef", "setup");
    expect(takeOver(s, "2026-03-01T00:00:00.000Z")).toBe(true);
    expect(s.setup?.steward).toMatchObject({ id: "otto", via: "takeover", role: "team-owner" });
    expect(s.setup?.history?.at(-1)).toMatchObject({ action: "takeover", by: { id: "otto" }, from: { id: "stef", email: "stef@firma.de" } });
    expect(takeOver(s)).toBe(false);
  });

  it("a team owner who took over and lost the role can be taken over once team roles are known", () => {
    const s = withSteward([["otto", ["team-owner"]], ["stef", ["team-member"]]], "stef", "takeover", "team-owner");
    expect(stewardLostRole(s)).toBe(false);
    s.graph = { teamRolesAt: T0 };
    expect(stewardLostRole(s)).toBe(true);
    expect(takeoverOffer(s)).toMatchObject({ by: "STEF", lostRole: true });
  });

  it("a lost global-admin role shows only on the steward's own installation", () => {
    const s = withSteward([["otto", ["team-owner"]], ["stef", ["team-member"]]], "stef", "takeover", "global-admin");
    s.graph = { teamRolesAt: T0 };
    expect(stewardLostRole(s)).toBe(false);
    expect(stewardLostRole(as(s, "stef"))).toBe(true);
  });
});

describe("co-stewards and hand-over", () => {
  it("adding a co-steward twice, or the steward, changes nothing and records nothing", () => {
    const s = withSteward([["stef"], ["ben"], ["cara"]], "stef", "setup");
    expect(canManageCoStewards(s)).toBe(true);
    expect(setCoSteward(s, "ben", true, T0)).toBe(true);
    expect(setCoSteward(s, "ben", true, T0)).toBe(false);
    expect(setCoSteward(s, "stef", true, T0)).toBe(false);
    expect(hist(s)).toEqual(["created", "co-added"]);
    expect(setCoSteward(s, "ben", false, T0)).toBe(true);
    expect(s.setup?.coStewards).toBeUndefined();
  });

  it("handing over to a co-steward removes them from the co-stewards; to oneself is refused", () => {
    const s = withSteward([["stef"], ["ben"]], "stef", "setup");
    setCoSteward(s, "ben", true, T0);
    expect(handOver(s, "stef")).toBe(false);
    expect(handOver(s, "ben", T0)).toBe(true);
    expect(s.setup?.steward).toMatchObject({ id: "ben", via: "handover" });
    expect(s.setup?.coStewards).toBeUndefined();
    expect(s.setup?.history?.at(-1)).toMatchObject({ action: "handover", by: { id: "stef" }, from: { id: "stef" }, whom: { id: "ben" } });
    expect(isMySetup(s)).toBe(false);
  });

  it("two ids with the same address in different case are one person", () => {
    const s = withSteward([["x1"], ["ben"]], "ben", "setup");
    s.people[0].email = "BEN@Firma.de";
    expect(isMySetup(s)).toBe(true);
    expect(isSteward(s.people[0], s)).toBe(true);
  });
});

describe("company mailbox", () => {
  it("stores a typed address trimmed and in lower case, refuses the own mailbox and non-addresses", () => {
    const s = company([["anna"]]);
    expect(setCompanyMailbox(s, { kind: "mailbox", address: " Info@Firma.DE " }, T0)).toBe(true);
    expect(s.setup?.companyMailbox).toMatchObject({ kind: "mailbox", address: "info@firma.de", checkedAt: T0 });
    expect(s.mailboxes.find((m) => m.id === s.company.sharedMailboxId)?.address).toBe("info@firma.de");
    const before = JSON.stringify(s);
    for (const address of ["anna@firma.de", "kein at", "a@b"]) expect(setCompanyMailbox(s, { kind: "list", address })).toBe(false);
    expect(JSON.stringify(s)).toBe(before);
    expect(setCompanyMailbox(s, { kind: "none" }, T0)).toBe(true);
    expect(s.company.sharedMailboxId).toBe("");
  });

  it("suggests four: known shared mailboxes first, then the most frequent company recipients of incoming mail", () => {
    const s = company([["anna"]]);
    s.mailboxes.push({ id: "s1", kind: "shared", name: "Büro", address: "buero@firma.de" }, { id: "s2", kind: "shared", name: "Info", address: "info@firma.de" });
    const mail = (to: string[]) => ({ direction: "in", to: to.map((email) => ({ name: "", email })), cc: [] }) as never;
    s.mails.push(mail(["rechnung@firma.de", "anna@firma.de"]), mail(["rechnung@firma.de", "post@firma.de"]), mail(["rechnung@firma.de", "hr@firma.de", "x@other.de"]), mail(["post@firma.de", "info@firma.de"]));
    expect(mailboxSuggestions(s)).toEqual([
      { address: "buero@firma.de", source: "known", count: 0 },
      { address: "info@firma.de", source: "known", count: 0 },
      { address: "rechnung@firma.de", source: "mails", count: 3 },
      { address: "post@firma.de", source: "mails", count: 2 },
    ]);
  });
});

describe("join offer, rival and people", () => {
  it("a waiting person is offered the join once the document is found; a kept rival is not offered again", () => {
    const s = company([["anna"]]);
    startWaiting(s, T0);
    expect(joinOffer(s)).toBeNull();
    s.company.name = "Firma";
    s.graph = { docs: { setup: true }, rivalSetup: { anchor: "d/i", company: "Andere", at: "2026-05-01T00:00:00.000Z" } };
    expect(joinOffer(s)).toEqual({ company: "Firma" });
    expect(rivalSetup(s)?.company).toBe("Andere");
    keepMySetup(s);
    keepMySetup(s);
    expect(s.personalSetup?.anna.keptSetups).toEqual(["2026-05-01T00:00:00.000Z"]);
    expect(rivalSetup(s)).toBeNull();
  });

  it("once roles are known, people in no team are former, people of unknown roles wait for the team roles", () => {
    const s = company([["anna", ["team-owner"]], ["ben", []], ["cara"], ["dora", ["team-member"]]]);
    expect(setupPeople(s)).toMatchObject({ former: 1 });
    expect(setupPeople(s).list.map((p) => p.id)).toEqual(["anna", "cara", "dora"]);
    s.graph = { teamRolesAt: T0 };
    expect(setupPeople(s).list.map((p) => p.id)).toEqual(["anna", "dora"]);
  });
});

describe("local path of a storage", () => {
  it.each([
    ["network with backslashes", { kind: "network", url: "\\\\srv\\daten\\", path: "Projekte/2026" }, [], false, "\\\\srv\\daten\\Projekte\\2026"],
    ["network with slashes", { kind: "network", url: "/mnt/daten/", path: "Projekte" }, [], false, "/mnt/daten/Projekte"],
    ["sharepoint, address differs in case and encoding", { kind: "sharepoint", url: "https://f.sharepoint.com/sites/A%20B/Docs", path: "P" }, [{ kind: "sharepoint", url: "https://F.sharepoint.com/sites/A B/Docs/", path: "/home/a/Firma/" }], false, "/home/a/Firma/P"],
    ["windows sync root", { kind: "onedrive", url: "", path: "Projekte" }, [{ kind: "onedrive", path: "C:\\Users\\a\\OneDrive\\" }], true, "C:/Users/a/OneDrive\\Projekte"],
    ["not synced", { kind: "sharepoint", url: "https://f/x", path: "" }, [{ kind: "sharepoint", url: "https://f/y", path: "/a" }], false, null],
  ] as const)("%s", (_l, st, roots, windows, expected) => {
    expect(localPathOfStorage({ site: "", library: "", ...st } as StorageLocation, roots as never, windows)).toBe(expected);
  });
});

describe("newerOf", () => {
  it("takes the later one, the first on a tie", () => {
    const a = { at: "2026-01-02", n: 1 };
    const b = { at: "2026-01-01", n: 2 };
    expect(newerOf(a, b).n).toBe(1);
    expect(newerOf(b, a).n).toBe(1);
    expect(newerOf({ at: "x", n: 3 }, { at: "x", n: 4 }).n).toBe(3);
    expect(newerOf(undefined, b)?.n).toBe(2);
  });
});
