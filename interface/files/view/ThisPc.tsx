// "This PC": the computer's drives as cards, devices apart from network
// places, with their usage and free space, or when a drive is away since when
// it was last seen. A drive's menu pins it, takes it into search or ejects it.
import { useRef, useState, type KeyboardEvent as ReactKeyboardEvent, type MouseEvent as ReactMouseEvent } from 'react';
import { Disc, HardDrive, Network, Pin, Search, Usb } from 'lucide-react';
import type { AppState, FileRoot } from '../../state/core/records';
import { formatBytes, formatDate } from '../../state/core/format';
import { mutate, undoThis } from '../../state/core/store';
import { driveFor, driveOf, pinDrive, setWholeDriveSearch, type Drive } from '../../state/domain/files/drivesModel';
import { rootLabel } from '../../state/domain/files/fileTree';
import { t } from '../../shell/lang';
import { showToast } from '../../layout/frame';
import type { MenuEntries } from '../../kit/menu';
import { ejectDrive } from '../drives';
import { settled } from '../mirror';
import { openProperties } from './dialogs';

const FULL = 0.9;

export interface DriveCard {
  root: FileRoot;
  drive: Drive | undefined;
  kind: string;
  label: string;
}

export function driveCards(state: AppState, roots: readonly FileRoot[], drives: readonly Drive[] | null): DriveCard[] {
  return roots.map((root) => {
    const drive = drives ? driveFor(root, drives) : undefined;
    return { root, drive, kind: drive?.kind ?? driveOf(root)?.kind ?? 'fixed', label: rootLabel(state, root) };
  });
}

/** Why a drive is away ("not plugged in" or "not connected") and since when; nothing for a present drive. */
export function absentText(card: DriveCard): string | null {
  if (card.drive) return null;
  const info = driveOf(card.root);
  const away = card.kind === 'network' ? t('drives.notConnected') : t('drives.notPlugged');
  return info?.lastSeen ? `${away} · ${t('drives.lastSeen', { date: formatDate(info.lastSeen, { year: true }) })}` : away;
}

function DriveIcon({ kind, size = 28 }: { kind: string; size?: number }) {
  const Icon = kind === 'removable' ? Usb : kind === 'network' ? Network : kind === 'optical' ? Disc : HardDrive;
  return <Icon size={size} aria-hidden="true" className="fvd-icon" />;
}

export interface DriveMenuDeps {
  deviceId: string;
  canEject: boolean;
  /** Leaves the drive when the view shows it (before it goes away). */
  leave: (rootId: string) => void;
}

/** The menu of a drive: pin, include in search, eject (present removable and optical drives), properties. */
export function driveEntries(card: DriveCard, deps: DriveMenuDeps): MenuEntries {
  const info = driveOf(card.root);
  const name = card.label;
  // Made right after its change: Undo reverts that change, even when others came after.
  const undo = () => ({ label: t('common.undo'), run: undoThis() });
  return [
    {
      label: t('drives.pin'),
      checked: !!info?.pinned,
      onSelect: () => {
        const on = !info?.pinned;
        mutate(on ? t('drives.pinned', { name }) : t('drives.unpinned', { name }), (d) => pinDrive(d, card.root.id, on, deps.deviceId));
        showToast(on ? t('drives.pinned', { name }) : t('drives.unpinned', { name }), undo());
      },
    },
    {
      label: t('files.inSearch'),
      checked: !!info?.search,
      onSelect: () => {
        const on = !info?.search;
        mutate(on ? t('drives.searchOn', { name }) : t('drives.searchOff', { name }), (d) => setWholeDriveSearch(d, card.root.id, on));
        showToast(on ? t('drives.searchOn', { name }) : t('drives.searchOff', { name }), undo());
      },
    },
    deps.canEject && card.drive && card.kind !== 'fixed' && card.kind !== 'network'
      ? {
          label: t('drives.eject'),
          onSelect: () => void eject(card, deps),
        }
      : null,
    'divider',
    { label: t('common.properties'), onSelect: () => openProperties({ root: card.root }) },
  ];
}

async function eject(card: DriveCard, deps: DriveMenuDeps): Promise<void> {
  if (!card.drive) return;
  deps.leave(card.root.id);
  // A copy to the drive must finish before it goes.
  await settled();
  try {
    await ejectDrive(card.drive.path);
    showToast(t('drives.ejected', { name: card.label }));
  } catch (e) {
    const text = e instanceof Error ? e.message : String(e);
    showToast(text.includes('busy') ? t('drives.ejectBusy', { name: card.label }) : t('drives.ejectFailed', { name: card.label }));
  }
}

export interface ThisPcProps {
  state: AppState;
  cards: readonly DriveCard[];
  onOpen: (root: FileRoot) => void;
  onMenu: (e: ReactMouseEvent | { anchor: HTMLElement }, card: DriveCard) => void;
  listRef: React.RefObject<HTMLDivElement | null>;
}

export function ThisPc({ cards, onOpen, onMenu, listRef }: ThisPcProps) {
  const [selected, setSelected] = useState<string | null>(null);
  const refs = useRef(new Map<string, HTMLElement>());
  if (!cards.length) {
    return (
      <div className="fv-scroll fvd" ref={listRef} tabIndex={-1}>
        <p className="fv-empty">{t('drives.none')}</p>
      </div>
    );
  }
  const groups: [string, DriveCard[]][] = [
    [t('drives.devices'), cards.filter((c) => c.kind !== 'network')],
    [t('drives.network'), cards.filter((c) => c.kind === 'network')],
  ];
  const flat = groups.flatMap(([, g]) => g);
  const onKey = (e: ReactKeyboardEvent, card: DriveCard) => {
    const at = flat.indexOf(card);
    const move = (to: number) => {
      const next = flat[Math.max(0, Math.min(flat.length - 1, to))];
      setSelected(next.root.id);
      refs.current.get(next.root.id)?.focus();
    };
    if (e.key === 'Enter') onOpen(card.root);
    else if (e.key === 'ArrowRight' || e.key === 'ArrowDown') move(at + 1);
    else if (e.key === 'ArrowLeft' || e.key === 'ArrowUp') move(at - 1);
    else if (e.key === 'Home') move(0);
    else if (e.key === 'End') move(flat.length - 1);
    else if (e.key === 'ContextMenu' || (e.shiftKey && e.key === 'F10')) onMenu({ anchor: e.currentTarget as HTMLElement }, card);
    else return;
    e.preventDefault();
    e.stopPropagation();
  };
  const focusable = selected && flat.some((c) => c.root.id === selected) ? selected : flat[0].root.id;
  return (
    <div className="fv-scroll fvd" ref={listRef} tabIndex={-1}>
      {groups.map(([title, list]) =>
        list.length ? (
          <section key={title} className="fvd-group" aria-label={title}>
            <h3 className="fvd-title">{title}</h3>
            <ul className="fvd-cards" role="listbox" aria-label={title}>
              {list.map((card) => {
                const info = driveOf(card.root);
                const away = absentText(card);
                const total = card.drive?.total ?? 0;
                const free = card.drive?.free ?? 0;
                const used = total > 0 ? (total - free) / total : 0;
                return (
                  <li
                    key={card.root.id}
                    role="option"
                    aria-selected={selected === card.root.id}
                    tabIndex={focusable === card.root.id ? 0 : -1}
                    ref={(el) => {
                      if (el) refs.current.set(card.root.id, el);
                      else refs.current.delete(card.root.id);
                    }}
                    className={`fvd-card${away ? ' is-away' : ''}${selected === card.root.id ? ' is-selected' : ''}`}
                    onClick={() => setSelected(card.root.id)}
                    onDoubleClick={() => onOpen(card.root)}
                    onKeyDown={(e) => onKey(e, card)}
                    onContextMenu={(e) => {
                      e.preventDefault();
                      e.stopPropagation();
                      setSelected(card.root.id);
                      onMenu(e, card);
                    }}
                  >
                    <DriveIcon kind={card.kind} />
                    <div className="fvd-body">
                      <div className="fvd-name">
                        <span className="fvd-label">{card.label}</span>
                        {info?.system && <span className="fvd-mark">{t('drives.system')}</span>}
                        {info?.pinned && <Pin size={12} aria-label={t('common.pinned')} role="img" />}
                        {info?.search && (
                          <span title={t('drives.searchTip')}>
                            <Search size={12} aria-label={t('drives.searchTip')} role="img" />
                          </span>
                        )}
                      </div>
                      {away ? (
                        <div className="fvd-away">{away}</div>
                      ) : (
                        <>
                          <div
                            className={`fvd-bar${used > FULL ? ' is-full' : ''}`}
                            role="meter"
                            aria-label={card.label}
                            aria-valuemin={0}
                            aria-valuemax={100}
                            aria-valuenow={Math.round(used * 100)}
                          >
                            <span style={{ width: `${Math.round(used * 100)}%` }} />
                          </div>
                          {total > 0 && <div className="fvd-free">{t('drives.free', { free: formatBytes(free), total: formatBytes(total) })}</div>}
                        </>
                      )}
                    </div>
                  </li>
                );
              })}
            </ul>
          </section>
        ) : null,
      )}
    </div>
  );
}

