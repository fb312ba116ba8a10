// The company team: the team the setup names, unless the company works without one, else the
// team the sync engine found for the main storage.
import type { AppState } from "../../core/records";

interface FoundTeam {
  id?: string;
}

/** The company team's id; none when the setup's team source is "none". */
export function companyTeamId(state: AppState): string | undefined {
  const setup = state.setup;
  if (setup?.teamSource === "none") return undefined;
  if (setup?.teamId) return setup.teamId;
  const found = (state.graph?.docs as { team?: FoundTeam } | undefined)?.team;
  return found?.id || undefined;
}
