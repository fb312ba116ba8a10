// Small pieces every module of the fake shares: an answer record, reading a bounded body, and
// the OData error body.

/** Requests larger than this are refused: the fake's memory stays bounded whatever a test sends. */
export const MAX_BODY = 64 * 1024 * 1024;

/**
 * A body already in JSON text: a handler that keeps records serialised (a delta page of unchanged
 * messages) answers with it instead of an object, and nobody serialises it again.
 */
export class JsonText {
  constructor(text) {
    this.text = text;
  }

  /** The record itself, for an answer inside a $batch. */
  value() {
    return JSON.parse(this.text);
  }
}

/** An answer of a handler: status, body (object → JSON, JsonText → that JSON, string → text, Buffer → bytes, null → none), headers. */
export const answer = (status, body = null, headers = {}) => ({ status, body, headers });

/** Graph's error body. */
export const graphError = (status, code, message, headers = {}) =>
  answer(status, { error: { code, message, innerError: { date: new Date().toISOString() } } }, headers);

export function readBody(req) {
  return new Promise((resolve, reject) => {
    const chunks = [];
    let size = 0;
    req.on('data', (c) => {
      size += c.length;
      if (size > MAX_BODY) {
        reject(Object.assign(new Error('body too large'), { status: 413 }));
        req.destroy();
        return;
      }
      chunks.push(c);
    });
    req.on('end', () => resolve(Buffer.concat(chunks)));
    req.on('error', reject);
  });
}

/** The JSON of a request body, or undefined when it is empty or not JSON. */
export function jsonOf(buf) {
  if (!buf || buf.length === 0) return undefined;
  try {
    return JSON.parse(buf.toString('utf8'));
  } catch {
    return undefined;
  }
}

/** Encodes a small record as an opaque token (skip and delta tokens). */
export const tokenOf = (record) => Buffer.from(JSON.stringify(record)).toString('base64url');
export function recordOf(token) {
  try {
    return JSON.parse(Buffer.from(String(token), 'base64url').toString('utf8'));
  } catch {
    return null;
  }
}
