// Each tab's icon and colour, shared by the tab bar, the more sheet and menus.
import type { ComponentType } from 'react';
import { BarChart3, CalendarDays, CheckSquare, Contact, Files, FileStack, FolderKanban, Mail, MessageSquare, NotebookPen, Users } from 'lucide-react';

type Icon = ComponentType<{ size?: number; strokeWidth?: number; 'aria-hidden'?: boolean | 'true' }>;

export const TAB_STYLES: Readonly<Record<string, { icon: Icon; color: string }>> = {
  projects: { icon: FolderKanban, color: 'orange' },
  files: { icon: Files, color: 'yellow' },
  mail: { icon: Mail, color: 'blue' },
  tasks: { icon: CheckSquare, color: 'green' },
  chat: { icon: MessageSquare, color: 'purple' },
  calendar: { icon: CalendarDays, color: 'red' },
  contacts: { icon: Contact, color: 'brown' },
  notes: { icon: NotebookPen, color: 'pink' },
  people: { icon: Users, color: 'blue' },
  templates: { icon: FileStack, color: 'grey' },
  insights: { icon: BarChart3, color: 'orange' },
};

export function TabIcon({ tab, size = 18 }: { tab: string; size?: number }) {
  const Icon = TAB_STYLES[tab]?.icon ?? Files;
  return <Icon size={size} strokeWidth={1.8} aria-hidden="true" />;
}
