// Wires the domain library's parts of the tree upgrade into `upgradeState`.
// The store imports this file before it loads the stored tree, so every step
// registered here runs on the first load. Domain modules add one line each
// (the company root derivation joins once the storage module has it).

import { setUpgradeSteps } from "./upgrade";
import { upgradeStatuses } from "./workflow";

setUpgradeSteps({
  upgradeStatuses: (statuses) => upgradeStatuses(statuses as Parameters<typeof upgradeStatuses>[0]),
});
