// An Outlook message written with libgsf's compound-file writer (scripts/make-msg-fixture.py).
import { beforeAll, expect, it } from 'vitest';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { msgData } from './mailfile';
import { decode } from './ansiDecode';

let msg = new Uint8Array();

beforeAll(() => {
  const file = join(mkdtempSync(join(tmpdir(), 'dv-msg-')), 'gruss.msg');
  execFileSync('/usr/bin/python3', [join(__dirname, '../../../scripts/make-msg-fixture.py'), file], { stdio: 'ignore', timeout: 60_000 });
  msg = new Uint8Array(readFileSync(file));
});

it('reads subject, sender, recipients by type, the HTML inside the RTF body and the attachments', async () => {
  const mail = await msgData(msg);
  expect(mail).toMatchObject({
    format: 'msg',
    subject: 'Grüße zur Grenzmessung',
    from: { name: 'Jonas Keller', address: 'jonas@example.com' },
    to: [{ name: 'Ana Alt', address: 'ana@example.com' }],
    cc: [{ name: 'Bo Bau', address: 'bo@example.com' }],
  });
  expect(mail.html).toContain('<img alt="Plan" src="cid:plan@x">');
  expect(mail.attachments.map((a) => [a.name, a.mime, a.cid, a.inline, a.data.length])).toEqual([
    ['plan.png', 'image/png', 'plan@x', true, 71],
    ['Angebot.pdf', 'application/pdf', undefined, false, 13],
  ]);
});

it('fails with an error, not a crash, for a cut or broken compound file', async () => {
  for (const bytes of [msg.slice(0, 1024), Uint8Array.from([0xd0, 0xcf, 0x11, 0xe0, ...new Uint8Array(600)])]) {
    await expect(msgData(bytes)).rejects.toThrow(Error);
  }
});

it.each([
  [[0x47, 0x72, 0xfc, 0xdf, 0x65], '1252', 'Grüße'],
  [[0x47, 0x72, 0xfc, 0xdf, 0x65], 'cp1252', 'Grüße'],
  [[0xc3, 0xbc], '65001', 'ü'],
  [[0x80], 'unknown-page', '€'],
])('decodes %j in code page %s as %s', (bytes, page, want) => {
  expect(decode(Uint8Array.from(bytes), page)).toBe(want);
});
