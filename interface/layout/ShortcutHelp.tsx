// The keyboard-shortcut help: every key the program knows, by area.
import { Keyboard } from 'lucide-react';
import { DialogFrame } from '../kit/primitives';
import { shortcutLabel } from '../kit/shortcut';
import { t } from '../shell/lang';
import { canOpenWindows } from '../shell/navigation';
import { kitStore } from '../kit/storeLink';
import { tabOffered } from './viewTable';

interface Row {
  keys: string;
  text: string;
  /** The tab the row's keys work in, when only one. */
  tab?: string;
}

/**
 * Key texts with Mod, Shift, Del and the pointer words pass through the shortcut labels; " · " separates alternatives.
 * The groups of a tab whose view is not offered are left out, so that the help names no keys of a view that is not there.
 */
export function helpGroups(windows: boolean, offered: (tab: string) => boolean = () => true): { title: string; rows: Row[] }[] {
  const k = shortcutLabel;
  const mod = k('Mod');
  const groups: ({ title: string; rows: Row[]; tab?: string })[] = [
    {
      title: t('shell.everywhere'),
      rows: [
        { keys: k('Mod K'), text: t('shell.searchAndCommands') },
        { keys: k('Mod Z'), text: t('common.undo') },
        { keys: k('Mod Y'), text: t('common.repeat') },
        { keys: k('Mod /'), text: t('shell.thisHelp') },
        { keys: 'Esc', text: t('shell.closeClearSelection') },
        ...(windows
          ? [
              { keys: k('Mod Shift N'), text: t('fenster.shortcutOpen') },
              { keys: k('Mod W'), text: t('fenster.shortcutClose') },
            ]
          : []),
      ],
    },
    {
      title: t('common.edit'),
      rows: [
        { keys: k('Mod C'), text: t('shell.copyAsAnItemIn') },
        { keys: k('Mod X'), text: t('shell.cutMovesWhenPasting') },
        { keys: k('Mod V'), text: t('shell.pasteAlsoIntoAnotherProject') },
        { keys: k('Mod D'), text: t('common.duplicate') },
        { keys: k('Del'), text: t('shell.deleteWithUndo') },
        { keys: `Alt + ${k('Drag')}`, text: t('shell.copyEventInsteadOfMoving'), tab: 'calendar' },
      ],
    },
    {
      title: t('common.projects'),
      rows: [
        { keys: 'F2', text: t('common.rename') },
        { keys: 'Alt ↑ / ↓', text: t('sidebar.movePinned') },
      ],
    },
    {
      title: t('shell.popupTaskEventTemplate'),
      rows: [
        { keys: '← / →', text: t('shell.previousNextInTheList') },
        { keys: 'Esc', text: t('common.close') },
      ],
    },
    {
      title: t('shell.mail'),
      tab: 'mail',
      rows: [
        { keys: '↑ / ↓ · J / K', text: t('shell.previousNextConversation') },
        { keys: 'R', text: t('common.reply') },
        { keys: `${k('Shift')} R`, text: t('mail.replyAll') },
        { keys: 'F', text: t('common.forward') },
        { keys: 'E', text: t('common.archive2') },
        { keys: k('Del'), text: t('common.delete') },
        { keys: k('Mod P'), text: t('mail.print') },
        { keys: t('shell.xVInTheProject', { mod }), text: t('shell.assignConversationToTheProject') },
      ],
    },
    {
      title: t('common.calendar'),
      tab: 'calendar',
      rows: [
        { keys: 'T', text: t('common.today') },
        { keys: 'D / W / M / A', text: t('shell.dayWeekMonthAgenda') },
        { keys: '← / →', text: t('shell.backForward') },
        { keys: k('Mod V'), text: t('shell.pasteAtTheTimeUnder') },
      ],
    },
    {
      title: t('common.files'),
      tab: 'files',
      rows: [
        { keys: k('Click'), text: t('common.select') },
        { keys: `${k('DoubleClick')} · Enter`, text: t('shell.openFolderGoInFile') },
        { keys: k('Space'), text: t('files.quickLook') },
        { keys: t('shell.f2SlowSecondClickOn'), text: t('common.rename') },
        { keys: `${mod} / ${k('Shift')} + ${k('Click')}`, text: t('mail.multipleSelection') },
        { keys: k('Mod A'), text: t('common.selectAll') },
        { keys: k('Mod Shift N'), text: t('common.newFolder') },
        { keys: 'Alt ← / → / ↑', text: t('shell.backForwardParentFolder') },
        { keys: 'Alt Enter', text: t('common.properties') },
        { keys: 'Alt P', text: t('files.previewPane') },
        { keys: `${k('Shift')} ${k('Del')}`, text: t('common.deletePermanently') },
      ],
    },
  ];
  const keep = (tab?: string) => !tab || offered(tab);
  return groups.filter((g) => keep(g.tab)).map(({ title, rows }) => ({ title, rows: rows.filter((r) => keep(r.tab)).map(({ keys, text }) => ({ keys, text })) }));
}

export function ShortcutHelp({ onClose }: { onClose: () => void }) {
  const state = kitStore().getState();
  const groups = helpGroups(canOpenWindows(), (tab) => tabOffered(state, tab));
  return (
    <DialogFrame title={t('shell.keyboardShortcuts')} icon={<Keyboard size={18} />} width={640} className="shortcut-help" onClose={onClose}>
      {groups.map((g) => (
        <section key={g.title} className="shortcut-group">
          <h3>{g.title}</h3>
          <dl>
            {g.rows.map((r) => (
              <div key={`${r.keys}|${r.text}`} className="shortcut-row">
                <dt>
                  {r.keys.split(' · ').map((cap, i) => (
                    <kbd key={i}>{cap}</kbd>
                  ))}
                </dt>
                <dd>{r.text}</dd>
              </div>
            ))}
          </dl>
        </section>
      ))}
    </DialogFrame>
  );
}
