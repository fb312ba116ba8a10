// The worker that decompresses the host's answer of the stored state, so that tens of
// megabytes of it come in without a task of the page's own.
import { answerUnpack } from "./gunzip";

const scope = self as unknown as Worker;
scope.onmessage = (e: MessageEvent<Uint8Array>) => {
  void answerUnpack(e.data, (answer, transfer) => scope.postMessage(answer, transfer));
};
