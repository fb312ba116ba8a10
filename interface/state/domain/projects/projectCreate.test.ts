import { beforeEach, describe, expect, it } from "vitest";
import { emptyState, type AppState, type ProjectTemplate } from "../../core/records";
import { setDomainLanguage } from "../shared/domainMessages";
import { stableId } from "../../core/ids";
import { storageKey } from "../files/storage";
import {
  createProject,
  createProjectChannel,
  createProjectNotes,
  defaultTemplateDraft,
  folderTreeOf,
  freshProjectColor,
  linkProjectFolder,
  linksFor,
  saveAsTemplate,
  setOutlookFolder,
  suggestTemplate,
  validateNewProject,
} from "./projectCreate";

beforeEach(() => setDomainLanguage("de"));

const NOW = "2026-03-02T09:00:00.000Z";

function template(extra: Partial<ProjectTemplate> = {}): ProjectTemplate {
  return {
    id: "tpl-bau", name: "Bauvorhaben", icon: "building-2", version: 3, createdAt: "", createdBy: "", active: true,
    folders: [
      { name: "Pläne", children: [{ name: "f{variables.gewerk}", children: [] }] },
      { name: "Eingang", children: [] },
    ],
    buckets: [
      { name: "Offen", kind: "open", isDefault: true },
      { name: "In Arbeit", kind: "active" },
      { name: "Fertig", kind: "done" },
    ],
    tasks: [
      { title: "Angebot für f{project.name}", bucket: 0, color: "blue", notes: "Budget f{variables.budget}", assigneeRole: "lead", checklist: ["Preis f{variablen.budget}"] },
      { title: "Statik prüfen", bucket: 1, color: "default", notes: "", assigneeRole: "statik" },
      { title: "Bauherr anrufen", bucket: 2, color: "default", notes: "", assigneeRole: "bauherr" },
    ],
    variables: [
      { key: "budget", label: "Budget", type: "text", value: "" },
      { key: "gewerk", label: "Gewerk", type: "text", value: "Rohbau" },
    ],
    roles: [
      { key: "bauherr", label: "Bauherr" },
      { key: "statik", label: "Statik", kind: "person" },
    ],
    mailDrafts: [{ to: "f{roles.bauherr.email}, f{roles.lead.email}", subject: "Start f{project.title}", body: "Hallo f{roles.bauherr.name}" }],
    links: { outlook: "team", sharedMailbox: true, channel: true, notes: "notebook" },
    ...extra,
  };
}

function company(): AppState {
  const state = emptyState();
  state.me = "u1";
  state.company = { id: "co", name: "Muster Bau", domain: "musterbau.de", sharedMailboxId: "mb-info", teamName: "Muster Team" };
  state.people.push(
    { id: "u1", name: "Max", initials: "M", email: "max@musterbau.de", title: "" },
    { id: "u2", name: "Eva", initials: "E", email: "eva@musterbau.de", title: "" },
  );
  state.contacts.push({ id: "c1", name: "Frau Kundin", emails: ["kundin@kunde.de"], phones: [], status: "confirmed", projectIds: [], source: "manual", createdAt: "" });
  state.mailboxes.push(
    { id: "mb-max", kind: "personal", name: "Max", address: "max@musterbau.de", ownerId: "u1" },
    { id: "mb-eva", kind: "personal", name: "Eva", address: "eva@musterbau.de", ownerId: "u2" },
    { id: "mb-info", kind: "shared", name: "Info", address: "info@musterbau.de" },
  );
  state.mailFolders.push({ id: "mb-max:projects", mailboxId: "mb-max", parentId: null, name: "Projekte", kind: "projects" });
  state.setup = {
    origin: "setup",
    projectsStorage: { kind: "sharepoint", site: "Projekte", library: "Projekte", path: "", url: "https://musterbau.sharepoint.com/sites/Projekte/Projekte" },
  };
  state.templates.push(template());
  return state;
}

function create(state: AppState, extra: Record<string, unknown> = {}): string {
  return createProject(state, {
    templateId: "tpl-bau", name: " Neubau Nord ", number: " 26-014 ", ownerId: "u1", id: "p1", memberIds: ["u2", ""],
    variables: { budget: "12.000 €" }, rolePeople: { statik: ["u2", "ghost"] }, roleContacts: { bauherr: ["c1"] }, now: NOW,
    ...extra,
  });
}

describe("creating a project from a template", () => {
  it("gives the project the template's statuses as buckets with stable ids", () => {
    const state = company();
    expect(create(state)).toBe("p1");
    const buckets = state.buckets.filter((b) => b.projectId === "p1");
    expect(buckets.map((b) => [b.id, b.name, b.kind, b.order, b.isDefault ?? false])).toEqual([
      [stableId("b", "p1|ablauf|0"), "Offen", "open", 0, true],
      [stableId("b", "p1|ablauf|1"), "In Arbeit", "active", 1, false],
      [stableId("b", "p1|ablauf|2"), "Fertig", "done", 2, false],
    ]);
  });

  it("writes the project record with trimmed texts, the team and the roles", () => {
    const state = company();
    create(state);
    expect(state.projects[0]).toMatchObject({
      id: "p1", number: "26-014", name: "Neubau Nord", icon: "building-2", ownerId: "u1", memberIds: ["u1", "u2"],
      templateId: "tpl-bau", templateVersion: 3, archived: false, createdAt: NOW, lastActivity: NOW,
      variables: [{ key: "budget", value: "12.000 €" }, { key: "gewerk", value: "Rohbau" }],
      roles: [
        { key: "bauherr", label: "Bauherr", contactIds: ["c1"] },
        { key: "statik", label: "Statik", kind: "person", contactIds: [], personIds: ["u2", "ghost"] },
      ],
      links: { outlook: "team", sharedMailbox: true, channel: true, notes: "notebook" },
    });
    expect(state.contacts[0].projectIds).toEqual(["p1"]);
  });

  it("fills the tasks and assigns them by role", () => {
    const state = company();
    create(state);
    const [b0, b1, b2] = state.buckets.map((b) => b.id);
    expect(state.tasks.map((t) => ({ title: t.title, bucketId: t.bucketId, assigneeIds: t.assigneeIds, externalIds: t.externalIds, order: t.order }))).toEqual([
      { title: "Angebot für Neubau Nord", bucketId: b0, assigneeIds: ["u1"], externalIds: undefined, order: 0 },
      { title: "Statik prüfen", bucketId: b1, assigneeIds: ["u2", "ghost"], externalIds: undefined, order: 1 },
      { title: "Bauherr anrufen", bucketId: b2, assigneeIds: [], externalIds: ["c1"], order: 2 },
    ]);
    expect(state.tasks[0].notes).toBe("Budget 12.000 €");
    expect(state.tasks[0].checklist).toMatchObject([{ text: "Preis 12.000 €", done: false }]);
  });

  it("makes the project folder in the default storage with the template's folders, names filled", () => {
    const state = company();
    create(state);
    expect(state.fileRoots).toEqual([
      {
        id: "root:p1", kind: "project", projectId: "p1", label: "Neubau Nord",
        storage: { kind: "sharepoint", site: "Projekte", library: "Projekte", path: "Neubau Nord", url: "https://musterbau.sharepoint.com/sites/Projekte/Projekte" },
      },
    ]);
    expect(folderTreeOf(state, "root:p1")).toEqual([
      { name: "Eingang", children: [] },
      { name: "Pläne", children: [{ name: "Rohbau", children: [] }] },
    ]);
    expect(state.files.every((f) => f.createdAt === NOW && f.modifiedBy === "u1")).toBe(true);
  });

  it("a folder name filled from a variable passes the folder rules like any other name", () => {
    const state = company();
    create(state, { variables: { gewerk: "../Rohbau/Keller." } });
    const names = state.files.map((f) => f.name);
    expect(names).toContain("Rohbau Keller");
    expect(names.some((n) => n.includes("/") || n.endsWith(".") || n.startsWith("."))).toBe(false);
    const bad = company();
    create(bad, { variables: { gewerk: "  ..  " } });
    expect(bad.files.map((f) => f.name).sort()).toEqual(["Eingang", "Pläne"]);
  });

  it("plans mail folders, channel, notebook with start page and the draft mails", () => {
    const state = company();
    create(state);
    const project = state.projects[0];
    expect(project.outlookFolderIds).toEqual(["mb-max:p:p1", "mb-eva:p:p1", "mb-info:p:p1"]);
    expect(state.mailFolders.find((f) => f.id === "mb-max:p:p1")).toEqual({
      id: "mb-max:p:p1", mailboxId: "mb-max", parentId: "mb-max:projects", name: "Neubau Nord", kind: "project", projectId: "p1",
    });
    expect(state.mailFolders.find((f) => f.id === "mb-eva:p:p1")?.parentId).toBeNull();
    expect(state.channels).toEqual([{ id: project.teamsChannelId, kind: "channel", projectId: "p1", name: "Neubau Nord", memberIds: ["u1", "u2"] }]);
    expect(state.notebooks).toEqual([{ id: project.notebookId, name: "Neubau Nord", scope: "project", projectId: "p1" }]);
    expect(state.sections).toMatchObject([{ notebookId: project.notebookId, name: "Projekt", order: 0 }]);
    expect(state.pages[0]).toMatchObject({
      title: "Projektstart", sectionId: state.sections[0].id, updatedBy: "u1",
      blocks: [
        { type: "h2", text: "Eckdaten" },
        { type: "bullet", text: "Budget: 12.000 €" },
        { type: "bullet", text: "Gewerk: Rohbau" },
        { type: "h2", text: "Notizen" },
        { type: "p", text: "" },
      ],
    });
    const [mail] = state.mails;
    expect(mail).toMatchObject({
      mailboxId: "mb-max", folderId: "mb-max:drafts", direction: "out", from: { name: "Max", email: "max@musterbau.de" },
      to: [{ name: "Frau Kundin", email: "kundin@kunde.de" }, { name: "Max", email: "max@musterbau.de" }],
      subject: "Start Neubau Nord", body: "Hallo Frau Kundin", isDraft: true, read: true, done: true,
      templateSource: { to: "f{roles.bauherr.email}, f{roles.lead.email}", filled: { subject: ["Neubau Nord"], body: ["Frau Kundin"], to: ["kundin@kunde.de", "max@musterbau.de"] } },
    });
    expect(state.conversations[mail.conversationId]).toBe("p1");
    expect(state.sync.at(-1)).toMatchObject({ at: NOW, direction: "provision", text: "Neubau Nord: Ordner angelegt, Outlook-Ordner, Teams-Kanal, Notizbuch" });
  });

  it("a custom start page fills its lines and marks gaps", () => {
    const state = company();
    state.templates[0].notesPage = { title: "Start f{project.number}", text: "# Über f{project.name}\n\n- Ort: f{variables.ort}\n[ ] Anrufen\nText \\f{x}" };
    create(state);
    expect(state.pages[0].title).toBe("Start 26-014");
    expect(state.pages[0].blocks.map((b) => [b.type, b.text])).toEqual([
      ["h2", "Über Neubau Nord"],
      ["bullet", "Ort: [fehlt: variables.ort]"],
      ["todo", "Anrufen"],
      ["p", "Text f{x}"],
    ]);
  });

  it("a template with tasks but no statuses gets the company workflow", () => {
    const state = company();
    state.templates[0].buckets = [];
    create(state);
    const names = state.buckets.map((b) => b.name);
    expect(names).toEqual(["Backlog", "Zu erledigen", "In Bearbeitung", "Wartet extern", "Prüfung", "Abgeschlossen"]);
    expect(state.tasks[1].bucketId).toBe(state.buckets[1].id);
  });

  it("a template with neither statuses nor tasks gives no buckets", () => {
    const state = company();
    state.templates[0].buckets = [];
    state.templates[0].tasks = [];
    create(state);
    expect(state.buckets).toEqual([]);
  });

  it("a template without a workable status gets 'To do' first and every task index shifts by one", () => {
    const state = company();
    state.templates[0].buckets = [{ name: "Warten", kind: "canceled" }, { name: "Erledigt", kind: "done" }];
    state.templates[0].tasks = [
      { title: "a", bucket: 0, color: "default", notes: "" },
      { title: "b", bucket: 1, color: "default", notes: "" },
    ];
    create(state);
    expect(state.buckets.map((b) => b.name)).toEqual(["Zu erledigen", "Warten", "Erledigt"]);
    expect(state.tasks.map((t) => state.buckets.find((b) => b.id === t.bucketId)?.name)).toEqual(["Warten", "Erledigt"]);
  });

  it("notes as a section without a team notebook become a notebook; with one, a section in it", () => {
    const state = company();
    create(state, { links: { outlook: "none", sharedMailbox: false, channel: false, notes: "section" } });
    expect(state.projects[0].links.notes).toBe("notebook");
    expect(state.notebooks).toHaveLength(1);

    const team = company();
    team.notebooks.push({ id: "nb-team", name: "Team", scope: "company" });
    team.sections.push({ id: "s0", notebookId: "nb-team", name: "Alt", order: 4 });
    team.setup!.teamNotebookId = "nb-team";
    create(team, { links: { outlook: "none", sharedMailbox: false, channel: false, notes: "section" } });
    const p = team.projects[0];
    expect(p.notebookId).toBe("nb-team");
    expect(team.sections.find((s) => s.id === p.noteSectionId)).toMatchObject({ notebookId: "nb-team", name: "Neubau Nord", order: 5 });
    expect(team.sync.at(-1)!.text).toBe("Neubau Nord: Ordner angelegt, OneNote-Abschnitt");
  });

  it("links follow the modules", () => {
    const state = company();
    state.setup!.modules = { chat: false, notes: false };
    expect(linksFor(state, "tpl-bau")).toEqual({ outlook: "team", sharedMailbox: true, channel: false, notes: "none" });
    create(state);
    expect(state.channels).toEqual([]);
    expect(state.projects[0]).toMatchObject({ teamsChannelId: "", notebookId: "" });
  });

  it("adopting a folder candidate imports its folders and files, drops it and takes it out of my released folders", () => {
    const state = company();
    const storage = { kind: "sharepoint" as const, site: "Projekte", library: "Projekte", path: "26-011_Halle", url: "https://musterbau.sharepoint.com/sites/Projekte/Projekte" };
    state.folderCandidates = [{
      id: "cand", name: "26-011_Halle", storage, modifiedAt: "2025-01-01T00:00:00Z", modifiedBy: "u2",
      folders: [{ name: "Pläne", children: [{ name: "Alt", children: [] }] }],
      files: [{ path: "Pläne/Grundriss.dwg", name: "Grundriss.dwg", mime: "", size: 2000 }],
    }];
    state.personalSetup = { u1: { releasedFolders: [storageKey(storage), "other"] } };
    create(state, { fromFolderId: "cand", name: "Halle", addTemplateFolders: true });
    expect(state.folderCandidates).toEqual([]);
    expect(state.fileRoots[0].storage).toEqual(storage);
    expect(folderTreeOf(state, "root:p1")).toEqual([
      { name: "Eingang", children: [] },
      { name: "Pläne", children: [{ name: "Alt", children: [] }, { name: "Rohbau", children: [] }] },
    ]);
    expect(state.files.find((f) => f.name === "Grundriss.dwg")).toMatchObject({ kind: "file", modifiedBy: "u2", content: { type: "generated", preview: "cad", seed: 2000 % 997, title: "Grundriss" } });
    expect(state.personalSetup.u1.releasedFolders).toEqual(["other"]);
    expect(state.sync.at(-1)!.text).toMatch(/^Halle: Ordner übernommen/);
  });

  it("a folder node becomes the project root with everything below it", () => {
    const state = company();
    state.fileRoots.push({ id: "root:company", kind: "company", label: "Firma", storage: { kind: "sharepoint", site: "U", library: "Dok", path: "", url: "https://u" } });
    state.files.push(
      { id: "n1", rootId: "root:company", parentId: null, name: "Halle", kind: "folder" },
      { id: "n2", rootId: "root:company", parentId: "n1", name: "Pläne", kind: "folder" },
      { id: "n3", rootId: "root:company", parentId: "n2", name: "a.pdf", kind: "file" },
      { id: "n4", rootId: "root:company", parentId: null, name: "Anderes", kind: "folder" },
    );
    create(state, { fromNodeId: "n1", name: "Halle", noFolder: true });
    expect(state.fileRoots.find((r) => r.id === "root:p1")?.storage).toMatchObject({ path: "Halle", url: "https://u" });
    expect(state.files.find((f) => f.id === "n1")).toBeUndefined();
    expect(state.files.find((f) => f.id === "n2")).toMatchObject({ rootId: "root:p1", parentId: null });
    expect(state.files.find((f) => f.id === "n3")).toMatchObject({ rootId: "root:p1", parentId: "n2" });
    expect(state.files.find((f) => f.id === "n4")).toMatchObject({ rootId: "root:company" });
    expect(folderTreeOf(state, "root:p1").map((f) => f.name)).toEqual(["Eingang", "Pläne"]);
  });

  it("no folder is made when asked", () => {
    const state = company();
    create(state, { noFolder: true });
    expect(state.fileRoots).toEqual([]);
    expect(state.sync.at(-1)!.text).toBe("Neubau Nord: Outlook-Ordner, Teams-Kanal, Notizbuch");
  });
});

describe("validating a new project", () => {
  it("collects every problem in order", () => {
    const state = company();
    create(state);
    const problems = validateNewProject(state, {
      name: "neubau nord", number: "26-014 ", ownerId: "u1",
      storage: { kind: "sharepoint", site: "", library: "", path: "Neubau Nord", url: "https://musterbau.sharepoint.com/sites/Projekte/Projekte" },
    });
    expect(problems).toEqual([
      "Ein Projekt mit dieser Bezeichnung gibt es schon",
      "Projektnummer ist schon vergeben",
      "Ordner gehört schon zu einem Projekt",
    ]);
    expect(validateNewProject(state, { name: "neubau nord", ownerId: "u1", fromFolderId: "x" })).toEqual([]);
  });
});

describe("saving a project as a template", () => {
  it("generalises texts, keeps open statuses of tasks and moves others to the start status", () => {
    const state = company();
    create(state);
    const [b0, b1] = state.buckets;
    state.tasks[0].title = "Angebot für Neubau Nord über 12.000 €";
    state.tasks[1].bucketId = b1.id; // "In Arbeit"
    const id = saveAsTemplate(state, {
      projectId: "p1", name: "Neue Vorlage", include: { buckets: true, tasks: true, folders: true, variables: true, roles: true, rules: true },
      draftMailIds: [state.mails[0].id],
    });
    const saved = state.templates.find((t) => t.id === id)!;
    expect(saved).toMatchObject({ version: 1, sourceProjectId: "p1", icon: "building-2", active: true, createdBy: "u1" });
    expect(saved.buckets.map((b) => b.name)).toEqual(["Offen", "In Arbeit", "Fertig"]);
    expect(saved.tasks.map((t) => [t.title, t.bucket, t.assigneeRole])).toEqual([
      ["Angebot für f{project.name} über f{variables.budget}", 0, "lead"],
      ["Statik prüfen", 0, "statik"],
      ["Bauherr anrufen", 0, "bauherr"],
    ]);
    expect(saved.tasks[0].checklist).toEqual(["Preis f{variables.budget}"]);
    expect(saved.variables.map((v) => v.value)).toEqual(["", ""]);
    expect(saved.roles).toEqual([{ key: "bauherr", label: "Bauherr" }, { key: "statik", label: "Statik", kind: "person" }]);
    expect(saved.folders.map((f) => f.name)).toEqual(["Eingang", "Pläne"]);
    expect(saved.mailDrafts).toEqual([{ to: "f{roles.bauherr.email}, f{roles.lead.email}", subject: "Start f{project.title}", body: "Hallo f{roles.bauherr.name}" }]);
    expect(b0.isDefault).toBe(true);
  });

  it("an existing name raises the version and keeps the id", () => {
    const state = company();
    create(state);
    const id = saveAsTemplate(state, { projectId: "p1", name: " bauvorhaben ", include: {} });
    expect(id).toBe("tpl-bau");
    expect(state.templates).toHaveLength(1);
    expect(state.templates[0]).toMatchObject({ version: 4, name: "bauvorhaben", links: { outlook: "team" } });
    expect(state.templates[0].buckets.map((b) => b.name)).toEqual(["Backlog", "Zu erledigen", "In Bearbeitung", "Wartet extern", "Prüfung", "Abgeschlossen"]);
  });

  it("addresses added to a draft since it was filled become role tokens where they belong to a role", () => {
    const state = company();
    create(state);
    const mail = state.mails[0];
    mail.to.push({ name: "Eva", email: "EVA@musterbau.de" }, { name: "X", email: "x@extern.de" });
    state.projects[0].roles[1].personIds = ["u2"];
    saveAsTemplate(state, { projectId: "p1", name: "T2", include: {}, draftMailIds: [mail.id] });
    expect(state.templates.at(-1)!.mailDrafts[0].to).toBe("f{roles.bauherr.email}, f{roles.lead.email}, f{roles.statik.email}, x@extern.de");
  });
});

describe("template helpers", () => {
  it("the default draft greets the first contact role", () => {
    expect(defaultTemplateDraft(template())).toEqual({
      to: "f{roles.bauherr.email}", subject: "f{project.title}",
      body: "Guten Tag f{roles.bauherr.name},\n\n\n\nMit freundlichen Grüßen\nf{me.name}",
    });
    setDomainLanguage("en");
    expect(defaultTemplateDraft(template({ roles: [] }))).toEqual({
      to: "", subject: "f{project.title}", body: "Hello,\n\n\n\nBest regards\nf{me.name}",
    });
  });

  it("suggests the template with the best share of names, then the better fit", () => {
    const state = company();
    const names = (n: string[]) => n.map((name) => ({ name, children: [] }));
    state.templates = [
      template({ id: "A", folders: names(["a", "b", "x1", "x2", "x3", "x4", "x5", "x6"]) }),
      template({ id: "B", folders: names(["a", "b", "y1", "y2"]) }),
      template({ id: "C", folders: names(["a", "b", "c", "d"]), active: false }),
    ];
    const tree = names(["A", "B", "c", "d"]);
    expect(suggestTemplate(state, tree)).toEqual({ templateId: "B", score: 0.5 });
    expect(suggestTemplate(state, names(["zzz"]))).toBeNull();
    expect(suggestTemplate(state, [])).toBeNull();
  });

  it("the least-used colour: brown when ten projects are blue", () => {
    const state = company();
    for (let i = 0; i < 10; i++) state.projects.push({ id: `p${i}`, iconColor: "blue" } as AppState["projects"][number]);
    expect(freshProjectColor(state)).toBe("brown");
    state.projects.push({ id: "b", iconColor: "brown" } as AppState["projects"][number]);
    expect(freshProjectColor(state)).toBe("orange");
  });
});

describe("provisioning later", () => {
  function bare(): AppState {
    const state = company();
    create(state, { links: { outlook: "none", sharedMailbox: false, channel: false, notes: "none" }, noFolder: true });
    return state;
  }

  it("creates a channel once", () => {
    const state = bare();
    const channel = createProjectChannel(state, "p1")!;
    expect(state.projects[0]).toMatchObject({ teamsChannelId: channel.id, links: { channel: true } });
    expect(state.sync.at(-1)).toMatchObject({ direction: "to-teams", text: "Kanal Neubau Nord in Muster Team angelegt" });
    expect(createProjectChannel(state, "p1")).toBe(state.channels[0]);
    expect(state.channels).toHaveLength(1);
  });

  it("creates notes once, with the start page", () => {
    const state = bare();
    const notebook = createProjectNotes(state, "p1", "section")!;
    expect(notebook.scope).toBe("project");
    expect(state.projects[0].links.notes).toBe("notebook");
    expect(state.pages).toHaveLength(1);
    expect(createProjectNotes(state, "p1", "notebook")).toBe(state.notebooks[0]);
  });

  it("switches an Outlook folder on under a new projects folder, and off into the archive", () => {
    const state = bare();
    setOutlookFolder(state, "p1", "mb-eva", true);
    expect(state.mailFolders.map((f) => f.id)).toEqual(["mb-max:projects", "mb-eva:projects", "mb-eva:p:p1"]);
    expect(state.sync.at(-1)!.text).toBe("Outlook-Ordner Neubau Nord in eva@musterbau.de angelegt");
    state.mails.push({ id: "m1", folderId: "mb-eva:p:p1" } as AppState["mails"][number]);
    setOutlookFolder(state, "p1", "mb-eva", false);
    expect(state.mails.find((m) => m.id === "m1")!.folderId).toBe("mb-eva:archive");
    expect(state.projects[0].outlookFolderIds).toEqual([]);
    expect(state.sync.at(-1)!.text).toBe("Outlook-Ordner Neubau Nord in eva@musterbau.de entfernt");
  });

  it("links a project folder once", () => {
    const state = bare();
    const root = linkProjectFolder(state, "p1")!;
    expect(root.storage!.path).toBe("Neubau Nord");
    expect(state.sync.at(-1)!.text).toBe("Neubau Nord: Ordner angelegt");
    expect(linkProjectFolder(state, "p1")).toBe(state.fileRoots[0]);
  });
});
