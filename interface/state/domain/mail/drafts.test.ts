import { afterEach, describe, expect, it } from "vitest";
import { applyDigest, setPendingCheck } from "../../core/indexes";
import { isPendingList } from "../../core/sections";
import { digestSteps, setDigestSelectors } from "../../core/digest";
import { baseTree, mail } from "../shared/testTree";
import { DRAFT_DIGEST_SELECTORS, draftsBeforeTheMail, myDrafts } from "./drafts";

setDigestSelectors(DRAFT_DIGEST_SELECTORS);

afterEach(() => {
  setPendingCheck((state, key) => isPendingList((state as Record<string, unknown>)[key]));
  applyDigest({}, null);
});

function withDrafts() {
  const s = baseTree();
  s.me = "u1";
  s.mails = [
    mail({ mailboxId: "mb1", conversationId: "c1", isDraft: true, subject: "old", date: "2026-03-01T09:00:00.000Z" }),
    mail({ mailboxId: "mb-shared", conversationId: "c2", isDraft: true, subject: "new", date: "2026-03-02T09:00:00.000Z" }),
    // Someone else's draft and a sent mail are not mine to go on with.
    mail({ mailboxId: "mb2", conversationId: "c3", isDraft: true, subject: "ben's" }),
    mail({ mailboxId: "mb1", conversationId: "c4", subject: "sent" }),
  ];
  return s;
}

describe("my drafts", () => {
  it("are those of the mailboxes I write from, newest first, and go into the digest", () => {
    const s = withDrafts();
    expect(myDrafts(s).map((d) => d.subject)).toEqual(["new", "old"]);
    const run = digestSteps(s, Date.now());
    let r = run.next();
    while (!r.done) r = run.next();
    expect(r.value.dr).toEqual(myDrafts(s));
  });

  it("come from the stored digest while the mail is still coming in, for that very tree", () => {
    const s = withDrafts();
    const pending = (_state: object, key: string) => key === "mails";
    setPendingCheck(pending);
    const stored = [{ id: "d9", mailboxId: "mb1", conversationId: "c9", subject: "stored", date: "2026-03-03T09:00:00.000Z" }];
    applyDigest(s, { v: 10, dr: stored }, pending);
    expect([draftsBeforeTheMail(s), draftsBeforeTheMail({ ...s })]).toEqual([true, false]);
    expect(myDrafts(s)).toEqual(stored);
    expect(myDrafts({ ...s }).map((d) => d.subject)).toEqual(["new", "old"]);
  });
});
