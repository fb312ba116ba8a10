import { afterEach, describe, expect, it, vi } from 'vitest';
import { emptyState, type AppState } from '../state/core/records';
import * as applog from '../shell/applog';
import { firstRunOf } from './firstrun';
import { localState } from './localmode';
import { afterSignIn, consentProblem, GIVE_UP_MS, IT_REQUEST, isCancelled, pageSwitches, runSignIn, simulatedConsent } from './signin';
import { setSignInAction } from './engine';
import { waitForAreas } from '../layout/areaWiring';

describe('sign-in errors', () => {
  it.each([
    ['AADSTS90094: admin approval', 'admin'],
    ['invalid_grant: AADSTS90095 blocked', 'admin'],
    ['Error: admin_consent_required: approval missing', 'admin'],
    ['interaction_required: AADSTS65001: not consented', 'admin'],
    ['AADSTS650010: something else', null],
    ['AADSTS6500123', null],
    ['consent_declined: x', 'declined'],
    ['invalid_grant: AADSTS65004: declined', 'declined'],
    ['cancelled: the browser window closed', null],
    ['Boom', null],
  ])('%s → %s', (text, want) => expect(consentProblem(new Error(text))).toBe(want));

  it.each([
    ['cancelled: closed', true],
    ['Error: cancelled: closed', true],
    ['not cancelled: closed', false],
  ])('%s cancelled: %s', (text, want) => expect(isCancelled(text)).toBe(want));
});

function storeOf(state: AppState) {
  let current = state;
  const labels: string[] = [];
  return {
    labels,
    getState: () => current,
    mutate: (label: string, recipe: (d: AppState) => unknown) => {
      const draft = structuredClone(current);
      recipe(draft);
      current = draft;
      labels.push(label);
    },
    applyExternal: (recipe: (d: AppState) => unknown) => {
      const draft = structuredClone(current);
      recipe(draft);
      current = draft;
    },
  };
}

function memoryStorage(entries: Record<string, string> = {}): Storage {
  const m = new Map(Object.entries(entries));
  return {
    getItem: (k) => m.get(k) ?? null,
    setItem: (k, v) => void m.set(k, v),
    removeItem: (k) => void m.delete(k),
    clear: () => m.clear(),
    key: (i) => [...m.keys()][i] ?? null,
    get length() {
      return m.size;
    },
  };
}

describe('after the sign-in', () => {
  afterEach(() => vi.restoreAllMocks());

  it('gives up after two minutes, says so in the log and takes the path found without the setup file', async () => {
    const s = emptyState();
    s.me = 'u1';
    s.people = [{ id: 'u1', name: 'A', initials: 'A', email: '', title: '' }];
    s.graph = {};
    const st = storeOf(s);
    let clock = 0;
    const waits: number[] = [];
    const log = vi.spyOn(applog, 'appLog').mockImplementation(() => {});
    const storage = memoryStorage({ [IT_REQUEST]: JSON.stringify({ address: 'it@example.com' }) });
    await afterSignIn('auto', { ...st, now: () => clock, wait: async (ms) => void (waits.push(ms), (clock += ms)), storage });
    expect(waits.every((w) => w === 150)).toBe(true);
    expect(clock).toBeGreaterThanOrEqual(GIVE_UP_MS);
    expect(log).toHaveBeenCalledWith('warn', 'einrichtung', 'erster Abgleich nach 120 s nicht fertig – Weg ohne gelesene Einrichtungsdatei gewählt');
    expect(firstRunOf(st.getState())).toMatchObject({ path: 'owner', step: 'role', itAddress: 'it@example.com' });
    expect(storage.getItem(IT_REQUEST)).toBeNull();
  });

  it.each([
    ['local', 'local'],
    ['demo', 'demo'],
  ] as const)('path %s begins the first run on %s at once', async (path, want) => {
    const st = storeOf(localState({ deviceId: 'd', hostName: 'pc', userName: '' }, [], 'Firma'));
    await afterSignIn(path, { ...st, wait: () => Promise.reject(new Error('no wait')), storage: null });
    expect(firstRunOf(st.getState())?.path).toBe(want);
  });
});

describe('the sign-in action', () => {
  afterEach(() => setSignInAction(null));

  it('marks the state signed in without a sync engine, and fails as the page switches say', async () => {
    const st = storeOf(emptyState());
    await runSignIn(st, pageSwitches(''));
    expect(st.getState().signedIn).toBe(true);
    await expect(runSignIn(st, pageSwitches('?signInError=Boom'))).rejects.toThrow('Boom');
    await expect(runSignIn(st, pageSwitches('?consentRequired=blocked'))).rejects.toThrow(/^consent_declined: /);
  });

  it('in the moment before the sync engine is wired, waits for its sign-in instead of signing in without it', async () => {
    const st = storeOf(emptyState());
    const login = vi.fn(async () => {});
    let wire = () => {};
    waitForAreas(new Promise<void>((resolve) => (wire = resolve)).then(() => setSignInAction({ adopts: true, login })));
    const signingIn = runSignIn(st, pageSwitches(''));
    await Promise.resolve();
    wire();
    await signingIn;
    expect(login).toHaveBeenCalledTimes(1);
    expect(st.getState().signedIn).toBe(false);
  });

  it('simulates a pending admin consent that the granted switch answers', async () => {
    const st = storeOf(emptyState());
    const sw = pageSwitches('?consentRequired=1&consentGranted');
    const error = await runSignIn(st, sw).catch((e: Error) => e);
    expect(consentProblem(error)).toBe('admin');
    const hooks = simulatedConsent(sw);
    expect(await hooks.check()).toBe(true);
    expect(await hooks.tenantOf('x@other.example')).toBeNull();
  });
});

describe('local state', () => {
  it.each([
    [{ userName: 'anna', hostName: 'pc' }, [{ kind: 'sharepoint', path: '/s' }, { kind: 'onedrive', path: '/home/anna/OneDrive' }], 'anna', '/home/anna/OneDrive'],
    [{ userName: '', hostName: 'pc' }, [{ kind: 'sharepoint', path: '/s' }], 'pc', '/s'],
    [{ userName: ' ', hostName: '' }, [], 'My company', undefined],
  ])('%o', (who, roots, name, location) => {
    const s = localState({ deviceId: 'dev1', ...who }, roots, 'My company');
    expect(s.me).toBe('u-local');
    expect(s.people[0]).toMatchObject({ id: 'u-local', name, email: '' });
    expect(s.mailFolders.map((f) => f.id)).toEqual(['inbox', 'drafts', 'sent', 'archive', 'trash', 'projects'].map((k) => `mb-local:${k}`));
    expect(s.fileRoots[0]).toMatchObject({ id: 'root:personal:u-local', ownerId: 'u-local', label: name });
    expect(s.fileRoots[0].location).toBe(location);
    expect(s.fileRoots[0].localPaths?.dev1).toBe(location);
  });
});
