import { afterEach, describe, expect, it } from 'vitest';
import { getUpdateState, noteLines, notesText, readsState, resetUpdateStateForTests, setUpdateMirror, setUpdateState, subscribeUpdateState, type AppUpdateValue } from './updateState';

afterEach(() => resetUpdateStateForTests());

describe('update state', () => {
  it('is replaced on every change, mirrored as appUpdate and told to subscribers', () => {
    const mirrored: AppUpdateValue[] = [];
    setUpdateMirror((v) => mirrored.push(v));
    let told = 0;
    const off = subscribeUpdateState(() => told++);
    const before = getUpdateState();
    expect(before).toMatchObject({ loaded: false, supported: false, channel: '', currentVersion: '', phase: 'idle' });
    setUpdateState({ loaded: true, currentVersion: '0.1.21', channel: 'stable' });
    setUpdateState({ phase: 'ready', info: { version: '0.1.22', currentVersion: '0.1.21', notes: { de: 'd', en: 'e' } } });
    expect(getUpdateState()).not.toBe(before);
    expect(before.phase).toBe('idle');
    expect(told).toBe(2);
    expect(mirrored.at(-1)).toEqual({ phase: 'ready', version: '0.1.22', current: '0.1.21', channel: 'stable' });
    off();
    setUpdateState({ phase: 'installing' });
    expect(told).toBe(2);
  });

  it('offers a previous release only when it reads the state format', () => {
    const cases: [number[] | undefined, number | undefined, boolean][] = [
      [undefined, 3, true],
      [[2], 3, false],
      [[3, 4], 3, true],
      [undefined, 4, false],
      [[3], undefined, false],
    ];
    for (const [versions, v, offered] of cases) expect(readsState({ stateVersions: versions }, v), `${versions} / ${v}`).toBe(offered);
  });

  it('turns notes into lines, bullets marked, in the language asked for', () => {
    expect(noteLines('Neu:\r\n- schneller\n\n*  sicherer \n  ok  ')).toEqual([
      { bullet: false, text: 'Neu:' },
      { bullet: true, text: 'schneller' },
      { bullet: true, text: 'sicherer' },
      { bullet: false, text: 'ok' },
    ]);
    expect(notesText({ de: 'Deutsch', en: 'English' }, 'en')).toBe('English');
    expect(notesText({ de: 'Deutsch', en: '' }, 'en')).toBe('Deutsch');
    expect(notesText({ de: '', en: 'English' }, 'de')).toBe('English');
    expect(notesText(undefined, 'de')).toBe('');
  });
});
