// The company setup this user joined, as remembered in the personal settings on every device:
// of two remembered records the later one wins.

export interface JoinedSetup {
  /** Drive id, "/" and item id of the setup's folder. */
  anchor: string;
  at: string;
  originAt?: string;
  by?: string;
}

/** Of two remembered joined setups the one with the later `at` (either one when the other is missing). */
export function laterJoinedSetup(a: JoinedSetup | null | undefined, b: JoinedSetup | null | undefined): JoinedSetup | undefined {
  if (!a) return b ?? undefined;
  if (!b) return a;
  return b.at > a.at ? b : a;
}
