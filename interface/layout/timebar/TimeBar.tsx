// The time bar at the foot of the main window: the time clock on the left
// (clock in, break, clock out, today's working time, a forgotten clock-out),
// the running activity on the right (project and task, time, pause, resume,
// stop, choosing another). Every change here is labelled and not undoable.
import { memo, useEffect, useLayoutEffect, useRef, useState, type MouseEvent } from 'react';
import { ChevronUp, Coffee, LogIn, LogOut, Pause, Play, Square } from 'lucide-react';
import { ProjectIcon, useNarrow } from '../../kit/primitives';
import { startClock } from '../../kit/clock';
import { useMenu, type MenuEntries } from '../../kit/menu';
import { toast } from '../../kit/shellLinks';
import { hasKitStore, kitStore } from '../../kit/storeLink';
import type { AppState } from '../../state/core/records';
import type { Recipe } from '../../state/core/storeCore';
import { formatDate, formatTime } from '../../state/core/format';
import { sectionPending } from '../../state/core/indexes';
import { firstViewDrawn } from '../../state/core/firstView';
import { projectTitle } from '../../state/domain/naming/naming';
import { clockIn, clockOut, openActivity, pauseActivity, startActivity, stopActivity, takeBreak } from '../../state/domain/tasks/timeclock';
import { statusIcon } from '../../state/domain/workflow/workflow';
import { IconGlyph } from '../../kit/primitives';
import { t } from '../../shell/lang';
import { navigate } from '../../shell/navigation';
import { motionStill } from '../../shell/motion';
import { useFrame } from '../frameState';
import { askProject } from '../PaletteHost';
import { actionableTasksOf, elapsedText, shapeOf, timeView, type TimeView } from './timebarModel';
import { useLater } from '../../kit/later';
import './timebar.css';

const change = (label: string, recipe: Recipe) => kitStore().mutate(label, recipe, { undoable: false });

const dismissed = new Set<string>();

function clockOutAt(at?: string) {
  change(t('shell.clockedOut'), (d) => clockOut(d, at ? new Date(at) : new Date()));
}

function goCalendar(item: string | null = null) {
  navigate({ scope: 'personal', projectId: null, tab: 'calendar', item });
}

/** Starts the activity on a project, or on a task of it; the clock is stamped in on the way. */
function startOn(projectId: string, taskId: string | null) {
  change(t('common.activityStarted'), (d) => startActivity(d, projectId, taskId));
}

/** From this many work intervals and activities on, the bar's figures come after the frame's first drawing. */
const WAIT_FROM_RECORDS = 5000;

/** Sets the element's text, touching the page only when it differs. */
function writeText(el: HTMLElement | null, text: string): void {
  if (!el) return;
  const node = el.firstChild;
  if (node instanceof Text && node.nextSibling === null) {
    if (node.data !== text) node.data = text;
  } else if (el.textContent !== text) el.textContent = text;
}

interface Figures {
  work: HTMLDivElement | null;
  worked: HTMLSpanElement | null;
  running: HTMLSpanElement | null;
}

/**
 * The figures that change every second (today's worked time, the activity's running time, the
 * dot's beat) at the moment `at`. React renders their elements without text and never writes it:
 * a tick changes these text nodes and one attribute, and nothing else of the page. The beat only
 * shows while working and while the page moves; meanwhile it is left as it is, since even an
 * attribute that changes nothing on screen has the page's styles checked again.
 */
function writeFigures(el: Figures, view: TimeView, at: number): void {
  writeText(el.worked, elapsedText(view.workedMs));
  writeText(el.running, view.activity ? elapsedText(at - Date.parse(view.activity.start)) : '');
  if (!el.work || view.work !== 'working' || motionStill()) return;
  const beat = String(Math.floor(at / 1000) % 2);
  if (el.work.getAttribute('data-beat') !== beat) el.work.setAttribute('data-beat', beat);
}

export const TimeBar = memo(function TimeBar({ lang }: { lang: string }) {
  void lang;
  const narrow = useNarrow();
  const [, redraw] = useState(0);
  // The moment of this render; between renders the clock below renews the figures by itself.
  const now = Date.now();
  // The bar reads the work and activities whole: lists of the stored state still to come are
  // brought in a slice per task first, which reading them here did in one long task.
  const [listsIn, setListsIn] = useState(false);
  const pending = useFrame((s) => sectionPending(s, 'work') || sectionPending(s, 'activities'), false, String(listsIn), false);
  useEffect(() => {
    if (!pending) return;
    let live = true;
    // After the first view: their slices went on between that view's render and held it back.
    void firstViewDrawn()
      .then(() => import('../../state/core/store'))
      .then((store) => store.listsReady(['work', 'activities']))
      .then(() => live && setListsIn(true));
    return () => {
      live = false;
    };
  }, [pending]);
  // Lists still to come count as large: reading their length would load them.
  const later = useLater(useFrame((s) => pending || s.work.length + s.activities.length > WAIT_FROM_RECORDS, false, String(pending), false));
  const shown = later && !pending;
  const view = useFrame((s) => (shown ? timeView(s, now, dismissed) : null), null as TimeView | null, `${Math.floor(now / 1000)}|${shown}`);
  const workEl = useRef<HTMLDivElement>(null);
  const workedEl = useRef<HTMLSpanElement>(null);
  const runningEl = useRef<HTMLSpanElement>(null);
  const drawn = useRef('');
  const moving = view?.moving ?? false;
  useLayoutEffect(() => {
    if (!view) return;
    drawn.current = shapeOf(view);
    writeFigures({ work: workEl.current, worked: workedEl.current, running: runningEl.current }, view, now);
  });
  // Every second while a figure moves, else on the minute (a new day, a clock-out forgotten since
  // yesterday): the bar renders again only when more than the figures changed.
  useEffect(() => {
    if (!shown) return;
    return startClock(moving ? 1000 : 60_000, (at) => {
      if (!hasKitStore()) return;
      const next = timeView(kitStore().getState(), at, dismissed);
      if (shapeOf(next) !== drawn.current) redraw((n) => n + 1);
      else writeFigures({ work: workEl.current, worked: workedEl.current, running: runningEl.current }, next, at);
    });
  }, [shown, moving]);
  const names = useFrame(
    (s) => {
      const target = view?.activity ?? view?.remembered;
      const project = target ? s.projects.find((p) => p.id === target.projectId) : undefined;
      const task = target?.taskId ? s.tasks.find((x) => x.id === target.taskId) : undefined;
      return { project: project ?? null, task: task?.title ?? '' };
    },
    { project: null, task: '' },
    `${view?.activity?.projectId ?? view?.remembered?.projectId ?? ''}|${view?.activity?.taskId ?? view?.remembered?.taskId ?? ''}`,
  );
  const menu = useMenu();
  const pickBtn = useRef<HTMLButtonElement>(null);
  // The bar keeps its place while its figures are still coming.
  if (!shown)
    return (
      <footer className="timebar" aria-label={t('shell.timeTracking')} aria-busy="true">
        <span className="timebar-wait"><span className="app-skeleton-bar" /></span>
      </footer>
    );
  if (!view) return null;

  const running = view.activity !== null;
  const target = view.activity ?? view.remembered;
  const forgotten = view.forgotten;

  const goEntry = () =>
    view.work === 'working'
      ? { label: t('common.break'), icon: <Coffee size={15} aria-hidden="true" />, onSelect: () => change(t('common.break'), (d) => takeBreak(d)) }
      : {
          label: view.work === 'paused' ? t('shell.resumeWork') : t('shell.clockIn'),
          icon: <LogIn size={15} aria-hidden="true" />,
          onSelect: () => change(t('shell.clockedIn'), (d) => void clockIn(d)),
        };
  const clockOutEntry = () => ({
    label: t('shell.clockOut'),
    icon: <LogOut size={15} aria-hidden="true" />,
    disabled: view.work === 'out',
    onSelect: () => {
      clockOutAt();
      toast(t('shell.clockedOutTimeIsIn'));
    },
  });
  const forgottenEntries = (): MenuEntries =>
    forgotten
      ? [
          {
            label: t('termine.clockOutAt', { time: formatTime(forgotten.suggestion), day: formatDate(forgotten.suggestion, { weekday: true }) }),
            onSelect: () => {
              clockOutAt(forgotten.suggestion);
              toast(t('termine.clockedOutLater'));
            },
          },
          { label: t('termine.clockOutNow'), onSelect: () => clockOutAt() },
          {
            label: t('termine.keepRunning'),
            onSelect: () => {
              dismissed.add(forgotten.workId);
              redraw((n) => n + 1);
            },
          },
          'divider',
          { label: t('shell.workingTimeInTheCalendar'), onSelect: () => goCalendar(forgotten.workId) },
        ]
      : [];
  const workMenu = (): MenuEntries => [goEntry(), clockOutEntry(), 'divider', { label: t('shell.workingTimeInTheCalendar'), onSelect: () => goCalendar() }];

  const pause = () => change(t('common.activityPaused'), (d) => pauseActivity(d));
  const stop = () => change(t('common.activityStopped'), (d) => stopActivity(d));
  const resume = () => {
    const memory = view.remembered;
    if (memory) change(t('shell.activityResumed'), (d) => startActivity(d, memory.projectId, memory.taskId ?? null));
  };
  const goProject = () => target && navigate({ projectId: target.projectId, tab: 'tasks', item: target.taskId ?? null });

  const choose = () => {
    const state = kitStore().getState();
    const current = openActivity(state);
    askProject({
      title: t('shell.chooseActivity'),
      current: current?.projectId ?? null,
      suggestion: 'event',
      clear: current ? { label: t('shell.stopActivity'), run: stop } : undefined,
      onPick: (projectId) => {
        const fresh: AppState = kitStore().getState();
        const tasks = actionableTasksOf(fresh, projectId);
        if (!tasks.length) return startOn(projectId, null);
        const runningTask = openActivity(fresh)?.taskId;
        const entries: MenuEntries = [
          { label: t('common.projectGeneral'), checked: openActivity(fresh)?.projectId === projectId && !runningTask, onSelect: () => startOn(projectId, null) },
          'divider',
          ...tasks.map((task) => {
            const bucket = fresh.buckets.find((b) => b.id === task.bucketId);
            return { label: task.title, icon: <IconGlyph name={statusIcon(bucket)} size={15} />, checked: task.id === runningTask, onSelect: () => startOn(projectId, task.id) };
          }),
        ];
        // The dialog has just closed; the menu opens below the button once focus is back.
        requestAnimationFrame(() => pickBtn.current && menu.openBelow(pickBtn.current, entries, t('shell.chooseActivity')));
      },
    });
  };
  const activityMenu = (): MenuEntries => [
    running ? { label: t('common.pauseActivity'), onSelect: pause } : view.remembered ? { label: t('shell.resumeActivity'), onSelect: resume } : null,
    running || view.remembered ? { label: t('shell.stopActivity'), onSelect: stop } : null,
    target ? { label: t('shell.goToProject'), onSelect: goProject } : null,
    'divider',
    { label: t('shell.chooseActivity'), opens: true, onSelect: choose },
  ];

  const workText = view.work === 'working' ? t('shell.clockedIn') : view.work === 'paused' ? t('common.break') : t('shell.clockedOut');
  const onMenu = (entries: () => MenuEntries, title: string) => (e: MouseEvent) => {
    e.preventDefault();
    menu.openAt(e, entries, title);
  };
  const go = goEntry();
  const out = clockOutEntry();

  return (
    <footer className="timebar" aria-label={t('shell.timeTracking')}>
      <div ref={workEl} className={`timebar-work is-${view.work}`} onContextMenu={onMenu(workMenu, t('common.workingTime'))}>
        {narrow ? (
          <button
            type="button"
            className="work-mobile"
            aria-haspopup="menu"
            onClick={(e) => menu.openBelow(e.currentTarget, () => [...forgottenEntries(), ...(forgotten ? (['divider'] as const) : []), goEntry(), clockOutEntry()], t('common.workingTime'))}
          >
            <span className="time-dot" aria-hidden="true" />
            <span>{view.work === 'working' ? t('common.workingTime') : workText}</span>
            <span ref={workedEl} className="app-num timebar-worked" />
          </button>
        ) : (
          <>
            <span className="time-dot" aria-hidden="true" />
            {forgotten ? (
              <button
                type="button"
                className="timebar-forgot"
                aria-haspopup="menu"
                onClick={(e) => menu.openBelow(e.currentTarget, forgottenEntries, t('termine.forgotTitle'))}
              >
                {t('termine.forgot', { day: formatDate(forgotten.start, { weekday: true }), time: formatTime(forgotten.start) })}
              </button>
            ) : (
              <span className="timebar-label">{view.since ? t('shell.since', { time: formatTime(view.since) }) : workText}</span>
            )}
            <span ref={workedEl} className="app-num timebar-worked" data-tip={view.segmentStart ? t('shell.currentSegmentSince', { time: formatTime(view.segmentStart) }) : undefined} />
            <span className="timebar-spacer" />
            <button type="button" className={`app-icon-btn is-small${view.work === 'working' ? '' : ' is-go'}`} aria-label={go.label} data-tip={go.label} onClick={go.onSelect}>
              {go.icon}
            </button>
            <button type="button" className="app-icon-btn is-small" aria-label={out.label} data-tip={out.label} disabled={out.disabled} onClick={out.onSelect}>
              {out.icon}
            </button>
          </>
        )}
      </div>
      <div className={`timebar-activity${running ? ' is-running' : ''}`} onContextMenu={onMenu(activityMenu, t('common.activity'))}>
        {target && names.project ? (
          <button type="button" className="activity-target" data-tip={t('shell.goToProject')} onClick={goProject}>
            <ProjectIcon project={names.project} size={16} />
            <span className="dv-ellipsis">
              {projectTitle(names.project)}
              {names.task ? ` › ${names.task}` : ''}
            </span>
          </button>
        ) : (
          <span className="timebar-none">{t('shell.noActivity')}</span>
        )}
        {view.activity && <span ref={runningEl} className="app-num timebar-running" />}
        {!narrow && <span className="timebar-spacer" />}
        {running ? (
          <>
            <button type="button" className="app-icon-btn is-small" aria-label={t('common.pauseActivity')} data-tip={t('common.pauseActivity')} onClick={pause}>
              <Pause size={15} aria-hidden="true" />
            </button>
            {!narrow && (
              <button type="button" className="app-icon-btn is-small" aria-label={t('shell.stopActivity')} data-tip={t('shell.stopActivity')} onClick={stop}>
                <Square size={13} aria-hidden="true" />
              </button>
            )}
          </>
        ) : (
          view.remembered && (
            <>
              <button type="button" className="app-icon-btn is-small is-go" aria-label={t('shell.resumeActivity')} data-tip={t('shell.resumeActivity')} onClick={resume}>
                <Play size={15} aria-hidden="true" />
              </button>
              {!narrow && (
                <button type="button" className="app-icon-btn is-small" aria-label={t('shell.stopActivity')} data-tip={t('shell.stopActivity')} onClick={stop}>
                  <Square size={13} aria-hidden="true" />
                </button>
              )}
            </>
          )
        )}
        <button
          ref={pickBtn}
          type="button"
          className="activity-pick"
          aria-haspopup="dialog"
          aria-expanded={menu.isOpen}
          aria-label={narrow ? t('shell.chooseActivity') : undefined}
          data-tip={narrow ? t('shell.chooseActivity') : undefined}
          onClick={choose}
        >
          {!narrow && t('shell.chooseActivity')}
          <ChevronUp size={14} aria-hidden="true" />
        </button>
      </div>
      {menu.element}
    </footer>
  );
});
