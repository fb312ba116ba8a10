import { describe, expect, it } from 'vitest';
import { execFileSync } from 'node:child_process';
import { emlData, isCompoundFile, normalCid } from './mailfile';

const latin1 = (text: string) => Uint8Array.from(text, (c) => c.charCodeAt(0));

// A mail written by Python's email package: an address group, an HTML body with a cid image, and a PDF.
const PY = `
import sys
from email.message import EmailMessage
from email.headerregistry import Address, Group
m = EmailMessage()
m['Subject'] = 'Aufmaß Grenzpunkte'
m['From'] = Address('Jonas Keller', addr_spec='jonas@example.com')
m['To'] = Group('Team', [Address('Ana', addr_spec='ana@example.com'), Address('Bo', addr_spec='bo@example.com')])
m['Cc'] = 'carla@example.com'
m['Date'] = 'Mon, 02 Mar 2026 08:00:00 +0100'
m.set_content('Hallo Team')
m.add_alternative('<p>Hallo <img src="cid:Plan.1@x"></p>', subtype='html')
m.get_payload()[1].add_related(b'\\x89PNG\\r\\n\\x1a\\nbild', maintype='image', subtype='png', cid='<Plan.1@X>')
m.add_attachment(b'%PDF-1.7 test', maintype='application', subtype='pdf', filename='Angebot.pdf')
m.add_attachment(b'ohne Namen', maintype='application', subtype='octet-stream')
sys.stdout.buffer.write(bytes(m))
`;

describe('emlData', () => {
  const eml = new Uint8Array(execFileSync('python3', ['-c', PY]));

  it('reads head, bodies and attachments of a mail from Python, groups flattened', async () => {
    const m = await emlData(eml);
    expect(m.subject).toBe('Aufmaß Grenzpunkte');
    expect(m.from).toEqual({ name: 'Jonas Keller', address: 'jonas@example.com' });
    expect(m.to).toEqual([
      { name: 'Ana', address: 'ana@example.com' },
      { name: 'Bo', address: 'bo@example.com' },
    ]);
    expect(m.cc).toEqual([{ name: '', address: 'carla@example.com' }]);
    expect(m.html).toContain('cid:Plan.1@x');
    expect(m.text?.trim()).toBe('Hallo Team');
    const byName = Object.fromEntries(m.attachments.map((a) => [a.name, a]));
    expect(byName['Angebot.pdf']).toMatchObject({ mime: 'application/pdf', inline: false });
    expect(new TextDecoder().decode(byName['Angebot.pdf'].data)).toBe('%PDF-1.7 test');
    const image = m.attachments.find((a) => a.mime === 'image/png')!;
    expect(image).toMatchObject({ cid: 'plan.1@x', inline: true });
    // An attachment without a name is named by its position and subtype.
    expect(m.attachments.map((a) => a.name)).toContain(`${m.attachments.findIndex((a) => a.mime === 'application/octet-stream') + 1}.octet-stream`);
  });

  // Raw 8-bit headers without a charset, as msgconvert and older mailers write them.
  it.each([
    ['windows-1252 bytes', latin1('Subject: Gr\xfc\xdfe\r\nFrom: J\xfcrgen <j@example.com>\r\nContent-Type: text/plain; charset=iso-8859-1\r\n\r\nMa\xdf\r\n'), 'Grüße', 'Jürgen', 'Maß'],
    ['UTF-8 bytes', new TextEncoder().encode('Subject: Grüße\nFrom: Jürgen <j@example.com>\nContent-Type: text/plain; charset=utf-8\n\nMaß\n'), 'Grüße', 'Jürgen', 'Maß'],
    ['windows-1252 bytes and no body', latin1('Subject: Gr\xfc\xdfe\r\nFrom: J\xfcrgen <j@example.com>'), 'Grüße', 'Jürgen', undefined],
  ])('reads a head of %s without a charset, the body by its own', async (_, bytes, subject, name, text) => {
    const m = await emlData(bytes);
    expect(m.subject).toBe(subject);
    expect(m.from).toEqual({ name, address: 'j@example.com' });
    expect(m.text?.trim()).toBe(text);
  });

  it('normalises content ids and knows the compound-file signature', () => {
    expect(normalCid('  <Bild.1@Host> ')).toBe('bild.1@host');
    expect(normalCid('')).toBeUndefined();
    expect(isCompoundFile(new Uint8Array([0xd0, 0xcf, 0x11, 0xe0]))).toBe(true);
    expect(isCompoundFile(eml)).toBe(false);
  });
});
