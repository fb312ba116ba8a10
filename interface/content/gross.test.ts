import { describe, expect, test } from "vitest";
import { GROSS, GROSS_PROJECT, seedGross, seedGrossSliced } from "./seedGross";

describe("large set", () => {
  const now = new Date(2026, 2, 11, 11, 0);
  const t0 = performance.now();
  const s = seedGross(now);
  const took = performance.now() - t0;

  test("reaches the target sizes exactly", () => {
    expect(s.people).toHaveLength(GROSS.people);
    expect(s.contacts).toHaveLength(GROSS.contacts);
    expect(s.projects).toHaveLength(GROSS.projects);
    expect(s.tasks).toHaveLength(GROSS.tasks);
    expect(s.mails.filter((m) => !m.id.startsWith("m-gs"))).toHaveLength(GROSS.mails);
    expect(s.events).toHaveLength(GROSS.events);
    expect(s.chat).toHaveLength(GROSS.chat);
    expect(s.pages).toHaveLength(GROSS.pages);
    expect(s.projects[s.projects.length - 1].id).toBe(GROSS_PROJECT);
    console.log(`seedGross ${Math.round(took)} ms, ${s.work.length} intervals, ${s.activities.length} activities`);
  });

  test("old projects are archived with every task done; recent mails stay out of project folders", () => {
    const DAY = 86_400_000;
    const done = new Set(s.buckets.filter((b) => b.kind === "done").map((b) => b.id));
    const old = s.projects.filter((p) => p.id.startsWith("p-g") && now.getTime() - Date.parse(p.createdAt) > 820 * DAY);
    expect(old.length).toBeGreaterThan(0);
    expect(old.every((p) => p.archived)).toBe(true);
    expect(s.tasks.filter((t) => old.some((p) => p.id === t.projectId)).every((t) => done.has(t.bucketId))).toBe(true);
    const recent = s.mails.filter((m) => m.id.startsWith("m-g") && !m.id.startsWith("m-gs") && now.getTime() - Date.parse(m.date) < 2 * DAY);
    expect(recent.length).toBeGreaterThan(0);
    expect(recent.every((m) => !m.folderId.includes(":p:"))).toBe(true);
  });

  test("two builds on the same day are equal in their generated records", () => {
    const again = seedGross(now);
    const pick = (x: typeof s) => [x.people.map((p) => p.name), x.contacts.slice(-5), x.mails.slice(-3).map((m) => [m.id, m.subject, m.date]), x.events.slice(-3), x.chat.slice(-3).map((m) => m.text + m.at)];
    expect(pick(again)).toEqual(pick(s));
  });

  test("chat messages, standard ones included, come in the order of their times", () => {
    const times = s.chat.map((m) => Date.parse(m.at));
    expect(times.every((t) => Number.isFinite(t))).toBe(true);
    expect(times.findIndex((t, i) => i > 0 && t < times[i - 1])).toBe(-1);
    expect(s.chat.some((m) => !m.id.startsWith("msg-g"))).toBe(true);
  });

  test("the sliced build gives the same set and gives the thread back between slices", async () => {
    const shares: number[] = [];
    let pauses = 0;
    let firstPauseBuilt = -1;
    const sliced = await seedGrossSliced(now, (share) => shares.push(share), () => {
      pauses += 1;
      if (pauses === 1) firstPauseBuilt = shares.length === 1 ? shares[0] : -1;
      return Promise.resolve();
    });
    expect(pauses).toBeGreaterThan(5);
    // The standard set's build has a task of its own, before any growing.
    expect(firstPauseBuilt).toBe(0);
    expect(shares.every((v, i) => v >= 0 && v <= 1 && (i === 0 || v >= shares[i - 1]))).toBe(true);
    const sizes = (x: typeof s) => [x.people, x.contacts, x.projects, x.tasks, x.mails, x.events, x.chat, x.pages, x.work, x.activities].map((l) => l.length);
    expect(sizes(sliced)).toEqual(sizes(s));
    // Records of the templates get fresh ids in every build; the drawn fields must match.
    const tail = (x: typeof s) => [
      x.projects.slice(-3).map((p) => [p.id, p.name, p.number, p.createdAt, p.ownerId, p.memberIds, p.archived, p.icon]),
      x.tasks.slice(-3).map((t) => [t.id, t.title, t.createdAt, t.due, t.color, t.assigneeIds]),
      x.mails.slice(-3).map((m) => [m.id, m.subject, m.date, m.folderId, m.body]),
      x.events.slice(-3),
      x.chat.slice(-3).map((m) => [m.id, m.text, m.at, m.authorId]),
      x.pages.slice(-1).map((p) => [p.id, p.title, p.blocks]),
      x.work.slice(-3),
      x.activities.slice(-3).map((a) => [a.id, a.start, a.end, a.projectId]),
      x.fileRoots.map((r) => r.localPaths?.web ?? null),
    ];
    expect(tail(sliced)).toEqual(tail(s));
  });
});
