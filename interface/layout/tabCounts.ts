// Open counts of a place's tabs: tasks and events summed over the route's
// project or over every project that is not archived.
import type { Route } from '../shell/navigation';
import { openCounts } from '../state/domain/projects/projectState';
import { useFrame } from './frameState';

export function useTabCounts(route: Route): Record<string, number> {
  return useFrame<Record<string, number>>((state) => {
    const none: Record<string, number> = {};
    if (route.scope === 'company' && route.projectId === null) return none;
    const ids = route.projectId !== null ? [route.projectId] : state.projects.filter((p) => !p.archived).map((p) => p.id);
    let tasks = 0;
    let calendar = 0;
    for (const id of ids) {
      const c = openCounts(state, id, route.scope);
      tasks += c.tasks;
      calendar += c.events;
    }
    return { tasks, calendar };
  }, {}, `${route.scope}|${route.projectId ?? ''}`, false);
}
