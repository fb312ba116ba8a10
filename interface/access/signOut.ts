// Signing out: on the sample data or without a Microsoft account only the
// state is marked signed out; otherwise the engine first sends what it can,
// the dialog asks whether the account's data stays on this PC, and the
// engine signs out before the signed-out state brings back the sign-in screen.
import { t } from '../shell/lang';
import type { AppState } from '../state/core/records';

export type SignOutAnswer = 'keep' | 'wipe' | null;

export interface SignOutEngine {
  status(): { account?: unknown; pending?: number } | null;
  flush?(): Promise<unknown>;
  logout?(options?: { wipe?: boolean }): Promise<unknown>;
}

export interface SignOutDeps {
  mode: () => 'demo' | 'real';
  engine: () => SignOutEngine | null;
  mutate: (label: string, recipe: (d: AppState) => unknown, options: { undoable: false }) => void;
  ask: (request: { email: string; pending: number }) => Promise<SignOutAnswer>;
  resetSignedOut: () => Promise<void>;
}

function accountEmail(account: unknown): string | null {
  const a = account as { email?: unknown } | null | undefined;
  return a && typeof a.email === 'string' ? a.email : null;
}

/** Answers what happened: "local", the dialog's answer, or null when cancelled. */
export async function signOutWith(d: SignOutDeps): Promise<'local' | 'keep' | 'wipe' | null> {
  const engine = d.engine();
  const email = accountEmail(engine?.status()?.account);
  if (d.mode() !== 'real' || !engine || !email) {
    d.mutate(t('common.signOut'), (s) => void (s.signedIn = false), { undoable: false });
    return 'local';
  }
  try {
    await engine.flush?.();
  } catch {
    // What could not be sent stays pending and is counted below.
  }
  const answer = await d.ask({ email: accountEmail(engine.status()?.account) ?? email, pending: Number(engine.status()?.pending ?? 0) });
  if (!answer) return null;
  await engine.logout?.({ wipe: answer === 'wipe' });
  await d.resetSignedOut();
  return answer;
}
