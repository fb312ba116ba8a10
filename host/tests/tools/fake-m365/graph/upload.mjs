// Upload sessions as Graph keeps them for large attachments: an address outside /v1.0 that takes
// the bytes in order, each PUT naming its range in Content-Range. Graph refuses a bearer on that
// address (the address carries its own authorisation) and every chunk but the last must be a
// multiple of 320 KiB; the fake checks both, so a client that gets them wrong fails here as it
// would against Outlook.
import { answer, graphError } from '../http.mjs';
import { newId } from './odata.mjs';

export const CHUNK_UNIT = 320 * 1024;

/**
 * A set of sessions. `open(req, size, done)` answers the session record with its `uploadUrl`;
 * `done(bytes)` runs when the last byte is in and answers the final answer of the last PUT.
 */
export function createUploads(kind) {
  const sessions = new Map(); // id -> {size, parts, received, done}

  function open(req, size, done) {
    const id = newId(kind);
    sessions.set(id, { size: Number(size) || 0, parts: [], received: 0, done });
    return { uploadUrl: `${req.origin}/_upload/${id}`, expirationDateTime: new Date(Date.now() + 3600e3).toISOString(), nextExpectedRanges: ['0-'] };
  }

  const owns = (id) => sessions.has(id);

  /** One PUT to a session address. */
  function chunk(req, id) {
    if (req.headers.authorization) return graphError(401, 'InvalidAuthenticationToken', 'An upload session address must not carry an Authorization header.');
    const s = sessions.get(id);
    if (!s) return graphError(404, 'itemNotFound', 'The upload session was not found.');
    const range = /^bytes (\d+)-(\d+)\/(\d+)$/.exec(String(req.headers['content-range'] ?? ''));
    const length = req.body.length;
    if (!range || Number(range[1]) !== s.received || Number(range[2]) - Number(range[1]) + 1 !== length || Number(range[3]) !== s.size) {
      return graphError(416, 'InvalidContentRange', 'The Content-Range does not fit the session.');
    }
    const last = s.received + length === s.size;
    if (!last && length % CHUNK_UNIT !== 0) return graphError(400, 'InvalidChunkSize', 'A chunk that is not the last must be a multiple of 320 KiB.');
    s.parts.push(req.body);
    s.received += length;
    if (!last) return answer(200, { expirationDateTime: new Date(Date.now() + 3600e3).toISOString(), nextExpectedRanges: [`${s.received}-`] });
    sessions.delete(id);
    return s.done(Buffer.concat(s.parts));
  }

  return { open, owns, chunk, clear: () => sessions.clear() };
}
