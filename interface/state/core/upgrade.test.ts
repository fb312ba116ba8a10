import { afterEach, describe, expect, it } from "vitest";
import { emptyState, type AppState, type Bucket } from "./records";
import { setUpgradeSteps, upgradeState } from "./upgrade";

afterEach(() => setUpgradeSteps({ upgradeStatuses: undefined, deriveCompanyRoot: undefined }));

function oldTree(): AppState {
  const s = { ...emptyState(), version: 2 };
  s.setup = {};
  s.mailboxes = [{ id: "mb", kind: "personal", name: "Me", address: "me@x.de" }];
  s.mails = [{ id: "m1", mailboxId: "mb", categories: ["Invoice", "Rechnung", "important", "Eigenes"] } as never];
  s.events = [
    { id: "e1", ownerId: "u", title: "Urlaub Spanien", start: "", end: "", allDay: true, attendeeIds: [] },
    { id: "e2", ownerId: "u", title: "Tag frei", start: "", end: "", allDay: true, attendeeIds: [] },
    { id: "e3", ownerId: "u", title: "Freigabe", start: "", end: "", allDay: true, attendeeIds: [] },
    { id: "e4", ownerId: "u", title: "Krank", start: "", end: "", allDay: false, attendeeIds: [] },
    { id: "e5", ownerId: "u", title: "Feiertag", start: "", end: "", allDay: true, attendeeIds: [], graph: { id: "g" } },
  ];
  return s;
}

describe("upgradeState", () => {
  it("upgrades a version-2 tree once and changes nothing the second time", () => {
    const s = upgradeState(oldTree());
    expect(s.version).toBe(3);
    expect(s.mailboxes[0].categories?.map((c) => c.displayName)).toEqual(["Rechnung", "Behörde", "Termin", "Wichtig", "Warten auf Antwort", "Privat"]);
    expect(s.mails[0].categories).toEqual(["Rechnung", "Wichtig", "Eigenes"]);
    expect(s.events.map((e) => e.showAs ?? "-")).toEqual(["oof", "oof", "-", "-", "-"]);
    expect(s.setup?.absenceCategories).toEqual([]);
    const again = JSON.parse(JSON.stringify(s));
    s.events[2].title = "Urlaub"; // the absence step ran once; it must not run again
    upgradeState(s);
    again.events[2].title = "Urlaub";
    expect(s).toEqual(again);
  });

  it("passes each project's statuses, sorted by order, and template and workflow statuses to the status step", () => {
    const seen: string[][] = [];
    setUpgradeSteps({ upgradeStatuses: (list) => void seen.push(list.map((b) => ("id" in b ? (b as Bucket).id : b.name))) });
    const s = emptyState();
    s.buckets = [
      { id: "b2", projectId: "p1", name: "B", kind: "open", order: 1 },
      { id: "x1", projectId: "p2", name: "X", kind: "open", order: 0 },
      { id: "b1", projectId: "p1", name: "A", kind: "open", order: 0 },
    ];
    s.templates = [{ buckets: [{ name: "T", kind: "open" }] } as never];
    s.setup = { workflow: [{ name: "W", kind: "done" }] };
    upgradeState(s);
    expect(seen).toEqual([["b1", "b2"], ["x1"], ["T"], ["W"]]);
    expect(s.buckets.map((b) => b.id)).toEqual(["b2", "x1", "b1"]);
  });
});
