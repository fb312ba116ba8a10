import { beforeEach, describe, expect, it } from "vitest";
import { emptyState, type AppState, type Project } from "../../core/records";
import { setDomainLanguage } from "../shared/domainMessages";
import {
  applyRenames,
  checkProjectName,
  cleanFolderName,
  objectName,
  projectOrder,
  projectTitle,
  renamePlan,
  renameProject,
} from "./naming";

beforeEach(() => setDomainLanguage("de"));

describe("object names", () => {
  it.each([
    ["channel", "_.Neubau..", "Neubau"],
    ["channel", "a#b%c&d*e{f}g+h/i\\j:k<l>m?n|o'p\"q~r", "a b c d e f g h i j k l m n o p q r"],
    ["channel", "x".repeat(49) + "..y", "x".repeat(49)],
    ["notebook", "Bau & Co: #1?", "Bau Co 1"],
    ["section", "s".repeat(60), "s".repeat(50)],
    ["folder", 'a//b\\:c*?"d', "a b c d"],
    ["folder", "  viel   Platz  ", "viel Platz"],
    ["folder", "f".repeat(300), "f".repeat(255)],
    ["outlook", "  a/b:c  ", "a/b:c"],
  ] as const)("%s %j → %j", (kind, text, name) => {
    expect(objectName(kind, text)).toBe(name);
  });

  it("a 60-character channel name is cut to 50 before the dots go", () => {
    const name = "a".repeat(48) + "..." + "b".repeat(9);
    expect(objectName("channel", name)).toBe("a".repeat(48));
  });

  it("an empty name shows as the new-project text", () => {
    expect(projectTitle({ name: "  " })).toBe("Neues Projekt");
    setDomainLanguage("en");
    expect(projectTitle({ name: "" })).toBe("New project");
  });
});

describe("project name check", () => {
  it.each([
    ["", "Bezeichnung fehlt"],
    ["   ", "Bezeichnung fehlt"],
    ["a/b:c/", "Diese Zeichen gehen in Ordnernamen nicht: / :"],
    ["x|y*z|", "Diese Zeichen gehen in Ordnernamen nicht: | *"],
    ['Haus "Nord"', 'Diese Zeichen gehen in Ordnernamen nicht: "'],
    ["con.", "Ordnernamen dürfen nicht mit einem Punkt enden"],
    ["Ende.", "Ordnernamen dürfen nicht mit einem Punkt enden"],
    ["con", "Diesen Namen erlaubt Windows nicht für Ordner"],
    ["CON", "Diesen Namen erlaubt Windows nicht für Ordner"],
    ["Lpt1", "Diesen Namen erlaubt Windows nicht für Ordner"],
    ["com0", "Diesen Namen erlaubt Windows nicht für Ordner"],
    [".hidden", "Diesen Namen erlaubt Windows nicht für Ordner"],
    ["~$temp", "Diesen Namen erlaubt Windows nicht für Ordner"],
    ["x".repeat(201), "Zu lang für einen Ordnernamen"],
    [" neubau ", "Ein Projekt mit dieser Bezeichnung gibt es schon"],
  ])("%j is refused: %s", (name, message) => {
    expect(checkProjectName(name, ["Neubau ", "Altbau"])).toBe(message);
  });

  it.each(["x".repeat(200), "Console", "lpt10", "a.b", "Neubau Süd", "~Haus"])("%j is accepted", (name) => {
    expect(checkProjectName(name, ["Neubau"])).toBeNull();
  });

  it("answers in English when the interface is English", () => {
    setDomainLanguage("en");
    expect(checkProjectName("a|b")).toBe("These characters are not allowed in folder names: |");
  });
});

describe("folder names from outside input", () => {
  it.each([
    ["Plan/2026", "Plan 2026"],
    ["Angebote...", "Angebote"],
    ["..", null],
    [".git", "git"],
    ["../../etc", "etc"],
    ["nul", null],
    ["~$lock", null],
    ["   ", null],
    ["Eingang", "Eingang"],
  ])("%j → %j", (text, name) => {
    expect(cleanFolderName(text)).toBe(name);
  });
});

function renameFixture(): AppState {
  const state = emptyState();
  const project: Project = {
    id: "p1", number: "26-001", name: "Neubau", icon: "folder-kanban", createdAt: "", ownerId: "u1", memberIds: ["u1"],
    archived: false, variables: [], roles: [], outlookFolderIds: ["mb1:p:p1"], teamsChannelId: "ch1", notebookId: "nb1",
    lastActivity: "", links: { outlook: "owner", sharedMailbox: false, channel: true, notes: "notebook" },
  };
  state.projects.push(project, { ...project, id: "p2", name: "Altbau", outlookFolderIds: [], teamsChannelId: "", notebookId: "" });
  state.fileRoots.push({
    id: "root:p1", kind: "project", projectId: "p1", label: "Neubau", location: "SharePoint – Projekte › Neubau",
    storage: { kind: "sharepoint", site: "Projekte", library: "Projekte", path: "Kunden/Neubau", url: "https://x" },
  });
  state.mailFolders.push(
    { id: "mb1:p:p1", mailboxId: "mb1", parentId: "mb1:projects", name: "Neubau", kind: "project", projectId: "p1" },
    { id: "mb2:p:p1", mailboxId: "mb2", parentId: null, name: "Eigener Name", kind: "project", projectId: "p1" },
  );
  state.channels.push({ id: "ch1", kind: "channel", name: "Neubau", memberIds: [], projectId: "p1" });
  state.notebooks.push({ id: "nb1", name: "Neubau", scope: "project", projectId: "p1" });
  return state;
}

describe("renaming a project", () => {
  it("renames the project, its folder's last segment and the mail folders that still carry the old name", () => {
    const state = renameFixture();
    expect(renameProject(state, "p1", "  Neubau   Nord ")).toBeNull();
    expect(state.projects[0].name).toBe("Neubau Nord");
    expect(state.fileRoots[0]).toMatchObject({ label: "Neubau Nord", storage: { path: "Kunden/Neubau Nord" } });
    expect(state.fileRoots[0].location).toBeUndefined();
    expect(state.mailFolders.map((f) => f.name)).toEqual(["Neubau Nord", "Eigener Name"]);
  });

  it("refuses names the check refuses and names of other projects", () => {
    const state = renameFixture();
    expect(renameProject(state, "p1", "altbau")).toBe("Ein Projekt mit dieser Bezeichnung gibt es schon");
    expect(renameProject(state, "nope", "x")).toBe("Nicht gefunden");
    expect(state.projects[0].name).toBe("Neubau");
  });

  it("the same name with extra inner blanks changes nothing", () => {
    const state = renameFixture();
    state.projects[0].name = "Neubau Nord";
    const before = structuredClone(state);
    expect(renameProject(state, "p1", "Neubau    Nord")).toBeNull();
    expect(state).toEqual(before);
  });

  it("a folder on a network share must be renamed in the file manager", () => {
    const state = renameFixture();
    state.fileRoots[0].storage!.kind = "network";
    const before = structuredClone(state);
    expect(renameProject(state, "p1", "Anders")).toBe(
      "Der Projektordner liegt auf einem Netzlaufwerk bzw. lokal – bitte im Explorer umbenennen",
    );
    expect(state).toEqual(before);
  });
});

describe("rename plan", () => {
  it("lists every object whose name differs and renames only mail folders", () => {
    const state = renameFixture();
    state.projects[0].name = "Neubau Süd";
    const plan = renamePlan(state);
    expect(plan.map((e) => [e.key, e.from, e.to, e.renamable])).toEqual([
      ["outlook:mb1:p:p1", "Neubau", "Neubau Süd", true],
      ["outlook:mb2:p:p1", "Eigener Name", "Neubau Süd", true],
      ["channel:ch1", "Neubau", "Neubau Süd", false],
      ["notebook:nb1", "Neubau", "Neubau Süd", false],
    ]);
    expect(applyRenames(state, ["outlook:mb1:p:p1", "channel:ch1"])).toBe(1);
    expect(state.mailFolders[0].name).toBe("Neubau Süd");
    expect(state.channels[0].name).toBe("Neubau");
  });

  it("leaves archived projects out unless asked for, but renames them when chosen", () => {
    const state = renameFixture();
    state.projects[0].name = "Neu";
    state.projects[0].archived = true;
    expect(renamePlan(state)).toEqual([]);
    expect(applyRenames(state, ["outlook:mb1:p:p1"])).toBe(1);
  });
});

describe("project order", () => {
  it("sorts by name with numbers in numeric order, ignoring case and accents, then by number", () => {
    const p = (name: string, number = "") => ({ name, number }) as Project;
    const list = [p("Haus 10"), p("haus 9"), p("Äpfel"), p("Apfel", "2"), p("apfel", "1")];
    expect(list.sort(projectOrder).map((x) => `${x.name}/${x.number}`)).toEqual([
      "Äpfel/", "apfel/1", "Apfel/2", "haus 9/", "Haus 10/",
    ]);
  });
});
