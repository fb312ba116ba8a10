// @vitest-environment jsdom
import '../../kit/testing/dom';
import { beforeAll, describe, expect, it } from 'vitest';
import { initLang } from '../../shell/lang';
import type { MenuEntries, MenuEntry } from '../../kit/menu';
import { bindKitStore } from '../../kit/storeLink';
import { registerKitMessages } from '../../kit/messages';
import { createChanges } from '../../state/core/changes';
import type { AppState } from '../../state/core/records';
import { baseTree, project } from '../../state/domain/shared/testTree';
import { registerLayoutMessages } from '../messages';
import { registerItemMessages } from '../dnd/messages';
import { drawerProjectEntries, elapsedText } from './MobileDrawer';

registerLayoutMessages();
registerKitMessages();
registerItemMessages();
beforeAll(() => initLang(['de']));

const MIN = 60_000;

describe('the running time on a drawer row', () => {
  it.each([
    [75 * MIN, '01:15'],
    [25 * 60 * MIN, '25:00'],
    [59_999, '00:00'],
    [120 * 60 * MIN + 5 * MIN, '120:05'],
  ])('after %i ms reads %s', (ms, text) => {
    const start = '2026-03-04T08:00:00.000Z';
    expect(elapsedText(start, Date.parse(start) + ms)).toBe(text);
  });
});

function tree(): AppState {
  const s = baseTree();
  s.projects = [project('p1', 'Neubau'), project('p2', 'Halle'), project('old', 'Altbau', { archived: true })];
  s.personalSetup = { u1: { pinnedProjects: ['p2'] } } as AppState['personalSetup'];
  let state = s;
  const changes = createChanges({ current: () => state, replica: () => null, commit: (next) => void (state = next) });
  bindKitStore({ getState: () => state, subscribe: () => () => undefined, ...changes });
  return s;
}

const labels = (entries: MenuEntries) => entries.filter(Boolean).map((e) => (e === 'divider' ? '—' : (e as MenuEntry).label));
const hooks = { openProperties: () => undefined, openTeamsChannel: () => undefined };

describe('the drawer’s project menu', () => {
  it.each([
    ['an unpinned project', 'p1', ['Eigenschaften', 'Tätigkeit starten', 'Anheften', '—', 'Variablen & Rollen', 'Im Teams-Kanal öffnen', 'Link kopieren', '—', 'Archivieren', 'Nicht mehr als Projekt führen']],
    ['the only pinned one: no moves', 'p2', ['Eigenschaften', 'Tätigkeit starten', 'Lösen', '—', 'Variablen & Rollen', 'Im Teams-Kanal öffnen', 'Link kopieren', '—', 'Archivieren', 'Nicht mehr als Projekt führen']],
    ['an archived project: no pins, restore instead of archive', 'old', ['Eigenschaften', 'Tätigkeit starten', '—', 'Variablen & Rollen', 'Im Teams-Kanal öffnen', 'Link kopieren', '—', 'Wiederherstellen', 'Nicht mehr als Projekt führen']],
  ])('for %s', (_what, id, expected) => {
    const s = tree();
    expect(labels(drawerProjectEntries(s, s.projects.find((p) => p.id === id)!, hooks))).toEqual(expected);
  });
});
