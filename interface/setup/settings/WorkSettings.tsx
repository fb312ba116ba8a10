// The working-style parts of the settings: the mail behaviours with their personal overrides,
// contact suggestions, unassigned tasks, break rules, currency, absences, the sharing of project
// mails, the personal working time, the downloads folder and who sees a shared mailbox.
import { useEffect, useState } from 'react';
import { Trash2 } from 'lucide-react';
import { FieldRow, Switch } from '../../kit/fields';
import { Button, Checkbox, IconButton, Segmented, Tag } from '../../kit/primitives';
import { registerMessages, t } from '../../shell/lang';
import type { AppState, CalendarEvent } from '../../state/core/records';
import { formatDate, formatNumber, weekdayNames } from '../../state/core/format';
import {
  BEHAVIOR_RULES,
  CURRENCIES,
  SETTLED_MONTH_CHOICES,
  areaCountOf,
  behaviorLabel,
  companyBehavior,
  companySettledMonths,
  contactSuggestionSettings,
  currencyLabel,
  currencyOf,
  ensurePersonalSetup,
  eventCountOf,
  mailboxAccess,
  moduleOn,
  parseDomains,
  personalBehavior,
  setCompanyBehavior,
  setMailboxAccess,
  setPersonalBehavior,
  setSettledMonths,
  settledMonths,
  shareProjectMails,
  unassignedRoleOptions,
  unassignedTasksRole,
} from '../../state/domain/setup/setup';
import { absenceCandidates, absenceCategories, breakRules, breakRulesText, regionLabel, regionOf, REGIONS, setRegion, workSchedule, type BreakRule, type Region } from '../../state/domain/tasks/workingTime';
import { setTimeClock, timeClockOn } from '../../state/domain/tasks/timeclock';
import { addressLabel, GERMAN_STATES, holidaySettings, setHolidaySettings, stateName } from '../../state/domain/calendar/holidays';
import { detectNeeded, setDownloadsCount, setDownloadsFolder } from '../../state/domain/files/downloadsFolder';
import { downloadsCountMode, downloadsRoot, openDownloads } from '../../state/domain/files/fileIntake';
import { getPlatform } from '../../state/platform/platform';
import { getState } from '../../state/core/store';
import { showToast } from '../../layout/frame';
import { change, note, SwitchRow } from '../sections/common';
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
      <HolidaySettingsRows s={s} locked={locked} />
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


// ------------------------------------------------------------ mail behaviours

const SETTLED = 'pref.mail.older-than-year-settled';

/** The period of the age behaviour: the usual choices, the current value, and any other from 1 to 120. */
function MonthsChoice({ label, value, disabled, onChange }: { label: string; value: number; disabled?: boolean; onChange: (months: number) => void }) {
  const [other, setOther] = useState(false);
  const choices = [...new Set([...SETTLED_MONTH_CHOICES, value])].sort((a, b) => a - b);
  return (
    <div className="su-row su-months">
      <select
        className="app-input"
        aria-label={label}
        value={other ? 'other' : String(value)}
        disabled={disabled}
        onChange={(e) => (e.target.value === 'other' ? setOther(true) : onChange(Number(e.target.value)))}
      >
        {choices.map((m) => (
          <option key={m} value={m}>
            {t('settings.olderThanMonths', { count: m })}
          </option>
        ))}
        <option value="other">{t('settings.otherPeriod')}</option>
      </select>
      {other && (
        <input
          className="app-input su-num"
          type="number"
          min={1}
          max={120}
          autoFocus
          aria-label={t('settings.monthsField')}
          defaultValue={value}
          onKeyDown={(e) => e.key === 'Enter' && e.currentTarget.blur()}
          onBlur={(e) => {
            setOther(false);
            const n = parseStepNumber(e.target.value);
            if (n !== null && n >= 1 && n <= 120 && Math.round(n) !== value) onChange(Math.round(n));
          }}
        />
      )}
    </div>
  );
}

function CompanyBehaviors({ s, locked }: { s: AppState; locked: boolean }) {
  return (
    <>
      {BEHAVIOR_RULES.map(({ id }) => {
        const label = behaviorLabel(id);
        const on = companyBehavior(s, id);
        const own = personalBehavior(s, id);
        return (
          <div key={id}>
            <FieldRow label={label} hint={own !== undefined && own !== on ? <Tag>{t('settings.personalDiffers')}</Tag> : undefined}>
              <Switch on={on} disabled={locked} label={label} onChange={(next) => change(label, (d) => setCompanyBehavior(d, id, next))} />
            </FieldRow>
            {id === SETTLED && on && <MonthsChoice label={label} value={companySettledMonths(s)} disabled={locked} onChange={(m) => change(label, (d) => setSettledMonths(d, m, 'company'))} />}
          </div>
        );
      })}
    </>
  );
}

/** "Never suggest": domains committed on leaving the field or on Enter, as the domain library reads them. */
function ExcludedDomains({ s, locked }: { s: AppState; locked: boolean }) {
  const { excludeDomains } = contactSuggestionSettings(s);
  const label = t('settings.neverSuggest');
  return (
    <label className="su-row">
      <span className="su-row-text">{label}</span>
      <input
        key={excludeDomains.join(',')}
        className="app-input"
        defaultValue={excludeDomains.join(', ')}
        disabled={locked}
        placeholder="example.com, example.org"
        onKeyDown={(e) => e.key === 'Enter' && e.currentTarget.blur()}
        onBlur={(e) => {
          const next = parseDomains(e.target.value);
          if (next.join(',') === excludeDomains.join(',')) return;
          change(label, (d) => void (d.setup = { ...(d.setup ?? {}), contactSuggestions: { ...contactSuggestionSettings(d), excludeDomains: next } }));
        }}
      />
    </label>
  );
}

/** Absence categories: the Outlook categories of every mailbox and the configured names, toggled by name ignoring case. */
function AbsenceCategories({ s, locked }: { s: AppState; locked: boolean }) {
  const chosen = absenceCategories(s);
  const names: string[] = [];
  const add = (n: string) => n && !names.some((x) => x.toLowerCase() === n.toLowerCase()) && names.push(n);
  for (const box of s.mailboxes) for (const c of box.categories ?? []) add(c.displayName);
  chosen.forEach(add);
  const label = t('settings.absenceCategories');
  if (!names.length) return <p className="su-hint">{t('settings.noCategories')}</p>;
  return (
    <fieldset className="su-fieldset" disabled={locked}>
      <legend className="su-sub">{label}</legend>
      {names.map((n) => {
        const on = chosen.some((c) => c.toLowerCase() === n.toLowerCase());
        return (
          <label key={n} className="su-row su-radio">
            <input
              type="checkbox"
              checked={on}
              onChange={() => change(label, (d) => void (d.setup = { ...(d.setup ?? {}), absenceCategories: on ? absenceCategories(d).filter((c) => c.toLowerCase() !== n.toLowerCase()) : [...absenceCategories(d), n] }))}
            />
            <span className="su-row-text">{n}</span>
          </label>
        );
      })}
    </fieldset>
  );
}

/** The company's mail behaviours, contact suggestions and unassigned tasks, above the country and time rules. */
/** Where the company's holiday region comes from, as the settings say it. */
export function holidayOrigin(s: AppState): string {
  const h = holidaySettings(s);
  if (h.source === 'chosen') return t('settings.holidaysChosen');
  if (h.source === 'address') return t('settings.holidaysDetected', { address: addressLabel(s.company?.address) });
  return t('settings.holidaysNotDetected');
}

function HolidaySettingsRows({ s, locked }: { s: AppState; locked: boolean }) {
  const h = holidaySettings(s);
  const label = t('settings.holidays');
  const chosen = h.source === 'chosen' ? (h.region ?? 'none') : (h.region ?? '');
  return (
    <>
      <h3 className="su-sub">{label}</h3>
      <label className="su-row">
        <span className="su-row-text">{t('settings.holidayRegion')}</span>
        <select
          className="app-input"
          value={chosen}
          disabled={locked}
          aria-describedby={h.source === 'none' ? undefined : 'su-holiday-origin'}
          onChange={(e) => change(label, (d) => setHolidaySettings(d, { region: e.target.value || null }))}
        >
          {h.source === 'none' && <option value="">{t('settings.holidaysNotDetected')}</option>}
          <option value="none">{t('settings.holidaysNone')}</option>
          {GERMAN_STATES.map((code) => (
            <option key={code} value={code}>
              {stateName(code)}
            </option>
          ))}
        </select>
      </label>
      {h.source !== 'none' && (
        <p className="su-hint" id="su-holiday-origin">
          {holidayOrigin(s)}
        </p>
      )}
      {h.source === 'chosen' && h.detected && h.detected !== h.region && (
        <div className="su-row">
          <Button disabled={locked} onClick={() => change(label, (d) => setHolidaySettings(d, { region: null }))}>
            {t('settings.holidaysFromAddress')}
          </Button>
        </div>
      )}
      <SwitchRow label={t('settings.holidaysHalfDays')} on={h.halfDays} disabled={locked} onChange={(on) => change(t('settings.holidaysHalfDays'), (d) => setHolidaySettings(d, { halfDays: on }))} />
    </>
  );
}

export function CompanyMailSettings({ s, locked }: { s: AppState; locked: boolean }) {
  const suggestions = contactSuggestionSettings(s);
  const unassigned = unassignedTasksRole(s) ?? '';
  return (
    <div className="su-page">
      <CompanyBehaviors s={s} locked={locked} />
      <SwitchRow
        label={t('settings.contactSuggestions')}
        on={suggestions.enabled}
        disabled={locked}
        onChange={(on) => change(t('settings.contactSuggestions'), (d) => void (d.setup = { ...(d.setup ?? {}), contactSuggestions: { ...contactSuggestionSettings(d), enabled: on } }))}
      />
      {suggestions.enabled && <ExcludedDomains s={s} locked={locked} />}
      <label className="su-row">
        <span className="su-row-text">{t('settings.unassignedFor')}</span>
        <select
          className="app-input"
          aria-label={t('settings.unassignedFor')}
          value={unassigned}
          disabled={locked}
          onChange={(e) =>
            change(t('settings.unassignedFor'), (d) => {
              const setup = { ...(d.setup ?? {}) };
              if (e.target.value) setup.unassignedTasksFor = e.target.value;
              else delete setup.unassignedTasksFor;
              d.setup = setup;
            })
          }
        >
          <option value="">{t('settings.nobody')}</option>
          {unassignedRoleOptions(s).map((o) => (
            <option key={o.key} value={o.key}>
              {o.label}
            </option>
          ))}
        </select>
      </label>
      <AbsenceCategories s={s} locked={locked} />
    </div>
  );
}

// ------------------------------------------------------------ personal mail settings

type Override = 'company' | 'on' | 'off';

/** The personal mail settings: the number next to the name, counting events, and each behaviour like the company or own. */
export function PersonalMailSettings({ s }: { s: AppState }) {
  const area = areaCountOf(s);
  const events = eventCountOf(s);
  const setPersonal = (label: string, recipe: (own: ReturnType<typeof ensurePersonalSetup>) => void) => change(label, (d) => recipe(ensurePersonalSetup(d)));
  return (
    <div className="su-page">
      <label className="su-row">
        <span className="su-row-text">{t('settings.areaCount')}</span>
        <select
          className="app-input"
          aria-label={t('settings.areaCount')}
          value={area}
          onChange={(e) =>
            setPersonal(t('settings.areaCount'), (own) => {
              if (e.target.value === 'all') own.areaCount = 'all';
              else delete own.areaCount;
            })
          }
        >
          <option value="intake">{t('settings.areaCount.intake')}</option>
          <option value="all">{t('settings.areaCount.all')}</option>
        </select>
      </label>
      <label className="su-row">
        <span className="su-row-text">{t('settings.eventCount')}</span>
        <select
          className="app-input"
          aria-label={t('settings.eventCount')}
          value={events}
          onChange={(e) =>
            setPersonal(t('settings.eventCount'), (own) => {
              if (e.target.value === 'day') delete own.eventCount;
              else own.eventCount = e.target.value as 'eve' | 'now';
            })
          }
        >
          {(['day', 'eve', 'now'] as const).map((v) => (
            <option key={v} value={v}>
              {t(`settings.eventCount.${v}`)}
            </option>
          ))}
        </select>
      </label>
      {BEHAVIOR_RULES.map(({ id }) => {
        const label = behaviorLabel(id);
        const own = personalBehavior(s, id);
        const value: Override = own === undefined ? 'company' : own ? 'on' : 'off';
        const company = companyBehavior(s, id);
        return (
          <div key={id}>
            <label className="su-row">
              <span className="su-row-text">{label}</span>
              <select className="app-input" aria-label={label} value={value} onChange={(e) => change(label, (d) => setPersonalBehavior(d, id, e.target.value === 'company' ? null : e.target.value === 'on'))}>
                <option value="company">{t('settings.likeCompany', { value: company ? t('settings.on') : t('settings.off') })}</option>
                <option value="on">{t('settings.on')}</option>
                <option value="off">{t('settings.off')}</option>
              </select>
            </label>
            {id === SETTLED && (own ?? company) && <MonthsChoice label={label} value={settledMonths(s)} onChange={(m) => change(label, (d) => setSettledMonths(d, m, 'personal'))} />}
          </div>
        );
      })}
    </div>
  );
}

// ------------------------------------------------------------ working time

/** Monday first; Sunday is stored as 0. */
const WEEK = [1, 2, 3, 4, 5, 6, 0];

/** The working days as names, three or more days in a row as "first–last". */
export function workDaysText(days: readonly number[], names: readonly string[] = weekdayNames('short')): string {
  const at = WEEK.map((d) => days.includes(d));
  const parts: string[] = [];
  for (let i = 0; i < 7; ) {
    if (!at[i]) {
      i++;
      continue;
    }
    let j = i;
    while (j + 1 < 7 && at[j + 1]) j++;
    if (j - i >= 2) parts.push(`${names[i]}–${names[j]}`);
    else for (let k = i; k <= j; k++) parts.push(names[k]);
    i = j + 1;
  }
  return parts.join(', ');
}

function setShowAsAway(d: AppState, id: string) {
  const event = d.events.find((e) => e.id === id);
  if (event) event.showAs = 'oof';
}

/** Target time, the Outlook events of the time records, and all-day events that could count as absent. */
export function WorkingTimeSettings({ s }: { s: AppState }) {
  const schedule = workSchedule(s);
  const own = s.personalSetup?.[s.me] ?? {};
  const custom = schedule.source === 'personal';
  const names = weekdayNames('short');
  const fullNames = weekdayNames('long');
  const label = t('settings.targetTime');
  const setCustom = (on: boolean) =>
    change(label, (d) => {
      const mine = ensurePersonalSetup(d);
      if (on) {
        const now = workSchedule(d);
        mine.weekHours = now.weekHours;
        mine.workDays = [...now.days];
      } else {
        delete mine.weekHours;
        delete mine.workDays;
      }
    });
  const candidates: CalendarEvent[] = absenceCandidates(s);
  return (
    <div className="su-page">
      {moduleOn(s, 'time') && (
        <SwitchRow label={t('common.timeClock')} on={timeClockOn(s)} onChange={(on) => change(t(on ? 'settings.timeClockOn' : 'settings.timeClockOff'), (d) => setTimeClock(d, on))} />
      )}
      <fieldset className="su-fieldset">
        <legend className="su-sub">{label}</legend>
        <label className="su-row su-radio">
          <input type="radio" name="su-target" checked={!custom} onChange={() => setCustom(false)} />
          <span className="su-row-text">{schedule.source === 'outlook' ? t('settings.fromOutlook') : t('settings.standard')}</span>
        </label>
        <label className="su-row su-radio">
          <input type="radio" name="su-target" checked={custom} onChange={() => setCustom(true)} />
          <span className="su-row-text">{t('settings.custom')}</span>
        </label>
      </fieldset>
      <p className="su-hint">{t('settings.weekSummary', { days: workDaysText(schedule.days, names), hours: formatHours(schedule.weekHours) })}</p>
      {custom && (
        <div className="su-list">
          <label className="su-row">
            <span className="su-row-text">{t('settings.weekHours')}</span>
            <input
              key={schedule.weekHours}
              className="app-input su-num"
              type="number"
              step={0.5}
              min={0}
              defaultValue={schedule.weekHours}
              onBlur={(e) => {
                const n = parseStepNumber(e.target.value);
                if (n === null || n === 0 || n === schedule.weekHours) return void (e.target.value = String(schedule.weekHours));
                change(t('settings.weekHours'), (d) => void (ensurePersonalSetup(d).weekHours = n));
              }}
            />
          </label>
          <div className="su-row su-days" role="group" aria-label={t('settings.workDays')}>
            {WEEK.map((day, i) => {
              const on = schedule.days.includes(day);
              return (
                <button
                  key={day}
                  type="button"
                  className="su-day"
                  aria-pressed={on}
                  // The full name as a tip only: a spoken name must contain the visible "Mon".
                  data-tip={fullNames[i]}
                  // The last working day stays: a week without one has no target time.
                  disabled={on && schedule.days.length === 1}
                  onClick={() => change(t('settings.workDays'), (d) => void (ensurePersonalSetup(d).workDays = on ? schedule.days.filter((x) => x !== day) : [...schedule.days, day].sort()))}
                >
                  {names[i]}
                </button>
              );
            })}
          </div>
        </div>
      )}
      <h3 className="su-sub">{t('settings.outlookEvents')}</h3>
      <SwitchRow label={t('settings.timeCalendar')} on={own.timeCalendar !== false} onChange={(on) => change(t('settings.timeCalendar'), (d) => void (on ? delete ensurePersonalSetup(d).timeCalendar : (ensurePersonalSetup(d).timeCalendar = false)))} />
      <SwitchRow label={t('settings.timeCalendarWork')} on={own.timeCalendarWork === true} onChange={(on) => change(t('settings.timeCalendarWork'), (d) => void (on ? (ensurePersonalSetup(d).timeCalendarWork = true) : delete ensurePersonalSetup(d).timeCalendarWork))} />
      <h3 className="su-sub">{t('settings.absence')}</h3>
      <p className="su-hint">{absenceRuleText(absenceCategories(s))}</p>
      {candidates.length > 0 && (
        <ul className="su-list">
          {candidates.map((e) => (
            <li key={e.id} className="su-row">
              <span className="su-row-text">
                {e.title} · {formatDate(e.start)}
              </span>
              <Button onClick={() => change(t('settings.countsAbsent', { title: e.title ?? '' }), (d) => setShowAsAway(d, e.id))}>{t('settings.countAbsent')}</Button>
            </li>
          ))}
        </ul>
      )}
    </div>
  );
}

const formatHours = (h: number) => formatNumber(h, { maximumFractionDigits: 1 });

function absenceRuleText(categories: readonly string[]): string {
  return categories.length ? t('settings.absenceRuleWith', { categories: categories.join(', ') }) : t('settings.absenceRule');
}

// ------------------------------------------------------------ downloads

type CountMode = 'since' | 'all' | 'off';
const COUNT_MODES: readonly CountMode[] = ['since', 'all', 'off'];

/** Where the downloads folder comes from: the system's folder, the user's choice, none found, or no folder outside the desktop. */
export function downloadsOrigin(s: AppState, desktop: boolean): 'detected' | 'chosen' | 'notFound' | 'desktopOnly' {
  if (!desktop) return 'desktopOnly';
  const root = downloadsRoot(s);
  if (!root) return 'notFound';
  return root.extra?.auto ? 'detected' : 'chosen';
}

function desktopFiles() {
  const platform = getPlatform();
  return platform?.kind === 'desktop' && platform.files ? { platform, files: platform.files } : null;
}

async function systemDownloads(): Promise<string | null> {
  try {
    return (await desktopFiles()?.files.knownFolder('downloads')) ?? null;
  } catch {
    return null;
  }
}

/** Makes the system's downloads folder this device's downloads folder, unless the user chose one or counting is off. */
async function detectSystemFolder(): Promise<void> {
  const desk = desktopFiles();
  const path = await systemDownloads();
  if (!desk || !path) return;
  if (!detectNeeded(getState(), desk.platform.info.deviceId, path)) return;
  note(t('files.downloads'), (d) => void setDownloadsFolder(d, { path, deviceId: desk.platform.info.deviceId, label: t('files.downloads'), auto: true }, new Date()));
}

export function DownloadsSettings({ s }: { s: AppState }) {
  const desk = desktopFiles();
  const mode = downloadsCountMode(s);
  const root = downloadsRoot(s);
  const origin = downloadsOrigin(s, !!desk);
  const path = desk ? root?.localPaths?.[desk.platform.info.deviceId] ?? root?.location : undefined;
  const open = mode === 'off' ? 0 : openDownloads(s).length;
  const setMode = (next: CountMode) => {
    if (next === mode) return;
    change(t('settings.downloads.set', { mode: t(`settings.downloads.${next}`) }), (d) => setDownloadsCount(d, next, new Date()));
    // Counting needs a folder: without one, the system's downloads folder is looked for.
    if (next !== 'off' && !root) void detectSystemFolder();
  };
  const takeFolder = (chosen: string, auto: boolean) => {
    if (!desk) return;
    change(t('settings.downloads.folderSet'), (d) => void setDownloadsFolder(d, { path: chosen, deviceId: desk.platform.info.deviceId, label: t('files.downloads'), auto }, new Date()));
  };
  const pick = async () => {
    if (!desk) return;
    try {
      const chosen = await desk.files.pickFolder(t('settings.downloads.folder'), path ?? null);
      if (chosen) takeFolder(chosen, false);
    } catch (e) {
      showToast(e instanceof Error ? e.message : String(e));
    }
  };
  const backToSystem = async () => {
    const system = await systemDownloads();
    if (system) takeFolder(system, true);
    else showToast(t('settings.downloads.notFound'));
  };
  return (
    <div className="su-page" data-settings-part="downloads">
      <FieldRow label={t('settings.downloads')}>
        <Segmented value={mode} label={t('settings.downloads')} options={COUNT_MODES.map((m) => ({ value: m, label: t(`settings.downloads.${m}`) }))} onChange={setMode} />
      </FieldRow>
      <div className="su-row" data-downloads-origin={origin}>
        <span className="su-row-text">
          {t('settings.downloads.folder')}
          {path ? `: ${path}` : ''} · {t(`settings.downloads.${origin}`)}
          {root && mode !== 'off' ? ` · ${t('settings.downloads.toSort', { count: open })}` : ''}
        </span>
        {desk && origin === 'chosen' && <Button onClick={() => void backToSystem()}>{t('settings.downloads.useSystem')}</Button>}
        {desk && <Button onClick={() => void pick()}>{t(root ? 'settings.downloads.change' : 'settings.downloads.choose')}</Button>}
      </div>
    </div>
  );
}

// ------------------------------------------------------------ mailbox access

/** The people with full access to the company mailbox, as Microsoft 365 reported their roles. */
export function fullAccessPeople(s: AppState): string[] {
  return s.people.filter((p) => p.msRoles?.includes('shared-mailbox-full-access')).map((p) => p.id);
}

/** PowerShell text in single quotes, a quote inside doubled. */
const psQuote = (text: string) => `'${text.replace(/'/g, "''")}'`;
const plainAddress = (text: string) => /^[^\s@'"`;|&<>()$]+@[^\s@'"`;|&<>()$]+\.[^\s@'"`;|&<>()$]+$/.test(text);

export function MailboxAccessSettings({ s, locked }: { s: AppState; locked: boolean }) {
  const mailbox = s.mailboxes.find((m) => m.id === s.company.sharedMailboxId);
  const [guide, setGuide] = useState(false);
  useEffect(() => setGuide(false), [mailbox?.id]);
  if (!mailbox) return null;
  const rule = mailboxAccess(s, mailbox.id);
  const address = mailbox.address ?? '';
  const full = new Set(fullAccessPeople(s));
  const people = s.people.filter((p) => p.email);
  const label = t('einr.key.mailboxAccess');
  const setPolicy = (policy: 'all' | 'selected') => {
    if (policy === rule.policy) return;
    // Choosing people starts, when nobody is chosen yet, with those who can open the mailbox.
    const personIds = policy === 'selected' && !rule.personIds.length ? [...full] : rule.personIds;
    change(label, (d) => setMailboxAccess(d, mailbox.id, { policy, personIds }));
  };
  const toggle = (id: string, on: boolean) =>
    change(label, (d) => setMailboxAccess(d, mailbox.id, { policy: 'selected', personIds: on ? [...rule.personIds, id] : rule.personIds.filter((x) => x !== id) }));
  const me = s.people.find((p) => p.id === s.me);
  const user = me?.email && plainAddress(me.email) ? me.email : 'name@example.com';
  return (
    <div className="su-page" data-settings-part="mailbox-access">
      <h3 className="su-sub">{t('settings.mailboxAccess', { address })}</h3>
      <fieldset className="su-fieldset" disabled={locked}>
        <legend className="su-sr">{t('settings.mailboxAccess', { address })}</legend>
        {(['all', 'selected'] as const).map((policy) => (
          <label key={policy} className="su-row su-radio">
            <input type="radio" name="su-mailbox-access" checked={rule.policy === policy} onChange={() => setPolicy(policy)} />
            <span className="su-row-text">{t(`settings.mailboxAccess.${policy}`)}</span>
          </label>
        ))}
      </fieldset>
      {rule.policy === 'selected' && (
        <ul className="su-list">
          {people.map((p) => (
            <li key={p.id} className="su-row">
              <Checkbox checked={rule.personIds.includes(p.id)} disabled={locked} label={p.name} onChange={(on) => toggle(p.id, on)} />
              <span className="su-row-text">{p.name}</span>
              {!full.has(p.id) && <Tag>{t('settings.mailboxAccess.noExchange')}</Tag>}
            </li>
          ))}
        </ul>
      )}
      <div>
        <Button onClick={() => setGuide(!guide)} aria-expanded={guide}>
          {t('settings.mailboxAccess.guide')}
        </Button>
      </div>
      {guide && (
        <div className="su-list" data-settings-part="mailbox-guide">
          <ol>
            <li>{t('itGuide.sharedMailbox.step1', { mailbox: address })}</li>
            <li>{t('itGuide.sharedMailbox.step2')}</li>
            <li>{t('itGuide.sharedMailbox.step3')}</li>
            <li>{t('itGuide.sharedMailbox.step4')}</li>
          </ol>
          {plainAddress(address) && <pre className="su-code">{`Add-MailboxPermission -Identity ${psQuote(address)} -User ${psQuote(user)} -AccessRights FullAccess`}</pre>}
        </div>
      )}
    </div>
  );
}
