import { beforeEach, describe, expect, it } from "vitest";
import { emptyState, type StorageLocation } from "../../core/records";
import { setDomainLanguage } from "../shared/domainMessages";
import { childStorage, childStorageRaw, itemKey, projectFolderName, sameUrl, sharePointLibrary, storageKey } from "./storage";

beforeEach(() => setDomainLanguage("de"));

const base: StorageLocation = { kind: "sharepoint", site: "P", library: "Projekte", path: "Kunden", url: "https://x.sharepoint.com/sites/P/Projekte", itemId: "i1", crumbs: ["Projekte", "Kunden"] };

describe("storage records", () => {
  it("a child storage appends the safe name and forgets the item id", () => {
    expect(childStorage(base, 'Halle: "Nord"/Süd')).toEqual({ ...base, itemId: undefined, path: "Kunden/Halle Nord Süd", crumbs: ["Projekte", "Kunden", "Halle Nord Süd"] });
    expect(childStorage({ ...base, path: "", crumbs: undefined }, "A").path).toBe("A");
    expect(childStorageRaw(base, "a:b").path).toBe("Kunden/a:b");
    expect("itemId" in childStorage(base, "A")).toBe(false);
  });

  it("keys identify a folder however its address was written", () => {
    const a = storageKey({ ...base, url: "https://x.sharepoint.com/sites/P/Freigegebene%20Dokumente//", path: "/Kunden//Halle/" });
    expect(a).toBe("at:sharepoint|https://x.sharepoint.com/sites/p/freigegebene dokumente|kunden/halle");
    expect(itemKey("d", "i")).toBe("id:d/i");
    expect(sameUrl("https://a/B%20C/", "https://a/b c")).toBe(true);
  });

  it("the documents library is written with its SharePoint name in the address", () => {
    const state = emptyState();
    state.company.domain = "muster-bau.de";
    expect(sharePointLibrary(state, "Unter nehmen!").url).toBe("https://musterbau.sharepoint.com/sites/Unternehmen/Freigegebene%20Dokumente");
  });

  it("an unusable project name gives the new-project folder", () => {
    expect(projectFolderName(' / : ')).toBe("Neues Projekt");
    expect(projectFolderName("Halle/Nord")).toBe("Halle Nord");
  });
});
