// A min-heap of items by the time each had when it was pushed. An item is pushed again whenever its
// time changes; the old node goes stale and is passed over, as is any node the owner no longer
// counts as waiting, so the owner never has to find a node to take it out.

interface Node<T> {
  at: number;
  item: T;
}

export interface TimeHeap<T> {
  push(item: T): void;
  /** The next item whose time is at or before `now`, taken out; undefined when none is due. */
  popDue(now: number): T | undefined;
  /** The waiting item with the earliest time, left in. */
  first(): T | undefined;
  /** Drops the stale nodes once they outnumber the live ones. */
  compact(live: number): void;
  readonly size: number;
}

/**
 * `timeOf` is an item's current time; `waits` says whether the owner still has the item waiting.
 * A node is live while both hold: its time is the item's time and the item waits.
 */
export function createTimeHeap<T>(timeOf: (item: T) => number, waits: (item: T) => boolean): TimeHeap<T> {
  let nodes: Node<T>[] = [];
  const live = (n: Node<T>) => n.at === timeOf(n.item) && waits(n.item);

  function up(i: number): void {
    const n = nodes[i];
    while (i > 0) {
      const parent = (i - 1) >> 1;
      if (nodes[parent].at <= n.at) break;
      nodes[i] = nodes[parent];
      i = parent;
    }
    nodes[i] = n;
  }

  function down(i: number): void {
    const n = nodes[i];
    for (;;) {
      let child = 2 * i + 1;
      if (child >= nodes.length) break;
      if (child + 1 < nodes.length && nodes[child + 1].at < nodes[child].at) child += 1;
      if (nodes[child].at >= n.at) break;
      nodes[i] = nodes[child];
      i = child;
    }
    nodes[i] = n;
  }

  function popTop(): Node<T> {
    const top = nodes[0];
    const last = nodes.pop()!;
    if (nodes.length) {
      nodes[0] = last;
      down(0);
    }
    return top;
  }

  // Takes stale nodes off the top, so that the top is live (or the heap empty).
  function clean(): void {
    while (nodes.length && !live(nodes[0])) popTop();
  }

  return {
    push(item) {
      nodes.push({ at: timeOf(item), item });
      up(nodes.length - 1);
    },
    popDue(now) {
      clean();
      if (!nodes.length || nodes[0].at > now) return undefined;
      return popTop().item;
    },
    first() {
      clean();
      return nodes[0]?.item;
    },
    compact(count) {
      if (nodes.length <= 2 * count + 64) return;
      const kept = nodes.filter(live);
      nodes = [];
      for (const n of kept) {
        nodes.push(n);
        up(nodes.length - 1);
      }
    },
    get size() {
      return nodes.length;
    },
  };
}
