// The working-style parts of the settings: break rules, currency and the sharing of project mails.
import { Trash2 } from 'lucide-react';
import { Button, IconButton } from '../../kit/primitives';
import { registerMessages, t } from '../../shell/lang';
import type { AppState } from '../../state/core/records';
import { CURRENCIES, currencyLabel, currencyOf, shareProjectMails } from '../../state/domain/setup/setup';
import { breakRules, breakRulesText, regionLabel, regionOf, REGIONS, setRegion, type BreakRule, type Region } from '../../state/domain/tasks/workingTime';
import { change, SwitchRow } from '../sections/common';
import { settingsDe } from './messages.de';
import { settingsEn } from './messages.en';

registerMessages(settingsDe, settingsEn);

/** The next step of a custom rule: 6 h / 30 min first, else the last step + 3 h and + 15 min. */
export function addBreakStep(steps: readonly BreakRule[]): BreakRule[] {
  const last = steps.at(-1);
  return [...steps, last ? { afterHours: last.afterHours + 3, minutes: last.minutes + 15 } : { afterHours: 6, minutes: 30 }];
}

/** A typed number, a comma counting as decimal point; null unless finite and at least 0. */
export function parseStepNumber(text: string): number | null {
  const n = Number(text.trim().replace(',', '.'));
  return text.trim() !== '' && Number.isFinite(n) && n >= 0 ? n : null;
}

function setBreaks(label: string, steps: BreakRule[]) {
  change(label, (d) => void (d.setup = { ...(d.setup ?? {}), region: { ...regionOf(d), country: 'custom', breaks: steps } }));
}

export function CompanyWorkSettings({ s, locked }: { s: AppState; locked: boolean }) {
  const region = regionOf(s);
  const custom = region.country === 'custom';
  const steps = custom ? breakRules(s) : [];
  const currencies = [...CURRENCIES, ...(CURRENCIES.includes(currencyOf(s) as never) ? [] : [currencyOf(s)])];
  return (
    <div className="su-page">
      <SwitchRow label={t('settings.shareMails')} on={shareProjectMails(s)} disabled={locked} onChange={(on) => change(t('settings.shareMails'), (d) => void (d.setup = { ...(d.setup ?? {}), shareProjectMails: on }))} />
      <h3 className="su-sub">{t('settings.region')}</h3>
      <fieldset className="su-fieldset" disabled={locked}>
        <legend className="su-sr">{t('settings.region')}</legend>
        {REGIONS.map((r) => (
          <label key={r} className="su-row su-radio">
            <input type="radio" name="su-region" checked={region.country === r} onChange={() => change(regionLabel(r), (d) => setRegion(d, r as Region))} />
            <span className="su-row-text">{regionLabel(r)}</span>
          </label>
        ))}
      </fieldset>
      <p className="su-hint">{breakRulesText(breakRules(s))}</p>
      {custom && (
        <div className="su-list">
          {steps.map((step, i) => (
            <div key={i} className="su-row su-step">
              <span>{t('settings.breakFrom')}</span>
              <input
                className="app-input su-num"
                type="number"
                step={0.5}
                min={0}
                aria-label={`${t('settings.breakFrom')} ${i + 1}`}
                defaultValue={step.afterHours}
                disabled={locked}
                onBlur={(e) => {
                  const n = parseStepNumber(e.target.value);
                  if (n === null || n === step.afterHours) return void (e.target.value = String(step.afterHours));
                  setBreaks(t('settings.region'), steps.map((x, j) => (j === i ? { ...x, afterHours: n } : x)));
                }}
              />
              <span>{t('settings.breakHours')}</span>
              <input
                className="app-input su-num"
                type="number"
                step={5}
                min={0}
                aria-label={`${t('settings.breakMinutes')} ${i + 1}`}
                defaultValue={step.minutes}
                disabled={locked}
                onBlur={(e) => {
                  const n = parseStepNumber(e.target.value);
                  if (n === null || n === step.minutes) return void (e.target.value = String(step.minutes));
                  setBreaks(t('settings.region'), steps.map((x, j) => (j === i ? { ...x, minutes: n } : x)));
                }}
              />
              <span>{t('settings.breakMinutes')}</span>
              <IconButton icon={<Trash2 size={14} />} label={t('settings.breakRemove')} disabled={locked} onClick={() => setBreaks(t('settings.breakRemove'), steps.filter((_, j) => j !== i))} />
            </div>
          ))}
          <div>
            <Button disabled={locked} onClick={() => setBreaks(t('settings.breakAdd'), addBreakStep(steps))}>
              {t('settings.breakAdd')}
            </Button>
          </div>
        </div>
      )}
      <label className="su-row">
        <span className="su-row-text">{t('settings.currency')}</span>
        <select className="app-input" value={currencyOf(s)} disabled={locked} onChange={(e) => change(t('settings.currency'), (d) => void (d.setup = { ...(d.setup ?? {}), currency: e.target.value }))}>
          {currencies.map((c) => (
            <option key={c} value={c}>
              {currencyLabel(c)}
            </option>
          ))}
        </select>
      </label>
    </div>
  );
}
