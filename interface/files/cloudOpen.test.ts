import { afterEach, describe, expect, it, vi } from 'vitest';
import { followPresence, type Presence } from './cloudOpen';
import { getTransfers, resetTransfersForTests, startTransfer } from './transfers';

afterEach(() => {
  resetTransfersForTests();
  vi.useRealTimers();
});

// The sync client's answers, one per poll (the last one repeats); a thrown answer is a failed poll.
function follow(answers: (Presence | Error)[], finish = true) {
  vi.useFakeTimers();
  let at = 0;
  const asked: number[] = [];
  const entry = startTransfer({ name: 'Plan.pdf', kind: 'cloud', total: 1000, nodeId: 'n1' });
  const f = followPresence(
    {
      presence: async () => {
        asked.push(Date.now());
        const a = answers[Math.min(at++, answers.length - 1)];
        if (a instanceof Error) throw a;
        return a;
      },
      noAnswer: () => 'No answer from OneDrive',
    },
    '/od/Plan.pdf',
    1000,
    entry,
    finish,
  );
  return { f, asked, entry: () => getTransfers().find((e) => e.nodeId === 'n1')! };
}

describe('following an online-only file', () => {
  it('reports bytes on disk every half second and ends done once the file is local, a failed poll in between', async () => {
    const { f, asked, entry } = follow([{ size: 1000, onDisk: 0, remote: true }, new Error('busy'), { size: 1000, onDisk: 400, remote: true }, { size: 1000, onDisk: 1000, remote: false }]);
    await vi.advanceTimersByTimeAsync(499);
    expect(asked.length).toBe(0);
    await vi.advanceTimersByTimeAsync(1001);
    expect(entry()).toMatchObject({ state: 'running', loaded: 400 });
    await vi.advanceTimersByTimeAsync(500);
    expect(await f.ended).toBe('local');
    expect(entry()).toMatchObject({ state: 'done' });
    await vi.advanceTimersByTimeAsync(5000);
    expect(asked.length).toBe(4);
  });

  it('fails with the no-answer text after 20 minutes of a remote file; a progress-only poll just stops', async () => {
    const stuck = follow([{ size: 1000, onDisk: 0, remote: true }]);
    await vi.advanceTimersByTimeAsync(20 * 60_000 - 1000);
    expect(stuck.entry().state).toBe('running');
    await vi.advanceTimersByTimeAsync(1000);
    expect(await stuck.f.ended).toBe('timeout');
    expect(stuck.entry()).toMatchObject({ state: 'error', error: expect.stringContaining('No answer from OneDrive') });
    resetTransfersForTests();
    const quiet = follow([{ size: 1000, onDisk: 10, remote: false }], false);
    await vi.advanceTimersByTimeAsync(1500);
    expect(quiet.entry()).toMatchObject({ state: 'running', loaded: 10 });
    quiet.f.stop();
    expect(await quiet.f.ended).toBe('stopped');
    const polls = quiet.asked.length;
    await vi.advanceTimersByTimeAsync(2000);
    expect(quiet.asked.length).toBe(polls);
  });
});
