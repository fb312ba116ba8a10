import PostalMime from 'postal-mime';
import { describe, expect, it } from 'vitest';
import { buildMime, decodeWords, parseMime } from './mime';

describe('encoded words', () => {
  it.each([
    ['=?UTF-8?Q?Gr=C3=BC=C3=9Fe_an?= =?UTF-8?B?QmVu?=', 'Grüße anBen'],
    ['=?iso-8859-1?q?K=F6ln?= ist schön', 'Köln ist schön'],
    ['=?x-unknown?B?SGFsbG8=?=', 'Hallo'],
    ['=?UTF-8?B?####?= bleibt', '=?UTF-8?B?####?= bleibt'],
    ['plain text', 'plain text'],
  ])('%s', (input, want) => {
    expect(decodeWords(input)).toBe(want);
  });
});

describe('parseMime', () => {
  it('reads headers, addresses, ids and the plain part of an alternative message', () => {
    const text = [
      'From: "Krause, Ben" <ben@contoso.example>',
      'To: anna@contoso.example, =?UTF-8?Q?J=C3=B6rg?= <joerg@contoso.example>',
      'Subject: =?UTF-8?Q?Gr=C3=BC=C3=9Fe?=',
      '  aus Köln',
      'Date: Tue, 04 Mar 2025 10:30:00 +0100',
      'Message-ID: <m1@contoso.example>',
      'In-Reply-To: <m0@contoso.example>',
      'References: <a@x> <m0@contoso.example>',
      'Content-Type: multipart/alternative; boundary="b1"',
      '',
      '--b1',
      'Content-Type: text/html; charset=utf-8',
      '',
      '<p>HTML</p>',
      '--b1',
      'Content-Type: text/plain; charset=iso-8859-1',
      'Content-Transfer-Encoding: quoted-printable',
      '',
      'Gr=FC=DFe, sch=',
      'oen',
      '--b1--',
      '',
    ].join('\r\n');
    const m = parseMime(text);
    expect(m.from).toEqual({ name: 'Krause, Ben', email: 'ben@contoso.example' });
    expect(m.to).toEqual([{ name: '', email: 'anna@contoso.example' }, { name: 'Jörg', email: 'joerg@contoso.example' }]);
    expect(m.subject).toBe('Grüße aus Köln');
    expect(m.date).toBe('2025-03-04T09:30:00.000Z');
    expect([m.messageId, m.inReplyTo, m.references]).toEqual(['<m1@contoso.example>', ['<m0@contoso.example>'], ['<a@x>', '<m0@contoso.example>']]);
    expect(m.body).toBe('Grüße, schoen');
  });

  it('turns an HTML-only body into text and skips attachments', () => {
    const text = 'Content-Type: multipart/mixed; boundary=x\n\n--x\nContent-Disposition: attachment; filename=a.txt\nContent-Type: text/plain\n\nNICHT\n--x\nContent-Type: text/html\nContent-Transfer-Encoding: base64\n\n'
      + `${btoa('<p>Eins &amp; zwei</p><p>drei<br>vier</p>')}\n--x--\n`;
    expect(parseMime(text).body).toBe('Eins & zwei\n\ndrei\nvier');
  });
});

describe('buildMime', () => {
  const mail = {
    from: { name: 'Krause, Ben', email: 'ben@contoso.example' },
    to: [{ name: 'Anna Berg', email: 'anna@contoso.example' }, { name: 'Jörg Weiß', email: 'joerg@contoso.example' }],
    cc: [{ name: '', email: 'max@outlook.example' }],
    subject: 'Grüße aus Köln',
    date: '2025-03-04T09:30:00Z',
    messageId: '<m1@contoso.example>',
    inReplyTo: '<m0@contoso.example>',
    references: ['<a@x>', '<m0@contoso.example>'],
    body: 'Hallo Anna,\n\ndie Pläne – anbei.\n' + 'x'.repeat(200),
  };

  it('writes what postal-mime reads back as the same fields', async () => {
    const text = buildMime(mail);
    expect(text).toContain('Subject: =?UTF-8?B?');
    expect(text).toContain('From: "Krause, Ben" <ben@contoso.example>');
    expect(text.split('\r\n\r\n')[1].split('\r\n').every((l) => l.length <= 76)).toBe(true);
    const parsed = await PostalMime.parse(text);
    expect(parsed.subject).toBe(mail.subject);
    expect(parsed.from).toMatchObject({ name: 'Krause, Ben', address: 'ben@contoso.example' });
    expect(parsed.to?.map((a) => [a.name, a.address])).toEqual([['Anna Berg', 'anna@contoso.example'], ['Jörg Weiß', 'joerg@contoso.example']]);
    expect(parsed.cc?.map((a) => a.address)).toEqual(['max@outlook.example']);
    expect(parsed.messageId).toBe('<m1@contoso.example>');
    expect(parsed.inReplyTo).toBe('<m0@contoso.example>');
    expect(parsed.references).toBe('<a@x> <m0@contoso.example>');
    expect(new Date(parsed.date!).toISOString()).toBe('2025-03-04T09:30:00.000Z');
    expect(parsed.text?.replace(/\r\n/g, '\n')).toBe(mail.body);
    expect(parseMime(text)).toMatchObject({ subject: mail.subject, from: { name: 'Krause, Ben', email: 'ben@contoso.example' }, body: mail.body.trim() });
  });

  it('keeps every header value on one line', async () => {
    const text = buildMime({
      ...mail,
      subject: 'Angebot\r\nBcc: evil@example.org\r\n\r\nInjected',
      from: { name: 'Ben\r\nX-Evil: 1', email: 'ben@contoso.example\r\n' },
      messageId: '<m1@x>\r\nX-Evil: 2',
    });
    const head = text.split('\r\n\r\n')[0].split('\r\n');
    expect(head.filter((l) => l.startsWith('Subject:'))).toEqual(['Subject: Angebot Bcc: evil@example.org Injected']);
    expect(head.some((l) => /^(Bcc|X-Evil):/.test(l))).toBe(false);
    expect(head.every((l) => /^[A-Za-z-]+: /.test(l))).toBe(true);
    const parsed = await PostalMime.parse(text);
    expect(parsed.bcc ?? []).toEqual([]);
    expect(parsed.headers.filter((h) => h.key === 'x-evil')).toEqual([]);
  });
});
