// Keeping a project's names in line: renaming a project in place with the
// offer to align its Outlook folders, the "Align existing" button and its
// dialog, and the settings switches of the company's apps and of the tabs
// each person sees.
import { useMemo, useState } from 'react';
import { ArrowRight, BarChart3, Clock3 } from 'lucide-react';
import { t } from '../shell/lang';
import { COMPANY_TABS, PERSONAL_TABS, PROJECT_TABS, TAB_LABELS } from '../shell/routes';
import { TAB_STYLES } from './tabStyles';
import type { AppState } from '../state/core/records';
import { checkProjectName, otherProjectNames, renamePlan, renameProject, applyRenames, type RenameEntry } from '../state/domain/naming/naming';
import { COMPANY_MODULES, defaultSetup, hiddenTabs, moduleOn, setModule, setTabHidden, tabAllowed, type CompanyModule } from '../state/domain/setup/setup';
import { channelSettingsLink, notesWebLink } from '../state/domain/m365/m365Links';
import { Button, Checkbox, DialogFrame, EmptyPlaceholder } from './primitives';
import { ExternalButton, FieldRow, SettingsSection, Switch } from './fields';
import { tryMutate } from './guarded';
import { openDialog, toast } from './shellLinks';
import { kitStore, useKitState } from './storeLink';

// ---------------------------------------------------------------- labels

const TARGET_KEYS: Record<string, string> = {
  folder: 'naming.folder',
  title: 'naming.title',
  outlook: 'naming.outlook',
  channel: 'naming.channel',
  notebook: 'naming.notebook',
  section: 'naming.section',
};

export function targetLabel(target: string): string {
  const key = TARGET_KEYS[target];
  return key ? t(key) : target;
}

const MODULE_KEYS: Record<string, string | null> = { tasks: 'common.tasks', chat: null, notes: 'common.notes', time: 'common.timeClock', insights: 'common.analytics' };
const MODULE_APPS: Record<string, string | null> = { tasks: 'Planner', chat: 'Teams', notes: 'OneNote', time: null, insights: null };

export function moduleLabel(module: CompanyModule | string): string {
  const key = MODULE_KEYS[module];
  if (key === null) return 'Chat';
  return key ? t(key) : module;
}

const M365Mark = ({ app }: { app: string }) => <span className={`m365-mark is-${app}`} aria-hidden="true" />;

// ---------------------------------------------------------------- in-place rename

/** Renames a project from an in-place editor; a refused name is toasted and nothing changes. */
export function renameProjectInline(projectId: string, text: string): void {
  const store = kitStore();
  const state = store.getState();
  const project = state.projects.find((p) => p.id === projectId);
  const name = (text ?? '').trim();
  if (!project || !name || name === project.name) return;
  const problem = checkProjectName(name, otherProjectNames(state, projectId));
  if (problem) {
    toast(problem);
    return;
  }
  const answer = tryMutate(t('common.projectRenamed'), (d) => {
    const reason = renameProject(d, projectId, name);
    return reason ? { ok: false as const, reason } : { ok: true as const };
  });
  if (answer.ok) offerAlign(store.getState(), projectId);
}

/** After a rename: offers to align the project's Outlook folders that still carry the old name. */
export function offerAlign(state: AppState, projectId: string): void {
  const count = renamePlan(state, [projectId]).filter((e) => e.renamable).length;
  if (!count) return;
  toast(t('naming.renameOffer', { count }), { label: t('naming.align'), run: () => openDialog({ type: 'rename-objects', projectIds: [projectId] }) });
}

// ---------------------------------------------------------------- plan groups

export interface RenameGroup {
  key: string;
  projectId: string;
  target: RenameEntry['target'];
  app: RenameEntry['app'];
  from: string;
  to: string;
  renamable: boolean;
  entries: RenameEntry[];
}

/** The same project folder in several mailboxes is one group. */
export function renameGroups(plan: readonly RenameEntry[]): RenameGroup[] {
  const groups = new Map<string, RenameGroup>();
  for (const entry of plan) {
    const key = JSON.stringify([entry.projectId, entry.target, entry.from, entry.to]);
    let group = groups.get(key);
    if (!group) {
      group = { key, projectId: entry.projectId, target: entry.target, app: entry.app, from: entry.from, to: entry.to, renamable: entry.renamable, entries: [] };
      groups.set(key, group);
    }
    group.entries.push(entry);
  }
  return [...groups.values()];
}

function webAddress(s: AppState, group: RenameGroup): string {
  const ref = group.entries[0]?.ref;
  if (group.target === 'channel') {
    const channel = s.channels.find((c) => c.id === ref);
    return channel ? channelSettingsLink(s, channel) : '';
  }
  if (group.target === 'section') {
    const section = s.sections.find((x) => x.id === ref);
    const notebook = section ? s.notebooks.find((n) => n.id === section.notebookId) : undefined;
    return section && notebook ? notesWebLink(s, notebook, section) : '';
  }
  if (group.target === 'notebook') {
    const notebook = s.notebooks.find((n) => n.id === ref);
    return notebook ? notesWebLink(s, notebook) : '';
  }
  return '';
}

// ---------------------------------------------------------------- align button and dialog

export function AlignButton({ s, projectIds }: { s: AppState; projectIds: readonly string[] }) {
  const [open, setOpen] = useState(false);
  const count = useMemo(() => renameGroups(renamePlan(s, projectIds)).length, [s, projectIds]);
  if (!count && !open) return null;
  return (
    <>
      <Button variant="ghost" onClick={() => setOpen(true)}>
        {t('naming.align')}
        <span className="app-count-badge">{count}</span>
      </Button>
      {open && <RenameDialog projectIds={projectIds} onClose={() => setOpen(false)} />}
    </>
  );
}

export function RenameDialog({ projectIds, onClose }: { projectIds: readonly string[]; onClose: () => void }) {
  const s = useKitState();
  const plan = useMemo(() => renamePlan(s, projectIds), [s, projectIds]);
  const groups = useMemo(() => renameGroups(plan), [plan]);
  // Every renamable entry starts chosen.
  const [chosen, setChosen] = useState<ReadonlySet<string>>(() => new Set(plan.filter((e) => e.renamable).map((e) => e.key)));
  const fullyChosen = groups.filter((g) => g.renamable && g.entries.every((e) => chosen.has(e.key))).length;
  const anyChosen = plan.some((e) => e.renamable && chosen.has(e.key));
  const mailboxAddress = (id?: string) => s.mailboxes.find((m) => m.id === id)?.address ?? id ?? '';

  const rename = () => {
    const keys = plan.filter((e) => e.renamable && chosen.has(e.key)).map((e) => e.key);
    if (!keys.length) return;
    const label = t('naming.renamed', { count: fullyChosen });
    kitStore().mutate(label, (d) => void applyRenames(d, keys));
    toast(label);
    onClose();
  };

  return (
    <DialogFrame
      title={t('naming.alignTitle')}
      width={720}
      onClose={onClose}
      className="nm-dialog"
      footer={
        <>
          <Button variant="ghost" onClick={onClose}>
            {t('common.cancel')}
          </Button>
          <Button variant="primary" disabled={!anyChosen} onClick={rename}>
            {t('naming.renameCount', { count: fullyChosen })}
          </Button>
        </>
      }
    >
      {!groups.length ? (
        <EmptyPlaceholder>{t('naming.allAligned')}</EmptyPlaceholder>
      ) : (
        <ul className="nm-rows">
          {groups.map((group) => {
            const all = group.entries.every((e) => chosen.has(e.key));
            const mailboxes = group.target === 'outlook' ? [...new Set(group.entries.map((e) => e.mailboxId))] : [];
            const href = group.renamable ? '' : webAddress(s, group);
            const tip = group.app === 'teams' ? t('naming.renameInTeams') : t('naming.renameInOnenote');
            return (
              <li key={group.key} className={`nm-row${group.renamable ? '' : ' is-external'}`}>
                {group.renamable ? (
                  <Checkbox
                    checked={all}
                    label={t('naming.renameItem', { name: group.from })}
                    onChange={(on) =>
                      setChosen((old) => {
                        const next = new Set(old);
                        for (const e of group.entries) {
                          if (on) next.add(e.key);
                          else next.delete(e.key);
                        }
                        return next;
                      })
                    }
                  />
                ) : (
                  <span className="nm-gap" aria-hidden="true" />
                )}
                <M365Mark app={group.app} />
                <span className="nm-text">
                  <span className="nm-meta">
                    {targetLabel(group.target)}
                    {mailboxes.length > 0 && (
                      <>
                        {' · '}
                        <span data-tip={mailboxes.map(mailboxAddress).join('\n')}>{t('naming.mailboxes', { count: mailboxes.length })}</span>
                      </>
                    )}
                  </span>
                  <span className="nm-names">
                    <span className="nm-from app-ellipsis">{group.from}</span>
                    <ArrowRight size={14} aria-hidden="true" />
                    <span className="nm-to app-ellipsis">{group.to}</span>
                  </span>
                </span>
                {href && (
                  <span className="nm-there" data-tip={tip}>
                    <ExternalButton href={href} app={group.app} quiet>
                      {t('naming.renameThere')}
                    </ExternalButton>
                  </span>
                )}
              </li>
            );
          })}
        </ul>
      )}
    </DialogFrame>
  );
}

// ---------------------------------------------------------------- settings sections

function moduleHint(s: AppState, module: string): string {
  const app = MODULE_APPS[module] ?? '';
  const offered = s.graph?.available?.[module];
  const own = s.setup?.modules?.[module];
  if (offered === false) return [app, t('modules.notInLicense')].filter(Boolean).join(' · ');
  if (offered === true && typeof own !== 'boolean') return [app, t('modules.fromLicense')].filter(Boolean).join(' · ');
  return app;
}

function ModuleIcon({ module }: { module: string }) {
  if (module === 'tasks') return <M365Mark app="planner" />;
  if (module === 'chat') return <M365Mark app="teams" />;
  if (module === 'notes') return <M365Mark app="onenote" />;
  if (module === 'insights') {
    const Icon = TAB_STYLES.insights?.icon ?? BarChart3;
    return <Icon size={16} aria-hidden="true" />;
  }
  return <Clock3 size={16} aria-hidden="true" />;
}

export function CompanyModules({ s, readOnly }: { s: AppState; readOnly?: boolean }) {
  return (
    <SettingsSection title={t('modules.title')}>
      {COMPANY_MODULES.map((module) => {
        const on = moduleOn(s, module);
        const name = moduleLabel(module);
        return (
          <FieldRow key={module} label={name} hint={moduleHint(s, module) || undefined} icon={<ModuleIcon module={module} />}>
            <Switch
              on={on}
              label={name}
              disabled={readOnly}
              onChange={(next) =>
                kitStore().mutate(t(next ? 'modules.on' : 'modules.off', { name }), (d) => {
                  d.setup ??= defaultSetup(d);
                  setModule(d, module, next);
                })
              }
            />
          </FieldRow>
        );
      })}
    </SettingsSection>
  );
}

/** The tabs of the company place, the personal place and a project, each once, in the company's order. */
export function personalTabList(s: AppState): string[] {
  const all = [...new Set<string>([...COMPANY_TABS, ...PERSONAL_TABS, ...PROJECT_TABS])];
  const order: readonly string[] = COMPANY_TABS;
  return all.sort((a, b) => order.indexOf(a) - order.indexOf(b)).filter((tab) => tabAllowed(s, tab));
}

export function PersonalTabs({ s }: { s: AppState }) {
  const tabs = personalTabList(s);
  const hidden = hiddenTabs(s);
  const shown = tabs.filter((tab) => !hidden.includes(tab));
  return (
    <SettingsSection title={t('modules.tabs')}>
      {tabs.map((tab) => {
        const style = TAB_STYLES[tab];
        const Icon = style?.icon;
        const label = TAB_LABELS[tab] ?? tab;
        const on = !hidden.includes(tab);
        const fixed = tab === 'files';
        const last = on && shown.length === 1;
        const tip = fixed ? t('modules.tabFixedTip') : last ? t('modules.lastTabTip') : undefined;
        return (
          <FieldRow key={tab} label={label} tip={tip} icon={Icon ? <span style={{ color: `var(--tc-${style.color})` }}><Icon size={16} aria-hidden="true" /></span> : undefined}>
            <Switch
              on={on}
              label={label}
              disabled={fixed || last}
              tip={tip}
              onChange={(next) => kitStore().mutate(t(next ? 'modules.tabShown' : 'modules.tabHidden', { tab: label }), (d) => setTabHidden(d, tab, !next))}
            />
          </FieldRow>
        );
      })}
    </SettingsSection>
  );
}
