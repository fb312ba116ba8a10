import { describe, expect, it } from "vitest";
import type { AppState } from "../../core/records";
import { baseTree, project } from "../shared/testTree";
import { channelLinkKind, projectChannel, setProjectChannel } from "./projectChannels";

function tree(): AppState {
  const s = baseTree();
  s.projects = [project("p1", "Hafen", { teamsChannelId: "ch1", graph: { id: "g-p1" } }), project("p2", "Mühle", { teamsChannelId: "" })];
  s.channels = [
    { id: "ch1", kind: "channel", name: "Hafen", memberIds: [], projectId: "p1" },
    { id: "ch2", kind: "channel", name: "Mühle", memberIds: [], graph: { id: "g-ch2" } },
    { id: "ch3", kind: "channel", name: "Allgemein", memberIds: [] },
  ];
  return s;
}

describe("the Teams channel of a project", () => {
  it("is the stored link, else a free channel of the same name, else none", () => {
    const s = tree();
    expect([projectChannel(s, "p1")?.id, channelLinkKind(s, "p1")]).toEqual(["ch1", "stored"]);
    expect([projectChannel(s, "p2")?.id, channelLinkKind(s, "p2")]).toEqual(["ch2", "name"]);
    s.channels[1].name = "Anderes";
    expect([projectChannel(s, "p2"), channelLinkKind(s, "p2")]).toEqual([undefined, null]);
  });

  it.each([
    ["taking another project's channel moves it over", "p2", "ch1", { p1: "", p2: "ch1" }, { ch1: "p2", ch2: undefined }],
    ["unlinking frees the channel and keeps the choice for the sync", "p1", null, { p1: "", p2: "" }, { ch1: undefined, ch2: undefined }],
    ["linking a new channel lets go of the old one", "p1", "ch2", { p1: "ch2", p2: "" }, { ch1: undefined, ch2: "p1" }],
  ] as const)("%s", (_what, projectId, channelId, teams, owners) => {
    const s = tree();
    setProjectChannel(s, projectId, channelId);
    expect(Object.fromEntries(s.projects.map((p) => [p.id, p.teamsChannelId]))).toEqual(teams);
    expect({ ch1: s.channels[0].projectId, ch2: s.channels[1].projectId }).toEqual(owners);
    if (projectId === "p1") expect(s.projects[0].graph?.extra?.channelId).toBe(channelId ? "g-ch2" : "none");
  });
});
