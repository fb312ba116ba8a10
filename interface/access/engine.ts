// What the sign-in overlay reaches of Microsoft 365: the running sync engine,
// the sign-in adapter's configuration, the sign-in action and the consent
// hooks. The entry sets them when the sync starts; without them every screen
// here works on the sample data or locally.
import { useSyncExternalStore } from 'react';

/** The account the host's sign-in answers. */
export interface SignedAccount {
  tenantId: string;
  userId: string;
  name: string;
  email: string;
  scopes: string[];
  [field: string]: unknown;
}

export interface AccessEngine {
  status(): { account?: unknown; capabilities?: Record<string, unknown> | null; syncing?: boolean; pending?: number } | null;
  login(): Promise<unknown>;
  adopt?(account: SignedAccount | null): Promise<unknown>;
  logout?(): Promise<void>;
  cancelLogin(): void;
  refreshAccess(): Promise<unknown>;
  syncNow?(): Promise<unknown>;
  rebuild?(): Promise<unknown>;
}

export interface AccessAuth {
  getConfig(): Promise<{ clientId: string; tenantId?: string; authorityHost?: string; [field: string]: unknown }>;
  login?(hint?: string | null): Promise<SignedAccount>;
  setConfig?(patch: { clientId?: string; tenantId?: string }): Promise<unknown>;
  adminConsentUrl?(tenant?: string | null): Promise<string>;
}

export interface ConsentHooks {
  pending(): Promise<SignedAccount | null>;
  check(): Promise<boolean>;
  consentSelf(hint?: string | null): Promise<unknown>;
  tenantOf(email: string): Promise<string | null>;
  accountHint(): Promise<string | null>;
}

/** The engine's sign-in; `adopts` when its login puts the account into the state itself. */
export type SignInAction = { login: () => Promise<unknown>; adopts?: boolean };

let engine: AccessEngine | null = null;
let auth: AccessAuth | null = null;
let signIn: SignInAction | null = null;
let consent: ConsentHooks | null = null;

export function setAccessEngine(next: AccessEngine | null, nextAuth: AccessAuth | null = null): void {
  engine = next;
  auth = nextAuth;
}

export const accessEngine = (): AccessEngine | null => engine;
export const accessAuth = (): AccessAuth | null => auth;

export function setSignInAction(next: SignInAction | null): void {
  signIn = next;
}

export const signInAction = (): SignInAction | null => signIn;

export function setConsentHooks(next: ConsentHooks | null): void {
  consent = next;
}

export const consentHooks = (): ConsentHooks | null => consent;

/** The pull step the engine is at, for the connecting view. */
export interface PullProgress {
  step: string | null;
  count: number;
  at: number;
}

const IDLE: PullProgress = { step: null, count: 0, at: 0 };
const noChange = () => () => {};
// Calls one store hook like the engine's, so that swapping the two keeps the hook order.
const useIdle = (): PullProgress => useSyncExternalStore(noChange, () => IDLE, () => IDLE);
let useProgressHook: () => PullProgress = useIdle;

export function setProgressSource(hook: (() => PullProgress) | null): void {
  useProgressHook = hook ?? useIdle;
}

/** The engine's pull progress as a view hook; idle without an engine. */
export function usePullProgress(): PullProgress {
  return useProgressHook();
}
