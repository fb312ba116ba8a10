import { describe, expect, it, vi } from 'vitest';
import { emptyState } from '../../state/core/records';
import { diagnosticsSummary, saveLogBundle, setDiagnosticsSources } from './diagnostics';

const now = new Date('2026-03-02T10:00:00Z');

describe('diagnostics summary', () => {
  it('tells the shape of demo data without a Microsoft part', () => {
    const state = emptyState();
    state.projects.push({ id: 'p1', number: '26-014', archived: false } as never, { id: 'p2', number: '', archived: true } as never);
    state.fileRoots.push({ id: 'r1', kind: 'company', label: 'A' } as never, { id: 'r2', kind: 'project', label: 'B', location: '/x' } as never);
    const s = diagnosticsSummary({ state, mode: 'demo' }, now);
    expect(Object.keys(s).slice(0, 3)).toEqual(['erstellt', 'modus', 'update']);
    expect(s).toMatchObject({
      erstellt: '2026-03-02T10:00:00.000Z',
      modus: 'demo',
      update: null,
      projekte: { status: { active: 1, archived: 1 }, mitNummer: 1 },
      ablagen: { 'company:leer': 1, project: 1 },
    });
    expect((s.anzahl as Record<string, number>).projects).toBe(2);
    expect(s).not.toHaveProperty('microsoft365');
  });

  it('scrubs addresses and lists at most 20 distinct queue errors', () => {
    const state = emptyState();
    state.graph = { error: 'refused for anna.berg@example.com' } as never;
    const queue = Array.from({ length: 30 }, (_, i) => ({ kind: 'mail', error: `failure ${i % 25}`, attempts: i }));
    const s = diagnosticsSummary({ state, queue, fault: 'word '.repeat(1000) }, now);
    expect((s.microsoft365 as { fehler: string }).fehler).toBe('refused for [mail]');
    expect(s.warteschlange).toMatchObject({ gesamt: 30, mitFehler: 30, maxVersuche: 29 });
    expect((s.warteschlange as { fehler: string[] }).fehler).toHaveLength(20);
    expect((s.fehlerseite as string).length).toBe(4000);
  });

  it('answers "web" outside the host and hands the summary to the host inside it', async () => {
    const invoke = vi.fn(async () => '/home/a/Downloads/drovanta-protokoll-2026-03-02-1000.zip');
    setDiagnosticsSources({ state: () => emptyState(), mode: () => 'real' });
    expect(await saveLogBundle(null, null, null)).toEqual({ error: 'web' });
    expect(await saveLogBundle(null, null, invoke)).toEqual({ path: '/home/a/Downloads/drovanta-protokoll-2026-03-02-1000.zip' });
    const summary = JSON.parse((invoke.mock.calls[0] as unknown as [string, { summary: string }])[1].summary);
    expect(summary.modus).toBe('real');
    const failing = vi.fn(async () => {
      throw new Error('Befehl app_log_bundle ist nicht verfügbar');
    });
    expect(await saveLogBundle(null, null, failing)).toEqual({ error: 'Befehl app_log_bundle ist nicht verfügbar' });
  });
});
