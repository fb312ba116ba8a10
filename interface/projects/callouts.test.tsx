// @vitest-environment jsdom
import '../kit/testing/dom';
import { fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import { setKitShell } from '../kit/shellLinks';
import { registerDialog } from '../layout/registry';
import { baseTree, person } from '../state/domain/shared/testTree';
import type { AppState } from '../state/core/records';
import { NoProjects, UnreadableCallout } from './ProjectsView';

function tree(steward: boolean): AppState {
  const s = baseTree();
  s.people = [person('u1', 'Jonas Keller', 'jk@firma.de'), person('u2', 'Lea Winter', 'lw@firma.de')];
  s.me = 'u1';
  s.setup = { ...(s.setup ?? {}), steward: { id: steward ? 'u1' : 'u2', email: steward ? 'jk@firma.de' : 'lw@firma.de', via: 'setup' } } as AppState['setup'];
  s.setup!.projectsStorage = { kind: 'sharepoint', site: 'Projekte', library: 'Dokumente', path: '', url: 'https://x.sharepoint.com/sites/Projekte/Dokumente' };
  return s;
}

let unregister = () => {};

afterEach(() => {
  setKitShell({});
  unregister();
});

describe('the callout for an unreadable main storage', () => {
  it.each([
    ['not found or no permission', ['projectsDrive'], /keine Berechtigung|fehlt die Berechtigung/],
    ['a passing failure', [{ text: 'sync.temporary', name: 'projectsDrive' }], /noch einmal versucht/],
  ] as const)('names the storage and the reason: %s', (_what, limited, reason) => {
    setKitShell({ syncLimited: () => limited });
    render(<UnreadableCallout s={tree(true)} />);
    expect(screen.getByRole('region').getAttribute('aria-label')).toBe('Hauptablage „SharePoint – Projekte › Dokumente“ konnte nicht gelesen werden');
    expect(screen.getByText(reason)).toBeTruthy();
  });

  it('stays away while the sync engine reports nothing limited', () => {
    render(<UnreadableCallout s={tree(true)} />);
    expect(screen.queryByRole('region')).toBeNull();
  });

  it("offers the steward the setup's storage section once that dialog exists, and nobody else", () => {
    setKitShell({ syncLimited: () => ['projectsDrive'] });
    const view = render(<UnreadableCallout s={tree(true)} />);
    expect(screen.queryByRole('button', { name: 'Hauptablage wählen' })).toBeNull();

    const asked: unknown[] = [];
    setKitShell({ syncLimited: () => ['projectsDrive'], openDialog: (r) => void asked.push(r) });
    unregister = registerDialog('company-setup', async () => ({ default: () => null }));
    view.rerender(<UnreadableCallout s={tree(false)} />);
    expect(screen.queryByRole('button', { name: 'Hauptablage wählen' })).toBeNull();
    view.rerender(<UnreadableCallout s={tree(true)} />);
    fireEvent.click(screen.getByRole('button', { name: 'Hauptablage wählen' }));
    expect(asked).toEqual([{ type: 'company-setup', section: 'storage' }]);
  });
});

describe('the view without projects', () => {
  const text = () => document.body.textContent ?? '';

  it.each([
    ['while the projects are read: the spinner', { reading: true }, 'Projekte werden eingelesen', 'Noch keine Hauptablage'],
    ['no setup and no setup document: the main storage is missing', {}, 'Noch keine Hauptablage gewählt', 'Noch keine Projekte'],
    ['a completed setup, signed out: simply none yet', { completed: true }, 'Noch keine Projekte', 'Hauptablage gewählt'],
    ['a completed setup, signed in: none in the main storage', { completed: true, signedIn: true }, 'Keine Projektordner in SharePoint – Projekte › Dokumente', 'Noch keine Projekte'],
  ] as const)('%s', (_what, c: { reading?: boolean; completed?: boolean; signedIn?: boolean }, shown, absent) => {
    const s = tree(true);
    s.projects = [];
    if (c.completed) s.setup!.completedAt = '2026-03-01T08:00:00Z';
    s.signedIn = !!c.signedIn;
    render(<NoProjects s={s} reading={!!c.reading} canCreate />);
    expect(text()).toContain(shown);
    expect(text()).not.toContain(absent);
  });

  it('tells a colleague who is no steward who chooses the main storage', () => {
    render(<NoProjects s={tree(false)} reading={false} canCreate={false} />);
    expect(text()).toContain('Die Hauptablage wählt, wer das Unternehmen einrichtet.');
    expect(screen.getByRole('button', { name: 'Neues Projekt' }).hasAttribute('disabled')).toBe(true);
  });
});
