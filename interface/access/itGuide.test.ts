import { beforeAll, describe, expect, it } from 'vitest';
import { setLanguage, withLang } from '../shell/lang';
import { emptyState, type AppState } from '../state/core/records';
import { ACCESS_GROUPS, adminConsentUrl, BUILT_IN_CLIENT_ID } from './access';
import { registerAccessMessages } from './messages';
import { consentOnlyGuide, guideDraft, guideMailLink, guideMailText, itGuide, MAIL_LINK_MAX, registrationScript, type ItGuide } from './itGuide';

beforeAll(async () => {
  registerAccessMessages();
  await setLanguage('en');
});

const now = new Date('2026-03-01T10:00:00Z');
const admin = ACCESS_GROUPS.filter((g) => g.admin);

function company(over: { name?: string; mailbox?: string; email?: string } = {}): AppState {
  const s = emptyState();
  s.people = [{ id: 'u1', name: 'Anna Berg', initials: 'AB', email: over.email ?? 'anna@muster.de', title: '' }];
  s.me = 'u1';
  s.company = { id: 'co', name: over.name ?? 'Muster Bau', domain: 'muster.de', sharedMailboxId: 'mb-info', teamName: '' };
  s.mailboxes = [
    { id: 'mb-anna', kind: 'personal', name: 'Anna Berg', address: 'anna@muster.de', ownerId: 'u1' },
    ...(over.mailbox !== undefined ? [{ id: 'mb-info', kind: 'shared' as const, name: 'Info', address: over.mailbox }] : []),
  ];
  s.mailFolders = [{ id: 'mb-anna:drafts', mailboxId: 'mb-anna', parentId: null, name: 'Drafts', kind: 'drafts' }];
  return s;
}

describe('registration script', () => {
  it('packs the 23 scopes of all groups into eight $p lines of at most 88 characters', () => {
    const lines = registrationScript();
    const p = lines.filter((l) => l.startsWith('$p '));
    expect(p).toHaveLength(8);
    expect(p[0]).toBe('$p = "User.Read Mail.ReadWrite Mail.Send MailboxSettings.Read" -split " "');
    expect(p[7]).toBe('$p += "TeamMember.Read.All" -split " "');
    expect(p.slice(1).every((l) => l.startsWith('$p += "'))).toBe(true);
    for (const l of p) expect(l.length).toBeLessThanOrEqual(88);
    const scopes = p.flatMap((l) => l.replace(/^\$p \+?= "/, '').replace(/" -split " "$/, '').split(' '));
    expect(scopes).toEqual(ACCESS_GROUPS.flatMap((g) => [...g.scopes]));
    // Each line is full: the next line's first scope would not have fitted.
    for (let i = 0; i + 1 < p.length; i++) {
      const next = p[i + 1]!.replace(/^\$p \+= "/, '').split(/[ "]/)[0];
      expect(p[i]!.replace('" -split', ` ${next}" -split`).length).toBeGreaterThan(88);
    }
  });

  it('ends by printing the new client id and the tenant of the Graph context', () => {
    const lines = registrationScript();
    expect(lines[0]).toBe('Connect-MgGraph -Scopes Application.ReadWrite.All');
    expect(lines).toContain('$b.publicClient = @{ redirectUris = @("http://localhost") }');
    expect(lines[lines.length - 1]).toBe('Write-Host "Client-ID: $($a.AppId)   Tenant: $((Get-MgContext).TenantId)"');
  });
});

describe('itGuide', () => {
  const consentUrl = adminConsentUrl({ clientId: BUILT_IN_CLIENT_ID, tenant: 'muster.de' });
  const ownUrl = adminConsentUrl({ clientId: '11111111-2222-3333-4444-555555555555', tenant: 'muster.de' });
  const cases: { name: string; state: AppState | null; opts: Parameters<typeof itGuide>[1]; titles: string[]; title: string; register: boolean; file: string }[] = [
    {
      name: 'no client id: registration first',
      state: company(),
      opts: { missing: admin, now },
      titles: ['Register the app (once)', 'Grant admin consent'],
      title: 'Enable drov:anta Zivevuve for Muster Bau',
      register: true,
      file: 'Drovanta approval Muster Bau.pdf',
    },
    {
      name: 'client id given: consent first',
      state: company(),
      opts: { clientId: 'x', consentUrl: ownUrl, missing: admin, now },
      titles: ['Grant admin consent'],
      title: 'Enable drov:anta Zivevuve for Muster Bau',
      register: false,
      file: 'Drovanta approval Muster Bau.pdf',
    },
    {
      name: 'consent-only without a link falls back to the normal titles',
      state: company(),
      opts: { clientId: 'x', missing: admin, consentOnly: true, now },
      titles: ['Grant admin consent'],
      title: 'Enable drov:anta Zivevuve for Muster Bau',
      register: false,
      file: 'Drovanta approval Muster Bau.pdf',
    },
    {
      name: 'the local default company counts as none',
      state: company({ name: 'My company' }),
      opts: { missing: admin, now },
      titles: ['Register the app (once)', 'Grant admin consent'],
      title: 'Connect drov:anta Zivevuve to Microsoft 365',
      register: true,
      file: 'Drovanta setup for IT.pdf',
    },
    {
      name: 'slash and colon in the company name',
      state: company({ name: 'A/B: Bau' }),
      opts: { missing: admin, now },
      titles: ['Register the app (once)', 'Grant admin consent'],
      title: 'Enable drov:anta Zivevuve for A/B: Bau',
      register: true,
      file: 'Drovanta approval A B  Bau.pdf',
    },
    {
      name: 'without the state',
      state: null,
      opts: { clientId: BUILT_IN_CLIENT_ID, consentUrl, missing: ACCESS_GROUPS, consentOnly: true, now },
      titles: ['Grant admin consent'],
      title: 'Approve drov:anta Zivevuve (admin consent)',
      register: false,
      file: 'Drovanta approval for IT.pdf',
    },
  ];
  it.each(cases)('$name', ({ state, opts, titles, title, register, file }) => {
    const g = itGuide(state, opts);
    expect(g.sections.map((s) => s.title)).toEqual(titles);
    expect(g.title).toBe(title);
    expect(g.register).toBe(register);
    expect(g.fileName).toBe(file);
  });

  it('names the requester and the date, or neither without an e-mail address', () => {
    expect(itGuide(company(), { missing: admin, now }).footer).toBe('Questions to Anna Berg (anna@muster.de). Created with drov:anta Zivevuve on March 1, 2026.');
    const anon = itGuide(company({ email: '' }), { missing: admin, now });
    expect(anon.footer).toBe('Created with drov:anta Zivevuve on March 1, 2026.');
    expect(anon.intro).toMatch(/^I’d like to use/);
    expect(anon.sections[0]!.lines[2]).toMatch(/back to me/);
  });

  it('picks the after-consent line by the link’s redirect', () => {
    const landing = consentOnlyGuide(null, BUILT_IN_CLIENT_ID, consentUrl, now).sections[0]!;
    expect(landing.link).toBe(consentUrl);
    expect(landing.lines[1]).toMatch(/“Approval granted”/);
    const loop = itGuide(company(), { clientId: 'x', consentUrl: ownUrl, missing: admin, now }).sections[0]!;
    expect(loop.lines[1]).toMatch(/localhost refused to connect/);
  });

  it('lists every scope of the missing groups with the group as the reason', () => {
    const g = itGuide(company(), { missing: admin, now });
    expect(g.scopes).toEqual([
      { scope: 'ChannelMessage.Read.All', why: 'Read channel history' },
      { scope: 'ChannelMessage.ReadWrite', why: 'Read channel history' },
      { scope: 'Channel.Create', why: 'Create project channels' },
      { scope: 'TeamMember.Read.All', why: 'Roles from the team' },
    ]);
  });

  const mailboxCases: { name: string; mailbox: string; email: string; code: string[] | undefined }[] = [
    {
      name: 'plain addresses in single quotes',
      mailbox: 'info@muster.de',
      email: "o'neil@muster.de",
      code: [
        "Add-MailboxPermission -Identity 'info@muster.de' -User 'o''neil@muster.de' -AccessRights FullAccess",
        "Add-RecipientPermission -Identity 'info@muster.de' -Trustee 'o''neil@muster.de' -AccessRights SendAs",
      ],
    },
    { name: 'a mailbox that is no plain address', mailbox: 'info@muster.de; Remove-Mailbox x', email: 'anna@muster.de', code: undefined },
    { name: 'a user that is no plain address', mailbox: 'info@muster.de', email: 'anna@muster.de -AccessRights Owner', code: undefined },
  ];
  it.each(mailboxCases)('company mailbox section: $name', ({ mailbox, email, code }) => {
    const g = itGuide(company({ mailbox, email }), { missing: admin, now });
    const s = g.sections.find((x) => x.title.startsWith('Access to the company mailbox'))!;
    expect(s.title).toBe(`Access to the company mailbox ${mailbox} (optional)`);
    expect(s.lines).toHaveLength(4);
    expect(s.code).toEqual(code);
  });

  it('speaks German when the interface does', async () => {
    await setLanguage('de');
    try {
      const g = itGuide(company(), { missing: admin, now });
      expect(g.title).toBe('drov:anta Zivevuve für Muster Bau freischalten');
      expect(g.subject).toBe('Bitte freigeben: drov:anta Zivevuve für Muster Bau');
      expect(g.footer).toBe('Rückfragen an Anna Berg (anna@muster.de). Erstellt mit drov:anta Zivevuve am 1. März 2026.');
      expect(registrationScript().at(-1)).toContain('Mandant: $((Get-MgContext).TenantId)');
    } finally {
      await setLanguage('en');
    }
    expect(withLang('en', () => itGuide(null, { missing: [], now }).title)).toBe('Connect drov:anta Zivevuve to Microsoft 365');
  });
});

describe('guide mail', () => {
  it('writes sections numbered, lines indented, link and code below, scopes and the PDF line', () => {
    const g: ItGuide = {
      title: 'T',
      intro: 'Intro',
      sections: [{ title: 'One', lines: ['a', 'b'], link: 'https://x', code: ['c1', 'c2'] }],
      scopes: [{ scope: 'S.One', why: 'Why' }],
      footer: 'Foot',
      fileName: 'f.pdf',
      subject: 'Subj',
      register: false,
    };
    expect(guideMailText(g)).toBe(
      ['Hi,', '', 'Intro', '', '1. One', '   – a', '   – b', '', '   https://x', '', '   c1', '   c2', '', 'Permissions that need admin consent:', '   S.One – Why', '', 'The guide is also attached as a PDF. Thanks!', '', 'Foot'].join('\n'),
    );
    expect(guideMailText(g, false)).not.toContain('PDF');
  });

  function padded(intro: number, register: boolean, scopes = 0): ItGuide {
    return {
      title: 'T',
      intro: 'x'.repeat(intro),
      sections: [{ title: 'S', lines: ['l'], link: 'https://login.example/a' }],
      scopes: Array.from({ length: scopes }, (_, i) => ({ scope: `Scope.${i}`, why: 'w' })),
      footer: 'F',
      fileName: 'f.pdf',
      subject: 'Subj',
      register,
    };
  }
  // The link of an empty intro, measured when the tests run (in English).
  const baseLen = () => guideMailLink(padded(0, false), 'it@muster.de').url.length;

  it('encodes the address with its @ kept, and line feeds as CR LF', () => {
    const { url } = guideMailLink(padded(0, false), ' it@muster.de ');
    expect(url.startsWith('mailto:it@muster.de?subject=Subj&body=Hi%2C%0D%0A%0D%0A')).toBe(true);
  });

  const linkCases: { name: string; guide: () => ItGuide; full: boolean; has?: string; lacks?: string }[] = [
    { name: 'exactly 2,000 characters is whole', guide: () => padded(MAIL_LINK_MAX - baseLen(), false), full: true },
    { name: 'without the scopes when that fits', guide: () => padded(MAIL_LINK_MAX - baseLen() - 1, false, 40), full: true, lacks: 'Scope.0' },
    { name: 'consent guide of 2,001 characters: short consent mail', guide: () => padded(MAIL_LINK_MAX - baseLen() + 1, false), full: false, has: encodeURIComponent('https://login.example/a') },
    { name: 'registration guide too long: short mail with the intro', guide: () => padded(MAIL_LINK_MAX - baseLen() + 1, true), full: false, has: encodeURIComponent('Every step and a ready-made') },
  ];
  it.each(linkCases)('$name', ({ guide, full, has, lacks }) => {
    const r = guideMailLink(guide(), 'it@muster.de');
    expect(r.full).toBe(full);
    if (full) expect(r.url.length).toBeLessThanOrEqual(MAIL_LINK_MAX);
    if (has) expect(r.url).toContain(has);
    if (lacks) expect(r.url).not.toContain(lacks);
  });

  it('keeps a real admin guide within the limit, in either language', async () => {
    for (const lang of ['en', 'de'] as const) {
      await setLanguage(lang);
      const r = guideMailLink(itGuide(company({ mailbox: 'info@muster.de' }), { missing: admin, now }), 'it@muster.de');
      expect(r.full).toBe(false);
      expect(r.url.length).toBeLessThanOrEqual(MAIL_LINK_MAX);
    }
    await setLanguage('en');
  });

  it('saves a draft in the own mailbox with the PDF attached, none without a personal mailbox', () => {
    const s = company();
    const g = itGuide(s, { missing: admin, now });
    const pdf = { id: 'a1', name: g.fileName, mime: 'application/pdf', size: 10, content: { type: 'blob' as const, key: 'b1' } };
    const id = guideDraft(s, g, ' it@muster.de ', pdf, now);
    const m = s.mails.find((x) => x.id === id)!;
    expect(m).toMatchObject({ mailboxId: 'mb-anna', folderId: 'mb-anna:drafts', isDraft: true, subject: g.subject, cc: [], body: guideMailText(g, true) });
    expect(m.to).toEqual([{ name: 'it@muster.de', email: 'it@muster.de' }]);
    expect(m.attachments).toEqual([pdf]);
    const bare = guideDraft(s, g, '', null, now);
    expect(s.mails.find((x) => x.id === bare)!.to).toEqual([]);
    const none = emptyState();
    expect(guideDraft(none, g, 'it@muster.de', null, now)).toBe('');
    expect(none.mails).toHaveLength(0);
  });
});
