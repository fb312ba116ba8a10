// A mail file shown like a mail: subject, sender, recipients, date, the body
// (sanitised HTML in a frame that runs no scripts and sends no referrer, else
// the text) and the attachments, each opening as a nested preview.
import { useEffect, useMemo, useState } from 'react';
import { ArrowLeft, Paperclip } from 'lucide-react';
import { formatBytes } from '../../state/core/format';
import { t } from '../../shell/lang';
import { mailHtml } from '../graphSync';
import { previewExt } from './kinds';
import { usePreviewLoad } from './load';
import { memoPreview, nestedSource, type PreviewSource } from './source';
import { runInWorker } from './worker';
import type { MailAttachmentData, MailPerson, MailRecord } from './mailfile';
import { NoPreview, PreviewLoading, useFailWhen, type ViewerProps } from './viewers';

const INLINE_IMAGE = /^image\/(png|gif|jpeg|jpg|webp|bmp)$/i;

function mailOf(source: PreviewSource, signal: AbortSignal): Promise<MailRecord | null> {
  return memoPreview(`mail|${source.key}`, async () => {
    const bytes = await source.bytes();
    if (!bytes) return null;
    const eml = previewExt(source.name) === 'eml' || /rfc822/i.test(source.mime ?? '');
    return runInWorker<MailRecord>({ task: eml ? 'eml' : 'msg' }, bytes, signal);
  });
}

export function personText(p: MailPerson): string {
  if (p.name && p.address && p.name !== p.address) return `${p.name} <${p.address}>`;
  return p.name || p.address;
}

function dataUrl(a: MailAttachmentData): string {
  let bin = '';
  for (let i = 0; i < a.data.length; i += 32_768) bin += String.fromCharCode(...a.data.subarray(i, i + 32_768));
  return `data:${a.mime.toLowerCase()};base64,${btoa(bin)}`;
}

/** The content ids the HTML body refers to as "cid:". */
function referencedCids(html: string): Set<string> {
  const out = new Set<string>();
  for (const m of html.matchAll(/cid:([^"'\s)>]+)/gi)) {
    let id = m[1];
    try {
      id = decodeURIComponent(id);
    } catch {
      // As written.
    }
    out.add(id.trim().replace(/^<(.*)>$/, '$1').toLowerCase());
  }
  return out;
}

function Body({ mail, title }: { mail: MailRecord; title: string }) {
  const [doc, setDoc] = useState<string | null>(null);
  const html = mail.html;
  useEffect(() => {
    if (!html) return;
    let live = true;
    void mailHtml().then((m) => {
      if (!live || !m) return;
      const inline: Record<string, string> = {};
      for (const a of mail.attachments) if (a.cid && INLINE_IMAGE.test(a.mime)) inline[a.cid] = dataUrl(a);
      setDoc(m.document(m.sanitize(html, { inline })));
    });
    return () => {
      live = false;
    };
  }, [html, mail]);
  if (!html) return <pre className="pv-code pv-mail-text" tabIndex={0}>{mail.text ?? ''}</pre>;
  if (doc === null) return <PreviewLoading />;
  return <iframe className="pv-mail-frame" title={title} sandbox="" referrerPolicy="no-referrer" srcDoc={doc} />;
}

export default function MailFileView({ source, full, fail, nested }: ViewerProps) {
  const load = usePreviewLoad(`mail|${source.key}`, (signal) => mailOf(source, signal));
  const [open, setOpen] = useState<PreviewSource | null>(null);
  const mail = load.state === 'ok' ? load.value : null;
  useFailWhen(load.state === 'error', fail);
  const listed = useMemo(() => {
    if (!mail) return [];
    const used = mail.html ? referencedCids(mail.html) : new Set<string>();
    return mail.attachments.filter((a) => !(a.inline && a.cid && used.has(a.cid)));
  }, [mail]);
  if (load.state === 'error') return <NoPreview name={source.name} />;
  if (!mail) return <PreviewLoading />;
  const subject = mail.subject || t('vorschau.noSubject');
  if (open) {
    return (
      <div className="pv-mail-open">
        <div className="pv-tools">
          <button type="button" className="fv-btn" onClick={() => setOpen(null)} autoFocus>
            <ArrowLeft size={14} aria-hidden="true" />
            <span>{mail.subject || t('vorschau.mail')}</span>
          </button>
        </div>
        {nested?.(open)}
      </div>
    );
  }
  const date = mail.date !== undefined ? new Date(mail.date) : null;
  return (
    <div className={`pv-mail${full ? ' is-full' : ''}`}>
      <div className="pv-mail-head">
        <p className="pv-mail-subject">{subject}</p>
        {mail.from && <p className="pv-mail-from">{personText(mail.from)}</p>}
        {mail.to.length > 0 && (
          <p className="pv-mail-to">
            <span className="pv-mail-label">{t('vorschau.to')}</span> {mail.to.map(personText).join(', ')}
          </p>
        )}
        {mail.cc.length > 0 && (
          <p className="pv-mail-to">
            <span className="pv-mail-label">{t('vorschau.cc')}</span> {mail.cc.map(personText).join(', ')}
          </p>
        )}
        {date && !Number.isNaN(date.getTime()) && <p className="pv-mail-date">{date.toLocaleString(document.documentElement.lang || undefined, { dateStyle: 'medium', timeStyle: 'short' })}</p>}
      </div>
      {listed.length > 0 && (
        <ul className="pv-archive-list pv-mail-files" aria-label={t('vorschau.mail')}>
          {listed.map((a, i) => (
            <li key={`${a.name}|${i}`}>
              <button type="button" className="pv-archive-row" title={t('common.preview')} onClick={() => setOpen(nestedSource(a.name, a.data, { mime: a.mime, parentKey: source.key }))}>
                <Paperclip size={14} aria-hidden="true" />
                <span className="pv-archive-path">{a.name}</span>
                <span className="pv-archive-size">{formatBytes(a.data.length)}</span>
              </button>
            </li>
          ))}
        </ul>
      )}
      <Body mail={mail} title={subject} />
    </div>
  );
}
