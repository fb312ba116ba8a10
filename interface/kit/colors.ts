// The ten colour names shared by tags, task and project colours and
// statuses, and the automatic colour of a person or project.
import { t } from '../shell/lang';
import { autoColor as ownAutoColor, projectColor as ownProjectColor } from '../state/domain/projects/colors';

export const COLOR_NAMES = ['default', 'grey', 'brown', 'orange', 'yellow', 'green', 'blue', 'purple', 'pink', 'red'] as const;
export type ColorName = (typeof COLOR_NAMES)[number];

const LABEL_KEYS: Record<ColorName, string> = {
  default: 'ui.default',
  grey: 'ui.gray',
  brown: 'ui.brown',
  orange: 'ui.orange',
  yellow: 'ui.yellow',
  green: 'ui.green',
  blue: 'ui.blue',
  purple: 'ui.purple',
  pink: 'ui.pink',
  red: 'ui.red',
};

/** {color, label}; the label is looked up on every read so it follows a language switch. */
export const TAG_COLORS: readonly { readonly color: ColorName; readonly label: string }[] = COLOR_NAMES.map((color) => ({
  color,
  get label() {
    return t(LABEL_KEYS[color]);
  },
}));

// The automatic colours are the domain's, so that the least-used project
// colour it picks and what the widgets draw agree on one colour per id.
export { AUTO_COLORS, nameHash } from '../state/domain/projects/colors';

export const autoColor = (text: string): ColorName => ownAutoColor(text) as ColorName;

/** The project's own colour, else its automatic one; "default" without a project. */
export function projectColor(project: { id: string; iconColor?: string | null } | null | undefined): string {
  return project ? ownProjectColor({ id: project.id, iconColor: project.iconColor ?? undefined }) : 'default';
}

export const tagColor = (color: string) => `var(--tc-${color})`;
export const tagBackground = (color: string) => `var(--tc-${color}-bg)`;
export const tagSoft = (color: string) => `var(--tc-${color}-soft)`;

export function tagClass(color = 'default', extra?: string): string {
  return `app-tag${color !== 'default' ? ` is-${color}` : ''}${extra ? ` ${extra}` : ''}`;
}
