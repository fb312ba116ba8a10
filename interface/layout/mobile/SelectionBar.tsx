// Selection mode of the narrow layout: a header in the place of the title
// bar (close, how many are chosen, select all) and a bar of up to five
// actions at the bottom. The phone's back gesture ends the selection.
import { createPortal } from 'react-dom';
import type { ReactNode } from 'react';
import { X } from 'lucide-react';
import { useBackClose } from '../../shell/backStack';
import './mobile.css';

export interface SelectionAction {
  label: string;
  icon: ReactNode;
  run: (button: HTMLButtonElement) => void;
  disabled?: boolean;
  danger?: boolean;
}

export interface SelectionBarProps {
  title: string;
  closeLabel: string;
  onClose: () => void;
  toggleAll?: { label: string; run: () => void };
  actions: readonly SelectionAction[];
}

export const MAX_SELECTION_ACTIONS = 5;

export function SelectionBar({ title, closeLabel, onClose, toggleAll, actions }: SelectionBarProps) {
  useBackClose(true, onClose);
  return createPortal(
    <>
      <div className="sel-head" role="toolbar" aria-label={title}>
        <button type="button" className="app-icon-btn sel-close" aria-label={closeLabel} data-tip={closeLabel} onClick={onClose}>
          <X size={20} aria-hidden="true" />
        </button>
        <h2 className="sel-title" aria-live="polite">
          {title}
        </h2>
        {toggleAll && (
          <button type="button" className="sel-toggle" onClick={toggleAll.run}>
            {toggleAll.label}
          </button>
        )}
      </div>
      <div className="sel-bar" role="toolbar" aria-label={title}>
        {actions.slice(0, MAX_SELECTION_ACTIONS).map((a) => (
          <button
            key={a.label}
            type="button"
            className={`sel-action${a.danger ? ' is-danger' : ''}`}
            disabled={a.disabled}
            onClick={(e) => a.run(e.currentTarget)}
          >
            <span className="sel-action-icon" aria-hidden="true">
              {a.icon}
            </span>
            <span className="sel-action-label">{a.label}</span>
          </button>
        ))}
      </div>
    </>,
    document.body,
  );
}
