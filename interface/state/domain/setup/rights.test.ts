import { beforeEach, describe, expect, it } from "vitest";
import { emptyState, type AppState, type Bucket, type MsRole, type Task } from "../../core/records";
import { setDomainLanguage } from "../shared/domainMessages";
import {
  approvalCheck,
  approversMessage,
  canApprove,
  canGrantConsent,
  doneAction,
  hasSetupRight,
  isSteward,
  setApproval,
  setApprover,
  setRightPerson,
  setRightPolicy,
  stewardGone,
} from "./rights";

beforeEach(() => setDomainLanguage("de"));

type Who = [id: string, roles?: MsRole[]];

function company(people: Who[], opts: { setup?: boolean; signedIn?: boolean } = {}): AppState {
  const state = emptyState();
  state.me = people[0]?.[0] ?? "";
  state.signedIn = opts.signedIn ?? true;
  for (const [id, roles] of people) {
    state.people.push({ id, name: id.toUpperCase(), initials: "", email: `${id}@firma.de`, title: "", ...(roles ? { msRoles: roles } : {}) });
  }
  if (opts.setup ?? true) state.setup = { origin: "setup" };
  return state;
}

describe("setup rights without a steward", () => {
  it.each([
    // who, roles, right, policy, setup exists, signed in, allowed
    ["owner", ["team-owner"], "editTemplates", undefined, true, true, true],
    ["member", ["team-member"], "editTemplates", undefined, true, true, false],
    ["member", ["team-member"], "createProjects", undefined, true, true, true],
    ["admin", ["global-admin"], "editTemplates", "owners", true, true, true],
    // Gates of the interface, not the security boundary: no known roles pass "members".
    ["outsider", [], "createProjects", "members", true, true, true],
    ["unknown", undefined, "createProjects", "members", true, true, true],
    ["unknown", undefined, "createProjects", "members", false, true, true],
    ["unknown", undefined, "createProjects", "members", true, false, true],
    ["picked", ["team-member"], "editTemplates", "selected", true, true, true],
    ["member", ["team-member"], "editTemplates", "selected", true, true, false],
  ] as const)("%s %j: %s under %s (setup %s, signed in %s) → %s", (who, roles, right, policy, setup, signedIn, allowed) => {
    const state = company([[who, roles ? [...roles] : undefined], ["boss", ["team-owner"]]], { setup, signedIn });
    if (policy) setRightPolicy(state, right, policy);
    if (!setup) delete state.setup;
    if (policy === "selected") setRightPerson(state, right, "picked", true);
    expect(hasSetupRight(state, right, who)).toBe(allowed);
  });

  it("a company where nobody has a team role lets everybody create projects while it works locally", () => {
    const state = company([["a"], ["b"]], { signedIn: false });
    expect(hasSetupRight(state, "createProjects", "a")).toBe(true);
    expect(hasSetupRight(state, "createProjects", "b")).toBe(true);
    expect(hasSetupRight(state, "createProjects", "nobody")).toBe(false);
  });
});

describe("steward test", () => {
  function withSteward(via: "setup" | "takeover"): AppState {
    const state = company([["me", ["team-member"]], ["steward", ["team-owner"]], ["admin", ["global-admin"]], ["owner", ["team-owner"]]]);
    state.setup!.steward = { id: "steward", email: "Steward@Firma.de", via };
    state.setup!.coStewards = [{ id: "", email: "me@firma.de" }];
    state.setup!.editTemplates = "selected";
    return state;
  }

  it("a steward from the first setup who is still there: others, admins included, are no stewards", () => {
    const state = withSteward("setup");
    const admin = state.people.find((p) => p.id === "admin")!;
    expect(isSteward(state.people.find((p) => p.id === "steward"), state)).toBe(true);
    expect(isSteward(state.people[0], state)).toBe(true); // co-steward by e-mail
    expect(isSteward(admin, state)).toBe(false);
    expect(hasSetupRight(state, "editTemplates", "admin")).toBe(true);
    expect(isSteward(state.people.find((p) => p.id === "owner"), state)).toBe(false);
  });

  it("after a take-over, administrators and team owners count as stewards", () => {
    const state = withSteward("takeover");
    expect(isSteward(state.people.find((p) => p.id === "owner"), state)).toBe(true);
  });

  it("once the team roles are known, a steward who left the team is gone and every team owner passes", () => {
    const state = withSteward("setup");
    state.people.find((p) => p.id === "steward")!.msRoles = [];
    expect(stewardGone(state)).toBe(false);
    state.graph = { teamRolesAt: "2026-01-01T00:00:00Z" };
    expect(stewardGone(state)).toBe(true);
    expect(isSteward(state.people.find((p) => p.id === "owner"), state)).toBe(true);
    expect(hasSetupRight(state, "editTemplates", "owner")).toBe(true);
  });

  it("a deleted directory account makes the steward gone; the signed-in steward never is", () => {
    const state = withSteward("setup");
    state.setup!.steward = { id: "x", email: "x@firma.de", aad: "AAD-1", via: "setup" };
    state.graph = { stewardDeleted: "aad-1" };
    expect(stewardGone(state)).toBe(true);
    state.setup!.steward = { id: "me", email: "me@firma.de", via: "setup" };
    state.graph = { stewardDeleted: "me@firma.de" };
    expect(stewardGone(state)).toBe(false);
  });

  it("without a steward, whoever sets the company up first passes", () => {
    const state = company([["new"], ["boss", ["team-owner"]]]);
    delete state.setup!.origin;
    expect(isSteward(state.people[0], state)).toBe(true);
    state.setup!.origin = "setup";
    expect(isSteward(state.people[0], state)).toBe(false);
    expect(isSteward(state.people[1], state)).toBe(true);
  });

  it("a gone steward in a company without owners: anybody may take over", () => {
    const state = company([["me"], ["steward", ["team-member"]], ["known", ["team-member"]]]);
    state.setup!.steward = { id: "steward", via: "setup" };
    state.graph = { stewardDeleted: "steward@firma.de" };
    state.people[1].email = "steward@firma.de";
    state.setup!.steward = { id: "steward", email: "steward@firma.de", via: "setup" };
    expect(isSteward(state.people[0], state)).toBe(true);
    expect(isSteward(state.people[2], state)).toBe(true);
    state.people.push({ id: "boss", name: "boss", msRoles: ["team-owner"] } as AppState["people"][number]);
    expect(isSteward(state.people[0], state)).toBe(false);
  });
});

describe("approval", () => {
  function project(who?: "lead" | "owners" | "members"): { state: AppState; task: Task; buckets: Bucket[] } {
    const state = company([["me", ["team-member"]], ["lead", ["team-member"]], ["boss", ["team-owner"]]]);
    if (who) setApproval(state, who);
    state.projects.push({ id: "p", ownerId: "lead" } as AppState["projects"][number]);
    const b = (id: string, kind: Bucket["kind"], extra: Partial<Bucket> = {}): Bucket => ({ id, projectId: "p", name: id, kind, order: state.buckets.length, ...extra });
    state.buckets.push(b("todo", "open", { isDefault: true }), b("review", "active", { review: true }), b("done", "done"));
    const task = { id: "t", projectId: "p", bucketId: "todo" } as Task;
    state.tasks.push(task);
    return { state, task, buckets: state.buckets };
  }

  it("with approval by the lead, a member's move to done goes to review, and out of review it is blocked", () => {
    const { state, task, buckets } = project("lead");
    const done = buckets[2];
    expect(approvalCheck(state, task, done, "me")).toEqual({ kind: "review", bucket: buckets[1] });
    expect(doneAction(state, task, "me")).toBe("review");
    task.bucketId = "review";
    expect(approvalCheck(state, task, done, "me")).toEqual({ kind: "blocked", reason: "Freigabe durch LEAD" });
    expect(doneAction(state, task, "me")).toBe("waiting");
    expect(approvalCheck(state, task, done, "lead")).toEqual({ kind: "ok" });
  });

  it.each([
    ["members", "me", true],
    ["owners", "me", false],
    ["owners", "boss", true],
    ["lead", "lead", true],
    ["lead", "boss", false],
  ] as const)("under %s, %s may approve: %s", (who, person, may) => {
    const { state } = project(who);
    expect(canApprove(state, "p", person)).toBe(may);
  });

  it("a project without a review status lets anybody finish tasks", () => {
    const { state, task, buckets } = project("owners");
    state.buckets.splice(1, 1);
    expect(approvalCheck(state, task, buckets[1], "me")).toEqual({ kind: "ok" });
  });

  it("moves that don't finish the task and tasks already done need no approval", () => {
    const { state, task, buckets } = project("owners");
    expect(approvalCheck(state, task, buckets[1], "me")).toEqual({ kind: "ok" });
    task.bucketId = "done";
    expect(approvalCheck(state, task, buckets[2], "me")).toEqual({ kind: "ok" });
  });

  it("naming approvers, and editing the approver list", () => {
    const { state } = project("owners");
    expect(approversMessage(state, "p")).toBe("Freigabe durch BOSS");
    state.people[2].msRoles = [];
    expect(approversMessage(state, "p")).toBe("—");
    setApproval(state, "members");
    expect(state.setup!.approval).toBeUndefined();
    setApprover(state, "me", true);
    expect(state.setup!.approval).toEqual({ who: "selected", ids: ["me"] });
    expect(canApprove(state, "p", "me")).toBe(true);
    setApprover(state, "me", false);
    expect(state.setup!.approval).toEqual({ who: "selected", ids: [] });
  });

  it("only administrators may grant consent", () => {
    expect(canGrantConsent({ msRoles: ["privileged-role-admin"] } as never)).toBe(true);
    expect(canGrantConsent({ msRoles: ["team-owner"] } as never)).toBe(false);
  });
});
