// The Teams channel a project is linked to by record: the channel named by
// the project's channel id, or a channel that names the project. Kept apart
// from the channel functions so that naming and creation can ask it without
// an import cycle.
import type { AppState, Channel, Project } from "../../core/records";

export function storedChannel(state: AppState, project: Pick<Project, "id" | "teamsChannelId">): Channel | undefined {
  return state.channels.find(
    (c) => c.kind === "channel" && ((!!project.teamsChannelId && c.id === project.teamsChannelId) || c.projectId === project.id),
  );
}
