// The action sheet of a task on phones: the task's head with four quick
// buttons (done, due date, assign, activity), its statuses to move it to,
// and the task's whole menu under "all actions".
import { Check, CalendarClock, Ellipsis, Pause, Play, Undo2, UserPlus } from 'lucide-react';
import type { ReactNode } from 'react';
import { ActionSheet, toActionItems, type ActionRow } from '../../kit/menuSheet';
import { isRunning, StatusIcon, taskMenuEntries, toggleActivity, toggleDone, moveTaskToBucket } from '../../kit/externals';
import { ProjectIcon } from '../../kit/primitives';
import { kitStore, useKitState } from '../../kit/storeLink';
import { bucketsOf, isTaskDone, kindLabel } from '../../state/domain/workflow/workflow';
import { projectTitle } from '../../state/domain/naming/naming';
import { t } from '../../shell/lang';
import './mobile.css';

export interface TaskSheetProps {
  id: string;
  onOpen?: () => void;
  onClose: () => void;
}

function Quick({ label, icon, on, onClick }: { label: string; icon: ReactNode; on?: boolean; onClick: () => void }) {
  return (
    <button type="button" className={`task-sheet-quick${on ? ' is-on' : ''}`} aria-pressed={on === undefined ? undefined : on} onClick={onClick}>
      <span aria-hidden="true">{icon}</span>
      <span>{label}</span>
    </button>
  );
}

export function TaskSheet({ id, onOpen, onClose }: TaskSheetProps) {
  const state = useKitState();
  const task = state.tasks.find((x) => x.id === id && !x.deleted);
  if (!task) return null;
  const project = state.projects.find((p) => p.id === task.projectId);
  const status = state.buckets.find((b) => b.id === task.bucketId);
  const done = isTaskDone(state, task);
  const running = isRunning(state, task.id);
  const title = task.title || t('common.task');
  const allActions = t('mobil.allActions');
  const close = (then: () => void) => () => {
    onClose();
    then();
  };
  const items = (): ActionRow[] => {
    const s = kitStore().getState();
    const live = s.tasks.find((x) => x.id === id && !x.deleted);
    if (!live) return [];
    const menu = taskMenuEntries(s, live, { onOpen }).filter((e) => !(e && e !== 'divider' && e.label === t('tasks.moveTo')));
    return [
      { heading: t('mobil.moveTo') },
      ...bucketsOf(s, live.projectId).map((b) => ({
        label: b.name,
        icon: <StatusIcon status={b} size={18} />,
        aside: <span className="task-sheet-kind">{kindLabel(s, b.kind)}</span>,
        checked: b.id === live.bucketId,
        onSelect: () => {
          if (b.id !== live.bucketId) moveTaskToBucket(live, b);
        },
      })),
      'divider',
      { label: allActions, icon: <Ellipsis size={18} />, items: toActionItems(menu) },
    ];
  };
  return (
    <ActionSheet
      title={title}
      backLabel={t('common.back')}
      onClose={onClose}
      items={items}
      head={(setPath) => (
        <div className="task-sheet-head">
          <p className="task-sheet-title">{title}</p>
          <p className="task-sheet-meta">
            {project && <ProjectIcon project={project} size={13} />}
            <span>{[project ? projectTitle(project) : '', status?.name ?? ''].filter(Boolean).join(' · ')}</span>
          </p>
          <div className="task-sheet-quicks">
            <Quick
              label={done ? t('tasks.reopen') : t('common.done2')}
              icon={done ? <Undo2 size={20} /> : <Check size={20} />}
              on={done}
              onClick={close(() => toggleDone(kitStore().getState(), task))}
            />
            <Quick label={t('mobil.due')} icon={<CalendarClock size={20} />} onClick={() => setPath([allActions, t('common.dueDate')])} />
            <Quick label={t('mobil.assign')} icon={<UserPlus size={20} />} onClick={() => setPath([allActions, t('common.assign2')])} />
            <Quick
              label={t('mobil.activity')}
              icon={running ? <Pause size={20} /> : <Play size={20} />}
              on={running}
              onClick={close(() => toggleActivity(kitStore().getState(), task))}
            />
          </div>
        </div>
      )}
    />
  );
}

export default TaskSheet;
