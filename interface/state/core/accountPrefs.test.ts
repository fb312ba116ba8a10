import { describe, expect, it } from "vitest";
import { createDevicePrefs } from "../../shell/prefs";
import { accountPref, accountPrefGroup, legacyPrefs, type LegacyStorage } from "./accountPrefs";

/** Browser storage over a map, with key enumeration like the real one. */
function storage(entries: Record<string, string>): LegacyStorage & { data: Map<string, string>; writes: string[] } {
  const data = new Map(Object.entries(entries));
  const writes: string[] = [];
  return {
    data,
    writes,
    getItem: (k) => (data.has(k) ? data.get(k)! : null),
    setItem: (k, v) => {
      writes.push(k);
      data.set(k, v);
    },
    get length() {
      return data.size;
    },
    key: (i) => [...data.keys()][i] ?? null,
  };
}

describe("legacy preferences", () => {
  it("converts a draft without attachments to its text and writes no draft-files key", () => {
    const s = storage({ "drovanta-projects:chat-drafts": JSON.stringify({ ch1: { text: "Hallo", attachments: [] } }) });
    expect(legacyPrefs(s)).toEqual([["chat.draft.ch1", { text: "Hallo" }]]);
    expect(s.writes).toEqual([]);
  });

  it("moves draft attachments to their own key once, never over an existing one", () => {
    const drafts = JSON.stringify({ ch1: { text: "a", attachments: [{ name: "Plan.pdf" }] }, ch2: "nur Text" });
    const fresh = storage({ "drovanta-projects:chat-drafts": drafts });
    expect(legacyPrefs(fresh)).toEqual([["chat.draft.ch1", { text: "a" }], ["chat.draft.ch2", "nur Text"]]);
    expect(JSON.parse(fresh.data.get("drovanta-projects:chat-draft-files")!)).toEqual({ ch1: [{ name: "Plan.pdf" }] });
    const kept = storage({ "drovanta-projects:chat-drafts": drafts, "drovanta-projects:chat-draft-files": "{}" });
    legacyPrefs(kept);
    expect(kept.writes).toEqual([]);
  });

  it("adopts every kind of old key", () => {
    const s = storage({
      "drovanta-projects:mail-remote-images": JSON.stringify(["news@shop.de", 7]),
      "drovanta-projects:mobile-tabs": JSON.stringify({ project: ["files", "mail"], broken: "files" }),
      "drovanta-projects:chat-read": JSON.stringify({ ch1: "2026-03-01T00:00:00.000Z" }),
      "drovanta-projects:chat-muted": JSON.stringify({ ch2: true }),
      "drovanta-projects:chat-closed": "kein json",
      "drovanta:props-peek": "1",
      "drovanta:peek-full": "0",
      "tasks:mode:p1": JSON.stringify("board"),
      "cal:layers:u1": JSON.stringify(["u2"]),
      "cal:side": "true",
      "files:prefs": "{kaputt",
      "drovanta:projects-view": JSON.stringify({ sort: "name" }),
      "drovanta:insights-range": "30",
      "drovanta:theme": "dark",
      "tasks:other": "x",
    });
    expect(legacyPrefs(s)).toEqual([
      ["mail.images.news@shop.de", true],
      ["tabs.project", ["files", "mail"]],
      ["chat.read.ch1", "2026-03-01T00:00:00.000Z"],
      ["chat.muted.ch2", true],
      ["drovanta:props-peek", true],
      ["drovanta:peek-full", false],
      ["tasks:mode:p1", "board"],
      ["cal:layers:u1", ["u2"]],
      ["cal:side", true],
      ["files:prefs", "{kaputt"],
      ["drovanta:projects-view", { sort: "name" }],
      ["drovanta:insights-range", 30],
    ]);
  });
});

describe("account preferences", () => {
  function prefs() {
    const store = createDevicePrefs({ storage: null, deviceClass: "desktop", schedule: (run) => (run(), () => {}) });
    const dirty: string[] = [];
    store.onDirty((doc) => dirty.push(doc));
    return { store, dirty };
  }

  it("answers the fallback until set, and setting the stored value again starts no sync", () => {
    const { store, dirty } = prefs();
    let called = 0;
    const mode = accountPref("tasks.mode.p1", () => (called++, "list"), store);
    expect(mode.get()).toBe("list");
    expect(called).toBe(1);
    mode.set("board");
    expect(mode.get()).toBe("board");
    const after = dirty.length;
    expect(after).toBeGreaterThan(0);
    mode.set("board");
    expect(dirty.length).toBe(after);
  });

  it("makes a group equal to the values given", () => {
    const { store } = prefs();
    const group = accountPrefGroup("chat.muted.", store);
    group.set({ a: true, b: true });
    group.set({ b: true, c: false });
    expect(group.get()).toEqual({ b: true, c: false });
    expect(store.get("chat.muted.a")).toBeUndefined();
  });
});

describe("account preference hooks", () => {
  it("render the stored value, else the fallback, and a group's current content", async () => {
    const { createElement } = await import("react");
    const { renderToString } = await import("react-dom/server");
    const { setAccountPrefStore, useAccountPref } = await import("./accountPrefs");
    const store = createDevicePrefs({ storage: null, deviceClass: "desktop", schedule: (run) => (run(), () => {}) });
    setAccountPrefStore(store);
    try {
      store.set("views.tasks.mode", "board");
      store.set("chat.read.c1", 5);
      const group = accountPrefGroup("chat.read.");
      function View() {
        const [mode] = useAccountPref("views.tasks.mode", "list");
        const [layers] = useAccountPref("views.calendar.layers", () => ["me"]);
        const read = group.use();
        return createElement("p", null, `${mode}|${layers.join(",")}|${JSON.stringify(read)}`);
      }
      expect(renderToString(createElement(View))).toBe('<p>board|me|{&quot;c1&quot;:5}</p>');
    } finally {
      setAccountPrefStore(null);
    }
  });
});
