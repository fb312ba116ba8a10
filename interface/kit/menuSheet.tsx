// The action sheet: a bottom sheet that lists actions in groups with
// sub-pages. `useMenu` shows menu entries in it when a menu is opened by touch.
import { useState, type ReactNode } from 'react';
import { Check, ChevronLeft, ChevronRight } from 'lucide-react';
import { t } from '../shell/lang';
import { BottomSheet } from './Sheet';
import { useKitState, hasKitStore } from './storeLink';
import { resolveEntries, splitLabel, type EntrySource, type MenuEntries, type MenuEntry } from './menuEntry';

export interface ActionItem extends Omit<MenuEntry, 'items' | 'shortcut'> {
  aside?: ReactNode;
  items?: ActionRow[];
}
export type ActionRow = ActionItem | 'divider' | { heading: string };

const isHeading = (r: ActionRow): r is { heading: string } => typeof r === 'object' && 'heading' in r;

function clipboardShortcuts(): Set<string> {
  const mod = t('keys.mod');
  return new Set(['C', 'X', 'V'].flatMap((k) => [`${mod} ${k}`, `⌘ ${k}`, `⌘${k}`]));
}

/** Menu entries as action rows: clipboard shortcuts dropped (touch reaches them otherwise), empty submenus dropped. */
export function toActionItems(entries: MenuEntries, hidden: Set<string> = clipboardShortcuts()): ActionRow[] {
  const out: ActionRow[] = [];
  for (const e of entries) {
    if (!e) continue;
    if (e === 'divider') {
      out.push('divider');
      continue;
    }
    if (e.shortcut && hidden.has(e.shortcut)) continue;
    const { label, opens } = splitLabel(e);
    const item: ActionItem = {
      label,
      opens,
      icon: e.icon,
      onSelect: e.onSelect,
      disabled: e.disabled,
      disabledReason: e.disabledReason,
      danger: e.danger,
      checked: e.checked,
      keepOpen: e.keepOpen,
      hint: e.hint,
    };
    if (e.items) {
      const sub = toActionItems(e.items, hidden);
      if (!sub.some((r) => r !== 'divider')) continue;
      item.items = sub;
    }
    out.push(item);
  }
  return out;
}

function walk(rows: ActionRow[], path: readonly string[]): { rows: ActionRow[]; titles: string[] } {
  let list = rows;
  const titles: string[] = [];
  for (const label of path) {
    const hit = list.find((r): r is ActionItem => r !== 'divider' && !isHeading(r) && r.label === label && !!r.items);
    if (!hit) break;
    list = hit.items!;
    titles.push(hit.label);
  }
  return { rows: list, titles };
}

export interface ActionSheetProps {
  title: string;
  items: ActionRow[] | (() => ActionRow[]);
  onClose: () => void;
  backLabel?: string;
  head?: ReactNode | ((setPath: (path: string[]) => void) => ReactNode);
}

export function ActionSheet({ title, items, onClose, backLabel = t('common.back'), head }: ActionSheetProps) {
  const [path, setPath] = useState<string[]>([]);
  const all = typeof items === 'function' ? items() : items;
  const { rows, titles } = walk(all, path);
  const pageTitle = titles[titles.length - 1] ?? title;
  const previous = titles.length >= 2 ? titles[titles.length - 2] : title;
  const groups: ActionRow[][] = [[]];
  for (const r of rows) {
    if (r === 'divider') groups.push([]);
    else groups[groups.length - 1].push(r);
  }
  const headNode =
    titles.length > 0 ? (
      <div className="dv-asheet-head">
        <button type="button" className="dv-asheet-back" aria-label={`${backLabel}: ${previous}`} onClick={() => setPath(path.slice(0, titles.length - 1))}>
          <ChevronLeft size={22} aria-hidden="true" />
          <span>{previous}</span>
        </button>
        <h2 className="dv-asheet-title">{pageTitle}</h2>
      </div>
    ) : head !== undefined ? (
      typeof head === 'function' ? head(setPath) : head
    ) : (
      <div className="dv-asheet-head">
        <h2 className="dv-asheet-title">{title}</h2>
      </div>
    );
  return (
    <BottomSheet label={pageTitle} onClose={onClose} head={headNode} className="dv-asheet">
      <div key={path.join('\u0000')}>
        {groups
          .filter((g) => g.length)
          .map((group, gi) => (
            <div key={gi} className="dv-asheet-group" role="menu" aria-label={pageTitle}>
              {group.map((row, ri) => {
                if (isHeading(row))
                  return (
                    <div key={ri} className="dv-asheet-section" role="presentation">
                      {row.heading}
                    </div>
                  );
                const item = row as ActionItem;
                const short = item.hint !== undefined && item.hint.length <= 2;
                return (
                  <button
                    key={ri}
                    type="button"
                    role={item.checked !== undefined ? 'menuitemcheckbox' : 'menuitem'}
                    aria-checked={item.checked}
                    aria-haspopup={item.items ? 'menu' : undefined}
                    aria-disabled={item.disabled || undefined}
                    className={`dv-asheet-row${item.danger ? ' is-danger' : ''}${item.disabled ? ' is-disabled' : ''}`}
                    onClick={() => {
                      if (item.disabled) return;
                      if (item.items) {
                        setPath([...path.slice(0, titles.length), item.label]);
                        return;
                      }
                      if (!item.keepOpen) onClose();
                      item.onSelect?.();
                    }}
                  >
                    {item.icon !== undefined && <span className="dv-asheet-icon" aria-hidden="true">{item.icon}</span>}
                    <span className="dv-asheet-text">
                      <span className="dv-asheet-label">
                        {item.label}
                        {item.opens && '…'}
                      </span>
                      {item.disabled && item.disabledReason ? (
                        <span className="dv-asheet-hint">{item.disabledReason}</span>
                      ) : (
                        item.hint !== undefined && !short && <span className="dv-asheet-hint">{item.hint}</span>
                      )}
                    </span>
                    {short && <span className="dv-asheet-mark">{item.hint}</span>}
                    {item.aside !== undefined && <span className="dv-asheet-aside">{item.aside}</span>}
                    {item.checked !== undefined && <span className="dv-asheet-check" aria-hidden="true">{item.checked && <Check size={20} />}</span>}
                    {item.items && <ChevronRight size={18} className="dv-asheet-more" aria-hidden="true" />}
                  </button>
                );
              })}
            </div>
          ))}
      </div>
    </BottomSheet>
  );
}

function StatefulSheet(props: { label: string; entries: EntrySource; onClose: () => void }) {
  useKitState();
  return <ActionSheet title={props.label} items={() => toActionItems(resolveEntries(props.entries))} onClose={props.onClose} />;
}

/** Menu entries as an action sheet; redraws with the state tree when a store is bound. */
export default function MenuSheet(props: { label: string; entries: EntrySource; onClose: () => void }) {
  if (hasKitStore()) return <StatefulSheet {...props} />;
  return <ActionSheet title={props.label} items={() => toActionItems(resolveEntries(props.entries))} onClose={props.onClose} />;
}
