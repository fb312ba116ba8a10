// The synthetic disk's worker: holds the generated tree and answers the page's
// requests one at a time, in the order they arrive.
import { DiskTree, type DiskOp } from "./diskTree";

export interface DiskWorkerRequest {
  id: number;
  op: string;
  args: unknown[];
}

export type DiskWorkerReply = { id: number; value: unknown } | { id: number; error: string };

const tree = new DiskTree();

function answer(op: string, args: unknown[]): unknown {
  switch (op) {
    case "setRoots":
      tree.setRoots(args[0] as Parameters<DiskTree["setRoots"]>[0], Number(args[1]), String(args[2]));
      return null;
    case "scan":
      return tree.scan(String(args[0]), (args[1] as string | null) ?? null, args[2] as number | null | undefined);
    case "apply":
      return tree.apply(args[0] as DiskOp[]);
    case "write":
      return tree.write(String(args[0]), Number(args[1]));
    case "mkdirp":
      tree.mkdirp(String(args[0]));
      return null;
    case "list":
      return tree.list(String(args[0]), String(args[1] ?? ""), (args[2] as object) ?? {});
    case "search":
      return tree.search(String(args[0] ?? ""), (args[1] as Parameters<DiskTree["search"]>[1]) ?? null, Number(args[2] ?? 60));
    case "stat":
      return tree.stat(String(args[0]), String(args[1] ?? ""));
    case "stats":
      return (args[1] as string[]).map((rel) => tree.stat(String(args[0]), rel));
    case "status":
      return tree.status();
    default:
      throw new Error(`unbekannte Operation ${op}`);
  }
}

self.onmessage = (event: MessageEvent<DiskWorkerRequest>) => {
  const { id, op, args } = event.data;
  let reply: DiskWorkerReply;
  try {
    reply = { id, value: answer(op, args) };
  } catch (e) {
    reply = { id, error: e instanceof Error ? e.message : String(e) };
  }
  (self as unknown as Worker).postMessage(reply);
};
