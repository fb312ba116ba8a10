// Day, time and moment fields that take free typing in German and English
// forms as well as picking.
import { useEffect, useRef, useState } from 'react';
import { Calendar, Clock3, X } from 'lucide-react';
import { t } from '../shell/lang';
import { parseDay, parseTime } from './dateParse';
import { dayParts, dayPlaceholder, isoDay, momentText, shortDateWithWeekday, timeText } from './dates';
import { DueDatePicker, usePicker } from './pickers';
import { IconButton, useNarrow } from './primitives';

export { parseDay, parseTime } from './dateParse';

export const TIME_SLOTS: readonly string[] = Array.from({ length: 96 }, (_, i) => `${String(Math.floor(i / 4)).padStart(2, '0')}:${String((i % 4) * 15).padStart(2, '0')}`);

/** The slot a time belongs to: the nearest quarter hour, 23:53 belonging to 00:00. */
export function nearestSlot(time: string): number {
  const [h, m] = time.split(':').map(Number);
  return Math.round((h * 60 + m) / 15) % 96;
}

const digitsAsZero = (text: string) => text.replace(/\d/g, '0');
const timePlaceholder = () => digitsAsZero(timeText('13:30'));
const dottedDay = (day: string) => {
  const { y, m, d } = dayParts(day);
  return `${String(d).padStart(2, '0')}.${String(m).padStart(2, '0')}.${y}`;
};

// ---------------------------------------------------------------- DateField

export interface DateFieldProps {
  value?: string | null;
  onChange: (day: string | null) => void;
  label?: string;
  placeholder?: string;
  clearable?: boolean;
  bare?: boolean;
  disabled?: boolean;
  className?: string;
}

function DayEntry({ value, onPick }: { value?: string | null; onPick: (day: string) => void }) {
  const [text, setText] = useState(value ? dottedDay(value) : '');
  const [invalid, setInvalid] = useState(false);
  return (
    <input
      type="text"
      className={`app-input tk-day-input${invalid ? ' is-invalid' : ''}`}
      aria-label={t('tasks.enterADate')}
      aria-invalid={invalid || undefined}
      placeholder={dayPlaceholder()}
      value={text}
      data-autofocus=""
      onChange={(e) => {
        setText(e.target.value);
        setInvalid(false);
      }}
      onKeyDown={(e) => {
        if (e.key !== 'Enter') return;
        e.preventDefault();
        const day = parseDay(text);
        if (day) onPick(day);
        else setInvalid(true);
      }}
    />
  );
}

export function DateField({ value, onChange, label, placeholder, clearable, bare, disabled, className }: DateFieldProps) {
  const picker = usePicker();
  const pick = (day: string | null) => {
    onChange(day);
    picker.close();
  };
  return (
    <>
      <button
        type="button"
        className={`app-select app-date-field${bare ? ' is-bare' : ' app-input'}${className ? ` ${className}` : ''}`}
        aria-haspopup="dialog"
        aria-expanded={picker.isOpen}
        aria-label={label ? `${label}: ${value ? shortDateWithWeekday(value) : (placeholder ?? t('tasks.chooseDate'))}` : undefined}
        disabled={disabled}
        onClick={(e) => picker.open(e.currentTarget, 'day', label ?? t('tasks.chooseDate'))}
      >
        <Calendar size={14} aria-hidden="true" />
        {value ? <span className="app-num">{shortDateWithWeekday(value)}</span> : <span className="app-muted">{placeholder ?? t('tasks.chooseDate')}</span>}
      </button>
      {picker.render(() => (
        <div className="tk-date-picker">
          <DayEntry value={value} onPick={pick} />
          <DueDatePicker value={value} onPick={pick} clearLabel={clearable ? t('tasks.removeDate') : null} />
        </div>
      ))}
    </>
  );
}

// ---------------------------------------------------------------- TimeField

function SlotList({ value, near, onChoose }: { value?: string | null; near: number | null; onChoose: (slot: string) => void }) {
  const list = useRef<HTMLDivElement>(null);
  const current = value ? nearestSlot(value) : null;
  const marked = near ?? current;
  useEffect(() => {
    const el = list.current?.children[marked ?? 36] as HTMLElement | undefined;
    if (el && list.current) list.current.scrollTop = el.offsetTop - list.current.clientHeight / 2 + el.offsetHeight / 2;
  }, [marked]);
  return (
    <div ref={list} className="tk-slots" role="listbox" aria-label={t('tasks.time')}>
      {TIME_SLOTS.map((slot, i) => (
        <div
          key={slot}
          role="option"
          aria-selected={slot === value}
          className={`tk-slot app-num${slot === value ? ' is-on' : ''}${i === near && slot !== value ? ' is-near' : ''}`}
          onMouseDown={(e) => e.preventDefault()}
          onClick={() => onChoose(slot)}
        >
          {timeText(slot)}
        </div>
      ))}
    </div>
  );
}

export interface TimeFieldProps {
  value?: string | null;
  onChange: (time: string) => void;
  label?: string;
  disabled?: boolean;
  className?: string;
}

export function TimeField({ value, onChange, label = t('tasks.time'), disabled, className }: TimeFieldProps) {
  const narrow = useNarrow();
  const picker = usePicker();
  const shown = value ? timeText(value) : '';
  const [text, setText] = useState(shown);
  const field = useRef<HTMLInputElement>(null);
  useEffect(() => setText(value ? timeText(value) : ''), [value]);

  const commit = (raw: string) => {
    const parsed = parseTime(raw);
    if (parsed && parsed !== value) onChange(parsed);
    setText(parsed ? timeText(parsed) : shown);
  };
  const typed = parseTime(text);
  const near = typed ? nearestSlot(typed) : null;

  if (narrow)
    return (
      <>
        <button
          type="button"
          className={`app-select app-input app-time-field${className ? ` ${className}` : ''}`}
          aria-label={`${label}: ${shown || '--:--'}`}
          aria-haspopup="dialog"
          aria-expanded={picker.isOpen}
          disabled={disabled}
          onClick={(e) => picker.open(e.currentTarget, 'time', label, 200)}
        >
          <span className="app-num">{shown || '--:--'}</span>
        </button>
        {picker.render(() => (
          <div className="tk-time-picker">
            <input
              type="text"
              inputMode="numeric"
              className="app-input app-num"
              aria-label={t('tasks.enter', { label })}
              placeholder={timePlaceholder()}
              defaultValue={value ?? ''}
              data-autofocus=""
              onKeyDown={(e) => {
                if (e.key !== 'Enter') return;
                e.preventDefault();
                commit(e.currentTarget.value);
                picker.close();
              }}
            />
            <SlotList
              value={value}
              near={null}
              onChoose={(slot) => {
                if (slot !== value) onChange(slot);
                picker.close();
              }}
            />
          </div>
        ))}
      </>
    );

  const openList = () => {
    if (!picker.isOpen && field.current) picker.open(field.current, 'slots', label, 96);
  };
  const step = (dir: 1 | -1) => {
    const base = typed ?? value ?? '09:00';
    const next = TIME_SLOTS[(nearestSlot(base) + dir + 96) % 96];
    setText(timeText(next));
  };
  return (
    <>
      <input
        ref={field}
        type="text"
        className={`app-input app-time-field app-num${className ? ` ${className}` : ''}`}
        role="combobox"
        aria-autocomplete="none"
        aria-label={label}
        aria-haspopup="listbox"
        aria-expanded={picker.isOpen}
        placeholder={timePlaceholder()}
        value={text}
        disabled={disabled}
        onFocus={openList}
        onClick={openList}
        onChange={(e) => setText(e.target.value)}
        onBlur={() => {
          commit(text);
          picker.close();
        }}
        onKeyDown={(e) => {
          if (e.key === 'Enter') {
            e.preventDefault();
            commit(text);
            picker.close();
          } else if (e.key === 'ArrowDown' || e.key === 'ArrowUp') {
            e.preventDefault();
            step(e.key === 'ArrowDown' ? 1 : -1);
          }
        }}
      />
      {picker.render(() => (
        <SlotList
          value={value}
          near={near}
          onChoose={(slot) => {
            setText(timeText(slot));
            if (slot !== value) onChange(slot);
            picker.close();
          }}
        />
      ))}
    </>
  );
}

// ---------------------------------------------------------------- DateTimeField

export interface DateTimeFieldProps {
  value?: string | null;
  onChange: (moment: string | null) => void;
  label?: string;
  placeholder?: string;
  defaultTime?: string;
  bare?: boolean;
}

const hhmm = (d: Date) => `${String(d.getHours()).padStart(2, '0')}:${String(d.getMinutes()).padStart(2, '0')}`;

/** The local day and time as a UTC moment text. */
export function momentOf(day: string, time: string): string {
  const { y, m, d } = dayParts(day);
  const [h, min] = time.split(':').map(Number);
  return new Date(y, m - 1, d, h, min).toISOString();
}

export function DateTimeField({ value, onChange, label = '', placeholder, defaultTime = '09:00', bare }: DateTimeFieldProps) {
  const picker = usePicker();
  const date = value ? new Date(value) : null;
  const time = date ? hhmm(date) : defaultTime;
  const day = date ? isoDay(date) : null;
  return (
    <span className="app-datetime">
      <button
        type="button"
        className={`app-select app-date-field${bare ? ' is-bare' : ' app-input'}`}
        aria-haspopup="dialog"
        aria-expanded={picker.isOpen}
        aria-label={label ? `${label}: ${value ? momentText(value) : (placeholder ?? t('common.empty'))}` : undefined}
        onClick={(e) => picker.open(e.currentTarget, 'moment', label || t('tasks.time'), 280)}
      >
        <Calendar size={14} aria-hidden="true" />
        {value ? <span className="app-num">{momentText(value)}</span> : <span className="app-muted">{placeholder ?? t('common.empty')}</span>}
      </button>
      {value && <IconButton small icon={<X size={12} />} label={t('tasks.remove', { label })} onClick={() => onChange(null)} />}
      {picker.render(() => (
        <div className="tk-moment">
          <div className="tk-time-row">
            <Clock3 size={14} aria-hidden="true" />
            <span>{t('tasks.time')}</span>
            <TimeField value={time} label={t('tasks.time')} onChange={(next) => onChange(momentOf(day ?? isoDay(new Date()), next))} />
          </div>
          <div className="tk-sep" role="separator" />
          <DueDatePicker
            value={day}
            clearLabel={t('tasks.remove', { label })}
            onPick={(picked) => {
              if (picked === null) {
                onChange(null);
                picker.close();
              } else onChange(momentOf(picked, time));
            }}
          />
        </div>
      ))}
    </span>
  );
}
