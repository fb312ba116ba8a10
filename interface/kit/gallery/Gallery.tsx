// Every widget of the kit in its states, for the browser tests and the
// screenshots. Built only in test mode; its headings are a developer's.
import { useRef, useState } from 'react';
import { Archive, Bell, Copy, FolderOpen, Inbox, Pencil, Plus, Settings, Star, Trash2, Users } from 'lucide-react';
import { t } from '../../shell/lang';
import type { AppState } from '../../state/core/records';
import {
  Avatar, AvatarStack, Button, Checkbox, ColorDot, DialogFrame, EmptyPlaceholder, FormRow, IconButton, InlineText, ProgressBar,
  ProjectIcon, ProjectTag, Segmented, Tag, TAG_COLORS,
} from '../primitives';
import { MenuButton, SelectMenu, useMenu, type MenuEntries } from '../menu';
import { BottomSheet } from '../Sheet';
import { ActionSheet } from '../menuSheet';
import { applySelection, selectionKeys, selectionModifiers, useSelection } from '../selection';
import { useListJump } from '../scrollJump';
import { ColorPicker, DueDatePicker, MiniMonth, ProjectPicker, PROJECT_PICKER_WIDTH, usePicker } from '../pickers';
import { DateField, DateTimeField, TimeField } from '../datefields';
import { FieldRow, LinksField, NumberSchemeField, SettingsLayout, SettingsSection, StorageBadge, Switch, linksSummary, type ProjectLinks } from '../fields';
import { PeekFrame, PeekNav, stepItem } from '../detail';
import { ConflictDialog, DestinationPicker, LocationDialog, PropertiesDialog, ShareDialog, VersionsDialog, fileTime } from '../dialogs';
import { TokenInfoBar } from '../TokenInfo';
import { workflowGaps } from '../workflowNotice';
import SaveTemplateDialog from '../SaveTemplateDialog';
import { AlignButton, CompanyModules, PersonalTabs } from '../naming';
import { AssigneePicker, AssigneeStack, DoneCheck, PriorityIcon, RepeatIcon, TaskBadges, TaskProps, TaskTime, assigneesOf, moveTaskToBucket, taskMenu } from '../externals';
import { ContactTasks, ExternalAsk, TaskAttachments, TaskComments } from '../taskSections';
import { useKitState } from '../storeLink';

const demoEntries = (): MenuEntries => [
  { label: 'Öffnen', icon: <FolderOpen size={16} /> },
  { label: 'Umbenennen …', icon: <Pencil size={16} />, shortcut: 'F2' },
  { label: 'Duplizieren', icon: <Copy size={16} />, shortcut: 'Strg D' },
  'divider',
  { label: 'Farbe', items: TAG_COLORS.map((c) => ({ label: c.label, icon: <ColorDot color={c.color} size={12} />, checked: c.color === 'blue' })) },
  { label: 'Favorit', icon: <Star size={16} />, checked: true, keepOpen: true },
  { label: 'Archivieren', icon: <Archive size={16} />, disabled: true, disabledReason: 'Nur für Projektleitung' },
  'divider',
  { label: 'Löschen', icon: <Trash2 size={16} />, danger: true, shortcut: 'Entf' },
];

function Card({ title, wide, children }: { title: string; wide?: boolean; children: React.ReactNode }) {
  return (
    <section className={`kg-card${wide ? ' is-wide' : ''}`} aria-label={title}>
      <h2>{title}</h2>
      {children}
    </section>
  );
}

function Primitives() {
  const [seg, setSeg] = useState('week');
  const [checked, setChecked] = useState(true);
  const [on, setOn] = useState(true);
  const [title, setTitle] = useState('Neubau Kita Lindenweg');
  return (
    <>
      <Card title="Buttons">
        <div className="kg-row">
          <Button>Standard</Button>
          <Button variant="primary" icon={<Plus size={14} />}>Neue Aufgabe</Button>
          <Button variant="ghost">Abbrechen</Button>
          <Button variant="danger" icon={<Trash2 size={14} />}>Löschen</Button>
          <Button disabled>Gesperrt</Button>
          <Button variant="primary" onClick={() => new Promise((r) => setTimeout(r, 2000))}>Speichern (2 s)</Button>
        </div>
        <div className="kg-row">
          <IconButton icon={<Bell size={16} />} label="Erinnerungen" />
          <IconButton icon={<Star size={16} />} label="Favorit" on={on} onClick={() => setOn(!on)} />
          <IconButton icon={<Settings size={14} />} label="Einstellungen" small shortcut="Strg ," />
          <IconButton icon={<Trash2 size={16} />} label="Löschen" disabled />
          <Checkbox checked={checked} onChange={setChecked} label="Erledigt" />
          <Checkbox checked={false} onChange={() => {}} label="Offen" />
          <Checkbox checked round onChange={() => {}} label="Rund" />
          <Checkbox checked={false} disabled onChange={() => {}} label="Gesperrt" />
          <Switch on={on} onChange={setOn} label="Benachrichtigungen" />
          <Switch on={false} onChange={() => {}} label="Aus" disabled />
        </div>
        <Segmented
          value={seg}
          onChange={setSeg}
          label="Ansicht"
          options={[
            { value: 'day', label: 'Tag' },
            { value: 'week', label: 'Woche' },
            { value: 'month', label: 'Monat' },
            { value: 'year', label: 'Jahr' },
          ]}
        />
      </Card>
      <Card title="People, colours, projects">
        <div className="kg-row">
          <Avatar person={{ name: 'Max Muster' }} size={28} />
          <Avatar person={{ name: 'Ada Lovelace' }} size={28} />
          <Avatar person={{ name: 'X', initials: 'X' }} size={28} />
          <Avatar size={28} />
          <AvatarStack people={[{ name: 'Ada Lovelace' }, { name: 'Ben Berg' }, { name: 'Clara Weiß' }, { name: 'Dora Kühn' }, { name: 'Emil Frey' }]} size={24} />
        </div>
        <div className="kg-row">
          {TAG_COLORS.map((c) => (
            <Tag key={c.color} color={c.color} dot={c.color === 'green'}>
              {c.label}
            </Tag>
          ))}
        </div>
        <div className="kg-row">
          {TAG_COLORS.map((c) => (
            <ColorDot key={c.color} color={c.color} size={12} />
          ))}
        </div>
        <div className="kg-row">
          <ProjectIcon project={{ id: 'p1' }} size={20} />
          <ProjectIcon project={{ id: 'p2', icon: 'landmark', iconColor: 'purple' }} size={20} />
          <ProjectTag project={{ id: 'p1', name: 'Neubau Kita Lindenweg', icon: 'school' }} />
          <ProjectTag project={{ id: 'p3', name: 'Brücke am Hafen', icon: 'anchor', iconColor: 'blue' }} onClick={() => {}} />
        </div>
        <div className="kg-row" style={{ flexDirection: 'column', alignItems: 'stretch' }}>
          <ProgressBar percent={0} label="Fortschritt 0 %" />
          <ProgressBar percent={45} label="Fortschritt 45 %" />
          <ProgressBar percent={100} label="Fortschritt 100 %" />
          <ProgressBar label="Fortschritt unbekannt" />
          <ProgressBar percent={60} color="purple" height={6} label="Budget 60 %" />
        </div>
      </Card>
      <Card title="Text and form rows">
        <InlineText value={title} onChange={setTitle} ariaLabel="Projektname" />
        <InlineText value="Mehrzeilige Notiz, die mit ihrem Text wächst." onChange={() => {}} multiline ariaLabel="Notiz" />
        <FormRow label="Projektnummer" hint="frei wählbar">
          <input className="app-input" defaultValue="26-014" aria-label="Projektnummer" />
        </FormRow>
        <FormRow label="Art">
          <SelectMenu
            value="office"
            label="Art"
            onChange={() => {}}
            options={[
              { value: 'office', label: 'Büro' },
              { value: 'site', label: 'Baustelle' },
              { value: 'home', label: 'Homeoffice' },
            ]}
          />
        </FormRow>
        <FormRow label="Leer">
          <SelectMenu value={null} label="Leer" placeholder="Bitte wählen" invalid onChange={() => {}} options={[{ value: 'a', label: 'Eins' }]} />
        </FormRow>
      </Card>
    </>
  );
}

function Menus() {
  const menu = useMenu();
  return (
    <Card title="Menus">
      <div className="kg-row">
        <MenuButton entries={demoEntries} label="Aktionen" className="app-btn">
          Aktionen
        </MenuButton>
        <MenuButton entries={demoEntries} label="Mehr">
          <Settings size={16} />
        </MenuButton>
      </div>
      <div className="kg-context" tabIndex={0} role="button" onContextMenu={(e) => menu.openAt(e, demoEntries, 'Kontextmenü')}>
        Rechtsklick, Kontextmenü-Taste oder langes Drücken
      </div>
      {menu.element}
    </Card>
  );
}

function Pickers({ s }: { s: AppState }) {
  const [due, setDue] = useState<string | null>('2026-12-18');
  const [month, setMonth] = useState('2026-02-01');
  const [color, setColor] = useState('blue');
  const [day, setDay] = useState<string | null>('2026-12-18');
  const [time, setTime] = useState('09:30');
  const [moment, setMoment] = useState<string | null>(null);
  const [projectId, setProjectId] = useState<string | null>('p1');
  const picker = usePicker();
  return (
    <>
      <Card title="Date and time entry">
        <FormRow label="Fällig">
          <DateField value={day} onChange={setDay} label="Fällig" clearable />
        </FormRow>
        <FormRow label="Start">
          <DateField value={null} onChange={setDay} label="Start" />
        </FormRow>
        <FormRow label="Beginn">
          <TimeField value={time} onChange={setTime} label="Beginn" />
        </FormRow>
        <FormRow label={t('common.reminder')}>
          <DateTimeField value={moment} onChange={setMoment} label={t('common.reminder')} />
        </FormRow>
        <div className="kg-row">
          <button type="button" className="app-btn" onClick={(e) => picker.open(e.currentTarget, 'color', t('common.color'))}>
            <ColorDot color={color} /> {t('common.color')}
          </button>
          <button type="button" className="app-btn" onClick={(e) => picker.open(e.currentTarget, 'project', t('common.projects'), PROJECT_PICKER_WIDTH)}>
            <ProjectIcon project={s.projects.find((p) => p.id === projectId)} /> {s.projects.find((p) => p.id === projectId)?.name ?? '—'}
          </button>
        </div>
        {picker.render((key) =>
          key === 'color' ? (
            <ColorPicker value={color} onPick={(c) => (setColor(c), picker.close())} />
          ) : (
            <ProjectPicker projects={s.projects} value={projectId} onPick={(id) => (setProjectId(id), picker.close())} />
          ),
        )}
      </Card>
      <Card title="Due date picker">
        <div className="kg-inline">
          <DueDatePicker value={due} onPick={setDue} />
        </div>
      </Card>
      <Card title="Month grid with weeks, colours">
        <div className="kg-inline">
          <MiniMonth month={month} onMonth={setMonth} selected="2026-02-10" onPick={() => {}} range={{ from: '2026-02-16', to: '2026-02-21' }} marks={new Set(['2026-02-03', '2026-02-26'])} weeks />
        </div>
        <div className="kg-inline">
          <ColorPicker value={color} onPick={setColor} />
        </div>
      </Card>
    </>
  );
}

function Overlays({ s }: { s: AppState }) {
  const [open, setOpen] = useState<string | null>(null);
  const close = () => setOpen(null);
  const peekItems = s.tasks.slice(0, 5).map((x) => x.id);
  const [peek, setPeek] = useState<string | null>(null);
  const peekTask = s.tasks.find((x) => x.id === peek);
  return (
    <Card title="Dialogs, sheets and peek">
      <div className="kg-row">
        <Button onClick={() => setOpen('dialog')}>Dialog</Button>
        <Button onClick={() => setOpen('conflict')}>Namenskonflikt</Button>
        <Button onClick={() => setOpen('location')}>Speicherort</Button>
        <Button onClick={() => setOpen('destination')}>Ziel wählen</Button>
        <Button onClick={() => setOpen('properties')}>Eigenschaften</Button>
        <Button onClick={() => setOpen('storage')}>Ablage-Eigenschaften</Button>
        <Button onClick={() => setOpen('share')}>Freigeben</Button>
        <Button onClick={() => setOpen('versions')}>Versionen</Button>
        <Button onClick={() => setOpen('save-template')}>Als Vorlage speichern</Button>
        <Button onClick={() => setOpen('sheet')}>Bottom sheet</Button>
        <Button onClick={() => setOpen('actions')}>Action sheet</Button>
        <Button onClick={() => setPeek(peekItems[0])}>Detail peek</Button>
      </div>
      {open === 'dialog' && (
        <DialogFrame
          title="Als Vorlage speichern"
          icon={<Inbox size={18} />}
          onClose={close}
          onSubmit={close}
          confirmDiscard
          footer={
            <>
              <Button variant="ghost" onClick={close}>
                {t('common.cancel')}
              </Button>
              <Button variant="primary" onClick={close}>
                Vorlage speichern
              </Button>
            </>
          }
        >
          <FormRow label={t('common.name')}>
            <input className="app-input" aria-label={t('common.name')} placeholder="Name der Vorlage" />
          </FormRow>
          <FormRow label={t('common.description')}>
            <input className="app-input" aria-label={t('common.description')} />
          </FormRow>
        </DialogFrame>
      )}
      {open === 'conflict' && <ConflictDialog mode="move" names={['Plan.pdf', 'Schnitt A.dwg', 'Ansicht.pdf', 'Notiz.txt']} targetName="Entwurf" onResolve={close} onClose={close} />}
      {open === 'location' && <LocationDialog s={s} root={{ id: 'root:company', kind: 'company', label: 'Firmenablage' }} onPick={close} onDisconnect={close} onClose={close} />}
      {open === 'destination' && (
        <DestinationPicker s={s} roots={s.fileRoots} initial={{ rootId: 'root:p1', parentId: 'f2' }} exclude={['f4']} count={2} onPick={close} onNewFolder={() => undefined} onClose={close} />
      )}
      {open === 'properties' && <PropertiesDialog s={s} node={s.files.find((f) => f.id === 'f5')} onClose={close} />}
      {open === 'storage' && <PropertiesDialog s={s} root={s.fileRoots[0]} onClose={close} />}
      {open === 'share' && <ShareDialog s={s} node={s.files.find((f) => f.id === 'f5')!} onClose={close} />}
      {open === 'versions' && <VersionsDialog s={s} node={s.files.find((f) => f.id === 'f5')!} onClose={close} />}
      {open === 'save-template' && <SaveTemplateDialog request={{ projectId: 'p1' }} onClose={close} />}
      {open === 'sheet' && (
        <BottomSheet label="Filter" onClose={close} head={<strong>Filter</strong>}>
          <FieldRow label="Nur meine">
            <Switch on onChange={() => {}} label="Nur meine" />
          </FieldRow>
          <FieldRow label="Erledigte zeigen">
            <Switch on={false} onChange={() => {}} label="Erledigte zeigen" />
          </FieldRow>
        </BottomSheet>
      )}
      {open === 'actions' && (
        <ActionSheet
          title="Aufgabe"
          onClose={close}
          items={[
            { heading: 'Bearbeiten' },
            { label: 'Umbenennen', icon: <Pencil size={18} />, opens: true },
            { label: 'Im Browser öffnen', hint: '↗' },
            { label: 'Farbe', items: TAG_COLORS.slice(0, 4).map((c) => ({ label: c.label, icon: <ColorDot color={c.color} size={12} />, checked: c.color === 'blue' })) },
            'divider',
            { label: 'Archivieren', disabled: true, disabledReason: 'Nur für Projektleitung' },
            { label: 'Löschen', icon: <Trash2 size={18} />, danger: true },
          ]}
        />
      )}
      {peekTask && (
        <PeekFrame label={peekTask.title} count={peekItems.length} index={peekItems.indexOf(peekTask.id)} onStep={(d) => setPeek(stepItem(peekItems, peek, d) ?? null)} onClose={() => setPeek(null)}>
          <div className="app-cpeek-head">
            <h2 className="app-cpeek-title">{peekTask.title}</h2>
            <PeekNav />
            <IconButton icon={<span aria-hidden="true">×</span>} label={t('common.close')} onClick={() => setPeek(null)} />
          </div>
          <div className="app-cpeek-body">
            <FormRow label={t('common.priority')}>
              <PriorityIcon priority={peekTask.priority} />
            </FormRow>
            <FormRow label="Titel">
              <input className="app-input" defaultValue={peekTask.title} aria-label="Titel" />
            </FormRow>
          </div>
        </PeekFrame>
      )}
    </Card>
  );
}

function Tasks({ s }: { s: AppState }) {
  const ids = s.tasks.filter((x) => !x.deleted).map((x) => x.id);
  const selection = useSelection();
  const jump = useListJump();
  const menu = useMenu();
  const list = useRef<HTMLDivElement | null>(null);
  return (
    <Card title="Tasks: selection, menu, check, time, badges" wide>
      <div
        className="kg-tasks"
        role="grid"
        aria-multiselectable="true"
        aria-label={t('common.tasks')}
        tabIndex={0}
        ref={(el) => {
          list.current = el;
          jump.ref(el);
        }}
        onKeyDown={(e) => {
          const next = selectionKeys(selection.ref.current, ids, e.nativeEvent, { space: true });
          if (next) {
            e.preventDefault();
            selection.set(next);
            list.current?.querySelector(`[data-task-id="${next.cursor}"]`)?.scrollIntoView({ block: 'nearest' });
          } else if (e.key === 'ContextMenu' || (e.shiftKey && e.key === 'F10')) {
            const id = selection.ref.current.cursor;
            if (id) menu.openAt({ clientX: 0, clientY: 0, preventDefault: () => e.preventDefault(), stopPropagation: () => e.stopPropagation() }, taskMenu(id), t('common.task'));
          }
        }}
      >
        {s.tasks
          .filter((x) => !x.deleted)
          .map((task) => {
            const { people, externals } = assigneesOf(s, task);
            return (
              <div
                key={task.id}
                role="row"
                aria-selected={selection.sel.ids.includes(task.id)}
                data-task-id={task.id}
                data-clip-kind="task"
                data-clip-id={task.id}
                className={`kg-task${selection.sel.cursor === task.id ? ' is-cursor' : ''}`}
                onClick={(e) => selection.set((old) => applySelection(old, task.id, ids, selectionModifiers(e)))}
                onContextMenu={(e) => {
                  if (!selection.ref.current.ids.includes(task.id)) selection.set(applySelection(selection.ref.current, task.id, ids, { toggle: false, range: false }));
                  menu.openAt(e, taskMenu(task.id), task.title);
                }}
              >
                <span role="gridcell">
                  <DoneCheck s={s} task={task} />
                </span>
                <span role="gridcell" className="kg-task-title">
                  {task.title}
                </span>
                <span role="gridcell">
                  <TaskBadges task={task} />
                </span>
                <span role="gridcell">
                  <AssigneeStack people={people} externals={externals} size={20} />
                </span>
                <span role="gridcell">
                  <TaskTime s={s} task={task} compact />
                </span>
              </div>
            );
          })}
        {jump.button}
      </div>
      <div className="kg-note">{selection.sel.ids.length} ausgewählt</div>
      {menu.element}
      <div className="kg-detail">
        <TaskProps task={s.tasks[1]} icons={{ priority: <Star size={14} />, reminder: <Bell size={14} />, repeat: <RepeatIcon size={14} /> }} />
        <div className="kg-inline">
          <AssigneePicker taskId="t1" />
        </div>
      </div>
      <div className="kg-detail">
        <div>
          <TaskAttachments s={s} task={s.tasks[2]} />
          <TaskComments s={s} task={s.tasks[0]} />
        </div>
        <div>
          <Button
            onClick={() => {
              const task = s.tasks.find((x) => x.id === 't5');
              const waiting = s.buckets.find((b) => b.kind === 'waiting');
              if (task && waiting) moveTaskToBucket(task, waiting);
            }}
          >
            Los 1 wartet
          </Button>
          <ContactTasks s={s} contactId="c1" />
        </div>
      </div>
      <ExternalAsk />
    </Card>
  );
}

function SettingsCard({ s }: { s: AppState }) {
  const [active, setActive] = useState('general');
  const [scheme, setScheme] = useState('');
  const [links, setLinks] = useState<ProjectLinks>({ outlook: 'owner', sharedMailbox: true, channel: false, notes: 'section' });
  return (
    <Card title="Settings fields" wide>
      <div className="kg-settings">
        <SettingsLayout
          active={active}
          onSelect={setActive}
          nav={[
            { key: 'general', label: 'Allgemein', icon: <Settings size={15} />, group: 'Firma', state: 'done' },
            { key: 'numbers', label: 'Projektnummern', icon: <Pencil size={15} />, group: 'Firma', value: scheme || '—' },
            { key: 'links', label: 'Verknüpfungen', icon: <Users size={15} />, group: 'Projekte', state: 'open' },
            { key: 'admin', label: 'Verwaltung', icon: <Archive size={15} />, group: 'Projekte', state: 'blocked' },
            { key: 'apps', label: 'Programme und Reiter', icon: <Settings size={15} />, group: 'Ich' },
          ]}
        >
          {active === 'general' && (
            <SettingsSection title="Allgemein">
              <FieldRow label="Firmenname" hint="erscheint in Vorlagen">
                <input className="app-input" defaultValue={s.company.name} aria-label="Firmenname" data-autofocus="" />
              </FieldRow>
              <FieldRow label="Ablage" hint="SharePoint">
                <StorageBadge loc={{ kind: 'sharepoint', site: 'Baumann', library: 'Ablage', path: '', url: '' }} />
              </FieldRow>
              <FieldRow label="Zeiterfassung">
                <Switch on onChange={() => {}} label="Zeiterfassung" />
              </FieldRow>
              <FieldRow label="Namen der Projekte" hint="Outlook, Teams, OneNote">
                <AlignButton s={s} projectIds={['p1', 'p2']} />
              </FieldRow>
            </SettingsSection>
          )}
          {active === 'numbers' && (
            <SettingsSection title="Projektnummern">
              <NumberSchemeField s={s} scheme={scheme} onChange={setScheme} fallback="{JJ}-{NNN}" />
            </SettingsSection>
          )}
          {active === 'links' && (
            <SettingsSection title="Verknüpfungen">
              <LinksField s={s} links={links} onChange={setLinks} teamName="Baumann Planung" />
              <p className="kg-note">{linksSummary(links)}</p>
            </SettingsSection>
          )}
          {active === 'apps' && (
            <>
              <CompanyModules s={s} />
              <PersonalTabs s={s} />
            </>
          )}
          {active === 'admin' && <EmptyPlaceholder icon={<Archive size={28} />}>Nur für die Verwaltung freigeschaltet.</EmptyPlaceholder>}
        </SettingsLayout>
      </div>
    </Card>
  );
}

function Notices({ s }: { s: AppState }) {
  const gaps = workflowGaps(
    s.buckets.filter((b) => b.kind !== 'done').map((b) => ({ def: b, key: b.id })),
    'project',
  );
  return (
    <Card title="Template fields, workflow notices, file times">
      <TokenInfoBar info={{ display: 'f{projekt.nummer}', label: 'Projektnummer', status: 'ok', origin: { kind: 'project', field: 'number' } }} value="26-014" projectId="p1" />
      <TokenInfoBar info={{ display: 'f{variablen.adresse}', label: 'Adresse', status: 'ok', origin: { kind: 'variable' } }} value="" projectId="p1" onFill={() => {}} />
      <TokenInfoBar info={{ display: 'f{projekt.numer}', label: 'projekt.numer', status: 'unknown' }} value="" projectId="p1" />
      {gaps?.lines.map((line) => (
        <div key={line} className="wf-notice">
          {line}
        </div>
      ))}
      <div className="kg-note">
        {fileTime(new Date().toISOString())} · {fileTime('2025-12-14T13:05:00.000Z')}
      </div>
      <EmptyPlaceholder icon={<Inbox size={28} />} action={<Button variant="primary">Neue Aufgabe</Button>}>
        Noch keine Aufgaben in diesem Projekt.
      </EmptyPlaceholder>
    </Card>
  );
}

export function Gallery() {
  const s = useKitState();
  const light = document.documentElement.classList.contains('hc-theme-light');
  return (
    <main className="kg">
      <header className="kg-head">
        <h1>Kit</h1>
        <a className="app-btn is-ghost" href={`?theme=${light ? 'dark' : 'light'}${location.search.includes('lang=en') ? '&lang=en' : ''}`}>
          {light ? 'Dark' : 'Light'}
        </a>
      </header>
      <div className="kg-grid">
        <Primitives />
        <Menus />
        <Pickers s={s} />
        <Overlays s={s} />
        <Tasks s={s} />
        <SettingsCard s={s} />
        <Notices s={s} />
      </div>
    </main>
  );
}
