// The follower's side of the window handshake: announce this window to the main window, wait
// for its start state, queue the messages that arrive before the follower is attached, and
// call the main window by name.
import { shellBridge } from '../hostShell';
import { ownWindow, scopeWindow, windowParam } from '../page';
import { ev, type Bus, type Stand } from './bus';

export const STAND_WAIT_MS = 15_000;
export const CALL_WAIT_MS = 60_000;

type Handler = (event: string, payload: unknown) => void;

export function createFollowerStart(bus: Bus, owner: string, waits = { stand: STAND_WAIT_MS, call: CALL_WAIT_MS }) {
  let stand: Stand | null = null;
  let handler: Handler | null = null;
  const queued: [string, unknown][] = [];
  const calls = new Map<number, { resolve(v: unknown): void; reject(e: Error): void; timer: ReturnType<typeof setTimeout> }>();
  let lastCall = 0;
  let standArrived: ((s: Stand) => void) | null = null;

  bus.listen(ev('stand'), (payload) => {
    stand = payload as Stand;
    standArrived?.(stand);
  });
  // The transfer list comes right after "stand", before the follower is attached: it is queued too.
  for (const word of ['aenderungen', 'neu-anmelden', 'verlauf-ok', 'abgelehnt', 'uebertragungen']) {
    const name = ev(word);
    bus.listen(name, (payload) => {
      if (handler) handler(name, payload);
      else queued.push([name, payload]);
    });
  }
  bus.listen(ev('antwort'), (payload) => {
    const a = payload as { id: number; ok: boolean; value?: unknown; error?: string };
    const call = calls.get(a.id);
    if (!call) return;
    calls.delete(a.id);
    clearTimeout(call.timer);
    if (a.ok) call.resolve(a.value ?? null);
    else call.reject(new Error(a.error ?? '?'));
  });

  async function handshake(): Promise<Stand> {
    const arrived = new Promise<Stand>((resolve, reject) => {
      if (stand) return resolve(stand);
      const timer = setTimeout(() => reject(new Error('Hauptfenster antwortet nicht')), waits.stand);
      standArrived = (s) => {
        clearTimeout(timer);
        standArrived = null;
        resolve(s);
      };
    });
    await bus.emitTo('main', ev('hallo'), { label: bus.label, owner });
    return arrived;
  }

  function connect(next: Handler): void {
    handler = next;
    for (const [name, payload] of queued.splice(0)) next(name, payload);
  }

  function callLeader(name: string, args: unknown = null): Promise<unknown> {
    const id = ++lastCall;
    return new Promise((resolve, reject) => {
      const timer = setTimeout(() => {
        calls.delete(id);
        reject(new Error(`Hauptfenster antwortet nicht (${name})`));
      }, waits.call);
      calls.set(id, { resolve, reject, timer });
      bus.emitTo('main', ev('aufruf'), { label: bus.label, id, name, args: args ?? null }).catch((e: unknown) => {
        calls.delete(id);
        clearTimeout(timer);
        reject(e instanceof Error ? e : new Error(String(e)));
      });
    });
  }

  return {
    handshake,
    label: () => bus.label,
    announced: () => stand,
    connect,
    callLeader,
    showInMain: (hash?: string) => bus.emitTo('main', ev('hauptfenster'), { hash: hash ?? null }),
  };
}

export type FollowerStart = ReturnType<typeof createFollowerStart>;

// This page's follower start: in a secondary window of the desktop host only.
let page: FollowerStart | null = null;

export function pageStart(): FollowerStart | null {
  if (page) return page;
  const bridge = shellBridge();
  if (!bridge || !ownWindow) return null;
  const owner = windowParam ?? (scopeWindow ? `bereich:${scopeWindow}` : 'main');
  page = createFollowerStart(
    {
      label: bridge.label,
      listen: (event, handler) => bridge.listen(event, (payload) => handler(payload)),
      emit: (event, payload) => bridge.emit(event, payload),
      emitTo: (target, event, payload) => bridge.emitTo(target, event, payload),
      invoke: (name, payload) => bridge.invoke(name, payload ?? {}),
    },
    owner,
  );
  return page;
}

/** The handshake of this page; nothing outside a secondary window. */
export async function handshake(): Promise<void> {
  await pageStart()?.handshake();
}

/** Calls the main window by name (the follower's sync engine hands its rounds over this way). */
export function callLeader(name: string, args?: unknown): Promise<unknown> {
  const start = pageStart();
  return start ? start.callLeader(name, args) : Promise.reject(new Error('Nur im Hauptfenster'));
}
