import { beforeEach, describe, expect, it } from "vitest";
import type { AppState, Channel, FileNode, FileRoot, Notebook } from "../../core/records";
import { setDomainLanguage } from "../shared/domainMessages";
import { baseTree, mail, project, task } from "../shared/testTree";
import {
  channelSettingsLink,
  mailWebLink,
  messageLink,
  meetingJoinLink,
  nodeWebUrl,
  notesClientLink,
  notesWebLink,
  officeApp,
  officeClientLink,
  officeWebLink,
  planLink,
  rootWebUrl,
  taskLink,
  teamsLink,
} from "./m365Links";

beforeEach(() => setDomainLanguage("de"));

function tree(): AppState {
  const s = baseTree();
  s.projects = [project("p1", "Neubau Süd")];
  s.fileRoots = [{ id: "root:p1", kind: "project", projectId: "p1", label: "Neubau" }];
  s.files = [
    { id: "f1", rootId: "root:p1", parentId: null, name: "Pläne", kind: "folder" },
    { id: "f2", rootId: "root:p1", parentId: "f1", name: "EG #1.docx", kind: "file" },
  ];
  return s;
}

describe("Outlook and Teams", () => {
  it("opens a mirrored mail by its own address, never the deep link", () => {
    const m = mail({ mailboxId: "mb1", conversationId: "c1", id: "m/1" });
    expect(mailWebLink(m)).toBe("https://outlook.office.com/mail/deeplink/read/m%2F1");
    expect(mailWebLink({ ...m, graph: { id: "AAMk", webUrl: "https://outlook.office365.com/owa/?ItemID=AAMk" } })).toBe("https://outlook.office365.com/owa/?ItemID=AAMk");
  });

  it("links channels and chats that are not mirrored", () => {
    const s = tree();
    const channel: Channel = { id: "abc", kind: "channel", name: "Neubau Süd", memberIds: [] };
    const chat: Channel = { id: "xyz", kind: "chat", name: "", memberIds: [] };
    expect(teamsLink(s, channel)).toBe("https://teams.microsoft.com/l/channel/19%3Aabc%40thread.tacv2/Neubau%20S%C3%BCd?groupId=firma-team&tenantId=firma");
    expect(channelSettingsLink(s, channel)).toBe(`${teamsLink(s, channel)}&view=settings`);
    expect(channelSettingsLink(s, chat)).toBe("https://teams.microsoft.com/l/chat/19%3Axyz%40thread.v2/conversations?view=settings");
    expect(messageLink(s, chat, { id: "m1" })).toBe("https://teams.microsoft.com/l/message/19:xyz@thread.v2/m1?tenantId=firma");
    const mirrored = { ...channel, graph: { id: "g", webUrl: "https://teams.microsoft.com/l/channel/real" } };
    expect(channelSettingsLink(s, mirrored)).toBe("https://teams.microsoft.com/l/channel/real");
    expect(meetingJoinLink("m1")).toBe("https://teams.microsoft.com/l/meetup-join/19%3Ameeting_m1%40thread.v2/0");
  });

  it("links tasks and plans of Planner and To Do", () => {
    const s = tree();
    const t = task("t1", "p1", "b", 0);
    expect(taskLink(s, t)).toBe("https://planner.cloud.microsoft/firma/de-DE/Home/Task/t1");
    expect(taskLink(s, { ...t, graph: { id: "pt 1", extra: { planId: "pl" } } })).toBe("https://planner.cloud.microsoft/firma.de/de-DE/Home/Task/pt%201");
    expect(taskLink(s, { ...t, graph: { id: "td1", extra: { todoListId: "l1" } } })).toBe("https://to-do.office.com/tasks/id/td1/details");
    expect(planLink(s, { ...s.projects[0], graph: { id: "", extra: { planId: "PL1" } } })).toBe("https://planner.cloud.microsoft/firma.de/de-DE/Home/PlanViews/PL1");
    expect(planLink(s, s.projects[0])).toBe("https://planner.cloud.microsoft/firma/de-DE/Home/PlanViews/p1");
  });
});

describe("OneNote", () => {
  it("opens a notebook page in the web app, or the mirrored address", () => {
    const s = tree();
    const nb: Notebook = { id: "nb1", name: "Neubau Süd", scope: "project", projectId: "p1" };
    const section = { id: "s1", notebookId: "nb1", name: "Protokolle", order: 0 };
    const page = { id: "pg1", sectionId: "s1", title: "", blocks: [], createdAt: "", updatedAt: "", updatedBy: "", order: 0 };
    expect(notesWebLink(s, nb, section, page)).toBe(
      `https://firma.sharepoint.com/sites/Projekte/SiteAssets/Neubau%20S%C3%BCd?web=1&action=edit&wd=target(${encodeURIComponent("Protokolle.one|s1/Unbenannte Seite|pg1")})`,
    );
    expect(notesClientLink(s, nb, section)).toBe(`onenote:https://firma.sharepoint.com/sites/Projekte/SiteAssets/Neubau%20S%C3%BCd?web=1&wd=target(${encodeURIComponent("Protokolle.one|s1/")})`);
    const own: Notebook = { id: "nb2", name: "Ideen", scope: "personal", ownerId: "u1" };
    expect(notesWebLink(s, own, null, null, false)).toBe("https://firma-my.sharepoint.com/personal/ada_firma_de/Documents/Notizbücher/Ideen?web=1");
    expect(notesWebLink(s, { ...nb, graph: { id: "g", webUrl: "https://onenote/nb" } }, section)).toBe("https://onenote/nb");
  });
});

describe("files", () => {
  it("builds the web and Office addresses of a file", () => {
    const s = tree();
    const root: FileRoot = s.fileRoots[0];
    const doc: FileNode = s.files[1];
    expect(rootWebUrl(s, root)).toBe("https://firma.sharepoint.com/sites/Projekte/Freigegebene%20Dokumente/Neubau%20S%C3%BCd");
    expect(nodeWebUrl(s, root, doc)).toBe(`${rootWebUrl(s, root)}/Pl%C3%A4ne/EG%20%231.docx`);
    expect(officeWebLink(s, root, doc, false)).toBe(
      "https://firma.sharepoint.com/sites/Projekte/_layouts/15/Doc.aspx?sourcedoc=%7Bf2%7D&file=EG%20%231.docx&action=view&mobileredirect=true",
    );
    expect(officeClientLink(s, root, doc)).toBe(`ms-word:ofe|u|${nodeWebUrl(s, root, doc)}`);
    expect(officeWebLink(s, root, s.files[0])).toBeUndefined();
    const withStorage = { ...root, storage: { kind: "sharepoint" as const, site: "P", library: "D", path: "Laufend/Neubau Süd", url: "https://firma.sharepoint.com/sites/P/D" } };
    expect(rootWebUrl(s, withStorage)).toBe("https://firma.sharepoint.com/sites/P/D/Laufend/Neubau%20S%C3%BCd");
  });

  it.each([
    ["Bericht.DOCX", "word"],
    ["Vorlage.dotx", "word"],
    ["Liste.csv", "excel"],
    ["Folien.odp", "powerpoint"],
    ["Plan.pdf", undefined],
    [".docx", undefined],
  ])("officeApp(%j) = %s", (name, app) => {
    expect(officeApp(name)).toBe(app);
  });
});
