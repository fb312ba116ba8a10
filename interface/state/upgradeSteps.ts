// Wires the domain library's parts of the tree upgrade into `upgradeState`.
// The store imports this file before it loads the stored tree, so every step
// registered here runs on the first load. Domain modules add one line each.

import { setUpgradeSteps } from "./core/upgrade";
import { upgradeStatuses } from "./domain/workflow/workflow";
import { deriveCompanyRoot } from "./domain/files/storagePlaces";
// Registers the project-state selectors with the digest and the mail counts.
import "./domain/projects/projectState";

setUpgradeSteps({
  upgradeStatuses: (statuses) => upgradeStatuses(statuses as Parameters<typeof upgradeStatuses>[0]),
  deriveCompanyRoot: (state) => deriveCompanyRoot(state),
});
