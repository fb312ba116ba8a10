// The update commands of the window shell as tests stand them in: the status the host answers
// for a copy on the stable channel at 0.1.21, and a bridge whose commands are answered by
// handlers and whose events the test sends itself.

type Handler = (args: Record<string, unknown>) => unknown;

/** The host's `update_status` answer; `extra` sets what a test is about. */
export const updateStatus = (extra: Record<string, unknown> = {}) => ({
  supported: true,
  reason: null,
  channel: 'stable',
  channelFixed: false,
  currentVersion: '0.1.21',
  skip: null,
  justUpdated: null,
  ready: null,
  ...extra,
});

/** The update state of a loaded copy that updates itself, as the client keeps it after that answer. */
export const LOADED_UPDATE_STATE = { loaded: true, supported: true, channel: 'stable', channelFixed: false, currentVersion: '0.1.21' } as const;

/** Installs the stand-in bridge; a command without a handler is refused as the host refuses it. */
export function fakeUpdateHost(handlers: Record<string, Handler>) {
  const calls: { name: string; args: Record<string, unknown> }[] = [];
  const listeners = new Map<string, ((payload: unknown) => void)[]>();
  (globalThis as { __drovantaShell?: unknown }).__drovantaShell = {
    label: 'main',
    invoke: async (name: string, args: Record<string, unknown> = {}) => {
      calls.push({ name, args });
      const handler = handlers[name];
      if (!handler) throw `unknown command ${name}`;
      return handler(args);
    },
    listen: (event: string, handler: (payload: unknown) => void) => {
      listeners.set(event, [...(listeners.get(event) ?? []), handler]);
      return () => {};
    },
    emit: async () => {},
    emitTo: async () => {},
  };
  return {
    calls,
    count: (name: string) => calls.filter((c) => c.name === name).length,
    emit: (event: string, payload: unknown) => listeners.get(event)?.forEach((l) => l(payload)),
  };
}
