// The about dialog: the program's version, its update part in the desktop host, and the licences
// of the packages the program uses.
import { useEffect, useId, useState } from 'react';
import { ChevronDown, ChevronRight, Info } from 'lucide-react';
import { Button, DialogFrame } from '../../kit/primitives';
import { getPlatform } from '../../state/platform/platform';
import { registerMessages, t } from '../../shell/lang';
import { aboutDe } from './messages.de';
import { aboutEn } from './messages.en';
import { loadLicenses, matchPackages, type LicenseList, type LicensePackage } from './licenses';
import { updateClient, useUpdateState, type UpdateClient, type UpdateInfo } from '../../kit/updateState';
import { updateReasonText } from '../../kit/updateReason';
import { askConfirm, showToast } from '../../layout/frame';
import { appLog } from '../../shell/applog';
import './about.css';

registerMessages(aboutDe, aboutEn);

const BUSY = new Set(['checking', 'downloading', 'installing']);

// The two channels a user may choose; a channel fixed for the computer may be any other name.
const CHANNELS = [
  { name: 'stable', label: 'about.stable', tip: 'about.stableTip' },
  { name: 'test', label: 'about.test', tip: 'about.testTip' },
] as const;

function channelLabel(channel: string): string {
  const known = CHANNELS.find((c) => c.name === channel);
  return known ? t(known.label) : channel;
}

function errorText(e: unknown): string {
  return typeof e === 'string' ? e : e instanceof Error ? e.message : String(e);
}

function ChannelChoice({ client, channel, busy }: { client: UpdateClient; channel: string; busy: boolean }) {
  const id = useId();
  const choose = async (next: string) => {
    try {
      await client.setChannel(next);
      showToast(t('about.channelSet', { channel: channelLabel(next) }));
    } catch (e) {
      appLog('warn', 'update', `Kanal nicht gesetzt: ${errorText(e)}`);
      showToast(t('about.channelFailed'));
    }
  };
  // The host refuses a change while a check or a rollback runs, so the choice waits for it.
  return (
    <fieldset className="ab-channels" disabled={busy}>
      <legend>{t('about.channel')}</legend>
      {CHANNELS.map((c) => (
        <div key={c.name} className="ab-channel">
          <input
            type="radio"
            id={`${id}-${c.name}`}
            name={`${id}-channel`}
            value={c.name}
            checked={channel === c.name}
            aria-describedby={`${id}-${c.name}-tip`}
            onChange={() => void choose(c.name)}
          />
          <label htmlFor={`${id}-${c.name}`}>{t(c.label)}</label>
          <span id={`${id}-${c.name}-tip`} className="ab-hint">
            {t(c.tip)}
          </span>
        </div>
      ))}
    </fieldset>
  );
}

function UpdatePart() {
  const update = useUpdateState();
  const client = updateClient();
  const version = update.currentVersion || getPlatform()?.info?.version || '';
  const [previous, setPrevious] = useState<UpdateInfo | null>(null);
  const busy = BUSY.has(update.phase);

  useEffect(() => {
    if (update.loaded || !client) return;
    client.loadUpdateStatus().catch((e: unknown) => appLog('warn', 'update', `Stand nicht lesbar: ${errorText(e)}`));
  }, [update.loaded, client]);

  // A channel has its own previous release, and an unsupported copy has none.
  useEffect(() => {
    setPrevious(null);
    if (!client || !update.supported) return;
    let live = true;
    void client.previousVersion().then((p) => {
      if (live) setPrevious(p);
    });
    return () => {
      live = false;
    };
  }, [client, update.supported, update.channel]);

  const goBack = async (to: UpdateInfo) => {
    if (!client) return;
    const yes = await askConfirm({ title: t('about.rollbackTitle', { version: to.version }), lead: t('about.rollbackBody'), confirm: t('about.rollback', { version: to.version }), danger: false });
    if (!yes) return;
    try {
      await client.rollback();
    } catch (e) {
      appLog('error', 'update', `Rückweg fehlgeschlagen: ${errorText(e)}`);
      showToast(t('about.rollbackFailed'));
    }
  };

  return (
    <section className="ab-part" aria-label={t('about.updates')}>
      <div className="ab-wrap">
        {version && <p className="ab-version">{t('about.version', { version })}</p>}
        {client && update.loaded && (
          <div className="ab-actions">
            {previous && (
              <Button disabled={busy} onClick={() => void goBack(previous)}>
                {t('about.rollback', { version: previous.version })}
              </Button>
            )}
            <Button disabled={busy || !update.supported} onClick={() => void client.checkForUpdates()}>
              {t('update.checkForUpdates')}
            </Button>
          </div>
        )}
      </div>
      {(!client || !update.loaded) && <p className="ab-hint">{t('about.noUpdateInfo')}</p>}
      {client && update.loaded && !update.supported && (
        <div className="ab-part">
          <h3>{t('about.updates')}</h3>
          <div className="ab-wrap">
            <p className="ab-hint">{t('about.notSelfUpdating', { reason: updateReasonText(update.reason) })}</p>
            <Button onClick={() => client.openDownloadPage()}>{t('update.openDownloads')}</Button>
          </div>
        </div>
      )}
      {client && update.loaded && update.supported && (
        <>
          {update.channelFixed ? (
            <div className="ab-part">
              <h3>{t('about.channel')}</h3>
              <p className="ab-hint">
                {channelLabel(update.channel)} – {t('about.channelFixed')}
              </p>
            </div>
          ) : (
            <ChannelChoice client={client} channel={update.channel} busy={busy} />
          )}
          {update.skip && <p className="ab-hint">{t('about.skipped', { version: update.skip })}</p>}
        </>
      )}
    </section>
  );
}

function PackageRow({ pkg, texts }: { pkg: LicensePackage; texts: readonly string[] }) {
  const [open, setOpen] = useState(false);
  const body = useId();
  return (
    <li className="ab-pkg">
      <button type="button" className="ab-pkg-head" aria-expanded={open} aria-controls={body} onClick={() => setOpen(!open)}>
        {open ? <ChevronDown size={14} aria-hidden="true" /> : <ChevronRight size={14} aria-hidden="true" />}
        <span className="ab-pkg-name">{pkg.n}</span>
        <span className="ab-pkg-version">{pkg.v}</span>
        <span className="ab-pkg-licence">{pkg.l}</span>
      </button>
      {open && (
        <div id={body} className="ab-pkg-body">
          {(pkg.r || pkg.src) && (
            <p className="ab-links">
              {pkg.r && (
                <a href={pkg.r} target="_blank" rel="noreferrer" onClick={(e) => openLink(e, pkg.r!)}>
                  {t('about.project')}
                </a>
              )}
              {pkg.src && (
                <a href={pkg.src} target="_blank" rel="noreferrer" onClick={(e) => openLink(e, pkg.src!)}>
                  {t('about.source')}
                </a>
              )}
            </p>
          )}
          {pkg.t.map((i) => (
            // A long text scrolls in its own box, so the keyboard must reach it.
            <pre key={i} className="ab-licence" tabIndex={0} aria-label={`${pkg.n} ${pkg.l}`}>
              {texts[i] ?? ''}
            </pre>
          ))}
        </div>
      )}
    </li>
  );
}

function openLink(e: { preventDefault(): void }, url: string) {
  const platform = getPlatform();
  if (platform?.kind !== 'desktop') return;
  e.preventDefault();
  void platform.openUrl(url);
}

function LicensesPart() {
  const [shown, setShown] = useState(false);
  const [list, setList] = useState<LicenseList | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [query, setQuery] = useState('');
  const show = () => {
    setShown(true);
    setError(null);
    loadLicenses().then(setList, (e: unknown) => setError(e instanceof Error ? e.message : String(e)));
  };
  const matches = list ? matchPackages(list.packages, query) : [];
  return (
    <section className="ab-part" aria-labelledby="ab-licences">
      <div className="ab-part-head">
        <h3 id="ab-licences">{t('about.licenses')}</h3>
        {!shown && <Button onClick={show}>{t('about.show')}</Button>}
      </div>
      {shown && error && (
        <p className="ab-error" role="alert">
          {t('about.licensesFailed', { error })}
        </p>
      )}
      {shown && !error && !list && <p className="ab-hint">{t('about.loading')}</p>}
      {list && (
        <>
          <div className="ab-search">
            <input
              className="app-input"
              type="search"
              aria-label={t('about.searchPackages')}
              placeholder={t('about.searchPackages')}
              value={query}
              autoFocus
              onChange={(e) => setQuery(e.target.value)}
            />
            <span className="ab-count" aria-live="polite">
              {t('about.licensesCount', { count: matches.length })}
            </span>
          </div>
          {matches.length ? (
            <ul className="ab-list">
              {matches.map((p) => (
                <PackageRow key={`${p.s}:${p.n}:${p.v}`} pkg={p} texts={list.texts} />
              ))}
            </ul>
          ) : (
            <p className="ab-hint">{t('about.noMatch')}</p>
          )}
        </>
      )}
    </section>
  );
}

export default function AboutDialog({ onClose }: { request?: unknown; onClose: () => void }) {
  const inHost = getPlatform()?.kind === 'desktop';
  return (
    <DialogFrame title={t('about.title')} icon={<Info size={18} aria-hidden="true" />} onClose={onClose} width={560} footer={<Button variant="primary" onClick={onClose}>{t('common.close')}</Button>}>
      <div className="ab-body">
        {inHost ? <UpdatePart /> : getPlatform()?.info?.version ? <p className="ab-version">{t('about.version', { version: getPlatform()!.info.version })}</p> : null}
        <LicensesPart />
      </div>
    </DialogFrame>
  );
}
