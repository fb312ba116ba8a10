// The fake's test controls: injected faults and the request log.
//
// A fault matches by method (or "*") and path: the address's path without its query, exact, or as
// a prefix when it ends in "*" ("/v1.0/me/messages*"). It applies `count` times (default 1; null
// for every request) and may:
//   status, body, headers   answer with these instead of the real answer
//   retryAfter              Retry-After in seconds; retryAfterDate: the same as an HTTP date
//   delayMs                 wait before answering (or before the real answer)
//   hold                    keep the request unanswered until {release: name} (or {release: true})
//   drop                    close the connection without any answer (while one is armed, idle
//                           connections are closed and answers close theirs, so that each
//                           request comes on a fresh connection, which no client sends again)
//   stall                   send the headers and part of the body, then nothing more
// Faults also apply to the requests inside a $batch (status, body and headers only).

export function createControl() {
  let faults = [];
  let log = [];
  let seq = 0;
  const held = new Map(); // name -> [resolve]
  const started = performance.now();
  const LOG_LIMIT = 100000;

  const pathMatches = (pattern, path) => (pattern.endsWith('*') ? path.startsWith(pattern.slice(0, -1)) : path === pattern);

  return {
    addFaults(list) {
      for (const f of Array.isArray(list) ? list : [list]) faults.push({ method: '*', count: 1, ...f, used: 0 });
    },
    clearFaults() {
      faults = [];
    },
    /** The first fault for this request that has uses left; counts the use. */
    take(method, path) {
      const f = faults.find((x) => (x.method === '*' || x.method === method) && pathMatches(x.path, path)
        && (x.count === null || x.used < x.count));
      if (!f) return null;
      f.used += 1;
      return f;
    },
    /** Whether a drop fault has uses left. */
    dropArmed: () => faults.some((f) => f.drop && (f.count === null || f.used < f.count)),
    /** Headers a fault adds to its answer. */
    faultHeaders(f) {
      const h = { ...(f.headers ?? {}) };
      if (f.retryAfter !== undefined) h['retry-after'] = String(f.retryAfter);
      if (f.retryAfterDate !== undefined) h['retry-after'] = new Date(Date.now() + f.retryAfterDate * 1000).toUTCString();
      return h;
    },
    hold(name) {
      return new Promise((resolve) => held.set(name, [...(held.get(name) ?? []), resolve]));
    },
    release(name) {
      for (const [key, waiting] of [...held]) {
        if (name !== true && key !== name) continue;
        held.delete(key);
        for (const go of waiting) go();
      }
    },
    heldCount: () => [...held.values()].reduce((n, w) => n + w.length, 0),
    /** A new log entry; the caller fills in status when it answers. */
    record(fields) {
      const entry = { seq: ++seq, at: Math.round((performance.now() - started) * 1000) / 1000, ...fields };
      log.push(entry);
      if (log.length > LOG_LIMIT) log = log.slice(-LOG_LIMIT / 2);
      return entry;
    },
    log: () => log,
    clearLog() {
      log = [];
    },
  };
}
