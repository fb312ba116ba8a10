import { describe, expect, it } from 'vitest';
import { markConnectShown, readRequest, replyIds, resumeConnect, validEmail, validTenant } from './connect';
import { IT_REQUEST } from './signin';

describe('IT’s reply pasted into the client id field', () => {
  const client = '3f2a8c1e-9b4d-4e7a-8c21-5d6e7f809a1b';
  const tenant = 'A1B2C3D4-E5F6-4789-9ABC-DEF012345678';
  it.each([
    { name: 'two GUIDs fill client id and tenant', text: `Hi,\nClient-ID: ${client}   Tenant: ${tenant}\nBest`, want: { clientId: client, tenant } },
    { name: 'more than two: the first two count', text: `${client} ${tenant} 00000000-0000-0000-0000-000000000000`, want: { clientId: client, tenant } },
    { name: 'one GUID fills only the client id', text: `Your app: ${client}.`, want: { clientId: client } },
    { name: 'no GUID leaves the text as typed', text: '3f2a8c1e-9b4d', want: null },
  ])('$name', ({ text, want }) => expect(replyIds(text)).toEqual(want));
});

describe('typed values', () => {
  it.each([
    ['contoso.onmicrosoft.com', true],
    ['a1b2c3d4-e5f6-4789-9abc-def012345678', true],
    ['muster-bau.de', true],
    ['localhost', false],
    ['muster bau.de', false],
    ['', false],
  ])('tenant %j is valid: %s', (text, ok) => expect(validTenant(text)).toBe(ok));
  it.each([
    [' it@muster.de ', true],
    ['it@muster', false],
    ['it@@muster.de', false],
    ['i t@muster.de', false],
  ])('address %j is valid: %s', (text, ok) => expect(validEmail(text)).toBe(ok));
});

describe('stored requests', () => {
  const from = (raw: string | null) => ({ getItem: () => raw });
  it.each([
    { name: 'a whole request', raw: '{"to":"it@muster.de","at":"2026-03-01T10:00:00Z"}', want: { to: 'it@muster.de', at: '2026-03-01T10:00:00Z' } },
    { name: 'without an address', raw: '{"at":"2026-03-01T10:00:00Z"}', want: { to: '', at: '2026-03-01T10:00:00Z' } },
    { name: 'no text at', raw: '{"to":"it@muster.de","at":5}', want: null },
    { name: 'not JSON', raw: '{to', want: null },
    { name: 'null', raw: 'null', want: null },
    { name: 'nothing stored', raw: null, want: null },
  ])('$name', ({ raw, want }) => expect(readRequest(IT_REQUEST, from(raw))).toEqual(want));
});

describe('the connect panel after a restart', () => {
  const before = { to: 'it@firma.de', at: new Date(Date.now() - 3_600_000).toISOString() };
  it.each([
    ['a request from an earlier start, no account, no application id', { request: before }, '', true],
    ['no request sent', { request: null }, '', false],
    ['a request sent in this page', { request: { to: 'it@firma.de', at: new Date(Date.now() + 1000).toISOString() } }, '', false],
    ['an account attached', { request: before, attached: true }, '', false],
    ['an application id already set', { request: before }, '11111111-2222-3333-4444-555555555555', false],
  ])('%s → shown: %s', async (_l, given, clientId, shown) => {
    let opened = 0;
    const answer = await resumeConnect({ attached: false, ...given, clientId: async () => clientId, open: () => void (opened += 1) });
    expect([answer, opened]).toEqual([shown, shown ? 1 : 0]);
  });

  it('stays closed once the panel was shown in this page', async () => {
    markConnectShown();
    let opened = 0;
    expect(await resumeConnect({ attached: false, request: before, clientId: async () => '', open: () => void (opened += 1) })).toBe(false);
    expect(opened).toBe(0);
  });
});
