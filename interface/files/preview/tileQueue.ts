// The tile queue: a request waits a moment (rows scrolled past quickly never
// start work), then at most two tiles are made at once, newest request first,
// so the rows the user looks at now come before the ones scrolled away from.

export interface TileQueue {
  request<T>(make: () => Promise<T | null>, signal: AbortSignal): Promise<T | null>;
  state(): { running: number; waiting: number };
}

export function createTileQueue(delayMs: number, parallel: number): TileQueue {
  const waiting: (() => void)[] = [];
  let running = 0;
  const pump = () => {
    while (running < parallel && waiting.length) waiting.pop()!();
  };
  return {
    state: () => ({ running, waiting: waiting.length }),
    request<T>(make: () => Promise<T | null>, signal: AbortSignal): Promise<T | null> {
      return new Promise<T | null>((resolve) => {
        if (signal.aborted) return resolve(null);
        let queued: (() => void) | null = null;
        let started = false;
        const timer = setTimeout(() => {
          queued = () => {
            queued = null;
            started = true;
            running += 1;
            make()
              .catch(() => null)
              .then((v) => {
                running -= 1;
                resolve(signal.aborted ? null : v);
                pump();
              });
          };
          waiting.push(queued);
          pump();
        }, delayMs);
        signal.addEventListener(
          'abort',
          () => {
            clearTimeout(timer);
            if (started) return;
            if (queued) {
              const at = waiting.indexOf(queued);
              if (at >= 0) waiting.splice(at, 1);
            }
            resolve(null);
          },
          { once: true },
        );
      });
    },
  };
}
