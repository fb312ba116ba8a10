// The guide for IT: whenever something needs the tenant's IT (administrator
// consent, an own app registration, full access to the company mailbox) the
// program writes one guide, and the same guide becomes the mail text, the
// mail link for the system mail program, a draft with the PDF attached, the
// PDF and the preview beside the sign-in panels.
import type { AppState } from '../state/core/records';
import type { MailAttachment } from '../state/core/mailChatRecords';
import { saveDraft } from '../state/domain/mail/mailActions';
import { localeTag, t } from '../shell/lang';
import { ACCESS_GROUPS, CONSENT_LANDING, type AccessGroup } from './access';

export interface GuideSection {
  title: string;
  lines: string[];
  link?: string;
  code?: string[];
}

export interface ItGuide {
  title: string;
  intro: string;
  sections: GuideSection[];
  scopes: { scope: string; why: string }[];
  footer: string;
  fileName: string;
  subject: string;
  /** Whether the guide includes the app registration. */
  register: boolean;
}

export interface GuideOptions {
  clientId?: string;
  consentUrl?: string;
  /** Access groups whose permissions need consent. */
  missing: readonly AccessGroup[];
  consentOnly?: boolean;
  now?: Date;
}

/** The redirect address of an own registration: plain http on localhost, no port, no path. */
export const LOOPBACK = 'http://localhost';
const GRAPH_APP_ID = '00000003-0000-0000-c000-000000000000';
const LINE_MAX = 88;
export const MAIL_LINK_MAX = 2000;

// A company value only enters a PowerShell line as a plain e-mail address, so
// nothing in a name or a synced record can break out of its quotes.
const PLAIN_ADDRESS = /^[A-Za-z0-9._%+'-]+@[A-Za-z0-9-]+(\.[A-Za-z0-9-]+)*\.[A-Za-z]{2,}$/;

export function plainAddress(value: string): boolean {
  return PLAIN_ADDRESS.test(value);
}

function psQuote(value: string): string {
  return `'${value.replace(/'/g, "''")}'`;
}

/** The lines of the PowerShell script that creates the app's registration in the tenant. */
export function registrationScript(): string[] {
  const scopes = [...new Set(ACCESS_GROUPS.flatMap((g) => [...g.scopes]))];
  const packed: string[][] = [];
  const lineOf = (words: string[], first: boolean) => `${first ? '$p = ' : '$p += '}"${words.join(' ')}" -split " "`;
  for (const scope of scopes) {
    const current = packed[packed.length - 1];
    if (current && lineOf([...current, scope], packed.length === 1).length <= LINE_MAX) current.push(scope);
    else packed.push([scope]);
  }
  return [
    'Connect-MgGraph -Scopes Application.ReadWrite.All',
    `$g = Get-MgServicePrincipal -Filter "appId eq '${GRAPH_APP_ID}'"`,
    ...packed.map((words, i) => lineOf(words, i === 0)),
    '$s = $g.Oauth2PermissionScopes | Where-Object { $_.Value -in $p }',
    '$ra = @($s | ForEach-Object { @{ id = $_.Id; type = "Scope" } })',
    '$b = @{ displayName = "drov:anta Zivevuve"; signInAudience = "AzureADMyOrg" }',
    `$b.publicClient = @{ redirectUris = @("${LOOPBACK}") }`,
    '$b.requiredResourceAccess = @(@{ resourceAppId = $g.AppId; resourceAccess = $ra })',
    '$a = New-MgApplication -BodyParameter $b',
    `Write-Host "Client-ID: $($a.AppId)   ${t('itGuide.tenantLabel')}: $((Get-MgContext).TenantId)"`,
  ];
}

interface Requester {
  name: string;
  email: string;
}

function requesterOf(state: AppState | null): Requester | null {
  const me = state?.people.find((p) => p.id === state.me);
  return me && me.email ? { name: me.name, email: me.email } : null;
}

function companyOf(state: AppState | null): string {
  const name = state?.company?.name?.trim() ?? '';
  return name && name !== t('localMode.companyName') ? name : '';
}

function companyMailbox(state: AppState | null): string {
  if (!state) return '';
  const mailbox = state.mailboxes.find((m) => m.id === state.company?.sharedMailboxId);
  return (mailbox?.address || state.setup?.companyMailbox?.address || '').trim();
}

function fileSafe(name: string): string {
  return name.replace(/[\\/:*?"<>|]+/g, ' ');
}

/** The line after the consent link: the maker's landing page says so itself, a loopback redirect shows a browser error. */
export function afterConsentLine(link: string): string {
  let redirect = '';
  try {
    redirect = new URL(link).searchParams.get('redirect_uri') ?? '';
  } catch {
    redirect = '';
  }
  return redirect === CONSENT_LANDING ? t('itGuide.consent2Page') : t('itGuide.consent2');
}

export function itGuide(state: AppState | null, options: GuideOptions): ItGuide {
  const who = requesterOf(state);
  const company = companyOf(state);
  const tenant = (state?.setup?.tenant as string | undefined) || state?.company?.domain || '';
  const date = (options.now ?? new Date()).toLocaleDateString(localeTag(), { year: 'numeric', month: 'long', day: 'numeric' });
  const consentOnly = !!(options.consentOnly && options.clientId && options.consentUrl);
  const sections: GuideSection[] = [];

  if (!options.clientId) {
    sections.push({
      title: t('itGuide.registerTitle'),
      lines: [
        t('itGuide.register1', { loopback: LOOPBACK }),
        t('itGuide.register2', { loopback: LOOPBACK }),
        who ? t('itGuide.register3', { name: who.name }) : t('itGuide.register3Me'),
      ],
      code: registrationScript(),
    });
  }

  const link = options.consentUrl;
  const consentLines = [link ? t('itGuide.consent1Link') : t('itGuide.consent1NoLink')];
  if (link) consentLines.push(afterConsentLine(link));
  if (consentOnly) consentLines.push(who ? t('itGuide.consentOnly3', { name: who.name }) : t('itGuide.consentOnly3Me'));
  else consentLines.push(company ? t('itGuide.consent3', { company }) : t('itGuide.consent3NoCompany'));
  consentLines.push(t('itGuide.consent4'));
  sections.push({ title: t('itGuide.consentTitle'), lines: consentLines, ...(link ? { link } : {}) });

  const mailbox = companyMailbox(state);
  if (mailbox) {
    const user = who?.email ?? 'name@example.com';
    const code: string[] = [];
    // A value that is no plain address leaves its command out rather than
    // giving IT a line that does something else.
    if (plainAddress(mailbox) && plainAddress(user)) {
      code.push(`Add-MailboxPermission -Identity ${psQuote(mailbox)} -User ${psQuote(user)} -AccessRights FullAccess`);
      code.push(`Add-RecipientPermission -Identity ${psQuote(mailbox)} -Trustee ${psQuote(user)} -AccessRights SendAs`);
    }
    sections.push({
      title: t('itGuide.mailboxTitle', { mailbox }),
      lines: [
        t('itGuide.sharedMailbox.step1', { mailbox }),
        t('itGuide.sharedMailbox.step2'),
        t('itGuide.sharedMailbox.step3'),
        t('itGuide.sharedMailbox.step4'),
      ],
      ...(code.length ? { code } : {}),
    });
  }

  const scopes = options.missing.flatMap((g) => g.scopes.map((scope) => ({ scope, why: g.label })));
  const footer = who ? t('itGuide.footer', { name: who.name, email: who.email, date }) : t('itGuide.footerDate', { date });

  if (consentOnly) {
    return {
      title: t('itGuide.consentOnlyTitle'),
      intro: t('itGuide.consentOnlyIntro'),
      sections,
      scopes,
      footer,
      fileName: `${fileSafe(t('itGuide.consentOnlyFileName'))}.pdf`,
      subject: t('itGuide.consentOnlySubject'),
      register: false,
    };
  }
  const tenantText = tenant || company;
  return {
    title: company ? t('itGuide.title', { company }) : t('itGuide.titleNoCompany'),
    intro: who ? t('itGuide.intro', { name: who.name, tenant: tenantText }) : t('itGuide.introMe'),
    sections,
    scopes,
    footer,
    fileName: `${fileSafe(company ? t('itGuide.fileName', { company }) : t('itGuide.fileNameNoCompany'))}.pdf`,
    subject: company ? t('itGuide.subject', { company }) : t('itGuide.subjectNoCompany'),
    register: !options.clientId,
  };
}

const INDENT = '   ';

function mailText(guide: ItGuide, withPdf: boolean, withScopes: boolean): string {
  const out: string[] = [t('itGuide.mailHello'), '', guide.intro, ''];
  guide.sections.forEach((s, i) => {
    out.push(`${i + 1}. ${s.title}`);
    for (const line of s.lines) out.push(`${INDENT}– ${line}`);
    if (s.link) out.push('', INDENT + s.link);
    if (s.code?.length) out.push('', ...s.code.map((c) => INDENT + c));
    out.push('');
  });
  if (withScopes && guide.scopes.length) {
    out.push(t('itGuide.scopesTitle'));
    for (const s of guide.scopes) out.push(`${INDENT}${s.scope} – ${s.why}`);
    out.push('');
  }
  if (withPdf) out.push(t('itGuide.mailPdf'), '');
  out.push(guide.footer);
  return out.join('\n');
}

export function guideMailText(guide: ItGuide, withPdf = true): string {
  return mailText(guide, withPdf, true);
}

function mailto(address: string, subject: string, body: string): string {
  const to = encodeURIComponent(address.trim()).replace(/%40/g, '@');
  return `mailto:${to}?subject=${encodeURIComponent(subject)}&body=${encodeURIComponent(body.replace(/\n/g, '\r\n'))}`;
}

/** A mail link for the system mail program; `full` says whether the whole guide fits in it. */
export function guideMailLink(guide: ItGuide, address: string): { url: string; full: boolean } {
  const whole = mailto(address, guide.subject, mailText(guide, false, true));
  if (whole.length <= MAIL_LINK_MAX) return { url: whole, full: true };
  if (!guide.register) {
    const noScopes = mailto(address, guide.subject, mailText(guide, false, false));
    if (noScopes.length <= MAIL_LINK_MAX) return { url: noScopes, full: true };
  }
  const link = guide.register ? undefined : guide.sections.find((s) => s.link)?.link;
  const body = link
    ? [t('itGuide.mailHello'), '', t('itGuide.mailShortConsent'), '', link, '', afterConsentLine(link), '', guide.footer]
    : [t('itGuide.mailHello'), '', guide.intro, '', t('itGuide.mailShort'), '', guide.footer];
  return { url: mailto(address, guide.subject, body.join('\n')), full: false };
}

/** A draft of the guide in the user's own mailbox; the empty text when there is none. */
export function guideDraft(state: AppState, guide: ItGuide, address: string, attachment: MailAttachment | null, now: Date = new Date()): string {
  const mailbox = state.mailboxes.find((m) => m.kind === 'personal' && m.ownerId === state.me) ?? state.mailboxes.find((m) => m.kind === 'personal');
  if (!mailbox) return '';
  const to = address.trim();
  return saveDraft(
    state,
    {
      mailboxId: mailbox.id,
      to: to ? [{ name: to, email: to }] : [],
      cc: [],
      bcc: [],
      subject: guide.subject,
      body: guideMailText(guide, true),
      attachments: attachment ? [attachment] : [],
    },
    now,
  );
}

/** The admin guide: the groups that need an administrator, with the registration. */
export function adminGuide(state: AppState | null, missing: readonly AccessGroup[], now?: Date): ItGuide {
  return itGuide(state, { missing, ...(now ? { now } : {}) });
}

/** The consent-only guide: the app's own registration, its consent link and every group. */
export function consentOnlyGuide(state: AppState | null, clientId: string, consentUrl: string, now?: Date): ItGuide {
  return itGuide(state, { clientId, consentUrl, missing: ACCESS_GROUPS, consentOnly: true, ...(now ? { now } : {}) });
}
