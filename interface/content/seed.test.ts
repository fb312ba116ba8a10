import { afterEach, describe, expect, test } from "vitest";
import type { Lang } from "../shell/i18n";
import { demoNow, setContentLang, type SampleTextMap, workdayOffset } from "./demoKit";
import { seed, seedForApp, seedForAppSliced, seedSteps } from "./seed";
import generalDe from "./maps/allgemein.de";
import generalEn from "./maps/allgemein.en";
import standardEn from "./maps/standard.en";

const MAPS: Record<string, SampleTextMap> = {
  "standard.en": JSON.parse(standardEn),
  "allgemein.de": JSON.parse(generalDe),
  "allgemein.en": JSON.parse(generalEn),
};

function useMaps(loaded: readonly string[] = Object.keys(MAPS)): void {
  setContentLang({
    currentLang: () => "de",
    withLang: (_l, fn) => fn(),
    sampleMap: (flavour: string, lang: Lang) => {
      const key = `${flavour}.${lang}`;
      if (!(key in MAPS)) return "none";
      return loaded.includes(key) ? MAPS[key] : "not loaded yet";
    },
  });
}

afterEach(() => useMaps());

// A Wednesday late morning, so that demo clock and real clock agree.
const WEDNESDAY = new Date(2026, 2, 11, 11, 0);

describe("standard set", () => {
  useMaps();
  const s = seedForApp("standard", "de", WEDNESDAY);

  test("the office, its projects and the folder-only projects", () => {
    expect(s.people.map((p) => p.id)).toEqual(["u-jonas", "u-lea", "u-timo", "u-sabine", "u-martin"]);
    expect(s.me).toBe("u-jonas");
    expect(s.projects.filter((p) => !p.folderOnly).map((p) => p.number)).toEqual(["26-014", "26-021", "26-009", "26-027", "26-018", "26-003"]);
    const folderOnly = s.projects.filter((p) => p.folderOnly);
    expect(folderOnly.map((p) => p.id)).toEqual(["p-fc-bauplatz", "p-fc-grenze", "p-fc-angebote"]);
    expect(folderOnly.every((p) => p.number === "" && !s.tasks.some((t) => t.projectId === p.id))).toBe(true);
    expect(s.folderCandidates ?? []).toEqual([]);
    expect(s.contacts.filter((c) => c.status === "confirmed")).toHaveLength(11);
  });

  test("tasks end where the office put them", () => {
    const kinds = (projectId: string) => {
      const count: Record<string, number> = {};
      for (const t of s.tasks.filter((x) => x.projectId === projectId)) {
        const b = s.buckets.find((x) => x.id === t.bucketId)!;
        const key = b.review ? "review" : b.kind === "open" ? (b.isDefault ? "todo" : "backlog") : b.kind;
        count[key] = (count[key] ?? 0) + 1;
      }
      return count;
    };
    expect(kinds("p-berger")).toEqual({ done: 3, review: 1, active: 1, todo: 1, backlog: 1 });
    expect(kinds("p-neumann")).toEqual({ done: 1, waiting: 1, todo: 2, backlog: 5 });
    expect(kinds("p-seewiesen")).toEqual({ done: 7, active: 1, todo: 1 });
    expect(kinds("p-riedle")).toEqual({ todo: 3, backlog: 4 });
    expect(kinds("p-gemeindehaus")).toEqual({ done: 2, waiting: 1 });
    expect(kinds("p-kanal")).toEqual({ done: 7 });
  });

  test("mails, drafts, chat, events and notes", () => {
    const own = s.mails.filter((m) => /^m-\d+$/.test(m.id));
    expect(own).toHaveLength(25);
    const templateDrafts = s.mails.filter((m) => m.templateSource);
    expect(templateDrafts).toHaveLength(2);
    expect(templateDrafts.every((m) => m.folderId === "mb-timo:drafts")).toBe(true);
    expect(s.mails.find((m) => m.id === "m-24")).toMatchObject({ folderId: "mb-jonas:drafts", isDraft: true, inReplyTo: "m-7" });
    expect(s.mails.find((m) => m.id === "m-1")!.folderId).toBe("mb-jonas:p:p-berger");
    expect(s.mails.find((m) => m.id === "m-11")!.folderId).toBe("mb-jonas:inbox");
    expect(s.mails.some((m) => m.shared?.sourceMailId === "m-25")).toBe(true);
    expect(s.contacts.some((c) => c.emails.some((e) => e.startsWith("newsletter@")))).toBe(false);
    expect(s.chat).toHaveLength(23);
    expect(s.events).toHaveLength(18);
    expect(s.pages.map((p) => p.id)).toEqual(expect.arrayContaining(["pg-diese-woche", "pg-seminar-gnss", "pg-ablauf-neues-projekt", "pg-kalibrierung", "pg-ortstermin-berger", "pg-teilungsvarianten"]));
    expect(s.sync.length).toBeLessThanOrEqual(12);
  });

  test("time records: open intervals today, generated history, the deleted Outlook entry", () => {
    expect(s.work.find((w) => w.id === "work-today")!.end).toBeUndefined();
    expect(s.timerMemory).toEqual({ projectId: "p-berger", taskId: s.activities.find((a) => a.id === "act-today-2")!.taskId });
    expect(s.work.filter((w) => w.id.startsWith("work-h-")).length).toBeGreaterThan(60);
    const notices = s.timeNotices as { id: string; activity: { id: string; projectId: string } }[];
    expect(notices).toHaveLength(1);
    expect(notices[0].activity.projectId).toBe("p-gemeindehaus");
    expect(s.activities.some((a) => a.id === notices[0].activity.id)).toBe(false);
    expect(s.activities.filter((a) => a.projectId).every((a) => a.serviceTypeId)).toBe(true);
  });

  test("two builds on the same day give the same named records", () => {
    const again = seedForApp("standard", "de", WEDNESDAY);
    const names = (x: typeof s) => [x.mails.filter((m) => /^m-\d+$/.test(m.id)).map((m) => m.date + m.subject), x.work.map((w) => w.id + w.start)];
    expect(names(again)).toEqual(names(s));
  });
});

describe("flavours and languages", () => {
  const fileNames = (s: ReturnType<typeof seed>) => [
    ...s.files.map((f) => f.name),
    ...s.mails.flatMap((m) => m.attachments.map((a) => a.name)),
  ];

  test("general flavour in English: a UK company paying in pounds, no surveying files", () => {
    useMaps();
    const s = seedForApp("allgemein", "en", WEDNESDAY);
    expect(s.company.address?.country).toBe("GB");
    expect(s.setup?.currency).toBe("GBP");
    expect(s.setup?.region).toEqual({ country: "custom", breaks: [{ afterHours: 6, minutes: 20 }] });
    expect(s.demoFlavor).toBe("allgemein");
    expect(s.demoLang).toBe("en");
    expect(fileNames(s).filter((n) => /\.(dwg|dxf|las|xml)$/i.test(n))).toEqual([]);
    expect(s.files.some((f) => f.name === "09_Software")).toBe(false);
    expect(s.projects.find((p) => p.number === "26-014")!.variables.map((v) => v.key)).toContain("standort");
  });

  test("general flavour in German keeps the German address and the euro, drops the same files", () => {
    useMaps();
    const s = seedForApp("allgemein", "de", WEDNESDAY);
    expect(s.company.address?.country).toBe("DE");
    expect(s.setup?.currency).toBe("EUR");
    expect(s.demoLang).toBeUndefined();
    expect(fileNames(s).filter((n) => /\.(dwg|dxf|las|xml)$/i.test(n))).toEqual([]);
  });

  // Words of the surveying office that the general office never uses in what people wrote and planned.
  const SURVEY_WORDS: Record<"de" | "en", RegExp> = {
    de: /vermess|kataster|flurst|grenzstein|grenztermin|tachymeter|gnss|rover|absteck|schnurger|bestandsplan|lageplan|baulast|fortführ|höhen|bodenplatte/i,
    en: /survey|cadastr|parcel|boundary|total station|gnss|rover|setting.out|as.built|site plan|easement|levell/i,
  };
  const writtenTexts = (s: ReturnType<typeof seed>) => [
    ...s.mails.flatMap((m) => [m.subject, m.body]),
    ...s.chat.map((c) => c.text),
    ...s.pages.flatMap((p) => [p.title, ...p.blocks.flatMap((b) => [b.text, ...((b as { children?: { text: string }[] }).children ?? []).map((x) => x.text)])]),
    ...s.sections.map((x) => x.name),
    ...s.tasks.flatMap((x) => [x.title, x.notes]),
    ...s.events.flatMap((e) => [e.title, (e as { description?: string }).description ?? ""]),
    ...s.files.map((f) => f.name),
    ...s.files.flatMap((f) => (f.content?.type === "text" ? [f.content.text] : [])),
  ];

  test.each(["de", "en"] as const)("general flavour (%s): mails, chat, note pages, tasks, calendar and files speak of events, not of surveying", (lang) => {
    useMaps();
    const s = seedForApp("allgemein", lang, WEDNESDAY);
    expect(writtenTexts(s).filter((text) => SURVEY_WORDS[lang].test(text)).join("\n---\n")).toBe("");
    const standard = seedForApp("standard", lang, WEDNESDAY);
    expect(writtenTexts(standard).filter((text) => SURVEY_WORDS[lang].test(text)).length).toBeGreaterThan(20);
  });

  test("general English uses the office's English names where the standard English keeps the German ones", () => {
    useMaps();
    const s = seedForApp("allgemein", "en", WEDNESDAY);
    const names = ["Jonas", "Timo", "Sabine", "Lindner", "Neumann", "Riedle"];
    expect(writtenTexts(s).filter((text) => names.some((n) => text.includes(n)))).toEqual([]);
    expect(s.chat.filter((c) => c.text.includes("@")).map((c) => c.text.match(/@(\w+)/)![1]).sort()).toEqual(["James", "Lucy"]);
  });

  test("standard English keeps the German office and its files, in English", () => {
    useMaps();
    const s = seedForApp("standard", "en", WEDNESDAY);
    expect(s.company.address?.country).toBe("DE");
    expect(s.demoLang).toBe("en");
    expect(s.templates[0].name).toBe("Survey project");
    expect(s.files.find((f) => f.content?.type === "blob" && f.content.key.startsWith("sample:docx:anschreiben"))!.content).toEqual({ type: "blob", key: "sample:docx:anschreiben.en" });
  });

  test("built step by step, the set is the one built in one go, its texts from the map in every step", () => {
    useMaps();
    const whole = seed("allgemein", "en", WEDNESDAY);
    const steps = seedSteps("allgemein", "en", WEDNESDAY);
    let pauses = 0;
    let step = steps.next();
    for (; !step.done; step = steps.next()) pauses += 1;
    const stepped = step.value;
    expect(pauses).toBeGreaterThan(3);
    // Ids of suggested contacts and template records are fresh in every build; names, texts, dates and marks are the same.
    const drawn = (x: typeof whole) => [
      x.demoFlavor, x.demoLang, x.company, x.people, x.contacts.map((c) => [c.name, c.organization]),
      x.projects.map((p) => [p.id, p.name, p.number]), x.mails.map((m) => [m.subject, m.body, m.date]),
      x.chat.map((m) => [m.id, m.text]), x.events.map((e) => [e.id, e.title, e.start]), x.pages.map((p) => p.title),
      x.files.length, x.work.length, x.activities.length, x.timeNotices,
    ];
    expect(drawn(stepped)).toEqual(drawn(whole));
  });

  test("built in slices for the program, the set has the folder-only projects of the one built in one go", async () => {
    useMaps();
    let pauses = 0;
    const sliced = await seedForAppSliced("standard", "en", WEDNESDAY, async () => void (pauses += 1));
    const whole = seedForApp("standard", "en", WEDNESDAY);
    expect(pauses).toBeGreaterThan(0);
    expect(sliced.projects.map((p) => [p.id, p.name, p.number])).toEqual(whole.projects.map((p) => [p.id, p.name, p.number]));
    expect(sliced.demoLang).toBe("en");
  });

  test("an English map still loading gives the German standard set without demoLang", () => {
    useMaps([]);
    const s = seedForApp("standard", "en", WEDNESDAY);
    expect(s.demoLang).toBeUndefined();
    expect(s.templates[0].name).toBe("Vermessungsprojekt");
  });

  test("every map entry is a text the builder looks up", () => {
    const asked = new Set<string>();
    setContentLang({
      currentLang: () => "de",
      withLang: (_l, fn) => fn(),
      sampleMap: () => new Proxy({}, { get: (_t, k) => (asked.add(String(k)), undefined) }) as SampleTextMap,
    });
    seed("allgemein", "en", WEDNESDAY);
    for (const [name, map] of Object.entries(MAPS)) {
      expect(Object.keys(map).filter((k) => !asked.has(k)), name).toEqual([]);
    }
  });
});

describe("demo clock", () => {
  test.each([
    [new Date(2026, 2, 11, 8, 0), new Date(2026, 2, 10, 8, 0)],
    [new Date(2026, 2, 11, 9, 30), new Date(2026, 2, 11, 9, 30)],
  ])("demoNow(%s) is %s", (now, expected) => {
    expect(demoNow(now).getTime()).toBe(expected.getTime());
  });

  test("working days back count from Friday on a weekend", () => {
    const saturday = new Date(2026, 2, 14, 12, 0);
    expect(workdayOffset(0, saturday)).toBe(-1);
    expect(workdayOffset(-1, saturday)).toBe(-2);
    expect(workdayOffset(-1, new Date(2026, 2, 16, 12, 0))).toBe(-3);
  });

  test("before 09:30 today's mails carry yesterday's date", () => {
    useMaps();
    const early = new Date(2026, 2, 11, 8, 0);
    const s = seedForApp("standard", "de", early);
    const m18 = s.mails.find((m) => m.id === "m-18")!;
    expect(new Date(m18.date).getDate()).toBe(10);
    expect(new Date(m18.date) <= early).toBe(true);
  });
});

describe("derived sets", () => {
  test("edge: 200 projects, bulk rules and the odd records", async () => {
    useMaps();
    const { edgeSeed, LONG_TEXT } = await import("./seedVariants");
    const s = edgeSeed(WEDNESDAY);
    expect(s.projects).toHaveLength(200);
    expect(LONG_TEXT.length).toBe(196);
    const bulk = (a: number) => s.projects.find((p) => p.id === `p-bulk-${a}`);
    expect(bulk(22)!.archived).toBe(true);
    expect(bulk(34)!.number).toBe("");
    expect(bulk(35)!.ownerId).toBe("");
    expect(bulk(39)!.memberIds).toEqual([bulk(39)!.ownerId]);
    expect(s.fileRoots.some((r) => r.id === "root:p-edge-bare")).toBe(false);
    expect(s.tasks.find((t) => t.id === "t-edge-nobucket")!.bucketId).toBe("b-gibt-es-nicht");
    expect(s.folderCandidates).toHaveLength(3);
  });

  test("empty: mail and chats stay, no project anywhere", async () => {
    const { emptySeed } = await import("./seedVariants");
    const s = emptySeed(WEDNESDAY);
    expect(s.projects).toEqual([]);
    expect(s.channels.every((c) => c.kind === "chat")).toBe(true);
    expect(s.chat.length).toBeGreaterThan(0);
    expect(s.activities).toEqual([]);
    expect(Object.keys(s.conversations)).toEqual([]);
    expect(s.mails.filter((m) => /^m-\d+$/.test(m.id))).toHaveLength(25);
    expect(s.mails.every((m) => !m.folderId.includes(":p:"))).toBe(true);
    expect(s.events.every((e) => !e.projectId) && s.contacts.every((c) => c.projectIds.length === 0)).toBe(true);
  });

  test("neu and beitritt start signed out", async () => {
    const { seedFirstStart } = await import("./seedVariants");
    const neu = seedFirstStart("neu", WEDNESDAY);
    expect(neu.signedIn).toBe(false);
    expect(neu.setup).toBeUndefined();
    expect(neu.templates).toEqual([]);
    expect(neu.people.some((p) => p.msRoles?.includes("global-admin"))).toBe(false);
    expect(neu.me).toBe("u-martin");
    expect(neu.folderCandidates!.map((c) => c.id).slice(0, 5)).toEqual(["fc-start-p-berger", "fc-start-p-neumann", "fc-start-p-seewiesen", "fc-start-p-riedle", "fc-start-p-gemeindehaus"]);
    expect(neu.folderCandidates).toHaveLength(8);
    const beitritt = seedFirstStart("beitritt", WEDNESDAY);
    expect(beitritt.me).toBe("u-lea");
    expect(beitritt.personalSetup!["u-lea"]).toBeUndefined();
    expect(beitritt.signedIn).toBe(false);
  });
});
