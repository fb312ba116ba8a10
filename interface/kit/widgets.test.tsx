// @vitest-environment jsdom
import './testing/dom';
import { describe, expect, it, vi } from 'vitest';
import { render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { PeekFrame, stepItem } from './detail';
import { useMenu } from './menu';
import { dragCloses } from './Sheet';
import { toActionItems } from './menuSheet';
import { dueBucket, dueLabel, monthDays, nextMonday } from './pickers';
import { linksSummary } from './fields';
import { conflictLead, fileTime, skipExplanation, suggestedLocalPath, LocationForm } from './dialogs';
import { workflowGaps } from './workflowNotice';
import { TokenInfoBar } from './TokenInfo';
import { baseTree } from '../state/domain/shared/testTree';

describe('detail peek', () => {
  function Peek({ onStep, onClose }: { onStep: (d: number) => void; onClose: () => void }) {
    const menu = useMenu();
    return (
      <PeekFrame label="Aufgabe" count={5} index={2} onStep={onStep} onClose={onClose}>
        <input aria-label="Titel" />
        <button onClick={(e) => menu.openBelow(e.currentTarget, [{ label: 'Eins' }], 'Menü')}>menu</button>
        {menu.element}
      </PeekFrame>
    );
  }

  it('steps with the arrow keys but not from a text field; a menu inside takes the first Escape', async () => {
    const user = userEvent.setup({ delay: null });
    const onStep = vi.fn();
    const onClose = vi.fn();
    render(<Peek onStep={onStep} onClose={onClose} />);
    await user.keyboard('{ArrowRight}');
    expect(onStep).toHaveBeenLastCalledWith(1);
    screen.getByLabelText('Titel').focus();
    await user.keyboard('{ArrowLeft}');
    expect(onStep).toHaveBeenCalledTimes(1);
    screen.getByText('menu').focus();
    await user.keyboard('{Enter}');
    await user.keyboard('{Escape}');
    expect(onClose).not.toHaveBeenCalled();
    expect(screen.queryByRole('menu')).toBeNull();
    await user.keyboard('{Escape}');
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it('stepItem clamps at the ends and starts over from the first item when the current one is gone', () => {
    expect(stepItem(['a', 'b', 'c'], 'c', 1)).toBe('c');
    expect(stepItem(['a', 'b', 'c'], 'a', -1)).toBe('a');
    expect(stepItem(['a', 'b', 'c'], 'gone', 1)).toBe('a');
  });
});

describe('sheets', () => {
  it.each([
    [70, 2000, false],
    [90, 2000, true],
    [30, 40, true],
    [20, 10, false],
  ])('a drag of %i px in %i ms closes: %s', (offset, ms, closes) => expect(dragCloses(offset, ms)).toBe(closes));

  it('drops clipboard entries on touch and a submenu left empty by that', () => {
    const rows = toActionItems([
      { label: 'Kopieren', shortcut: 'Strg C' },
      { label: 'Umbenennen …' },
      { label: 'Zwischenablage', items: [{ label: 'Ausschneiden', shortcut: 'Strg X' }, 'divider'] },
    ]);
    expect(rows).toEqual([expect.objectContaining({ label: 'Umbenennen', opens: true })]);
  });
});

describe('due dates', () => {
  it.each([
    ['2026-02-01', '2026-01-26', '2026-03-08'],
    ['2026-03-01', '2026-02-23', '2026-04-05'],
  ])('the grid of %s runs from %s to %s over 42 days', (month, first, last) => {
    const days = monthDays(month);
    expect([days.length, days[0], days[41]]).toEqual([42, first, last]);
  });

  it('next Monday is a week ahead on a Monday and a day ahead on a Sunday', () => {
    expect(nextMonday('2026-12-14')).toBe('2026-12-21');
    expect(nextMonday('2026-12-13')).toBe('2026-12-14');
  });

  it.each([
    ['2025-12-13', true, 'later'],
    ['2025-12-13', false, 'overdue'],
    ['2025-12-14', false, 'today'],
    ['2025-12-16', false, 'soon'],
    ['2025-12-17', false, 'later'],
    [null, false, 'none'],
  ])('dueBucket(%s, done %s) is %s', (day, done, bucket) => expect(dueBucket(day, done, new Date(2025, 11, 14, 9))).toBe(bucket));

  it('labels today, tomorrow and yesterday by word and a week ahead by its short date', () => {
    const now = new Date(2025, 11, 14, 9);
    expect([dueLabel('2025-12-14', now), dueLabel('2025-12-15', now), dueLabel('2025-12-13', now)]).toEqual(['Heute', 'Morgen', 'Gestern']);
    expect(dueLabel('2025-12-21', now)).toBe('21. Dez.');
    expect(dueLabel('2025-12-17', now)).toMatch(/^Mi/);
  });
});

describe('settings and file texts', () => {
  it('summarises the default links in German', () => {
    expect(linksSummary({ outlook: 'owner', sharedMailbox: true, channel: false, notes: 'section' })).toBe('Outlook: Projektleitung · Firmenpostfach · Abschnitt im Team-Notizbuch');
  });

  it('names three of four conflicting items and "1 more"; the skip text has one space before the participle', () => {
    const { container } = render(<p>{conflictLead(['a.pdf', 'b.pdf', 'c.pdf', 'd.pdf'], 'Entwurf')}</p>);
    expect(container.textContent).toBe('Im Ziel Entwurf gibt es bereits Elemente namens „a.pdf“, „b.pdf“, „c.pdf“ und 1 weiteres.');
    expect(skipExplanation('move')).toBe('Nur Elemente ohne Namenskonflikt werden verschoben');
  });

  it('writes file times as Heute, 14:05 and 14.12.2025 14:05', () => {
    const now = new Date(2025, 11, 14, 18);
    expect(fileTime(new Date(2025, 11, 14, 14, 5).toISOString(), now)).toBe('Heute, 14:05');
    expect(fileTime(new Date(2025, 11, 10, 14, 5).toISOString(), now)).toBe('10.12.2025 14:05');
  });

  it('suggests Linux paths on Linux and keeps what the user typed across switching the choice', async () => {
    const s = baseTree();
    const personal = { id: 'root:personal:u1', kind: 'personal' as const, label: 'Meine Ablage' };
    expect(suggestedLocalPath(s, personal, 'linux', 'ada')).toBe('/home/ada/Dokumente');
    expect(suggestedLocalPath(s, { ...personal, kind: 'company', id: 'root:company' }, 'linux', 'ada')).toBe('/mnt/ablage');
    expect(suggestedLocalPath(s, personal, 'windows', 'ada')).toBe('C:\\Users\\ada\\Dokumente');
    const user = userEvent.setup({ delay: null });
    const onPick = vi.fn();
    render(<LocationForm s={s} root={personal} onPick={onPick} />);
    await user.click(screen.getByRole('radio', { name: /Lokaler Ordner/ }));
    const field = screen.getByLabelText('Ordnerpfad');
    await user.clear(field);
    await user.type(field, '/data/meine ablage');
    await user.click(screen.getByRole('radio', { name: /OneDrive/ }));
    await user.click(screen.getByRole('radio', { name: /Lokaler Ordner/ }));
    expect((screen.getByLabelText('Ordnerpfad') as HTMLInputElement).value).toBe('/data/meine ablage');
    await user.click(screen.getByRole('button', { name: 'Ordner verbinden' }));
    expect(onPick).toHaveBeenCalledWith('/data/meine ablage');
  });
});

describe('workflow notices and template fields', () => {
  const status = (name: string, kind: 'open' | 'active' | 'waiting' | 'done' | 'canceled') => ({ name, kind });
  it('a project workflow without a done status says so; one without an open status names the first status', () => {
    const noDone = workflowGaps([{ def: status('Neu', 'open'), key: 'a' }, { def: status('Läuft', 'active'), key: 'b' }], 'project');
    expect(noDone?.lines).toEqual(['Kein Status zählt als erledigt – abgehakte Aufgaben bleiben in ihrer Spalte.']);
    const allDone = workflowGaps([{ def: status('Fertig', 'done'), key: 'a' }], 'project');
    expect(allDone?.lines).toEqual(['Kein Status zum Starten – neue Aufgaben landen in „Fertig“.']);
    expect(workflowGaps([{ def: status('Neu', 'open'), key: 'a' }, { def: status('Fertig', 'done'), key: 'b' }], 'project')).toBeNull();
  });

  it('a company workflow without a done status tags its last status that is not canceled', () => {
    const gaps = workflowGaps([{ def: status('Neu', 'open'), key: 'a' }, { def: status('Prüfen', 'active'), key: 'b' }, { def: status('Verworfen', 'canceled'), key: 'c' }], 'company');
    expect(Object.keys(gaps!.tags)).toEqual(['b']);
    expect(gaps!.tags.b.label).toBe('gilt als erledigt');
  });

  it('explains a misspelt field without a fill-in form and offers the form for an empty property', async () => {
    const { rerender } = render(<TokenInfoBar info={{ display: 'f{projekt.numer}', label: 'x', status: 'unknown' }} value="" projectId="p1" onFill={() => {}} />);
    expect(screen.getByRole('status').textContent).toContain('Diesen Platzhalter gibt es nicht');
    expect(screen.queryByRole('textbox')).toBeNull();
    const onFill = vi.fn();
    rerender(<TokenInfoBar info={{ display: 'f{variablen.adresse}', label: 'Adresse', status: 'ok', origin: { kind: 'variable' } }} value={'Hauptstr. 1\n12345 Ort'} projectId="p1" onFill={onFill} />);
    expect(screen.getByRole('status').textContent).toContain('„Hauptstr. 1, 12345 Ort“ aus');
    rerender(<TokenInfoBar info={{ display: 'f{variablen.adresse}', label: 'Adresse', status: 'ok', origin: { kind: 'variable' } }} value="" projectId="p1" onFill={onFill} />);
    const user = userEvent.setup({ delay: null });
    await user.type(screen.getByRole('textbox', { name: 'Adresse nachtragen' }), ' Hafenweg 2 {Enter}');
    expect(onFill).toHaveBeenCalledWith('Hafenweg 2');
    rerender(<TokenInfoBar info={{ display: 'f{firma.name}', label: 'Firmenname', status: 'ok', origin: { kind: 'company' } }} value="" projectId={null} />);
    expect(screen.getByRole('status').textContent).toContain('Firmenname fehlt');
  });
});
