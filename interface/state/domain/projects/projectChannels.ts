// The Teams channel of a project: which channel of the company team it is
// linked to, how that link was found, and changing it.
import type { AppState, Channel } from "../../core/records";
import { projectObjectName } from "../naming/naming";
import { storedChannel } from "./channelLink";

export { storedChannel };

/** The channels of the company team (not chats). */
export function companyChannels(state: AppState): Channel[] {
  return state.channels.filter((c) => c.kind === "channel");
}

/** The project's channel: the stored link, else a channel of the company team whose name is the project's channel name. */
export function projectChannel(state: AppState, projectId: string): Channel | undefined {
  const project = state.projects.find((p) => p.id === projectId);
  if (!project) return undefined;
  const stored = storedChannel(state, project);
  if (stored) return stored;
  const name = projectObjectName(state, "channel", project).toLowerCase();
  return companyChannels(state).find((c) => !c.projectId && c.name.trim().toLowerCase() === name);
}

/** "stored" for a recorded link, "name" for one found only by the channel's name, null without a channel. */
export function channelLinkKind(state: AppState, projectId: string): "stored" | "name" | null {
  const project = state.projects.find((p) => p.id === projectId);
  if (!project) return null;
  if (storedChannel(state, project)) return "stored";
  return projectChannel(state, projectId) ? "name" : null;
}

/**
 * Links the project to one channel (or to none): every other channel lets go
 * of the project, the chosen one lets go of any other project, and the
 * channel's Graph id ("none" when unlinking) is kept in the project's Graph
 * extras (of a project that has them) so a sync does not link it by name
 * again.
 */
export function setProjectChannel(state: AppState, projectId: string, channelId: string | null): void {
  const project = state.projects.find((p) => p.id === projectId);
  if (!project) return;
  const chosen = channelId ? state.channels.find((c) => c.id === channelId && c.kind === "channel") : undefined;
  for (const c of state.channels) {
    if (c.projectId === projectId && c !== chosen) delete c.projectId;
  }
  if (chosen) {
    for (const other of state.projects) if (other.id !== projectId && other.teamsChannelId === chosen.id) other.teamsChannelId = "";
    chosen.projectId = projectId;
  }
  project.teamsChannelId = chosen?.id ?? "";
  project.links = { ...project.links, channel: !!chosen };
  // Only a project that lives in Microsoft 365 has extras to keep it in.
  if (project.graph) project.graph.extra = { ...(project.graph.extra ?? {}), channelId: chosen ? chosen.graph?.id ?? chosen.id : "none" };
}
