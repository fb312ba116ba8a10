import { beforeEach, describe, expect, it } from "vitest";
import type { AppState, Device, StorageLocation } from "../../core/records";
import { setDomainLanguage } from "../shared/domainMessages";
import { baseTree } from "../shared/testTree";
import {
  chooseLocalPath,
  companyRootPaths,
  companySyncFolder,
  defaultSyncPath,
  deriveCompanyRoot,
  rootFolderOn,
  oneDriveSyncUrl,
  storageInside,
  storageLabel,
  storageUrl,
  syncLibrary,
  usesFallback,
} from "./storagePlaces";

beforeEach(() => setDomainLanguage("de"));

const LIB = "https://firma.sharepoint.com/sites/Projekte/Freigegebene%20Dokumente";
const MAIN: StorageLocation = { kind: "sharepoint", site: "Projekte", library: "Dokumente", path: "Laufend/2026", url: LIB, itemId: "it1", crumbs: ["Projekte", "Dokumente", "Laufend", "2026"] };
const ONEDRIVE: StorageLocation = { kind: "onedrive", site: "Ada Lovelace", library: "Dokumente", path: "", url: "https://firma-my.sharepoint.com/personal/ada_firma_de/Documents" };

function device(id: string, platform: Device["platform"], syncs: Device["syncs"] = []): Device {
  return { id, userId: "u1", name: id, platform, lastSeen: "2026-03-01T00:00:00.000Z", syncs };
}

function tree(): AppState {
  const s = baseTree();
  s.company.name = "Muster & Söhne GmbH";
  s.setup = { projectsStorage: MAIN, completedAt: "2026-01-01T00:00:00.000Z" };
  return s;
}

describe("storage records", () => {
  it("labels and addresses a library folder", () => {
    expect(storageLabel(MAIN)).toBe("SharePoint – Projekte › Dokumente › Laufend › 2026");
    expect(storageLabel({ kind: "network", site: "nas", library: "daten", path: "", url: "\\\\nas\\daten" })).toBe("Netzlaufwerk – nas › daten");
    expect(storageUrl({ ...MAIN, path: "Laufend/Bau & Co" })).toBe(`${LIB}/Laufend/Bau%20%26%20Co`);
    expect(oneDriveSyncUrl(MAIN)).toBe(`odopen://sync?webUrl=${encodeURIComponent(LIB)}&listTitle=Dokumente&folderName=2026`);
  });

  it.each([
    ["Laufend/2026/Neubau", "Laufend/2026", true],
    ["Laufend/2026", "laufend/2026", true],
    ["Laufend", "Laufend/2026", false],
    ["Laufend/20260", "Laufend/2026", false],
    ["Irgendwo", "", true],
  ])("storageInside(%j, %j) = %s", (a, b, inside) => {
    expect(storageInside({ ...MAIN, path: a }, { ...MAIN, path: b, url: `${LIB}/` })).toBe(inside);
  });
});

describe("devices and local folders", () => {
  it.each([
    ["windows", MAIN, "C:\\Users\\ada\\Muster & Söhne GmbH\\Projekte - Dokumente"],
    ["windows", ONEDRIVE, "C:\\Users\\ada\\OneDrive - Muster & Söhne GmbH"],
    ["linux", MAIN, "/home/ada/Muster & Söhne GmbH/Projekte - Dokumente"],
    ["linux", ONEDRIVE, "/home/ada/OneDrive - Muster & Söhne GmbH"],
    ["mac", MAIN, "/Users/ada/Library/CloudStorage/OneDrive-MusterSöhneGmbH/Projekte - Dokumente"],
    ["mac", ONEDRIVE, "/Users/ada/Library/CloudStorage/OneDrive - Muster & Söhne GmbH"],
  ] as const)("the default sync folder on %s", (platform, storage, path) => {
    expect(defaultSyncPath(tree(), device("d", platform), storage)).toBe(path);
  });

  it("uses a neutral user word when the address has no usable local part", () => {
    const s = tree();
    s.people[0].email = "";
    expect(defaultSyncPath(s, device("d", "linux"), ONEDRIVE)).toBe("/home/benutzer/OneDrive - Muster & Söhne GmbH");
  });

  it("finds a root's folder: the chosen one first, else the synced library with the storage path", () => {
    const s = tree();
    s.devices = [device("win", "windows", [{ url: `${LIB}/`, localPath: "D:\\Sync\\Projekte\\" }]), device("lin", "linux"), device("phone", "android")];
    s.fileRoots = [{ id: "root:p1", kind: "project", projectId: "p1", label: "Neubau", storage: { ...MAIN, path: "Laufend/Neubau" } }];
    expect(rootFolderOn(s, "root:p1", "win")).toEqual({ path: "D:\\Sync\\Projekte\\Laufend\\Neubau", source: "sync" });
    expect(rootFolderOn(s, "root:p1", "lin")).toBeNull();
    chooseLocalPath(s, "root:p1", "win", "  E:\\Neubau ");
    chooseLocalPath(s, "root:p1", "phone", "/sdcard/x");
    expect(rootFolderOn(s, "root:p1", "win")).toEqual({ path: "E:\\Neubau", source: "chosen" });
    expect(rootFolderOn(s, "root:p1", "phone")).toBeNull();
    chooseLocalPath(s, "root:p1", "win", " ");
    chooseLocalPath(s, "root:p1", "phone", "");
    expect(s.fileRoots[0].localPaths).toBeUndefined();
  });

  it("records a library sync once per library, never on a phone", () => {
    const s = tree();
    s.devices = [device("lin", "linux"), device("phone", "ios")];
    syncLibrary(s, "lin", MAIN);
    syncLibrary(s, "lin", { ...MAIN, url: `${LIB}/` }, " /data/Projekte ");
    syncLibrary(s, "phone", MAIN);
    expect(s.devices[0].syncs).toEqual([{ url: LIB, localPath: "/data/Projekte" }]);
    expect(s.devices[1].syncs).toEqual([]);
  });

  it("never takes a personal OneDrive as the company's sync folder", () => {
    const s = tree();
    const d = device("win", "windows", [
      { url: ONEDRIVE.url, localPath: "C:\\Users\\ada\\OneDrive" },
      { url: "https://firma.sharepoint.com/sites/Andere/Dokumente", localPath: "C:\\Andere" },
      { url: `${LIB}/Laufend`, localPath: "C:\\Projekte" },
    ]);
    expect(companySyncFolder(s, d)).toBe("C:\\Projekte");
    d.syncs.pop();
    expect(companySyncFolder(s, d)).toBe("C:\\Andere");
    d.syncs.pop();
    expect(companySyncFolder(s, d)).toBeNull();
  });

  it("knows when a root reaches its files only through the fallback", () => {
    const root = { id: "root:company", kind: "company" as const, label: "Firma", storage: { ...MAIN, path: "" }, storageFallback: MAIN };
    const d = device("win", "windows");
    const onlyFallback = (st: StorageLocation) => (st.path ? "C:\\Projekte" : null);
    expect(usesFallback(root, d, onlyFallback)).toBe(true);
    expect(usesFallback({ ...root, localPaths: { win: "C:\\x" } }, d, onlyFallback)).toBe(false);
    expect(usesFallback(root, d, () => "C:\\lib")).toBe(false);
  });
});

describe("the company root", () => {
  it("follows a ready SharePoint main storage: the library, with the full storage as fallback", () => {
    const s = tree();
    expect(deriveCompanyRoot(s)).toBe(true);
    expect(s.fileRoots).toEqual([
      {
        id: "root:company",
        kind: "company",
        label: "Muster & Söhne GmbH",
        storage: { kind: "sharepoint", site: "Projekte", library: "Dokumente", path: "", url: LIB, crumbs: ["Projekte", "Dokumente"] },
        location: "SharePoint – Projekte › Dokumente",
        storageFrom: "main",
        storageFallback: MAIN,
      },
    ]);
    expect(deriveCompanyRoot(s)).toBe(false);
    expect(companyRootPaths(s, "/Laufend/2026/Neubau/")).toEqual(["Laufend/2026/Neubau", "Laufend/2026/Laufend/2026/Neubau", "Neubau"]);
    expect(companyRootPaths(s, "Vorlagen")).toEqual(["Vorlagen", "Laufend/2026/Vorlagen"]);
  });

  it("waits for a ready main storage and leaves a root with its own place alone", () => {
    const s = tree();
    delete s.setup!.completedAt;
    expect(deriveCompanyRoot(s)).toBe(false);
    expect(s.fileRoots).toEqual([]);
    s.setup!.projectsStorage = { kind: "network", site: "nas", library: "projekte", path: "", url: "\\\\nas\\projekte" };
    expect(deriveCompanyRoot(s)).toBe(true);
    expect(s.fileRoots[0].storageFallback).toBeUndefined();
    s.fileRoots[0] = { id: "root:company", kind: "company", label: "Firma", location: "/srv/firma" };
    expect(deriveCompanyRoot(s)).toBe(false);
    expect(s.fileRoots[0].location).toBe("/srv/firma");
  });
});
