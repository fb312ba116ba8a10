// The small operations every screen of the sign-in overlay uses: which account
// and which access the state stands on, the host's sign-in configuration,
// asking the engine to read the granted scopes again, the full-access dialog,
// and who can read a shared mailbox.
import type { AppState, Mailbox } from '../state/core/records';
import { sharedMailboxPeople } from '../state/domain/setup/setup';
import { getMode } from '../state/core/store';
import { openDialog } from '../layout/frame';
import { t } from '../shell/lang';
import { accessReport, PERSONAL_TENANT_ID, simulatedScopes, type AccessReport, type AccountKind } from './access';
import { accessAuth, accessEngine, type SignedAccount } from './engine';

export interface AccessContext {
  kind: AccountKind;
  mode: 'graph' | 'local' | 'sim';
  report: AccessReport;
  tenant?: string;
}

function signedAccount(): SignedAccount | null {
  const a = accessEngine()?.status()?.account as SignedAccount | null | undefined;
  return a && typeof a === 'object' && typeof a.tenantId === 'string' ? a : null;
}

/** The access of the state: the signed-in account's, none in local mode, the simulated one on the sample data. */
export function accessContext(state: AppState, mode: string = getMode()): AccessContext {
  const account = signedAccount();
  if (account) {
    const kind: AccountKind = account.tenantId.toLowerCase() === PERSONAL_TENANT_ID ? 'personal' : 'work';
    return { kind, mode: 'graph', report: accessReport(state, account.scopes ?? [], kind), tenant: account.tenantId };
  }
  if (mode === 'real') return { kind: 'none', mode: 'local', report: accessReport(state, [], 'none') };
  return { kind: 'work', mode: 'sim', report: accessReport(state, simulatedScopes(state), 'work') };
}

/** The host's sign-in configuration, or nothing without an adapter or when the call fails. */
export async function authConfig(): Promise<Awaited<ReturnType<NonNullable<ReturnType<typeof accessAuth>>['getConfig']>> | null> {
  const auth = accessAuth();
  if (!auth) return null;
  try {
    return await auth.getConfig();
  } catch {
    return null;
  }
}

/** Asks the running engine to read the granted scopes again; nothing without one. */
export async function recheckAccess(): Promise<void> {
  const engine = accessEngine();
  if (engine) await engine.refreshAccess();
}

export function openFullAccess(): void {
  openDialog({ type: 'full-access' });
}

/** Who can read a shared mailbox, as far as this installation knows. */
export function accessText(state: AppState, mailbox: Mailbox): string {
  const { people, othersUnknown } = sharedMailboxPeople(state, mailbox);
  if (othersUnknown) {
    const first = people.length ? t('access.mailboxReadByYou') : t('access.mailboxNotRead');
    return `${first} · ${t('access.mailboxOthersUnknown')}`;
  }
  return people.length ? people.map((p) => p.name).join(', ') : t('access.nobody');
}
