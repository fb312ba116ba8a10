// The icon and colour popover of a project row; each pick is one change of the project.
import { useEffect, useRef } from 'react';
import { PickerPopover } from '../kit/pickers';
import { projectColor } from '../kit/colors';
import { kitStore } from '../kit/storeLink';
import { useFrame } from './frameState';
import { t } from '../shell/lang';
import { IconPicker } from './IconPicker';


/** Sets one of a project's two looks as its own labelled change. */
export function setProjectLook(projectId: string, what: 'icon' | 'iconColor', value: string): void {
  kitStore().mutate(t(what === 'icon' ? 'common.iconChanged' : 'common.iconColorChanged'), (d) => {
    const p = d.projects.find((x) => x.id === projectId);
    if (p) p[what] = value;
  });
}

/**
 * Focus starts on the chosen colour (a popover would otherwise take its first
 * button). The popover takes the place of the menu that held the focus, so it
 * takes the focus on, however the entry was chosen.
 */
function FocusChosen() {
  const ref = useRef<HTMLSpanElement>(null);
  useEffect(() => {
    ref.current?.closest('.icon-pick')?.querySelector<HTMLElement>('[data-autofocus]')?.focus({ preventScroll: true });
  }, []);
  return <span ref={ref} hidden />;
}

export default function ProjectIconPop({ projectId, anchor, onClose }: { projectId: string; anchor: HTMLElement; onClose: () => void }) {
  // The colour shown chosen is the one the row draws, the automatic one while none is set.
  const look = useFrame(
    (s) => {
      const p = s.projects.find((x) => x.id === projectId);
      return p ? { icon: p.icon || 'folder-kanban', color: projectColor(p) } : null;
    },
    null,
    projectId,
  );
  if (look === null) return null;
  const { icon, color } = look;
  return (
    <PickerPopover anchor={anchor} label={t('common.icon')} width={316} keyboard onClose={onClose}>
      <IconPicker icon={icon} color={color} onIcon={(name) => setProjectLook(projectId, 'icon', name)} onColor={(c) => setProjectLook(projectId, 'iconColor', c)}>
        <FocusChosen />
      </IconPicker>
    </PickerPopover>
  );
}
