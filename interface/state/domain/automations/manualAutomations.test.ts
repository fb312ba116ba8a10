import { describe, expect, it } from "vitest";
import type { AppState, FileNode } from "../../core/records";
import { baseTree, mail, project } from "../shared/testTree";
import { itemProject, manualAutomations, type ManualAutomation, type ManualTrigger } from "./manualAutomations";

const auto = (id: string, trigger: ManualTrigger, extra: Partial<ManualAutomation> = {}): ManualAutomation => ({ id, enabled: true, manifest: { name: id, trigger }, ...extra });
const file = (id: string, name: string, kind: FileNode["kind"] = "file"): FileNode => ({ id, rootId: "root:p1", parentId: null, name, kind });

function tree(): AppState {
  const s = baseTree();
  s.templates = [{ id: "t1", automations: [auto("tpl", { manual: "project" })] } as never];
  s.projects = [project("p1", "Hafen", { templateId: "t1", automations: [auto("own", { manual: "project" })] }), project("p9", "Alt", { archived: true })];
  s.fileRoots = [{ id: "root:p1", kind: "project", projectId: "p1", label: "Hafen" }];
  s.files = [file("f1", "Plan.PDF"), file("f2", "plan.pdf", "folder"), file("f3", "Notiz.txt")];
  s.mails = [mail({ id: "m1", mailboxId: "mb1", conversationId: "c1" })];
  s.conversations = { c1: "p1" };
  s.setup = { automations: [auto("co", { manual: "project" }), auto("co-mail", { manual: "mail" })] };
  s.personalSetup = {
    u1: {
      automations: [
        auto("mine", { manual: "project" }),
        auto("off", { manual: "project" }, { enabled: false }),
        auto("event", { event: "mail.received", manual: "project" } as ManualTrigger),
        auto("pdf", { manual: "file", extensions: [" ", "pdf"] }),
        auto("dotted", { manual: "file", extensions: [".TXT"] }),
        auto("any", { manual: "file" }),
        auto("chosen", { manual: "none" }, { trigger: { manual: "mail" } }),
      ],
    },
  };
  return s;
}

const ids = (list: ManualAutomation[]) => list.map((d) => d.id);
const all = () => true;

describe("automations offered by hand", () => {
  it.each<[string, "project" | "mail" | "file", string, (s: AppState) => void, (d: ManualAutomation) => boolean, string[]]>([
    ["a project: only mine while no shared automation is approved", "project", "p1", () => {}, undefined as never, ["mine"]],
    ["a project: mine, the company's, the template's, the project's once approved", "project", "p1", () => {}, all, ["mine", "co", "tpl", "own"]],
    ["the project switches a company automation off, the template's override is overruled", "project", "p1", (s) => {
      s.templates[0].automationOverrides = { co: { enabled: true } };
      s.projects[0].automationOverrides = { co: { enabled: false } };
    }, all, ["mine", "tpl", "own"]],
    ["a template's override moves a company automation to mail", "project", "p1", (s) => {
      s.templates[0].automationOverrides = { co: { trigger: { manual: "mail" } } as never };
    }, all, ["mine", "tpl", "own"]],
    ["a mail of the project", "mail", "m1", () => {}, all, ["chosen", "co-mail"]],
    ["Plan.PDF matches the list pdf; the others match any file", "file", "f1", () => {}, all, ["pdf", "any"]],
    ["a folder never matches a list", "file", "f2", () => {}, all, ["any"]],
    ["a dotted list entry in capitals", "file", "f3", () => {}, all, ["dotted", "any"]],
  ])("%s", (_what, kind, itemId, change, approved, expected) => {
    const s = tree();
    change(s);
    expect(ids(manualAutomations(s, kind, itemProject(s, kind, itemId)?.id, itemId, approved))).toEqual(expected);
  });

  it("ignores the automations of an archived project and its overrides", () => {
    const s = tree();
    s.projects[1].automations = [auto("old", { manual: "project" })];
    s.projects[1].automationOverrides = { co: { enabled: false } };
    expect(ids(manualAutomations(s, "project", "p9", "p9", all))).toEqual(["mine", "co"]);
    expect(itemProject(s, "project", "p9")).toBeUndefined();
  });
});
