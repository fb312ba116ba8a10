// The MCP side of the local API: one JSON-RPC message per request, no
// sessions. Tools are the catalog's operations, resources the projects, and
// there are two prompts.
import type { AppState } from '../state/core/records';
import { projectTitle } from '../state/domain/naming/naming';
import { isTaskDone } from '../state/domain/workflow/workflow';
import { t } from '../shell/lang';
import { callOperation, clientHolds, opAvailable, OperationError, opPermission, type ApiClient, type OperationContext } from './catalog';
import { isBuilt, OPERATIONS, opByName } from './operations';
import { findProject } from './references';
import { conversationRecord, projectDetail, taskRecord } from './records';
import { exportSchema } from './schema';
import { isRaw } from './rest';
import type { Reply } from './localApi';

export const STATELESS = '2026-07-28';
export const DATED = ['2025-11-25', '2025-06-18', '2025-03-26'] as const;
export const SUPPORTED = [STATELESS, ...DATED];
const META_VERSION = 'io.modelcontextprotocol/protocolVersion';

class McpError extends Error {
  constructor(
    readonly code: number,
    message: string,
    readonly data?: unknown,
    readonly http = 200,
  ) {
    super(message);
  }
}

export interface McpRequest {
  headers: Record<string, string>;
  body: string;
}

export interface McpDeps {
  context: () => OperationContext;
  version: string;
}

const reply = (status: number, value?: unknown): Reply =>
  value === undefined ? { status, body: '' } : { status, contentType: 'application/json', body: JSON.stringify(value) };

const isObject = (v: unknown): v is Record<string, unknown> => typeof v === 'object' && v !== null && !Array.isArray(v);

const serverInfo = (version: string) => ({ name: 'drovanta-projects', title: 'drov:anta Zivevuve', version });

export const instructions = () => [t('api.drovAntaProjectsIsThe'), t('api.projectsCanBeReferencedBy'), t('api.startWithProjectslistOrSearch')].join(' ');

/** The decoded Mcp-Name header: "=?base64?…?=" is UTF-8 in base64; null when that fails. */
export function decodeName(value: string | undefined): string | null {
  if (value === undefined) return null;
  const m = /^=\?base64\?(.*)\?=$/.exec(value);
  if (!m) return value;
  try {
    const bytes = Uint8Array.from(atob(m[1]), (c) => c.charCodeAt(0));
    return new TextDecoder('utf-8', { fatal: true }).decode(bytes);
  } catch {
    return null;
  }
}

const mismatch = (header: string, got: string, want: string) => new McpError(-32020, `Header mismatch: ${header} "${got}" ≠ "${want}"`, undefined, 400);

/** Whether a client's tool list holds an entry. */
export function toolListed(state: AppState, client: ApiClient, name: string): boolean {
  const op = opByName(name);
  if (!op || !isBuilt(op) || !opAvailable(state, op)) return false;
  if (op.scope === 'write' && !client.scopes.includes('write')) return false;
  return clientHolds(client, opPermission(op));
}

export function toolsList(state: AppState, client: ApiClient) {
  return OPERATIONS.filter((op) => toolListed(state, client, op.name)).map((op) => ({
    name: op.name,
    title: op.title,
    description: op.description,
    inputSchema: exportSchema(op.input),
    annotations: { title: op.title, readOnlyHint: op.scope === 'read', destructiveHint: !!op.destructive, idempotentHint: op.scope === 'read', openWorldHint: false },
  }));
}

const projectUri = (id: string) => `drovanta://project/${id}`;

function projectResource(state: AppState, ref: string, now: number) {
  const project = findProject(state, ref);
  const openTasks = state.tasks.filter((x) => x.projectId === project.id && !x.deleted && !isTaskDone(state, x)).map((x) => taskRecord(state, x));
  const byConversation = new Map<string, AppState['mails']>();
  for (const m of state.mails) {
    if (state.conversations[m.conversationId] !== project.id) continue;
    const list = byConversation.get(m.conversationId);
    if (list) list.push(m);
    else byConversation.set(m.conversationId, [m]);
  }
  const latest = (list: AppState['mails']) => Math.max(...list.map((m) => Date.parse(m.date)));
  const recentConversations = [...byConversation.entries()]
    .sort((a, b) => latest(b[1]) - latest(a[1]))
    .slice(0, 20)
    .map(([id, mails]) => conversationRecord(state, id, mails));
  return { project, content: { ...projectDetail(state, project, now), openTasks, recentConversations } };
}

async function toolsCall(params: Record<string, unknown>, deps: McpDeps) {
  const name = typeof params.name === 'string' ? params.name : String(params.name ?? '');
  const op = opByName(name);
  if (!op) throw new McpError(-32602, t('api.unknownTool', { name }));
  const args = params.arguments ?? {};
  if (!isObject(args)) throw new McpError(-32602, t('api.argumentsMustBeAnObject'));
  try {
    const result = await callOperation(deps.context(), op, args);
    if (isRaw(result)) return { content: [{ type: 'text', text: result.raw.body }] };
    return { content: [{ type: 'text', text: JSON.stringify(result ?? null, null, 2) }], structuredContent: result };
  } catch (e) {
    const message = e instanceof Error ? e.message : String(e);
    const text = e instanceof OperationError && e.status !== 403 ? `${message} (${e.status})` : message;
    return { content: [{ type: 'text', text }], isError: true };
  }
}

function resourcesList(state: AppState) {
  return {
    resources: state.projects
      .filter((p) => !p.archived)
      .sort((a, b) => (a.number ?? '').localeCompare(b.number ?? '', undefined, { numeric: true }))
      .map((p) => ({
        uri: projectUri(p.id),
        name: p.id,
        title: projectTitle(p),
        description: t('api.projectTeamVariablesRolesOpen', { project: projectTitle(p) }),
        mimeType: 'application/json',
      })),
  };
}

function resourcesRead(state: AppState, params: Record<string, unknown>, now: number) {
  const uri = typeof params.uri === 'string' ? params.uri : '';
  const m = /^drovanta:\/\/project\/(.+)$/.exec(uri);
  if (!m) throw new McpError(-32002, t('api.resourceNotFound', { uri }), { uri });
  let ref = m[1];
  try {
    ref = decodeURIComponent(ref);
  } catch {
    // a malformed escape is looked up as written
  }
  let found;
  try {
    found = projectResource(state, ref, now);
  } catch {
    throw new McpError(-32002, t('api.resourceNotFoundDrovantaProject', { ref }), { uri: projectUri(ref) });
  }
  return { contents: [{ uri, mimeType: 'application/json', text: JSON.stringify(found.content, null, 2) }] };
}

function promptsList() {
  return {
    prompts: [
      {
        name: 'projekt_status',
        title: t('api.projectStatus'),
        description: t('api.summarizesTheStatusOpenTasks'),
        arguments: [{ name: 'projectId', description: t('api.projectIdNumberOrName'), required: true }],
      },
      { name: 'posteingang_aufraeumen', title: t('api.cleanUpInbox'), description: t('api.assignsUnassignedInboxEmailsTo'), arguments: [] },
    ],
  };
}

function promptsGet(state: AppState, params: Record<string, unknown>, now: number) {
  const name = String(params.name ?? '');
  const args = isObject(params.arguments) ? params.arguments : {};
  if (name === 'projekt_status') {
    const value = String(args.projectId ?? '');
    let found;
    try {
      found = projectResource(state, value, now);
    } catch {
      throw new McpError(-32602, t('api.projectNotFound', { value }));
    }
    const project = projectTitle(found.project);
    return {
      description: t('api.statusOf', { project }),
      messages: [
        { role: 'user', content: { type: 'text', text: t('api.brieflySummarizeTheStatusOf', { project }) } },
        { role: 'user', content: { type: 'resource', resource: { uri: projectUri(found.project.id), mimeType: 'application/json', text: JSON.stringify(found.content) } } },
      ],
    };
  }
  if (name === 'posteingang_aufraeumen') {
    const join = state.projects
      .filter((p) => !p.archived)
      .map((p) => `${p.id}: ${projectTitle(p)}`)
      .join('\n');
    return { description: t('api.cleanUpInbox'), messages: [{ role: 'user', content: { type: 'text', text: t('api.helpMeGetMyInbox', { join }) } }] };
  }
  throw new McpError(-32602, t('api.unknownPrompt', { name }));
}

async function run(method: string, params: Record<string, unknown>, deps: McpDeps, stateless: boolean): Promise<Record<string, unknown>> {
  const ctx = deps.context();
  const state = ctx.state();
  const now = ctx.now().getTime();
  switch (method) {
    case 'initialize': {
      const asked = params.protocolVersion;
      return {
        protocolVersion: typeof asked === 'string' && (DATED as readonly string[]).includes(asked) ? asked : DATED[0],
        capabilities: { tools: { listChanged: false }, resources: { subscribe: false, listChanged: false }, prompts: { listChanged: false } },
        serverInfo: serverInfo(deps.version),
        instructions: instructions(),
      };
    }
    case 'server/discover':
      return {
        supportedVersions: SUPPORTED,
        capabilities: { tools: {}, resources: {}, prompts: {} },
        _meta: { 'io.modelcontextprotocol/serverInfo': serverInfo(deps.version) },
        instructions: instructions(),
      };
    case 'ping':
    case 'logging/setLevel':
      return {};
    case 'tools/list':
      return { tools: toolsList(state, ctx.client) };
    case 'tools/call':
      return toolsCall(params, deps);
    case 'resources/list':
      return resourcesList(state);
    case 'resources/templates/list':
      return {
        resourceTemplates: [
          {
            uriTemplate: 'drovanta://project/{projectId}',
            name: 'project',
            title: t('api.project'),
            description: t('api.projectByIdNumberOr'),
            mimeType: 'application/json',
          },
        ],
      };
    case 'resources/read':
      return resourcesRead(state, params, now);
    case 'prompts/list':
      return promptsList();
    case 'prompts/get':
      return promptsGet(state, params, now);
    default:
      throw new McpError(-32601, t('api.methodNotFound', { method }), undefined, stateless ? 404 : 200);
  }
}

export async function handleMcp(request: McpRequest, deps: McpDeps): Promise<Reply> {
  let message: unknown;
  try {
    message = JSON.parse(request.body);
  } catch {
    return reply(400, { jsonrpc: '2.0', id: null, error: { code: -32700, message: 'Parse error' } });
  }
  if (!isObject(message)) return reply(400, { jsonrpc: '2.0', id: null, error: { code: -32600, message: t('api.expectedASingleJsonrpcMessage') } });
  if (!('method' in message)) return reply(202);
  const id = 'id' in message ? message.id : undefined;
  const notification = !('id' in message);
  const method = String(message.method);
  const params = isObject(message.params) ? message.params : {};
  const meta = isObject(params._meta) ? params._meta : {};
  const bodyVersion = typeof meta[META_VERSION] === 'string' ? (meta[META_VERSION] as string) : undefined;
  const headerVersion = request.headers['mcp-protocol-version'];
  const fail = (e: unknown) => {
    if (e instanceof McpError) {
      return reply(e.http, { jsonrpc: '2.0', id: id ?? null, error: { code: e.code, message: e.message, ...(e.data !== undefined ? { data: e.data } : {}) } });
    }
    return reply(200, { jsonrpc: '2.0', id: id ?? null, error: { code: -32603, message: e instanceof Error ? e.message : String(e) } });
  };
  try {
    if (method === 'initialize') return reply(200, { jsonrpc: '2.0', id, result: await run(method, params, deps, false) });
    if (bodyVersion !== undefined) {
      if ((headerVersion ?? '') !== bodyVersion) throw mismatch('MCP-Protocol-Version', headerVersion ?? '', bodyVersion);
      if (bodyVersion !== STATELESS) throw new McpError(-32022, 'Unsupported protocol version', { supported: SUPPORTED, requested: bodyVersion }, 400);
      const headerMethod = request.headers['mcp-method'] ?? '';
      if (headerMethod !== method) throw mismatch('Mcp-Method', headerMethod, method);
      if (method === 'tools/call' || method === 'resources/read' || method === 'prompts/get') {
        const want = typeof params.name === 'string' ? params.name : typeof params.uri === 'string' ? params.uri : '';
        const got = decodeName(request.headers['mcp-name']) ?? '';
        if (got !== want) throw mismatch('Mcp-Name', got, want);
      }
      if (notification) return reply(202);
      return reply(200, { jsonrpc: '2.0', id, result: { resultType: 'complete', ...(await run(method, params, deps, true)) } });
    }
    if (headerVersion !== undefined && !SUPPORTED.includes(headerVersion))
      throw new McpError(-32022, 'Unsupported protocol version', { supported: SUPPORTED, requested: headerVersion }, 400);
    if (headerVersion === STATELESS) throw new McpError(-32020, t('api.headerMismatchMetaIoModelcontextprotocol'), undefined, 400);
    if (notification) return reply(202);
    return reply(200, { jsonrpc: '2.0', id, result: await run(method, params, deps, false) });
  } catch (e) {
    return fail(e);
  }
}
