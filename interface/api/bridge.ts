// The local API's runtime in the main window: every forwarded request runs as
// one call of the operations catalog on behalf of its client, its answer goes
// back to the host; the prompts show in their own element of the page.
import { createElement } from 'react';
import { getState, mutate, undoThis } from '../state/core/store';
import { getPlatform } from '../state/platform/platform';
import { openDialog, showToast } from '../layout/frame';
import { setLanguage, t } from '../shell/lang';
import type { ApiClient, OperationContext } from './catalog';
import { insideDesktopHost, knownPort, localApi, type Forward, type Reply } from './localApi';
import { handleMcp } from './mcp';
import { registerApiMessages } from './messages';
import { closePairRequest, requestConfirm, showPairRequest } from './prompts';
import { errorReply, handleRest, openApiDocument } from './rest';

const appVersion = () => getPlatform()?.info.version ?? '';

/** The caller record of a local API client: the store, the approval prompt and a toast with undo. */
export function appContext(client: ApiClient): OperationContext {
  let undo: (() => void) | null = null;
  return {
    client,
    state: getState,
    mutate: (label, recipe) => {
      const before = getState();
      mutate(label, recipe);
      undo = getState() !== before ? undoThis() : null;
    },
    confirm: requestConfirm,
    changed: (label) => {
      const revert = undo;
      undo = null;
      showToast(`${client.name}: ${label}`, revert ? { label: t('common.undo'), run: revert } : undefined);
    },
    files: getPlatform()?.files,
    now: () => new Date(),
  };
}

export async function handle(request: Forward): Promise<Reply> {
  try {
    const client: ApiClient = {
      id: request.client.id,
      name: request.client.name,
      scopes: request.client.scopes ?? [],
      confirm: request.client.confirm ?? 'all',
      permissions: request.client.permissions ?? null,
    };
    const context = () => appContext(client);
    if (request.kind === 'mcp') return await handleMcp({ headers: request.headers ?? {}, body: request.body ?? '' }, { context, version: appVersion() });
    return await handleRest(request, { context, openapi: async () => openApiDocument(appVersion(), await knownPort()) });
  } catch (e) {
    return errorReply(e);
  }
}

let started = false;

export async function startApiBridge(): Promise<void> {
  if (started || !insideDesktopHost()) return;
  started = true;
  registerApiMessages();
  if (typeof document !== 'undefined') {
    const el = document.createElement('div');
    el.id = 'api-prompts';
    document.body.appendChild(el);
    // The page's React root is loaded here, not with the module: loading it probes the page.
    const [{ createRoot }, { ApiPromptsHost }] = await Promise.all([import('react-dom/client'), import('./ApiPrompts')]);
    createRoot(el).render(createElement(ApiPromptsHost));
  }
  if (getPlatform()?.info.e2e) {
    // The end-to-end driver shows the prompts and the section without an agent tool.
    const g = globalThis as { __drovantaTest?: Record<string, unknown> };
    g.__drovantaTest = { ...(g.__drovantaTest ?? {}), api: { requestConfirm, showPairRequest, setLanguage, openConnections: () => openDialog({ type: 'connections' }) } };
  }
  const api = localApi();
  api.answerRequests(handle);
  api.onPair(showPairRequest);
  api.onPairClosed((closed) => closePairRequest(closed.id));
  await api.attach(true);
}
