// The REST side of the local API: a forwarded request becomes one call of the
// operations catalog; GET /openapi.json answers the API description.
import { currentLang, t } from '../shell/lang';
import { callOperation, OperationError, opPermission, type OperationContext, type OperationDef, type RawResult } from './catalog';
import { OPERATIONS } from './operations';
import { exportSchema, queryToInput, type InputSchema, type ObjectSchema } from './schema';
import type { Reply } from './localApi';

export interface RestRequest {
  method: string;
  path: string;
  query: string;
  body: string;
}

const json = (status: number, value: unknown): Reply => ({ status, contentType: 'application/json', body: JSON.stringify(value) });

export const errorReply = (e: unknown): Reply => {
  if (e instanceof OperationError) return json(e.status, e.details ? { error: e.message, details: e.details } : { error: e.message });
  console.error('Schnittstelle', e);
  return json(500, { error: e instanceof Error ? e.message : String(e) });
};

const pieces = (path: string) => path.split('/').filter((p) => p !== '');

/** Fixed paths before paths with parameters, else catalog order. */
const ROUTES: readonly OperationDef[] = [...OPERATIONS.filter((o) => !o.path.includes('{')), ...OPERATIONS.filter((o) => o.path.includes('{'))];

// Each route's pieces, split once: a piece is a fixed text or the name of a path parameter.
type RoutePiece = { fixed: string } | { param: string };
const ROUTE_PIECES: readonly (readonly RoutePiece[])[] = ROUTES.map((entry) =>
  pieces(entry.path).map((p): RoutePiece => {
    const m = /^\{(\w+)\}$/.exec(p);
    return m ? { param: m[1] } : { fixed: p };
  }),
);

export type Match = { entry: OperationDef; params: Record<string, string> } | { status: 404 | 405 };

const decoded = (piece: string) => {
  try {
    return decodeURIComponent(piece);
  } catch {
    return piece;
  }
};

export function matchRoute(method: string, path: string): Match {
  const want = pieces(path);
  let pathMatched = false;
  for (let r = 0; r < ROUTES.length; r++) {
    const route = ROUTE_PIECES[r];
    if (route.length !== want.length) continue;
    if (!route.every((p, i) => !('fixed' in p) || p.fixed === want[i])) continue;
    pathMatched = true;
    const entry = ROUTES[r];
    if (entry.method !== method) continue;
    const params: Record<string, string> = {};
    route.forEach((p, i) => {
      if ('param' in p) params[p.param] = decoded(want[i]);
    });
    return { entry, params };
  }
  return { status: pathMatched ? 405 : 404 };
}

export const isRaw = (v: unknown): v is RawResult =>
  typeof v === 'object' && v !== null && 'raw' in v && typeof (v as RawResult).raw?.contentType === 'string';

export interface RestDeps {
  context: () => OperationContext;
  openapi: () => Promise<unknown> | unknown;
}

export async function handleRest(request: RestRequest, deps: RestDeps): Promise<Reply> {
  const rawPath = request.path.startsWith('/api/v1') ? request.path.slice('/api/v1'.length) || '/' : request.path;
  const method = request.method.toUpperCase();
  if (method === 'GET' && rawPath === '/openapi.json') return json(200, await deps.openapi());
  const match = matchRoute(method, rawPath);
  if ('status' in match) {
    return match.status === 405 ? json(405, { error: t('api.isnTAllowedHere', { method }) }) : json(404, { error: t('api.unknownPath', { path: rawPath }) });
  }
  let body: Record<string, unknown> = {};
  if (request.body.trim() !== '') {
    let parsed: unknown;
    try {
      parsed = JSON.parse(request.body);
    } catch {
      return json(400, { error: t('api.invalidJson') });
    }
    if (typeof parsed !== 'object' || parsed === null || Array.isArray(parsed)) return json(400, { error: t('api.expectedAJsonObject') });
    body = parsed as Record<string, unknown>;
  }
  const input = { ...queryToInput(match.entry.input, new URLSearchParams(request.query)), ...body, ...match.params };
  try {
    const result = await callOperation(deps.context(), match.entry, input);
    if (isRaw(result)) return { status: 200, contentType: result.raw.contentType, body: result.raw.body };
    return json(method === 'POST' && match.entry.name.endsWith('_create') ? 201 : 200, result ?? null);
  } catch (e) {
    return errorReply(e);
  }
}

// ---------------------------------------------------------------- the API description

const PARAM = /\{(\w+)\}/g;

function withoutPathParams(input: ObjectSchema, names: readonly string[]): Record<string, unknown> {
  const schema = exportSchema(input);
  const props = { ...(schema.properties as Record<string, unknown>) };
  for (const n of names) delete props[n];
  const required = (input.required ?? []).filter((r) => !names.includes(r));
  const out: Record<string, unknown> = { ...schema, properties: props };
  if (required.length) out.required = required;
  else delete out.required;
  return out;
}

function operationOf(entry: OperationDef): Record<string, unknown> {
  const pathNames = [...entry.path.matchAll(PARAM)].map((m) => m[1]);
  const props = entry.input.properties;
  const parameters: Record<string, unknown>[] = pathNames.map((name) => ({ name, in: 'path', required: true, schema: exportSchema(props[name]) }));
  if (entry.method === 'GET' || entry.method === 'DELETE') {
    for (const [name, prop] of Object.entries(props) as [string, InputSchema][]) {
      if (pathNames.includes(name)) continue;
      const description = prop.description;
      parameters.push({
        name,
        in: 'query',
        required: (entry.input.required ?? []).includes(name),
        ...(description ? { description } : {}),
        schema: exportSchema(prop),
        ...(prop.type === 'array' ? { style: 'form', explode: false } : {}),
      });
    }
  }
  const created = entry.method === 'POST' && entry.name.endsWith('_create');
  const success =
    entry.name === 'time_export'
      ? { description: t('api.file'), content: { 'text/csv': { schema: { type: 'string' } }, 'application/json': { schema: { type: 'object' } } } }
      : { description: t('api.result'), content: { 'application/json': { schema: { type: 'object' } } } };
  const responses: Record<string, unknown> = { [created ? '201' : '200']: success };
  for (const code of ['400', '401', '403', '404', '409', '503']) responses[code] = { $ref: '#/components/responses/Error' };
  const op: Record<string, unknown> = {
    operationId: entry.name,
    summary: entry.title,
    description: entry.description,
    tags: [entry.tag],
    'x-scope': entry.scope,
    'x-permission': opPermission(entry),
    ...(entry.module ? { 'x-module': entry.module } : {}),
    ...(entry.destructive ? { 'x-destructive': true } : {}),
    parameters,
  };
  if (entry.method === 'POST' || entry.method === 'PATCH') {
    const schema = withoutPathParams(entry.input, pathNames);
    op.requestBody = { required: Array.isArray(schema.required) && schema.required.length > 0, content: { 'application/json': { schema } } };
  }
  op.responses = responses;
  return op;
}

/** The OpenAPI 3.1 document of the catalog in the current language; `port` is the one the server listens on. */
export function buildOpenApi(version: string, port: number): Record<string, unknown> {
  const connection = t('api.connection');
  const tags: string[] = [connection];
  for (const op of OPERATIONS) if (!tags.includes(op.tag)) tags.push(op.tag);
  const error = { $ref: '#/components/responses/Error' };
  const paths: Record<string, Record<string, unknown>> = {
    '/health': {
      get: {
        operationId: 'health',
        summary: t('api.reachabilityAndVersionNoToken'),
        tags: [connection],
        security: [],
        responses: { '200': { description: t('api.running'), content: { 'application/json': { schema: { type: 'object' } } } } },
      },
    },
    '/pair': {
      post: {
        operationId: 'pair',
        summary: t('api.requestAccessNoTokenThe'),
        tags: [connection],
        security: [],
        requestBody: {
          required: true,
          content: {
            'application/json': {
              schema: {
                type: 'object',
                properties: { name: { type: 'string' }, scopes: { type: 'array', items: { type: 'string', enum: ['read', 'write'] } } },
                required: ['name'],
              },
            },
          },
        },
        responses: {
          '200': {
            description: t('api.approved'),
            content: { 'application/json': { schema: { type: 'object', properties: { token: { type: 'string' }, client: { type: 'object' } } } } },
          },
          '403': error,
          '408': error,
          '429': error,
        },
      },
    },
  };
  for (const op of OPERATIONS) {
    const item = (paths[op.path] ??= {});
    item[op.method.toLowerCase()] = operationOf(op);
  }
  return {
    openapi: '3.1.0',
    info: { title: 'drov:anta Zivevuve API', version: version || '1', 'x-api-revision': 4, description: t('api.localInterfaceOfTheDesktop') },
    servers: [{ url: `http://127.0.0.1:${port}/api/v1` }],
    security: [{ bearer: [] }],
    tags: tags.map((name) => ({ name })),
    paths,
    components: {
      securitySchemes: { bearer: { type: 'http', scheme: 'bearer', description: t('api.tokenDvpFromSettingsConnections') } },
      responses: {
        Error: {
          description: t('api.error'),
          content: {
            'application/json': {
              schema: { type: 'object', properties: { error: { type: 'string' }, details: { type: 'array', items: { type: 'string' } } }, required: ['error'] },
            },
          },
        },
      },
    },
  };
}

let cached: { key: string; doc: Record<string, unknown> } | null = null;

/** The description as served: built again only when the language, the version or the port changed. */
export function openApiDocument(version: string, port: number): Record<string, unknown> {
  const key = `${currentLang()}|${version}|${port}`;
  if (cached?.key !== key) cached = { key, doc: buildOpenApi(version, port) };
  return cached.doc;
}
