import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { createMessages } from "../shell/i18n";
import { de as mainDe } from "../messages/de";
import { en as mainEn } from "../messages/en";
import { checkPair } from "../messages/pairCheck";
import { wireDomain } from "./wire";
import { createStore, type ReplicaProxy, type StoreDeps } from "./core/storeCore";
import type { AppState } from "./core/records";
import { journalLineText, runNow, snapshotParts } from "./core/snapshot";
import type { StatePatch } from "./core/patches";
import type { ChangeIntent } from "./core/intents";
import { formatDate } from "./core/format";
import { noSeeds } from "./core/seeds";
import { DOMAIN_TABLES, setDomainLanguage, setLanguageSource, setMessageLookup } from "./domain/shared/domainMessages";
import { isForgotten, takeForgotten } from "./domain/files/fileForget";
import { unlinkFolder } from "./domain/projects/folderProjects";
import { defaultWorkflow } from "./domain/workflow/workflow";
import { checkProjectName } from "./domain/naming/naming";
import { baseTree, project } from "./domain/shared/testTree";
import { storedBytes } from "./domain/files/textCodec";

const messages = createMessages({
  loadDe: async () => mainDe,
  loadEn: async () => mainEn,
  urlLang: "de",
  prefs: null,
  browserLocales: () => ["en-GB"],
  root: null,
});

beforeAll(async () => {
  await messages.initLang([]);
  wireDomain({ t: messages.t, lang: messages.currentLang, localeTag: messages.localeTag, registerMessages: messages.registerMessages });
});
afterAll(() => {
  setMessageLookup(null);
  setLanguageSource(() => "de");
  setDomainLanguage("de");
});

function linkedTree(): AppState {
  const s = baseTree();
  s.projects = [project("p1", "Neubau")];
  s.fileRoots = [{ id: "root:link", kind: "project", projectId: "p1", label: "Fotos", linked: { order: 0 } }];
  s.files = [{ id: "f9", rootId: "root:link", parentId: null, name: "IMG_1.jpg", kind: "file" }];
  return s;
}

function storeOf(state: AppState, over: Partial<StoreDeps> = {}) {
  const snapshot = runNow(snapshotParts({ format: 1, mode: "real", state, known: [], seq: 1 })).join("");
  return createStore({ platform: () => null, stored: { snapshot, journal: [] }, seeds: () => noSeeds, web: false, secondary: false, ...over });
}

describe("forget marks travel with the change", () => {
  it("release, undo, redo: the released records are forgotten again", () => {
    const s = storeOf(linkedTree());
    s.mutate("Loslösen", (d) => unlinkFolder(d, "root:link"));
    expect(isForgotten("root:link") && isForgotten("f9")).toBe(true);
    s.undo();
    expect(s.getState().files.map((f) => f.id)).toEqual(["f9"]);
    expect(isForgotten("f9")).toBe(false);
    s.redo();
    expect(s.getState().files).toEqual([]);
    expect(isForgotten("root:link") && isForgotten("f9")).toBe(true);
    takeForgotten(["root:link", "f9"]);
    s.dispose();
  });

  it("a recipe that throws leaves no marks", () => {
    const s = storeOf(linkedTree());
    expect(() =>
      s.mutate("Loslösen", (d) => {
        unlinkFolder(d, "root:link");
        throw new Error("halt");
      }),
    ).toThrow("halt");
    s.applyExternal((d) => {
      unlinkFolder(d, "root:link");
      return false;
    });
    expect(isForgotten("f9")).toBe(false);
    s.dispose();
  });

  it("a release in a secondary window arrives in the main window with its marks", () => {
    const main = storeOf(linkedTree());
    const secondary = storeOf(linkedTree(), { secondary: true });
    const proxy: ReplicaProxy = {
      forward: (source, label, patches: StatePatch[], undoable, intents?: ChangeIntent[]) => {
        // The window sync carries the forwarded change as JSON.
        const wire = JSON.parse(JSON.stringify({ source, label, patches, undoable, intents }));
        main.applyFromWindow(wire.source, wire.label, wire.patches, wire.undoable, wire.intents);
      },
      undo: () => main.undo(),
      redo: () => main.redo(),
      history: () => ({ canUndo: main.canUndo(), canRedo: main.canRedo(), undoLabel: main.undoLabel() }),
    };
    secondary.setReplica(proxy);
    secondary.mutate("Loslösen", (d) => unlinkFolder(d, "root:link"));
    expect(main.getState().files).toEqual([]);
    expect(isForgotten("root:link") && isForgotten("f9")).toBe(true);
    // The main window holds the marks with its own undo entry: undo takes them back, redo sets them.
    takeForgotten(["root:link", "f9"]);
    main.undo();
    expect(main.getState().files.map((f) => f.id)).toEqual(["f9"]);
    expect(isForgotten("f9")).toBe(false);
    main.redo();
    expect(isForgotten("root:link") && isForgotten("f9")).toBe(true);
    takeForgotten(["root:link", "f9"]);
    main.dispose();
    secondary.dispose();
  });

  it("journal lines carry the marks, and a restart that replays them sets them", async () => {
    const lines: string[] = [];
    const platform = {
      kind: "desktop" as const,
      caps: { localFiles: true, windowControls: true, reveal: true, mobile: false },
      info: { deviceId: "", hostName: "", userName: "", platform: "linux", version: "", sep: "/", mobile: false, e2e: false, locales: [] },
      init: async () => {},
      loadState: async () => null,
      saveState: async () => {},
      openUrl: async () => {},
      journal: { load: async () => [], loadSnapshot: async () => null, append: async (l: string[]) => void lines.push(...l), snapshot: async () => {} },
    };
    const s = storeOf(linkedTree(), { platform: () => platform, saveDelay: 0 });
    s.mutate("Loslösen", (d) => unlinkFolder(d, "root:link"));
    await new Promise((r) => setTimeout(r, 5));
    await s.flush();
    s.dispose();
    expect(JSON.parse(lines[0]).intents).toEqual([{ kind: "forget", ids: ["root:link", "f9"] }]);
    takeForgotten(["root:link", "f9"]);
    const snapshot = runNow(snapshotParts({ format: 1, mode: "real", state: linkedTree(), known: [], seq: 1 })).join("");
    const again = createStore({ platform: () => null, stored: { snapshot, journal: [journalLineText({ seq: 2, ...JSON.parse(lines[0]) })] }, seeds: () => noSeeds, web: false, secondary: false });
    expect(again.getState().files).toEqual([]);
    expect(isForgotten("f9")).toBe(true);
    takeForgotten(["root:link", "f9"]);
    again.dispose();
  });
});

describe("the domain library speaks the interface's language", () => {
  it("answers refusals, default statuses and dates in English after the switch, and German before", async () => {
    await messages.setLanguage("de");
    expect(checkProjectName("")).toBe(DOMAIN_TABLES.de["bez.missing"]);
    expect(defaultWorkflow()[1].name).toBe("Zu erledigen");
    const day = new Date(2026, 2, 5);
    expect(formatDate(day, { year: true })).toMatch(/5\.\s?3\.|März|5\. Mär/);
    await messages.setLanguage("en");
    expect(checkProjectName("")).toBe(DOMAIN_TABLES.en["bez.missing"]);
    expect(defaultWorkflow()[1].name).toBe("To do");
    expect(formatDate(day, { year: true })).toMatch(/Mar/);
    expect(messages.keyForText(DOMAIN_TABLES.en["status.defaultNotDone"])).toBe("status.defaultNotDone");
    await messages.setLanguage("de");
  });
});

describe("the domain's texts", () => {
  it("hold the same keys, kinds and placeholders in both languages", () => checkPair(DOMAIN_TABLES.de, DOMAIN_TABLES.en));

  it("stand in exactly one table: none of their keys is in the main tables", () => {
    const main = new Set(Object.keys(mainDe));
    expect(Object.keys(DOMAIN_TABLES.de).filter((k) => main.has(k))).toEqual([]);
  });
});

describe("the blob store", () => {
  it("is the one handed to the wiring: contents not kept as text go there", async () => {
    const put: Blob[] = [];
    wireDomain({
      t: messages.t,
      lang: messages.currentLang,
      localeTag: messages.localeTag,
      registerMessages: messages.registerMessages,
      blobStore: { put: async (blob) => `k${put.push(blob)}` },
    });
    expect(await storedBytes(Uint8Array.of(0xe4), true)).toEqual({ type: "blob", key: "k1" });
    expect(await storedBytes(Uint8Array.of(0x41), true)).toEqual({ type: "text", text: "A" });
    expect(put).toHaveLength(1);
  });
});
