// A worker that decompresses the host's answer of the stored state, or a piece of it, so that
// tens of megabytes of it come in without a task of the page's own.
import { answerUnpack, type UnpackJob } from "./gunzip";

const scope = self as unknown as Worker;
scope.onmessage = (e: MessageEvent<UnpackJob>) => {
  void answerUnpack(e.data, (answer, transfer) => scope.postMessage(answer, transfer));
};
