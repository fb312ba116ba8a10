// The ten colour names shared by tags, task and project colours and
// statuses, and the automatic colour of a person or project.
import { t } from '../shell/lang';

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

export const AUTO_COLORS = ['blue', 'green', 'orange', 'purple', 'pink', 'red', 'yellow', 'brown'] as const;

/** h = h × 31 + c over the UTF-16 code units, wrapped to signed 32 bits; the absolute value. */
export function nameHash(text: string): number {
  let h = 0;
  for (let i = 0; i < text.length; i++) h = (Math.imul(h, 31) + text.charCodeAt(i)) | 0;
  return Math.abs(h);
}

export function autoColor(text: string): ColorName {
  return AUTO_COLORS[nameHash(text) % 8];
}

export function projectColor(project: { id: string; iconColor?: string | null } | null | undefined): string {
  if (!project) return 'default';
  return project.iconColor || autoColor(project.id);
}

export const tagColor = (color: string) => `var(--tc-${color})`;
export const tagBackground = (color: string) => `var(--tc-${color}-bg)`;
export const tagSoft = (color: string) => `var(--tc-${color}-soft)`;

export function tagClass(color = 'default', extra?: string): string {
  return `app-tag${color !== 'default' ? ` is-${color}` : ''}${extra ? ` ${extra}` : ''}`;
}
