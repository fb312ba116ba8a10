// What the connect and consent panels remember and read: the requests sent
// to IT (kept across restarts so the sign-in screen reopens where it left
// off), IT's reply with client id and tenant, and the checks of the typed
// addresses.
import { CONSENT_REQUEST, IT_REQUEST } from './signin';

export interface StoredRequest {
  to: string;
  email?: string;
  at: string;
}

/** When this page was loaded: a request stored before it comes from an earlier start. */
const PAGE_LOADED_AT = Date.now();
let panelShown = false;

/** The connect panel tells that it was shown in this page. */
export function markConnectShown(): void {
  panelShown = true;
}

/**
 * After a restart the person who sent the guide to IT finds the connect panel again: when the
 * panel was not shown in this page yet, an IT request is stored from an earlier start, no
 * Microsoft account is attached and no application id is set, `open` shows it.
 */
export async function resumeConnect(deps: { attached: boolean; clientId: () => Promise<string>; open: () => void; request?: StoredRequest | null }): Promise<boolean> {
  const request = deps.request === undefined ? readRequest(IT_REQUEST) : deps.request;
  if (panelShown || deps.attached || !request || !(Date.parse(request.at) < PAGE_LOADED_AT)) return false;
  if ((await deps.clientId().catch(() => null)) !== '') return false;
  if (panelShown) return false;
  deps.open();
  return true;
}

function storage(): Storage | null {
  try {
    return typeof localStorage === 'undefined' ? null : localStorage;
  } catch {
    return null;
  }
}

/** A stored request; one that does not parse or lacks a text `at` counts as none. */
export function readRequest(key: typeof CONSENT_REQUEST | typeof IT_REQUEST, from: Pick<Storage, 'getItem'> | null = storage()): StoredRequest | null {
  try {
    const raw = from?.getItem(key);
    const v = raw ? (JSON.parse(raw) as Partial<StoredRequest> | null) : null;
    if (!v || typeof v !== 'object' || typeof v.at !== 'string') return null;
    return { to: typeof v.to === 'string' ? v.to : '', ...(typeof v.email === 'string' ? { email: v.email } : {}), at: v.at };
  } catch {
    return null;
  }
}

export function writeRequest(key: typeof CONSENT_REQUEST | typeof IT_REQUEST, value: StoredRequest, to: Pick<Storage, 'setItem'> | null = storage()): void {
  try {
    to?.setItem(key, JSON.stringify(value));
  } catch {
    // A full or blocked storage only loses the reminder of what was sent.
  }
}

const GUIDS = /[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}/gi;

/** IT's whole reply pasted into the client id field: the first GUID is the client id, the second the tenant. */
export function replyIds(text: string): { clientId: string; tenant?: string } | null {
  const found = text.match(GUIDS) ?? [];
  if (!found.length) return null;
  return found.length >= 2 ? { clientId: found[0]!, tenant: found[1]! } : { clientId: found[0]! };
}

const DOMAIN = /^[A-Za-z0-9-]+(\.[A-Za-z0-9-]+)+$/;
const GUID = /^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/i;

/** A tenant is a directory id or a domain of dotted labels. */
export function validTenant(text: string): boolean {
  const v = text.trim();
  return GUID.test(v) || DOMAIN.test(v);
}

/** Something, an at sign, something, a dot and something; no blanks and no further at signs. */
export function validEmail(text: string): boolean {
  return /^[^\s@]+@[^\s@]+\.[^\s@]+$/.test(text.trim());
}

export const SAMPLE_TENANT = 'contoso.onmicrosoft.com';
