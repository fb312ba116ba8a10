import { beforeEach, describe, expect, it } from "vitest";
import { emptyState, type AppState, type Task } from "../../core/records";
import { setDomainLanguage } from "../shared/domainMessages";
import {
  behaviorOn,
  companyBehavior,
  companySetup,
  companySetupSteps,
  completePersonalSetup,
  currencyLabel,
  currencySymbol,
  defaultSetup,
  grantAdminConsent,
  hasMailboxAccess,
  hiddenTabs,
  isMyTask,
  linksForModules,
  moduleOn,
  parseDomains,
  personalSetupOf,
  personalSetupSteps,
  selectedMailboxes,
  setCompanyBehavior,
  setMailboxAccess,
  setMailboxSelected,
  setModule,
  setPersonalBehavior,
  setSettledMonths,
  setTabHidden,
  settledMonths,
  shareProjectMails,
  suggestContactsFor,
  tabVisible,
  tenantWord,
  unassignedRoleOptions,
  updatePersonalSetup,
} from "./setup";

beforeEach(() => setDomainLanguage("de"));

function fixture(): AppState {
  const state = emptyState();
  state.me = "u1";
  state.company = { id: "co", name: "Muster Bau GmbH", domain: "muster-bau.de", sharedMailboxId: "mb-info", teamName: "Muster" };
  state.people.push(
    { id: "u1", name: "Max", initials: "M", email: "max@muster-bau.de", title: "" },
    { id: "u2", name: "Eva", initials: "E", email: "eva@muster-bau.de", title: "", msRoles: ["global-admin"] },
  );
  state.mailboxes.push(
    { id: "mb-max", kind: "personal", name: "Max", address: "max@muster-bau.de", ownerId: "u1" },
    { id: "mb-info", kind: "shared", name: "Info", address: "info@muster-bau.de" },
    { id: "mb-buero", kind: "shared", name: "Büro", address: "buero@muster-bau.de" },
  );
  return state;
}

describe("defaults", () => {
  it("every reader answers the defaults without a setup, and writers that need one change nothing", () => {
    const state = fixture();
    const setup = companySetup(state);
    expect(setup).toMatchObject({
      tenant: "musterbau.onmicrosoft.com",
      createProjects: "members",
      editTemplates: "owners",
      links: { outlook: "owner", sharedMailbox: true, channel: true, notes: "notebook" },
      projectDepth: 0,
      folders: [{ name: "Eingang", children: [] }, { name: "Ausgang", children: [] }],
      approval: { who: "members", ids: [] },
      currency: "EUR",
      attachmentRule: { enabled: true, path: "*Eingang*/{Datum} - {Absender}", skipInlineImages: true },
    });
    expect(setup.projectsStorage).toEqual({
      kind: "sharepoint", site: "Projekte", library: "Projekte", path: "",
      url: "https://musterbau.sharepoint.com/sites/Projekte/Projekte",
    });
    setModule(state, "chat", false);
    setMailboxAccess(state, "mb-info", { policy: "selected", personIds: ["u2"] });
    setCompanyBehavior(state, "pref.inbox.hide-assigned", false);
    expect(state.setup).toBeUndefined();
    expect(moduleOn(state, "chat")).toBe(true);
  });

  it("the tenant word falls back to a placeholder without a mail domain", () => {
    const state = emptyState();
    expect(tenantWord(state)).toBe("firma");
    expect(defaultSetup(state).tenant).toBe("firma.onmicrosoft.com");
  });

  it("a stored setup without the key shares project mails; the default record does not", () => {
    const state = fixture();
    expect(shareProjectMails(state)).toBe(false);
    expect(companySetup(state).shareProjectMails).toBe(false);
    state.setup = {};
    expect(shareProjectMails(state)).toBe(true);
  });

  it("personal defaults: own mailbox first, then every shared one; own calendar", () => {
    const state = fixture();
    expect(personalSetupOf(state)).toMatchObject({ oneDriveConfirmed: false, mailboxIds: ["mb-max", "mb-info", "mb-buero"], calendarIds: ["u1"] });
    updatePersonalSetup(state, { eventCount: "now" });
    expect(state.personalSetup!.u1.eventCount).toBe("now");
  });
});

describe("modules and tabs", () => {
  it.each([
    [undefined, undefined, true],
    [false, true, false],
    [undefined, false, false],
    [true, false, true],
    [undefined, true, true],
  ])("stored %s, tenant offers %s → %s", (stored, offered, on) => {
    const state = fixture();
    state.setup = stored === undefined ? {} : { modules: { chat: stored } };
    if (offered !== undefined) state.graph = { available: { chat: offered } };
    expect(moduleOn(state, "chat")).toBe(on);
  });

  it("null removes a switch and an empty switch set goes", () => {
    const state = fixture();
    state.setup = {};
    setModule(state, "notes", false);
    expect(state.setup.modules).toEqual({ notes: false });
    setModule(state, "notes", null);
    expect(state.setup.modules).toBeUndefined();
  });

  it("links follow the modules", () => {
    const state = fixture();
    state.setup = { modules: { chat: false, notes: false } };
    expect(linksForModules(state, { outlook: "team", sharedMailbox: true, channel: true, notes: "section" })).toEqual({
      outlook: "team", sharedMailbox: true, channel: false, notes: "none",
    });
  });

  it("hiding the files tab has no effect; module tabs disappear with their module", () => {
    const state = fixture();
    setTabHidden(state, "files", true);
    expect(state.personalSetup?.u1?.hiddenTabs).toBeUndefined();
    setTabHidden(state, "mail", true);
    expect(hiddenTabs(state)).toEqual(["mail"]);
    expect(tabVisible(state, "mail")).toBe(false);
    setTabHidden(state, "mail", false);
    expect(state.personalSetup!.u1.hiddenTabs).toBeUndefined();
    state.setup = { modules: { tasks: false } };
    expect(tabVisible(state, "tasks")).toBe(false);
    expect(tabVisible(state, "files")).toBe(true);
  });
});

describe("behaviour switches", () => {
  it("company value, personal override, and removal of emptied entries", () => {
    const state = fixture();
    state.setup = {};
    const id = "pref.inbox.hide-assigned";
    expect(companyBehavior(state, id)).toBe(true);
    expect(companyBehavior(state, "no.such.switch")).toBe(false);
    setCompanyBehavior(state, id, false);
    expect(behaviorOn(state, id)).toBe(false);
    setPersonalBehavior(state, id, true);
    expect(behaviorOn(state, id)).toBe(true);
    setPersonalBehavior(state, id, null);
    expect(state.personalSetup!.u1.behavior).toBeUndefined();
    setCompanyBehavior(state, id, null);
    expect(state.setup.behavior).toBeUndefined();
  });

  it("settled months: company 12 stores nothing, a personal value equal to the company's stores nothing", () => {
    const state = fixture();
    state.setup = {};
    setSettledMonths(state, 12, "company");
    expect(state.setup.behavior).toBeUndefined();
    setSettledMonths(state, 24, "company");
    expect(settledMonths(state)).toBe(24);
    setSettledMonths(state, 6, "personal");
    expect(settledMonths(state)).toBe(6);
    setSettledMonths(state, 24, "personal");
    expect(state.personalSetup!.u1.behavior).toBeUndefined();
    setSettledMonths(state, 500.4, "personal");
    expect(settledMonths(state)).toBe(120);
  });
});

describe("mailboxes", () => {
  it("a personal mailbox is its owner's; shared ones follow the company rule", () => {
    const state = fixture();
    state.setup = {};
    expect(hasMailboxAccess(state, "mb-max", "u2")).toBe(false);
    expect(hasMailboxAccess(state, "mb-info", "u2")).toBe(true);
    setMailboxAccess(state, "mb-info", { policy: "selected", personIds: ["u1", "u1"] });
    expect(state.setup.mailboxAccess).toEqual({ "mb-info": { policy: "selected", personIds: ["u1"] } });
    expect(hasMailboxAccess(state, "mb-info", "u2")).toBe(false);
    setMailboxAccess(state, "mb-info", { policy: "all" });
    expect(state.setup.mailboxAccess).toBeUndefined();
  });

  it("the own mailbox stays selected", () => {
    const state = fixture();
    setMailboxSelected(state, "mb-max", false);
    expect(selectedMailboxes(state)).toEqual(["mb-max", "mb-info", "mb-buero"]);
    setMailboxSelected(state, "mb-info", false);
    expect(selectedMailboxes(state)).toEqual(["mb-max", "mb-buero"]);
  });

  it("a first personal write stores only itself: a shared mailbox added later is selected too", () => {
    const state = fixture();
    setTabHidden(state, "mail", true);
    expect(state.personalSetup?.[state.me]).toEqual({ hiddenTabs: ["mail"] });
    state.mailboxes.push({ ...state.mailboxes.find((m) => m.id === "mb-info")!, id: "mb-neu", address: "neu@firma.de" });
    expect(selectedMailboxes(state)).toContain("mb-neu");
    // Selecting again what the default selects stores nothing.
    setMailboxSelected(state, "mb-info", false);
    setMailboxSelected(state, "mb-info", true);
    expect(state.personalSetup?.[state.me]?.mailboxIds).toBeUndefined();
  });
});

describe("contact suggestions", () => {
  it.each([
    ["a@kunde.de", true],
    ["a@mail.gmail.com", false],
    ["a@gmail.com", false],
    ["a@notgmail.com", true],
    ["a@intern.de", false],
  ])("%s → %s", (address, suggest) => {
    const state = fixture();
    state.setup = { contactSuggestions: { enabled: true, excludeDomains: [" @GMAIL.com", "", "intern.de"] } };
    expect(suggestContactsFor(state, address)).toBe(suggest);
  });

  it("the project's switch wins over the company's", () => {
    const state = fixture();
    state.setup = { contactSuggestions: { enabled: false, excludeDomains: [] } };
    state.projects.push({ id: "p1", contactSuggestions: true } as AppState["projects"][number]);
    expect(suggestContactsFor(state, "a@b.de")).toBe(false);
    expect(suggestContactsFor(state, "a@b.de", "p1")).toBe(true);
  });

  it("parses domains from free text", () => {
    expect(parseDomains("max@Gmail.com; web.de,,  x@y@Z.de web.de")).toEqual(["gmail.com", "web.de", "z.de"]);
  });
});

describe("currency", () => {
  it("labels and symbols", () => {
    expect(currencySymbol("EUR")).toBe("€");
    expect(currencyLabel("EUR")).toBe("Euro (€)");
    expect(currencyLabel("CHF")).toBe("Schweizer Franken (CHF)");
  });
});

describe("unassigned tasks", () => {
  it("are mine when the company names my role in the project", () => {
    const state = fixture();
    state.projects.push({
      id: "p1", ownerId: "u2", roles: [{ key: "bauleitung", label: "Bauleitung", kind: "person", contactIds: [], personIds: ["u1"] }],
    } as unknown as AppState["projects"][number]);
    const task = { id: "t", projectId: "p1", assigneeIds: [] } as unknown as Task;
    expect(isMyTask(state, task)).toBe(false);
    state.setup = { unassignedTasksFor: "bauleitung" };
    expect(isMyTask(state, task)).toBe(true);
    expect(isMyTask(state, { ...task, externalIds: ["c1"] })).toBe(false);
    state.setup.unassignedTasksFor = "lead";
    expect(isMyTask(state, task, "u2")).toBe(true);
    expect(unassignedRoleOptions(state).map((o) => o.key)).toEqual(["lead", "bauleitung"]);
  });
});

describe("setup steps", () => {
  it("company steps follow consent, setup and completion", () => {
    const state = fixture();
    expect(companySetupSteps(state).map((s) => s.state)).toEqual(["open", "open", "done", "open", "open", "open", "open"]);
    state.setup = { consentAt: "x", modules: {} };
    expect(companySetupSteps(state).map((s) => s.state)).toEqual(["done", "done", "done", "done", "open", "open", "open"]);
    state.setup.completedAt = "y";
    expect(companySetupSteps(state).every((s) => s.state === "done")).toBe(true);
  });

  it("personal steps: the sync step is open only when this computer lacks the main library", () => {
    const state = fixture();
    state.devices = [{ id: "d1", userId: "u1", name: "PC", platform: "linux", lastSeen: "2026-01-01", syncs: [] }];
    expect(personalSetupSteps(state, false).map((s) => `${s.key}:${s.state}`)).toEqual([
      "account:open", "onedrive:open", "sync:open", "mail:open", "time:open",
    ]);
    state.devices[0].syncs.push({ url: "https://musterbau.sharepoint.com/sites/Projekte/Projekte/", localPath: "/x" });
    expect(personalSetupSteps(state, false)[2].state).toBe("done");
    expect(personalSetupSteps(state, true)[2]).toMatchObject({ label: "Synchronisieren" });
  });

  it("completing the personal setup makes the personal root and keeps an earlier start", () => {
    const state = fixture();
    completePersonalSetup(state, "u1", new Date("2026-02-01T00:00:00Z"));
    expect(state.fileRoots[0]).toMatchObject({
      id: "root:personal:u1", kind: "personal", ownerId: "u1", label: "Meine Dateien",
      storage: { kind: "onedrive", url: "https://musterbau-my.sharepoint.com/personal/max_muster-bau_de/Documents" },
    });
    expect(state.personalSetup!.u1).toMatchObject({ oneDriveConfirmed: true, since: "2026-02-01T00:00:00.000Z" });
    completePersonalSetup(state, "u1", new Date("2026-03-01T00:00:00Z"));
    expect(state.personalSetup!.u1).toMatchObject({ since: "2026-02-01T00:00:00.000Z", completedAt: "2026-03-01T00:00:00.000Z" });
    expect(state.fileRoots).toHaveLength(1);
  });

  it("only an administrator grants consent", () => {
    const state = fixture();
    const now = new Date("2026-02-01T00:00:00Z");
    expect(grantAdminConsent(state, "u1", now)).toBe(
      "Nur ein Globaler Administrator oder Administrator für privilegierte Rollen kann zustimmen",
    );
    expect(state.setup).toBeUndefined();
    expect(grantAdminConsent(state, "u2", now)).toBeNull();
    expect(state.setup).toMatchObject({ consentAt: now.toISOString(), consentBy: "u2" });
    expect(state.sync).toEqual([
      { id: `sync-consent-${now.getTime()}`, at: now.toISOString(), direction: "provision", text: "Admin-Zustimmung für drov:anta Zivevuve erteilt (Eva)" },
    ]);
  });
});
