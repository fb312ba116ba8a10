// The records of a Graph call: what a caller asks for, what the client answers, and the client.

export type GraphMethod = 'GET' | 'POST' | 'PUT' | 'PATCH' | 'DELETE';

export interface GraphRequest {
  method: GraphMethod;
  /** "/me/…" relative to the base address, or an absolute address on the base's origin (next and delta links). */
  path: string;
  headers?: Record<string, string>;
  /** Bytes as base64 text; wins over bodyText and body. */
  bodyBase64?: string;
  /** Sent as is; wins over body. */
  bodyText?: string;
  /** Any value, sent as JSON text. */
  body?: unknown;
  /** Content type of bodyBase64 or bodyText. */
  contentType?: string;
  responseType?: 'json' | 'text' | 'base64';
  /** Called while a "base64" answer streams in, for 2xx answers only. */
  onProgress?: (received: number, total?: number) => void;
}

export type AnswerHeader = 'etag' | 'retry-after' | 'location' | 'content-type' | 'request-id';

export interface GraphAnswer {
  /** The HTTP status; 0 when no HTTP answer came (network, time-out, token failure classified "network"). */
  status: number;
  headers: Partial<Record<AnswerHeader, string>>;
  body: unknown;
}

export interface GraphHttp {
  readonly baseUrl: string;
  request(req: GraphRequest): Promise<GraphAnswer>;
  /** PUT of one chunk to an upload-session address, without authorization (the address carries its own). */
  uploadChunk(url: string, bytes: Uint8Array, headers?: Record<string, string>): Promise<GraphAnswer>;
}
