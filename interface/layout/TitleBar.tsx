// The main window's own title bar: brand, undo and redo, the account menu and
// the window controls; dragging it moves the desktop window.
import { memo, useEffect, useRef, useSyncExternalStore, type MouseEvent } from 'react';
import { Download, Keyboard, PanelRight, Redo2, Search, Undo2 } from 'lucide-react';
import { Avatar, useNarrow } from '../kit/primitives';
import { useMenu, type MenuEntries } from '../kit/menu';
import { isApplePlatform, shortcutLabel } from '../kit/shortcut';
import { t } from '../shell/lang';
import { navigate, TAB_LABELS, useRoute } from '../shell/navigation';
import { useTheme } from '../shell/theme';
import { projectTitle } from '../state/domain/naming/naming';
import { ProjectIcon } from '../kit/primitives';
import { Building2, ChevronDown, ChevronLeft } from 'lucide-react';
import { useFrame } from './frameState';
import { redoStep, undoStep, useHistory } from './history';
import { hostWindow, titleBarMouseDown, windowCall } from './windowControls';
import { BrandMark, useMaximized, WindowControls } from './windowButtons';
import { openShortcutHelp, setDrawer, setPalette, setPropsPeek, usePropsPeek } from './uiState';
import { FramePart } from './FramePart';
import { kitStore } from '../kit/storeLink';
import { openDialog } from '../kit/shellLinks';
import { dismissToast, showToast } from './toasts';
import { hasDialog } from './views';
import { hostInvoke } from '../shell/hostShell';
import { saveLogBundle } from '../shell/notices/diagnostics';
import { askConfirm } from './confirm';
import { accountEntries, subscribeUpdateOffer, themeEntry, updateOffer, type AccountActions } from './accountMenu';

export { BrandMark, WindowControls };

type StoreModule = typeof import('../state/core/store');

/** On phones with a project open: shows or hides the project's quick view. */
function PropertiesToggle() {
  const open = usePropsPeek();
  return (
    <button type="button" className="app-icon-btn titlebar-props" aria-label={t('common.properties')} data-tip={t('common.properties')} aria-pressed={open} onClick={() => setPropsPeek(!open)}>
      <PanelRight size={20} aria-hidden="true" />
    </button>
  );
}

/** On phones, a project opened from the company's list leads back to that list. */
function BackToProjects() {
  const label = TAB_LABELS.projects ?? 'projects';
  return (
    <button type="button" className="dv-navbar-back titlebar-back" aria-label={t('shell.backTo', { name: label })} onClick={() => navigate({ scope: 'company', projectId: null, tab: 'projects' })}>
      <ChevronLeft size={26} strokeWidth={2} aria-hidden="true" />
      <span className="dv-ellipsis">{label}</span>
    </button>
  );
}

/** The largest scrolled element of the page's main area, for views that registered no list. */
function largestScrolled(main: Element): HTMLElement | null {
  let best: HTMLElement | null = null;
  let area = 0;
  for (const el of main.querySelectorAll<HTMLElement>('*')) {
    if (el.scrollTop <= 0) continue;
    const a = el.clientWidth * el.clientHeight;
    if (a > area) [best, area] = [el, a];
  }
  return best;
}

/** A click on the phone's title bar outside its controls scrolls the page back to the top. */
function toTop(e: MouseEvent): void {
  if ((e.target as Element).closest('button, a, input, textarea, select')) return;
  const main = document.querySelector('.main');
  if (!main) return;
  void import('../kit/scrollJump')
    .then((m) => m.scrollToTop(main) || largestScrolled(main)?.scrollTo({ top: 0, behavior: 'smooth' }))
    .catch((err) => console.error('Nach oben', err));
}

/** The narrow title bar's context button: the current screen and place, opening the drawer. */
function ContextButton() {
  const route = useRoute();
  const place = useFrame(
    (s) => {
      if (route.projectId !== null) {
        const p = s.projects.find((x) => x.id === route.projectId);
        return { kind: 'project' as const, name: p ? projectTitle(p) : '', project: p ?? null, person: null };
      }
      if (route.scope === 'company') return { kind: 'company' as const, name: s.company?.name ?? '', project: null, person: null };
      const me = s.people.find((x) => x.id === s.me) ?? null;
      return { kind: 'personal' as const, name: me?.name ?? '', project: null, person: me };
    },
    { kind: 'personal' as const, name: '', project: null, person: null },
    `${route.scope}|${route.projectId ?? ''}`,
  );
  return (
    <button
      type="button"
      className="titlebar-context"
      aria-haspopup="dialog"
      aria-description={t('shell.chooseAreaOrProject')}
      data-tip={t('shell.chooseAreaOrProject')}
      onClick={() => setDrawer(true)}
    >
      <span className="titlebar-context-icon" aria-hidden="true">
        {place.kind === 'project' ? <ProjectIcon project={place.project} size={17} /> : place.kind === 'company' ? <Building2 size={16} /> : <Avatar person={place.person} size={20} title={false} />}
      </span>
      <span className="titlebar-context-text">
        <span className="titlebar-screen dv-ellipsis">{TAB_LABELS[route.tab] ?? route.tab}</span>{' '}
        <span className="titlebar-scope">
          <span className="titlebar-scope-name">{place.name}</span>
          <ChevronDown size={14} aria-hidden="true" />
        </span>
      </span>
    </button>
  );
}

export const TitleBar = memo(function TitleBar({ lang }: { lang: string }) {
  void lang;
  const narrow = useNarrow();
  const history = useHistory();
  const [theme, toggleTheme] = useTheme();
  const accountMenu = useMenu();
  const windowMenu = useMenu();
  const person = useFrame((s) => s.people.find((p) => p.id === s.me) ?? null, null);
  const maximized = useMaximized();
  const inHost = hostWindow() !== null;
  const route = useRoute();
  const projectOpen = route.projectId !== null;
  const update = useSyncExternalStore(subscribeUpdateOffer, updateOffer, updateOffer);
  const account = useFrame((s) => !!s.graph?.account, false);
  // The store is already running beside the frame; the menu reads its mode and resets the demo through it.
  const storeModule = useRef<StoreModule | null>(null);
  useEffect(() => {
    void import('../state/core/store').then((m) => (storeModule.current = m)).catch((e) => console.error('Konto', e));
  }, []);

  const windowEntries = (): MenuEntries => [
    ...(inHost
      ? ([
          { label: maximized ? t('common.restore') : t('shell.maximize'), onSelect: () => windowCall((w) => w.toggleMaximize()) },
          { label: t('shell.minimize'), onSelect: () => windowCall((w) => w.minimize()) },
          { label: t('common.close'), shortcut: 'Alt F4', onSelect: () => windowCall((w) => w.close()) },
          'divider',
        ] as const)
      : []),
    { label: t('common.search'), icon: <Search size={15} aria-hidden="true" />, shortcut: shortcutLabel('Mod K'), onSelect: () => setPalette(true) },
    { label: t('common.undo'), shortcut: shortcutLabel('Mod Z'), disabled: !history.canUndo, onSelect: () => void undoStep(false) },
    { label: t('common.repeat'), shortcut: shortcutLabel('Mod Y'), disabled: !history.canRedo, onSelect: () => void redoStep(false) },
    'divider',
    themeEntry(theme, toggleTheme),
    { label: t('shell.keyboardShortcuts'), icon: <Keyboard size={15} aria-hidden="true" />, shortcut: shortcutLabel('Mod /'), onSelect: openShortcutHelp },
  ];
  const actions: AccountActions = {
    store: kitStore(),
    openDialog: (request) => openDialog(request),
    hasDialog,
    toast: (text) => showToast(text),
    dismissToast,
    confirm: (request) => askConfirm(request),
    resetDemo: async () => storeModule.current?.resetDemo(),
    saveLogBundle: (offer) => saveLogBundle(undefined, offer, (command, args) => hostInvoke(command, args)),
  };
  const menuOfAccount = (): MenuEntries =>
    accountEntries(
      { email: person?.email ?? null, theme, toggleTheme, mode: storeModule.current?.getMode() === 'real' ? 'real' : 'demo', inHost, account, update },
      actions,
    );
  const onContextMenu = (e: MouseEvent) => {
    const target = e.target as Element;
    if (target.closest('input, textarea')) return;
    windowMenu.openAt(e, windowEntries, t('shell.window'));
  };

  return (
    <header className="titlebar" onMouseDown={titleBarMouseDown} onContextMenu={onContextMenu} onClick={narrow ? toTop : undefined}>
      {narrow ? (
        <>
          {projectOpen && route.scope === 'company' && <BackToProjects />}
          <ContextButton />
        </>
      ) : (
        <a className="brand" href="#/personal/mail" aria-label="drov:anta Zivevuve">
          <BrandMark />
        </a>
      )}
      <span className="titlebar-spacer" />
      {narrow && projectOpen && <PropertiesToggle />}
      <button
        type="button"
        className="titlebar-search"
        aria-label={narrow ? t('common.search') : undefined}
        aria-keyshortcuts={isApplePlatform() ? 'Meta+K' : 'Control+K'}
        data-tip={narrow ? t('common.search') : undefined}
        onClick={() => setPalette(true)}
      >
        <Search size={narrow ? 20 : 15} aria-hidden="true" />
        {!narrow && (
          <>
            <span className="titlebar-search-text">{t('common.search')}</span>
            <kbd className="titlebar-search-key" aria-hidden="true">{shortcutLabel('Mod K')}</kbd>
          </>
        )}
      </button>
      {!narrow && (
        <div className="titlebar-history">
          <button type="button" className="app-icon-btn" aria-label={t('common.undo')} data-tip={`${t('common.undo')} (${shortcutLabel('Mod Z')})`} disabled={!history.canUndo} onClick={() => void undoStep()}>
            <Undo2 size={17} aria-hidden="true" />
          </button>
          <button type="button" className="app-icon-btn" aria-label={t('common.repeat')} data-tip={`${t('common.repeat')} (${shortcutLabel('Mod Y')})`} disabled={!history.canRedo} onClick={() => void redoStep()}>
            <Redo2 size={17} aria-hidden="true" />
          </button>
        </div>
      )}
      <FramePart name="transfers" />
      {(update.phase === 'ready' || update.phase === 'installing') && update.version && (
        <button
          type="button"
          className="titlebar-update"
          // Where the button shows its text, that text is its name; the narrow bar shows only the icon.
          aria-label={narrow ? t('update.title', { version: update.version }) : undefined}
          data-tip={t('update.title', { version: update.version })}
          onClick={() => openDialog({ type: 'update' })}
        >
          <Download size={16} aria-hidden="true" />
          {!narrow && <span>{t('update.readyRestart')}</span>}
        </button>
      )}
      <button
        type="button"
        className="titlebar-account"
        aria-label={person?.initials ? `${t('common.account')} ${person.initials}` : t('common.account')}
        data-tip={t('common.account')}
        aria-haspopup="menu"
        aria-expanded={accountMenu.isOpen}
        onClick={(e) => accountMenu.openBelow(e.currentTarget, menuOfAccount, t('common.account'))}
      >
        <Avatar person={person} size={26} title={false} />
        <span className="ms-dot" aria-hidden="true" />
      </button>
      {!narrow && <WindowControls />}
      {accountMenu.element}
      {windowMenu.element}
    </header>
  );
});
