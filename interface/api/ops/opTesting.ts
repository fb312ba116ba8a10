// What the tests of the operation families share: a context over a plain state tree that
// records each change's label, the confirmations asked and an undo as the store's, a call by
// name, and the refusal a call ends with.
import type { AppState } from '../../state/core/records';
import { callOperation, OperationError, type ConfirmRequest, type OperationContext } from '../catalog';
import { opByName } from '../operations';

export function opContext(state: AppState, over: Partial<OperationContext> = {}) {
  let current = state;
  const labels: string[] = [];
  const before: AppState[] = [];
  const asked: ConfirmRequest[] = [];
  const ctx: OperationContext = {
    client: { id: 'c1', name: 'Agent', scopes: ['read', 'write'], confirm: 'none' },
    state: () => current,
    mutate: (label, recipe) => {
      labels.push(label);
      before.push(current);
      const copy = structuredClone(current);
      recipe(copy);
      current = copy;
    },
    confirm: async (request) => {
      asked.push(request);
      return true;
    },
    now: () => new Date('2026-03-02T10:00:00Z'),
    ...over,
  };
  // What the store's undo does: back to the tree before the last change.
  const undo = () => {
    current = before.pop()!;
  };
  return { ctx, labels, asked, undo, state: () => current };
}

export const callOp = (ctx: OperationContext, name: string, input: Record<string, unknown>) => callOperation(ctx, opByName(name)!, input);

export async function refusal(run: Promise<unknown>): Promise<{ status: number; message: string }> {
  try {
    await run;
  } catch (e) {
    if (e instanceof OperationError) return { status: e.status, message: e.message };
    throw e;
  }
  throw new Error('the call did not fail');
}
