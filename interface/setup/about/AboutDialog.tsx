// The about dialog: the program's version, its update part in the desktop host, and the licences
// of the packages the program uses.
import { useId, useState } from 'react';
import { ChevronDown, ChevronRight, Info } from 'lucide-react';
import { Button, DialogFrame } from '../../kit/primitives';
import { getPlatform } from '../../state/platform/platform';
import { registerMessages, t } from '../../shell/lang';
import { aboutDe } from './messages.de';
import { aboutEn } from './messages.en';
import { loadLicenses, matchPackages, type LicenseList, type LicensePackage } from './licenses';
import { useUpdateState } from '../../kit/updateState';
import './about.css';

registerMessages(aboutDe, aboutEn);

function UpdatePart() {
  const update = useUpdateState();
  const version = update.currentVersion || getPlatform()?.info?.version || '';
  return (
    <section className="ab-part" aria-label={t('about.updates')}>
      {version && <p className="ab-version">{t('about.version', { version })}</p>}
      {!update.loaded && <p className="ab-hint">{t('about.noUpdateInfo')}</p>}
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
            <pre key={i} className="ab-text" tabIndex={0} aria-label={`${pkg.n} ${pkg.l}`}>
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
