import { beforeAll, describe, expect, it } from 'vitest';
import { registerMessages, setLanguage, t } from '../shell/lang';
import { accessDe } from './messages.de';
import { accessEn } from './messages.en';
import { emptyState, type AppState } from '../state/core/records';
import {
  beginFirstRun,
  companyExists,
  detectPath,
  finishFirstRun,
  FIRST_RUN_STEPS,
  firstRunOf,
  greeting,
  needsFirstRun,
  nextStep,
  prevStep,
  reopenAsMember,
  reopenFirstRun,
  settlePath,
  skipFirstRun,
  stepIndex,
  type FirstRunPath,
} from './firstrun';

beforeAll(async () => {
  registerMessages(accessDe, accessEn);
  await setLanguage('en');
});

const now = new Date('2026-03-01T10:00:00Z');
const later = new Date('2026-03-01T11:00:00Z');

function me(): AppState {
  const s = emptyState();
  s.me = 'u1';
  s.signedIn = true;
  s.people = [{ id: 'u1', name: 'Anna Berg', email: 'anna@example.com' } as AppState['people'][number]];
  return s;
}

describe('steps per path', () => {
  it.each<[FirstRunPath, number]>([
    ['owner', 10],
    ['member', 4],
    ['local', 5],
    ['demo', 0],
  ])('%s has %i steps', (path, count) => {
    const s = me();
    const r = beginFirstRun(s, path, now);
    expect(FIRST_RUN_STEPS[path]).toHaveLength(count);
    if (count) expect(t('firstRun.stepOf', { n: stepIndex(r) + 1, count: FIRST_RUN_STEPS[path].length })).toBe(`Step 1 of ${count}`);
    expect(r.step).toBe(FIRST_RUN_STEPS[path][0] ?? '');
    expect(needsFirstRun(s)).toBe(path !== 'demo');
  });

  it('stays on the last step, and on the first going back', () => {
    const s = me();
    beginFirstRun(s, 'member', now);
    for (let i = 0; i < 6; i++) nextStep(s);
    expect(firstRunOf(s)?.step).toBe('summary');
    expect(stepIndex(firstRunOf(s)!)).toBe(3);
    for (let i = 0; i < 6; i++) prevStep(s);
    expect(firstRunOf(s)?.step).toBe('role');
  });

  it('marks a skipped step and unmarks it when passed with Next', () => {
    const s = me();
    beginFirstRun(s, 'local', now);
    nextStep(s, true);
    expect(firstRunOf(s)?.skipped).toEqual(['role']);
    prevStep(s);
    nextStep(s);
    expect(firstRunOf(s)?.skipped).toBeUndefined();
  });
});

describe('beginning', () => {
  it('keeps a first run in progress over a second sign-in', () => {
    const s = me();
    beginFirstRun(s, 'owner', now);
    nextStep(s);
    const again = beginFirstRun(s, 'member', later);
    expect(again.path).toBe('owner');
    expect(again.step).toBe('storage');
    expect(again.startedAt).toBe(now.toISOString());
  });

  it('is done at once when the personal setup was completed elsewhere', () => {
    const s = me();
    s.personalSetup = { u1: { completedAt: '2026-01-01T00:00:00Z' } };
    const r = beginFirstRun(s, 'member', now);
    expect(r.doneAt).toBe(now.toISOString());
    expect(needsFirstRun(s)).toBe(false);
  });

  it('gives owner and member their own file root with OneDrive confirmed', () => {
    const s = me();
    beginFirstRun(s, 'member', now);
    expect(s.fileRoots.map((r) => r.id)).toEqual(['root:personal:u1']);
    expect(s.personalSetup?.u1.oneDriveConfirmed).toBe(true);
    const local = me();
    beginFirstRun(local, 'local', now);
    expect(local.fileRoots).toEqual([]);
  });
});

describe('paths', () => {
  it('detects local, member once the company exists, else owner', () => {
    const s = me();
    expect(detectPath(s, true)).toBe('local');
    expect(detectPath(s, false)).toBe('owner');
    s.graph = { docs: { setup: { format: 1 } } };
    expect(companyExists(s)).toBe(true);
    expect(detectPath(s, false)).toBe('member');
  });

  it('turns owner to member when a company setup arrived that I may not manage', () => {
    const s = me();
    beginFirstRun(s, 'owner', now);
    expect(settlePath(s)).toBe(false);
    s.setup = { completedAt: '2026-02-01T00:00:00Z', steward: { email: 'boss@example.com', via: 'setup' }, origin: { me: 'boss' } };
    expect(settlePath(s)).toBe(true);
    expect(firstRunOf(s)).toMatchObject({ path: 'member', step: 'role' });
  });
});

describe('finishing and reopening', () => {
  it('completes company and personal setup for owner and local, only personal for member', () => {
    const owner = me();
    beginFirstRun(owner, 'owner', now);
    finishFirstRun(owner, later);
    expect(owner.setup).toMatchObject({ completedAt: later.toISOString(), completedBy: 'u1' });
    expect(owner.personalSetup?.u1.completedAt).toBe(later.toISOString());
    expect(firstRunOf(owner)).toMatchObject({ doneAt: later.toISOString(), step: 'summary' });
    const member = me();
    beginFirstRun(member, 'member', now);
    finishFirstRun(member, later);
    expect(member.setup?.completedAt).toBeUndefined();
  });

  it('reopens as member or anew on the path that fits', () => {
    const s = me();
    beginFirstRun(s, 'local', now);
    skipFirstRun(s, later);
    expect(needsFirstRun(s)).toBe(false);
    reopenFirstRun(s, later);
    expect(firstRunOf(s)).toMatchObject({ path: 'local', step: 'role' });
    expect(firstRunOf(s)?.skippedAt).toBeUndefined();
    reopenAsMember(s, later);
    expect(firstRunOf(s)?.path).toBe('member');
    const fresh = me();
    reopenFirstRun(fresh, later);
    expect(firstRunOf(fresh)).toMatchObject({ path: 'owner', step: 'role', startedAt: later.toISOString() });
  });
});

describe('greeting', () => {
  it.each([
    ['Anna Berg', 'Hi Anna'],
    ['  ', 'Hi'],
    [undefined, 'Hi'],
  ])('%j → %s', (name, want) => expect(greeting(name)).toBe(want));
});
