// The mapper's handling of shared documents of a newer kind than this program knows: they are
// not applied (or only read), and the user learns once per page and kind who saved them.
import type { FormatCheck } from './docFormat';
import { defined, isObj, str, type Obj, type Run } from './mapRun';
import { appLog } from './outside';
import type { DocRead } from './pull';

const log = (level: 'info' | 'warn', message: string) => appLog(level, 'abgleich', message);

const newerNoted = new Set<string>();

/** A document of a newer kind: one "newer" notice per page, document kind, minimum version and format, and a log line. */
export function noteNewer(run: Run, check: FormatCheck, label: string, doc: DocRead, format: unknown): void {
  log('warn', `${check.file}: ${check.minApp ? `ab ${check.minApp}` : 'neuere Bauart'} – ${check.unreadable ? 'nicht übernommen' : 'nur gelesen'}`);
  const key = `${check.file}|${check.minApp ?? ''}|${String(format)}`;
  if (newerNoted.has(key)) return;
  newerNoted.add(key);
  const graph = (run.state.graph ??= {});
  const notices = (Array.isArray(graph.notices) ? graph.notices : []) as Obj[];
  const earlier = notices.find((n) => n.kind === 'newer');
  const modifier = isObj(doc.item.lastModifiedBy) && isObj(doc.item.lastModifiedBy.user) ? doc.item.lastModifiedBy.user : {};
  const by = str(modifier.displayName) || str(modifier.email) || str(earlier?.by);
  const items = [...((earlier?.items as string[] | undefined) ?? []).filter((x) => x !== label), label];
  const notice = defined({ id: `newer-${Date.now().toString(36)}`, kind: 'newer', at: new Date().toISOString(), items, by });
  graph.notices = [...notices.filter((n) => n !== earlier), notice];
}

