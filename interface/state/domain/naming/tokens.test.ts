import { beforeEach, describe, expect, it } from "vitest";
import { emptyState, type AppState, type Project } from "../../core/records";
import { setDomainLanguage } from "../shared/domainMessages";
import {
  canonicalToken,
  canonicalTokens,
  displayToken,
  fillRecipients,
  fillTokens,
  localizeTokens,
  reverseTokens,
  roleToken,
  tokenInfo,
  tokenSpans,
  tokenValues,
  variableDisplay,
  variableKey,
  writeTokenValue,
} from "./tokens";

beforeEach(() => setDomainLanguage("de"));

function fixture(): { state: AppState; project: Project } {
  const state = emptyState();
  state.me = "u1";
  state.company.name = "Muster GmbH";
  state.people.push(
    { id: "u1", name: "Max Muster", initials: "MM", email: "max@muster.de", title: "", phone: "0711 1" },
    { id: "u2", name: "Eva Bau", initials: "EB", email: "eva@muster.de", title: "" },
  );
  state.contacts.push(
    { id: "c1", name: "Frau Kundin", organization: "Kunde AG", emails: ["kundin@kunde.de", "alt@kunde.de"], phones: ["+49 1"], address: "Weg 1, Stadt", status: "confirmed", projectIds: [], source: "manual", createdAt: "" },
    { id: "c2", name: "Herr Zwei", emails: ["zwei@kunde.de"], phones: [], status: "confirmed", projectIds: [], source: "manual", createdAt: "" },
  );
  const project: Project = {
    id: "p1", number: "26-014", name: "Neubau Nord", icon: "folder-kanban", createdAt: "", ownerId: "u2", memberIds: ["u2"],
    archived: false,
    variables: [
      { key: "budget", label: "Budget", type: "money", value: "1250,5" },
      { key: "start", label: "Beginn", type: "date", value: "2026-03-02" },
      { key: "ort", label: "Ort", type: "text", value: "" },
      { key: "eilig", label: "Eilig", type: "boolean", value: "true" },
    ],
    roles: [
      { key: "bauherr", label: "Bauherr", contactIds: ["c1", "c2"] },
      { key: "statik", label: "Statik", contactIds: [] },
      { key: "bauleitung", label: "Bauleitung", kind: "person", contactIds: [], personIds: ["u1"] },
    ],
    outlookFolderIds: [], teamsChannelId: "", notebookId: "", lastActivity: "",
    links: { outlook: "owner", sharedMailbox: false, channel: false, notes: "none" },
  };
  state.projects.push(project);
  return { state, project };
}

describe("canonical and display forms", () => {
  it.each([
    ["project.name", "project.name"],
    [" Projekt.Nummer ", "project.number"],
    ["HEUTE", "today"],
    ["unternehmen.name", "company.name"],
    ["variablen.budget", "variables.budget"],
    ["Variables.budget", "variables.budget"],
    ["variablen.a.b", "variablen.a.b"],
    ["rollen.bauherr.anschrift", "roles.bauherr.address"],
    ["roles.bauherr.Telefon", "roles.bauherr.phone"],
    ["roles.bauherr.fax", "roles.bauherr.fax"],
    ["roles.bauherr", "roles.bauherr"],
    ["a.b.c.d", "a.b.c.d"],
    ["etwas", "etwas"],
  ])("%j → %j", (path, key) => {
    expect(canonicalToken(path)).toBe(key);
  });

  it.each([
    ["project.number", "de", "projekt.nummer"],
    ["project.number", "en", "project.number"],
    ["variables.budget", "de", "variablen.budget"],
    ["roles.bauherr.organization", "de", "rollen.bauherr.organisation"],
    ["roles.bauherr.fax", "de", "rollen.bauherr.fax"],
    ["roles.lead.email", "en", "roles.lead.email"],
  ] as const)("display of %s in %s is %s", (key, lang, shown) => {
    expect(displayToken(key, lang)).toBe(shown);
  });

  it("rewrites whole texts and leaves escaped and unknown tokens alone", () => {
    const text = "f{Projekt.Name} \\f{heute} f{rollen.x.telefon} f{unbekannt}";
    expect(canonicalTokens(text)).toBe("f{project.name} \\f{heute} f{roles.x.phone} f{unbekannt}");
    expect(localizeTokens("f{project.name} f{roles.x.phone} f{ wer }", "de")).toBe("f{projekt.name} f{rollen.x.telefon} f{ wer }");
    expect(roleToken("bauherr")).toBe("f{roles.bauherr.email}");
  });
});

describe("filling", () => {
  it("fills the number alike from either spelling and in any letter case", () => {
    const { state, project } = fixture();
    const ctx = { state, project };
    expect(fillTokens("Nr. f{project.number} / f{PROJEKT.NUMMER}", ctx).text).toBe("Nr. 26-014 / 26-014");
  });

  it("keeps an escaped token as its literal text without the backslash and reports no problem", () => {
    const { state, project } = fixture();
    const result = fillTokens("Schreibe \\f{project.name} für f{project.name}", { state, project });
    expect(result).toEqual({ text: "Schreibe f{project.name} für Neubau Nord", problems: [], values: ["Neubau Nord"] });
  });

  it("reports unknown tokens and tokens without value, and leaves them in place", () => {
    const { state, project } = fixture();
    const result = fillTokens("f{ variablen.ort } f{nix} f{rollen.statik.telefon} f{variables.a.b}", { state, project });
    expect(result.text).toBe("f{ variablen.ort } f{nix} f{rollen.statik.telefon} f{variables.a.b}");
    expect(result.problems).toEqual([
      { token: "f{ variablen.ort }", message: "Kein Wert: variablen.ort" },
      { token: "f{nix}", message: "Unbekannt: nix" },
      { token: "f{rollen.statik.telefon}", message: "Kein Wert: rollen.statik.telefon" },
      { token: "f{variables.a.b}", message: "Unbekannt: variables.a.b" },
    ]);
    expect(result.values).toEqual(["f{ variablen.ort }", "f{nix}", "f{rollen.statik.telefon}", "f{variables.a.b}"]);
  });

  it.each([
    ["f{project.title}", "Neubau Nord"],
    ["f{me.name} f{ich.telefon}", "Max Muster 0711 1"],
    ["f{unternehmen.name}", "Muster GmbH"],
    ["f{roles.lead.name} <f{roles.lead.email}>", "Eva Bau <eva@muster.de>"],
    ["f{roles.bauherr.name}, f{roles.bauherr.email}, f{roles.bauherr.address}", "Frau Kundin, kundin@kunde.de, Weg 1, Stadt"],
    ["f{rollen.bauleitung.organisation}", "Muster GmbH"],
    ["f{variables.eilig}", "Ja"],
    ["f{variables.start}", "2. März 2026"],
    ["f{heute}", "10. März 2026"],
  ])("%s → %s", (text, filled) => {
    const { state, project } = fixture();
    expect(fillTokens(text, { state, project, now: new Date(2026, 2, 10) }).text).toBe(filled);
  });

  it("formats money in the company currency, reading a comma as decimal point", () => {
    const { state } = fixture();
    expect(variableDisplay({ type: "money", value: "1250,5" }, state)).toMatch(/^1\.250,50\s€$/);
    state.setup = { currency: "CHF" };
    expect(variableDisplay({ type: "money", value: "12" }, state)).toMatch(/CHF/);
    expect(variableDisplay({ type: "money", value: "viel" }, state)).toBe("viel");
    expect(variableDisplay({ type: "boolean", value: "ja" }, state)).toBe("Nein");
  });

  it("lists the simple keys, the variables, then the roles with the lead first", () => {
    const { state, project } = fixture();
    const keys = tokenValues({ state, project }).map((v) => v.key);
    expect(keys.slice(0, 8)).toEqual([
      "project.name", "project.number", "project.title", "me.name", "me.email", "me.phone", "company.name", "today",
    ]);
    expect(keys.slice(8, 12)).toEqual(["variables.budget", "variables.start", "variables.ort", "variables.eilig"]);
    expect(keys.slice(12, 16)).toEqual(["roles.lead.name", "roles.lead.email", "roles.lead.organization", "roles.lead.phone"]);
    expect(keys).toContain("roles.bauherr.address");
    expect(keys).not.toContain("roles.bauleitung.address");
  });
});

describe("token information", () => {
  it("describes known, empty and unknown tokens", () => {
    const { state, project } = fixture();
    const ctx = { state, project };
    expect(tokenInfo("f{projekt.nummer}", ctx)).toMatchObject({
      key: "project.number", display: "f{projekt.nummer}", label: "Projektnummer", value: "26-014", status: "ok",
      origin: { kind: "project", field: "number" },
    });
    expect(tokenInfo("roles.statik.email", ctx)).toMatchObject({ label: "Statik · Mail", status: "empty", origin: { kind: "role", key: "statik", field: "email" } });
    expect(tokenInfo(" wer ", ctx)).toMatchObject({ label: "wer", value: "", status: "unknown", origin: { kind: "unknown" } });
  });

  it("finds spans of unescaped tokens only", () => {
    const { state, project } = fixture();
    const spans = tokenSpans("a \\f{x} f{project.name}!", { state, project });
    expect(spans.map((s) => [s.start, s.end, s.info.key])).toEqual([[8, 23, "project.name"]]);
  });

  it("writes number, name and variables back", () => {
    const { state, project } = fixture();
    expect(writeTokenValue(state, "p1", { kind: "project", field: "number" }, "  ")).toBe(true);
    expect(project.number).toBe("");
    expect(writeTokenValue(state, "p1", { kind: "project", field: "name" }, "  ")).toBe(false);
    expect(project.name).toBe("Neubau Nord");
    expect(writeTokenValue(state, "p1", { kind: "variable", key: "ort" }, "Ulm")).toBe(true);
    expect(writeTokenValue(state, "p1", { kind: "variable", key: "nope" }, "x")).toBe(false);
    expect(writeTokenValue(state, "p1", { kind: "me", field: "name" }, "x")).toBe(false);
  });
});

describe("recipients", () => {
  it("a lead token and a word with an at sign but no dot after it give only the lead", () => {
    const { state, project } = fixture();
    expect(fillRecipients("f{roles.lead.email}; jemand@firma", { state, project }).to).toEqual([
      { name: "Eva Bau", email: "eva@muster.de" },
    ]);
  });

  it("a role token gives every address of the role; plain addresses come once, with their names", () => {
    const { state, project } = fixture();
    const result = fillRecipients("f{rollen.bauherr.email}, KUNDIN@kunde.de ; neu@extern.de, f{me.email}", { state, project });
    expect(result.to).toEqual([
      { name: "Frau Kundin", email: "kundin@kunde.de" },
      { name: "Herr Zwei", email: "zwei@kunde.de" },
      { name: "neu@extern.de", email: "neu@extern.de" },
      { name: "Max Muster", email: "max@muster.de" },
    ]);
    expect(result.problems).toEqual([]);
  });

  it("collects problems of other tokens", () => {
    const { state, project } = fixture();
    const result = fillRecipients("f{roles.statik.name}", { state, project });
    expect(result.to).toEqual([]);
    expect(result.problems.map((p) => p.message)).toEqual(["Kein Wert: roles.statik.name"]);
  });
});

describe("keys and generalising", () => {
  it.each([
    ["Budget 2026", "budget_2026"],
    ["Größe (m²)", "groesse_m"],
    ["  Ähm--Übel  ", "aehm_uebel"],
    ["???", ""],
  ])("variable key of %j is %j", (label, key) => {
    expect(variableKey(label)).toBe(key);
  });

  it("turns name, number and longer variable values back into tokens", () => {
    const { project } = fixture();
    project.variables[2].value = "Ulm";
    project.variables[0].value = "Hauptstraße 5";
    const text = "Neubau Nord (26-014) in Ulm, Hauptstraße 5, f{heute}";
    expect(reverseTokens(text, project)).toBe("f{project.name} (f{project.number}) in Ulm, f{variables.budget}, f{today}");
  });

  it("skips empty and very short values and never rewrites inside a token", () => {
    const { project } = fixture();
    project.number = "";
    project.name = "ab";
    project.variables[0].value = "project";
    const text = "ab f{project.name} project";
    expect(reverseTokens(text, project)).toBe("ab f{project.name} f{variables.budget}");
    expect(reverseTokens("x", { ...project, name: "", number: "" })).toBe("x");
  });

  it("replaces the longer value first when one contains another", () => {
    const { project } = fixture();
    project.name = "26-014 Neubau";
    expect(reverseTokens("Projekt 26-014 Neubau, Nr. 26-014", project)).toBe("Projekt f{project.name}, Nr. f{project.number}");
  });
});
