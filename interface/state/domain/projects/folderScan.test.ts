import { beforeEach, describe, expect, it } from "vitest";
import type { AppState, StorageLocation } from "../../core/records";
import { setDomainLanguage } from "../shared/domainMessages";
import { baseTree, bucket, task } from "../shared/testTree";
import { childStorageRaw, storageKey } from "../files/storage";
import { COMPANY_BASE } from "./projectBases";
import { mergeFolderScan, type ScannedFolder } from "./folderScan";

beforeEach(() => setDomainLanguage("de"));

const SHARE: StorageLocation = { kind: "network", site: "srv", library: "projekte", path: "", url: "\\\\srv\\projekte" };
const NAMES = ["Altbau", "Brücke", "Canal", "Deich", "Elbe"];
const NOW = "2026-03-01T10:00:00.000Z";
const LATER = "2026-03-01T11:00:00.000Z";

function tree(): AppState {
  const s = baseTree();
  s.setup = { projectsStorage: SHARE };
  return s;
}

const flat = (names: readonly string[]): ScannedFolder[] => names.map((name) => ({ name, modifiedAt: "2025-01-01T00:00:00.000Z" }));
const scan = (s: AppState, names: readonly string[], now = NOW) => mergeFolderScan(s, { baseId: COMPANY_BASE, storage: SHARE, depth: 0, tree: flat(names), now });
const names = (s: AppState) => s.projects.filter((p) => !p.archived).map((p) => p.name).sort();

describe("merging a scan of the main storage", () => {
  it("makes every project folder a folder project once, and skips dot folders", () => {
    const s = tree();
    expect(scan(s, [...NAMES, ".git"]).created).toBe(5);
    expect(names(s)).toEqual(NAMES);
    expect(scan(s, NAMES).created).toBe(0);
    expect(s.projects).toHaveLength(5);
    expect(s.fileRoots.find((r) => r.projectId === s.projects[0].id)?.storage?.url).toBe(SHARE.url);
  });

  it.each([
    // missing folders, first scan keeps all, second scan removes
    [["Altbau", "Brücke", "Canal"], 5, 5],
    [["Altbau", "Brücke"], 5, 3],
    [["Altbau"], 5, 4],
  ])("a listing without %j keeps the projects first, then %i → %i", (gone, first, second) => {
    const s = tree();
    scan(s, NAMES);
    const rest = NAMES.filter((n) => !gone.includes(n));
    scan(s, rest, LATER);
    expect(s.projects.length).toBe(first);
    scan(s, rest, "2026-03-01T12:00:00.000Z");
    expect(s.projects.length).toBe(second);
  });

  it("a folder that is back before the second scan starts its count over", () => {
    const s = tree();
    scan(s, NAMES);
    expect(scan(s, NAMES.slice(1)).missed).toHaveLength(1);
    scan(s, NAMES);
    expect(scan(s, NAMES.slice(1)).vanished).toEqual([]);
    expect(names(s)).toEqual(NAMES);
    expect(scan(s, NAMES.slice(1)).vanished).toHaveLength(1);
    expect(names(s)).toEqual(NAMES.slice(1));
  });

  it("archives a vanished project with tasks and restores it when its folder is seen again", () => {
    const s = tree();
    scan(s, NAMES);
    const alt = s.projects.find((p) => p.name === "Altbau")!;
    s.buckets.push(bucket("b1", alt.id, "Offen", "open", 0));
    s.tasks.push(task("t1", alt.id, "b1", 0));
    scan(s, NAMES.slice(1));
    scan(s, NAMES.slice(1));
    expect(s.projects.find((p) => p.id === alt.id)).toMatchObject({ archived: true });
    expect(s.projects.find((p) => p.id === alt.id)?.vanishedAt).toBeTruthy();
    const back = scan(s, NAMES);
    expect(back.restored).toEqual([alt.id]);
    expect(back.created).toBe(0);
    expect(s.projects.find((p) => p.id === alt.id)).toMatchObject({ archived: false });
    expect(s.tasks.map((t) => t.id)).toEqual(["t1"]);
  });

  it("never turns a released folder into a project and takes out a project that reappears there", () => {
    const s = tree();
    scan(s, NAMES);
    s.personalSetup = { [s.me]: { releasedFolders: [storageKey(childStorageRaw(SHARE, "Canal"))] } };
    scan(s, NAMES);
    expect(names(s)).toEqual(["Altbau", "Brücke", "Deich", "Elbe"]);
    scan(s, NAMES);
    expect(names(s)).not.toContain("Canal");
  });

  it("with depth 1 the top folders become groups and each project sits in its group", () => {
    const s = tree();
    const listing: ScannedFolder[] = [
      { name: "2025", children: flat(["Altbau", "Brücke"]) },
      { name: "2026", children: flat(["Canal"]) },
    ];
    const r = mergeFolderScan(s, { baseId: COMPANY_BASE, storage: SHARE, depth: 1, tree: listing, now: NOW });
    expect(r).toMatchObject({ created: 3, top: 2 });
    const groupOf = (name: string) => s.projectGroups?.find((g) => g.id === s.projects.find((p) => p.name === name)?.groupId)?.name;
    expect([groupOf("Altbau"), groupOf("Brücke"), groupOf("Canal")]).toEqual(["2025", "2025", "2026"]);
    const canal = s.projects.find((p) => p.name === "Canal")!;
    expect(s.fileRoots.find((r) => r.id === `root:${canal.id}`)?.storage?.path).toBe("2026/Canal");
  });

  it("keeps the projects below a group folder whose own listing failed", () => {
    const s = tree();
    const listing = (readable: boolean): ScannedFolder[] => [
      { name: "2025", children: flat(["Altbau", "Brücke", "Canal", "Deich"]) },
      readable ? { name: "2026", children: flat(["Elbe"]) } : { name: "2026", children: [], unreadable: true },
    ];
    const run = (readable: boolean) => mergeFolderScan(s, { baseId: COMPANY_BASE, storage: SHARE, depth: 1, tree: listing(readable), now: NOW });
    run(true);
    run(false);
    run(false);
    expect(names(s)).toEqual(NAMES);
    run(true);
    expect(names(s)).toEqual(NAMES);
  });

  it("a personal base keeps its projects apart from the main storage's", () => {
    const s = tree();
    scan(s, NAMES);
    const mine: StorageLocation = { kind: "network", site: "home", library: "me", path: "", url: "/home/me/Projekte" };
    const r = mergeFolderScan(s, { baseId: "pb-1", storage: mine, depth: 0, tree: flat(["Garten"]), now: NOW });
    expect(r.created).toBe(1);
    expect(s.projects.find((p) => p.name === "Garten")?.baseId).toBe("pb-1");
    // The personal listing says nothing about the main storage's folders.
    mergeFolderScan(s, { baseId: "pb-1", storage: mine, depth: 0, tree: flat(["Garten"]), now: LATER });
    expect(names(s)).toEqual([...NAMES, "Garten"].sort());
  });
});
