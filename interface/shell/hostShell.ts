// The window shell's script interface, injected by the desktop host into the
// top frame before the interface's own scripts. Absent in a plain browser.
//
// Feature code reaches the host through the platform object; this module is
// only for the few callers that run before the platform exists or must keep
// working when it failed (the log, the fault screen, the boot).

export interface ShellInvokeOptions {
  headers?: Record<string, string>;
}

export interface ShellBridge {
  invoke(name: string, payload?: unknown, options?: ShellInvokeOptions): Promise<unknown>;
  listen(event: string, handler: (payload: unknown, event: string) => void): () => void;
  /** Answers the host's questions of that name (one answerer per name); the result goes back to
   * the host in the same call. Returns the function that stops answering. */
  answer(name: string, handler: (payload: unknown) => unknown): () => void;
  emit(event: string, payload?: unknown): Promise<unknown>;
  emitTo(target: string, event: string, payload?: unknown): Promise<unknown>;
  readonly label: string;
}

/** The shell bridge of this page, or null outside the desktop host. */
export function shellBridge(): ShellBridge | null {
  const g = globalThis as { __drovantaShell?: ShellBridge };
  return g.__drovantaShell ?? null;
}

/** Calls a host command; rejects with the host's error string, or "no host" outside the desktop host. */
export function hostInvoke<T = unknown>(name: string, payload?: unknown, options?: ShellInvokeOptions): Promise<T> {
  const bridge = shellBridge();
  if (!bridge) return Promise.reject(new Error('no host'));
  return bridge.invoke(name, payload ?? {}, options) as Promise<T>;
}
