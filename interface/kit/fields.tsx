// The pieces the settings dialogs and the setup wizard are built from: the
// switch, the labelled row, the section, the two-column settings layout, the
// external-page button, the storage badge, the project-number editor and the
// editor of a project's default links.
import { useEffect, useRef, useState, type ReactNode } from 'react';
import { Check, Circle, Cloud, ExternalLink, HardDrive, Lock } from 'lucide-react';
import { t } from '../shell/lang';
import type { AppState, StorageLocation } from '../state/core/records';
import { storageLabel } from '../state/domain/files/storagePlaces';
import { checkNumberScheme, makeNumber, numberSchemeTokens } from '../state/domain/numbers/projectNumbers';
import { moduleOn } from '../state/domain/setup/setup';
import { Segmented, revealInRow, useNarrow, useScrollEdges } from './primitives';
import { SelectMenu } from './menu';

export interface ProjectLinks {
  outlook: 'owner' | 'team' | 'none';
  sharedMailbox: boolean;
  channel: boolean;
  notes: 'notebook' | 'section' | 'none';
}

export const OUTLOOK_LINK_LABELS: Readonly<Record<ProjectLinks['outlook'], string>> = {
  get owner() {
    return t('common.projectLead');
  },
  get team() {
    return t('common.projectTeam');
  },
  get none() {
    return t('projects.nobody');
  },
};

export const NOTES_LINK_LABELS: Readonly<Record<ProjectLinks['notes'], string>> = {
  get notebook() {
    return t('onboarding.ownNotebook');
  },
  get section() {
    return t('common.sectionInTheTeamNotebook');
  },
  get none() {
    return t('onboarding.none');
  },
};

export function linksSummary(links: ProjectLinks): string {
  const parts: string[] = [];
  if (links.outlook !== 'none') parts.push(`Outlook: ${OUTLOOK_LINK_LABELS[links.outlook]}`);
  if (links.sharedMailbox) parts.push(t('common.companyMailbox'));
  if (links.channel) parts.push(t('common.channel'));
  if (links.notes !== 'none') parts.push(NOTES_LINK_LABELS[links.notes]);
  return parts.join(' · ');
}

export function Switch({ on, onChange, label, disabled, tip }: { on: boolean; onChange: (next: boolean) => void; label?: string; disabled?: boolean; tip?: string }) {
  return <button type="button" role="switch" aria-checked={on} aria-label={label} data-tip={tip} disabled={disabled} className={`ob-toggle${on ? ' is-on' : ''}`} onClick={() => onChange(!on)} />;
}

export function FieldRow({ label, hint, tip, icon, stacked, children }: { label: ReactNode; hint?: ReactNode; tip?: string; icon?: ReactNode; stacked?: boolean; children?: ReactNode }) {
  return (
    <div className={`ob-row${stacked ? ' is-stacked' : ''}`}>
      {icon && <span className="ob-row-icon" aria-hidden="true">{icon}</span>}
      <span className="ob-row-text">
        <span className="ob-row-label" data-tip={tip}>
          {label}
        </span>
        {hint && <span className="ob-row-hint">{hint}</span>}
      </span>
      {children !== undefined && <span className="ob-row-control">{children}</span>}
    </div>
  );
}

export function SettingsSection({ title, actions, children }: { title: ReactNode; actions?: ReactNode; children?: ReactNode }) {
  return (
    <section className="ob-section">
      <div className="ob-section-head">
        <h3 className="ob-section-title">{title}</h3>
        {actions}
      </div>
      {children}
    </section>
  );
}

export function StepState({ state }: { state?: string | null }) {
  if (!state) return null;
  if (state === 'done')
    return (
      <span className="ob-step is-done" role="img" aria-label={t('common.done2')}>
        <Check size={14} aria-hidden="true" />
      </span>
    );
  if (state === 'blocked')
    return (
      <span className="ob-step" role="img" aria-label={t('onboarding.locked')}>
        <Lock size={13} aria-hidden="true" />
      </span>
    );
  return (
    <span className="ob-step" role="img" aria-label={t('common.open')}>
      <Circle size={12} aria-hidden="true" />
    </span>
  );
}

export interface SettingsNavItem {
  key: string;
  label: string;
  icon?: ReactNode;
  value?: string;
  state?: string | null;
  group?: string;
}

export function SettingsLayout({ nav, active, onSelect, children }: { nav: readonly SettingsNavItem[]; active: string; onSelect: (key: string) => void; children?: ReactNode }) {
  const narrow = useNarrow();
  const pane = useRef<HTMLDivElement>(null);
  const row = useRef<HTMLElement | null>(null);
  const [edgesRef] = useScrollEdges();
  useEffect(() => {
    pane.current?.scrollTo?.({ top: 0 });
    const id = setTimeout(() => {
      const target = pane.current?.querySelector<HTMLElement>('[data-autofocus]') ?? pane.current;
      target?.focus({ preventScroll: true });
    }, 0);
    if (narrow) revealInRow(row.current?.querySelector<HTMLElement>('.is-on'), 24);
    return () => clearTimeout(id);
  }, [active, narrow]);
  return (
    <div className={`ob-layout${narrow ? ' is-mobile' : ''}`}>
      <nav
        className="ob-nav"
        aria-label={t('onboarding.sections')}
        ref={(el) => {
          row.current = el;
          edgesRef(narrow ? el : null);
        }}
      >
        {nav.map((item, i) => (
          <div key={item.key} style={{ display: 'contents' }}>
            {!narrow && item.group && item.group !== nav[i - 1]?.group && <div className="ob-nav-group">{item.group}</div>}
            <button type="button" className={`ob-nav-item${item.key === active ? ' is-on' : ''}`} aria-current={item.key === active ? 'page' : undefined} onClick={() => onSelect(item.key)}>
              {item.icon}
              <span className="ob-nav-label">{item.label}</span>
              {!narrow && item.value && <span className="ob-nav-value">{item.value}</span>}
              <StepState state={item.state} />
            </button>
          </div>
        ))}
      </nav>
      <div className="ob-content" ref={pane} tabIndex={-1}>
        {children}
      </div>
    </div>
  );
}

export function ExternalButton({ href, app, quiet, children }: { href: string; app?: string; quiet?: boolean; children?: ReactNode }) {
  return (
    <a className={`app-btn ob-external${quiet ? ' is-ghost' : ''}`} href={href} target="_blank" rel="noopener noreferrer">
      {app && <span className={`m365-mark is-${app}`} aria-hidden="true" />}
      {children}
      <ExternalLink size={13} aria-hidden="true" />
    </a>
  );
}

export function StorageBadge({ loc, bare, className }: { loc: StorageLocation; bare?: boolean; className?: string }) {
  return (
    <span className={`ob-badge${className ? ` ${className}` : ''}`}>
      {!bare && (loc.kind === 'network' ? <HardDrive size={14} aria-hidden="true" /> : <Cloud size={14} aria-hidden="true" />)}
      <span className="app-ellipsis">{storageLabel(loc)}</span>
    </span>
  );
}

export function NumberSchemeField({ s, scheme, onChange, disabled, fallback }: { s: AppState; scheme: string; onChange: (scheme: string) => void; disabled?: boolean; fallback: string }) {
  const [text, setText] = useState(scheme || fallback);
  const input = useRef<HTMLInputElement>(null);
  const touched = useRef(false);
  useEffect(() => setText(scheme || fallback), [scheme, fallback]);
  const on = scheme.trim() !== '';
  const problems = checkNumberScheme(text);
  const commit = (value: string) => {
    const trimmed = value.trim();
    if (trimmed && trimmed !== scheme && !checkNumberScheme(trimmed).length) onChange(trimmed);
  };
  const insert = (token: string) => {
    const el = input.current;
    const start = touched.current && el ? (el.selectionStart ?? text.length) : text.length;
    const end = touched.current && el ? (el.selectionEnd ?? text.length) : text.length;
    const next = text.slice(0, start) + token + text.slice(end);
    setText(next);
    commit(next);
    requestAnimationFrame(() => {
      el?.focus();
      el?.setSelectionRange(start + token.length, start + token.length);
    });
  };
  return (
    <>
      <FieldRow label={t('numbering.projectNumbers')}>
        <Switch on={on} label={t('numbering.projectNumbers')} disabled={disabled} onChange={(next) => onChange(next ? text.trim() || fallback : '')} />
      </FieldRow>
      {on && (
        <div className="ob-number">
          <label className="ob-prefixed">
            <span>{t('numbering.pattern')}</span>
            <input
              ref={input}
              className={`app-input app-num${problems.length ? ' is-invalid' : ''}`}
              spellCheck={false}
              value={text}
              disabled={disabled}
              onFocus={() => (touched.current = true)}
              onChange={(e) => setText(e.target.value)}
              onBlur={() => commit(text)}
              onKeyDown={(e) => {
                if (e.key === 'Enter') {
                  e.preventDefault();
                  commit(text);
                }
              }}
            />
          </label>
          <div className="ob-tokens">
            {numberSchemeTokens().map((tok) => (
              <button key={tok.token} type="button" className="app-tag is-outline ob-token" data-tip={tok.label} disabled={disabled} onMouseDown={(e) => e.preventDefault()} onClick={() => insert(tok.token)}>
                {tok.token}
              </button>
            ))}
          </div>
          <div className={`ob-example${problems.length ? ' is-error' : ''}`} role="status">
            {problems.length ? problems[0] : `→ ${t('projects.nextAvailable', { nextProjectNumber: makeNumber(s, text) })}`}
          </div>
        </div>
      )}
    </>
  );
}

export function LinksField({ s, links, onChange, disabled, teamName }: { s: AppState; links: ProjectLinks; onChange: (links: ProjectLinks) => void; disabled?: boolean; teamName?: string }) {
  const set = <K extends keyof ProjectLinks>(key: K, value: ProjectLinks[K]) => {
    if (!disabled) onChange({ ...links, [key]: value });
  };
  return (
    <>
      <FieldRow label={t('onboarding.outlookProjectFolder')} hint={t('onboarding.inThePersonalMailboxOf')}>
        <Segmented
          value={links.outlook}
          label={t('onboarding.outlookProjectFolder')}
          options={(['owner', 'team', 'none'] as const).map((v) => ({ value: v, label: OUTLOOK_LINK_LABELS[v] }))}
          onChange={(v) => set('outlook', v)}
        />
      </FieldRow>
      <FieldRow label={t('onboarding.folderInTheCompanyMailbox')}>
        <Switch on={links.sharedMailbox} label={t('onboarding.folderInTheCompanyMailbox')} disabled={disabled} onChange={(v) => set('sharedMailbox', v)} />
      </FieldRow>
      {moduleOn(s, 'chat') && (
        <FieldRow label={t('common.teamsChannel')} hint={teamName}>
          <Switch on={links.channel} label={t('common.teamsChannel')} disabled={disabled} onChange={(v) => set('channel', v)} />
        </FieldRow>
      )}
      {moduleOn(s, 'notes') && (
        <FieldRow label="OneNote">
          <SelectMenu
            className="ob-select"
            label="OneNote"
            value={links.notes}
            disabled={disabled}
            options={(['notebook', 'section', 'none'] as const).map((v) => ({ value: v, label: NOTES_LINK_LABELS[v] }))}
            onChange={(v) => set('notes', v)}
          />
        </FieldRow>
      )}
    </>
  );
}
