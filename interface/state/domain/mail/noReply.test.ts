import { describe, expect, it } from "vitest";
import type { AppState, Mail } from "../../core/records";
import { DAY_MS } from "../shared/days";
import { baseTree, mail } from "../shared/testTree";
import { markNoReplyDone, NO_REPLY_DAYS, noReplyDays, noReplyMails, setNoReplyDays } from "./noReply";

const NOW = new Date("2026-03-10T12:00:00.000Z");
const ago = (days: number) => new Date(NOW.getTime() - days * DAY_MS).toISOString();
const outside = { name: "Kim", email: "kim@kunde.de" };
const colleague = { name: "Ben", email: "ben@firma.de" };
const sameDomain = { name: "Empfang", email: "Empfang@FIRMA.de" };

function sent(fields: Partial<Mail> = {}): Mail {
  return mail({ mailboxId: "mb1", conversationId: "c1", direction: "out", folderId: "mb1:sent", from: { name: "Ada", email: "ada@firma.de" }, to: [outside], date: ago(4), ...fields });
}

function waiting(mails: Mail[], setup?: (s: AppState) => void): string | undefined {
  const s = baseTree();
  s.mails = mails;
  setup?.(s);
  return noReplyMails(s, ["c1"], ["mb1"], NOW).get("c1")?.id;
}

describe("mails that wait for an answer", () => {
  it.each<[string, () => Mail[], boolean]>([
    ["a mail to an outside address, 4 days old", () => [sent()], true],
    ["only to a colleague and to another address of the company's domain", () => [sent({ to: [colleague], cc: [sameDomain] })], false],
    ["to a colleague and, in cc, to an outside address", () => [sent({ to: [colleague], cc: [outside] })], true],
    ["outside only in bcc", () => [sent({ to: [colleague], bcc: [outside] })], false],
    ["2 days old under the default of 3", () => [sent({ date: ago(2) })], false],
    ["exactly 3 days old", () => [sent({ date: ago(3) })], true],
    ["answered afterwards", () => [sent(), mail({ mailboxId: "mb1", conversationId: "c1", date: ago(1) })], false],
    ["answered before, then written again", () => [mail({ mailboxId: "mb1", conversationId: "c1", date: ago(9) }), sent()], true],
    ["in another mailbox", () => [sent({ mailboxId: "mb2" })], false],
    ["a copy shared to me", () => [sent({ shared: { projectId: "p1", by: "u2", at: "", sourceMailId: "x" } })], false],
    ["deleted", () => [sent({ folderId: "mb1:trash" })], false],
    ["a draft", () => [sent({ isDraft: true })], false],
  ])("%s", (_what, mails, expected) => {
    const list = mails();
    expect(waiting(list)).toBe(expected ? list.find((m) => m.direction === "out")!.id : undefined);
  });

  it("takes my newest outgoing mail to outside people, passing over a newer internal one", () => {
    const older = sent({ date: ago(8) });
    expect(waiting([older, sent({ date: ago(5), to: [colleague] }), sent({ date: ago(9) })])).toBe(older.id);
  });

  it("honours the set days and the settled mails", () => {
    const m = sent({ date: ago(2), internetMessageId: "<a@kunde>" });
    expect(waiting([m], (s) => setNoReplyDays(s, 1))).toBe(m.id);
    expect(waiting([m], (s) => { setNoReplyDays(s, 1); markNoReplyDone(s, [m], NOW); })).toBeUndefined();
  });
});

describe("no-reply settings", () => {
  it("stores the days only while they differ from the default", () => {
    const s = baseTree();
    setNoReplyDays(s, 7);
    expect(noReplyDays(s)).toBe(7);
    setNoReplyDays(s, NO_REPLY_DAYS);
    expect(s.personalSetup?.u1?.noReply).toBeUndefined();
    expect(noReplyDays(s)).toBe(3);
  });

  it("keys settled mails by message id, else id, and forgets marks older than 180 days", () => {
    const s = baseTree();
    markNoReplyDone(s, [{ id: "m-old", internetMessageId: "<old@x>" }], ago(181));
    markNoReplyDone(s, [{ id: "m-keep" }], ago(179));
    markNoReplyDone(s, [{ id: "m-new", internetMessageId: "<new@x>" }], NOW);
    expect(s.personalSetup?.u1?.noReply).toEqual({ done: { "m-keep": ago(179), "<new@x>": NOW.toISOString() } });
    setNoReplyDays(s, 3);
    expect(Object.keys((s.personalSetup?.u1?.noReply as { done: object }).done)).toEqual(["m-keep", "<new@x>"]);
  });
});
