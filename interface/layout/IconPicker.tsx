// The icon and colour picker that views put behind an icon: a row of colour
// swatches, a search over the icons' names and labels, and a grid of icons
// that the arrow keys walk in rows and columns.
import { useMemo, useState, type ReactNode } from 'react';
import { Check } from 'lucide-react';
import { IconGlyph, PROJECT_ICONS, PROJECT_ICON_NAMES, projectIconLabel, TAG_COLORS } from '../kit/primitives';
import { tagColor } from '../kit/colors';
import { t } from '../shell/lang';

export interface IconPickerProps {
  icon: string | null | undefined;
  color: string | null | undefined;
  onIcon: (name: string) => void;
  onColor: (color: string) => void;
  /** The icons offered; default every icon of the set once (aliases of one drawing are left out). */
  icons?: readonly string[];
  labelOf?: (name: string) => string;
  renderIcon?: (name: string, color: string) => ReactNode;
  children?: ReactNode;
}

const SET_ICONS: readonly string[] = (() => {
  const seen = new Set<unknown>();
  return PROJECT_ICON_NAMES.filter((name) => {
    const drawing = PROJECT_ICONS[name].icon;
    if (seen.has(drawing)) return false;
    seen.add(drawing);
    return true;
  });
})();

/** The icons whose name or label holds the query, in their own order; lower-case substring match. */
export function filterIcons(names: readonly string[], query: string, labelOf: (name: string) => string): string[] {
  const q = query.trim().toLowerCase();
  if (!q) return [...names];
  return names.filter((name) => name.toLowerCase().includes(q) || labelOf(name).toLowerCase().includes(q));
}

export function IconPicker({ icon, color, onIcon, onColor, icons = SET_ICONS, labelOf = projectIconLabel, renderIcon, children }: IconPickerProps) {
  const [query, setQuery] = useState('');
  const shown = useMemo(() => filterIcons(icons, query, labelOf), [icons, query, labelOf]);
  const colour = color || 'default';
  // One stop for the grid: the chosen icon when it is shown, else the first.
  const stop = shown.includes(icon ?? '') ? icon : shown[0];
  return (
    <div className="icon-pick">
      <div role="radiogroup" aria-label={t('common.color')} className="icon-pick-colors">
        {TAG_COLORS.map(({ color: c, label }) => (
          <button
            key={c}
            type="button"
            role="radio"
            aria-checked={c === colour}
            aria-label={label}
            data-tip={label}
            tabIndex={c === colour ? 0 : -1}
            data-autofocus={c === colour ? '' : undefined}
            className={`icon-pick-swatch${c === colour ? ' is-on' : ''}${c === 'default' ? ' is-default' : ''}`}
            style={c === 'default' ? undefined : { background: tagColor(c) }}
            onClick={() => onColor(c)}
          >
            {c === colour && <Check size={12} strokeWidth={3} aria-hidden="true" />}
          </button>
        ))}
      </div>
      <input
        className="app-input icon-pick-search"
        type="search"
        value={query}
        placeholder={t('ui.searchIcons')}
        aria-label={t('ui.searchIcons')}
        onChange={(e) => setQuery(e.target.value)}
      />
      {shown.length === 0 ? (
        <p className="icon-pick-none">{t('ui.noIcon')}</p>
      ) : (
        <div role="listbox" aria-label={t('common.icon')} data-roving="grid" className="icon-pick-grid">
          {shown.map((name) => {
            const on = name === icon;
            const label = labelOf(name);
            return (
              <button
                key={name}
                type="button"
                role="option"
                aria-selected={on}
                aria-label={label}
                data-tip={label}
                data-icon={name}
                tabIndex={name === stop ? 0 : -1}
                className={`icon-pick-icon${on ? ' is-on' : ''}`}
                onClick={() => onIcon(name)}
              >
                {renderIcon ? renderIcon(name, colour) : <IconGlyph name={name} size={18} color={colour} />}
              </button>
            );
          })}
        </div>
      )}
      {children}
    </div>
  );
}
