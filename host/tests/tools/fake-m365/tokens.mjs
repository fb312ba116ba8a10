// The access tokens the fake has handed out, each with a short id for the request log (the log
// never holds a token itself), its user and its end. Graph accepts only these.
import crypto from 'node:crypto';

export function createTokens() {
  const byToken = new Map();
  let next = 1;
  return {
    /** A new access token for the user, valid for `seconds`. */
    issue(email, seconds) {
      const token = `at-${crypto.randomBytes(36).toString('base64url')}`;
      byToken.set(token, { id: `t${next++}`, email, until: Date.now() + seconds * 1000 });
      return token;
    },
    /** {id, email, valid} of a bearer token, or null for one the fake never issued. */
    check(token) {
      const t = byToken.get(token);
      return t ? { id: t.id, email: t.email, valid: Date.now() < t.until } : null;
    },
    /** Every token issued so far ends now. */
    expireAll() {
      for (const t of byToken.values()) t.until = 0;
    },
    clear() {
      byToken.clear();
    },
  };
}
