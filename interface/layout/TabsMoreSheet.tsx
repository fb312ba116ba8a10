// The phone's "more" sheet: the tabs that do not fit the bottom bar, and a
// mode that chooses which four tabs the bar holds.
import { useState } from 'react';
import { ChevronRight, Ellipsis } from 'lucide-react';
import { Button, Checkbox, DialogFrame } from '../kit/primitives';
import { t } from '../shell/lang';
import { TAB_LABELS } from '../shell/navigation';
import { TAB_STYLES, TabIcon } from '../kit/tabStyles';
import { pinChoice } from './tabPins';

export interface MoreSheetProps {
  visible: readonly string[];
  pinned: readonly string[];
  more: readonly string[];
  current: string;
  counts: Record<string, number>;
  onPick: (tab: string) => void;
  onTogglePin: (tab: string) => void;
  onClose: () => void;
}

export function TabsMoreSheet({ visible, pinned, more, current, counts, onPick, onTogglePin, onClose }: MoreSheetProps) {
  const [customizing, setCustomizing] = useState(false);
  const color = (tab: string) => TAB_STYLES[tab]?.color ?? 'grey';
  if (customizing)
    return (
      <DialogFrame
        title={t('shell.tabBar')}
        icon={<Ellipsis size={18} aria-hidden="true" />}
        className="tabs-more-sheet"
        onClose={onClose}
        footer={
          <Button variant="primary" onClick={() => setCustomizing(false)}>
            {t('common.done')}
          </Button>
        }
      >
        <ul className="tabs-more-list" role="list">
          {visible.map((tab) => {
            const choice = pinChoice(pinned, tab);
            return (
              <li key={tab} className={`tabs-more-row is-${color(tab)}${choice.pin && !choice.allowed ? ' is-disabled' : ''}`}>
                <span className="tabs-more-icon">
                  <TabIcon tab={tab} size={20} />
                </span>
                <span className="tabs-more-label">{TAB_LABELS[tab] ?? tab}</span>
                <Checkbox
                  checked={!choice.pin}
                  disabled={!choice.allowed}
                  label={t(choice.pin ? 'shell.pinToTabBar' : 'shell.unpinFromTabBar')}
                  onChange={() => choice.allowed && onTogglePin(tab)}
                />
              </li>
            );
          })}
        </ul>
      </DialogFrame>
    );
  return (
    <DialogFrame
      title={t('shell.more')}
      icon={<Ellipsis size={18} aria-hidden="true" />}
      className="tabs-more-sheet"
      onClose={onClose}
      footer={
        <Button variant="ghost" onClick={() => setCustomizing(true)}>
          {t('shell.customizeTabBar')}
        </Button>
      }
    >
      <ul className="tabs-more-list" role="list">
        {more.map((tab) => (
          <li key={tab}>
            <button
              type="button"
              className={`tabs-more-row is-${color(tab)}${tab === current ? ' is-on' : ''}`}
              aria-current={tab === current ? 'page' : undefined}
              onClick={() => onPick(tab)}
            >
              <span className="tabs-more-icon">
                <TabIcon tab={tab} size={20} />
              </span>
              <span className="tabs-more-label">{TAB_LABELS[tab] ?? tab}</span>
              {(counts[tab] ?? 0) > 0 && <span className="tab-count app-num">{counts[tab]}</span>}
              <ChevronRight size={16} aria-hidden="true" />
            </button>
          </li>
        ))}
      </ul>
    </DialogFrame>
  );
}
