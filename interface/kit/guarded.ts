// Guarded changes: a labelled change whose recipe is tried on a copy first,
// so that a refusal never leaves an undo step and the user reads the reason
// in the domain's words.
import type { AppState } from '../state/core/records';
import type { MutateOptions } from '../state/core/storeCore';
import { toast } from './shellLinks';
import { kitStore, type KitStore } from './storeLink';

type Refusal = { ok: false; reason?: string };

function isRefusal(answer: unknown): answer is Refusal {
  return typeof answer === 'object' && answer !== null && (answer as { ok?: unknown }).ok === false;
}

/**
 * Runs the recipe on a throw-away copy; a refusal {ok: false, reason} is
 * toasted and answered without touching the state. Otherwise the recipe runs
 * inside the store's labelled change and the answer is the one of that real
 * run: ids made by the recipe (copies, new records) exist in the state.
 */
export function tryMutateIn<R>(store: KitStore, label: string, recipe: (draft: AppState) => R, options?: MutateOptions): R {
  const trial = recipe(structuredClone(store.getState()));
  if (isRefusal(trial)) {
    if (trial.reason) toast(trial.reason);
    return trial;
  }
  let answer = trial;
  store.mutate(
    label,
    (draft) => {
      answer = recipe(draft);
    },
    options,
  );
  if (isRefusal(answer) && answer.reason) toast(answer.reason);
  return answer;
}

export function tryMutate<R>(label: string, recipe: (draft: AppState) => R, options?: MutateOptions): R {
  return tryMutateIn(kitStore(), label, recipe, options);
}
