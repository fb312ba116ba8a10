// The join dialog: the other setup's settings beside the own ones, row by row, then the join with
// a backup of the own setup, the check that the other setup took effect, and the chosen values.
import { useEffect, useState } from 'react';
import { Button, DialogFrame } from '../../kit/primitives';
import { showToast } from '../../layout/frame';
import { t } from '../../shell/lang';
import { getState, mutate } from '../../state/core/store';
import type { AppState, StorageLocation } from '../../state/core/records';
import { setMainStorage } from '../../state/domain/projects/projectBases';
import { noteJoinedSetup, stopWaiting } from '../../state/domain/setup/einrichtung';
import { ensurePersonalSetup } from '../../state/domain/setup/setup';
import { setupGraph, syncRound } from '../graphLink';
import { applyValues, compareRows, mayChangeOther, ownSetupDocument, proposalKey, valuesOf, writeBackup, writeProposal, type CompareRow, type Request, type SetupDocument } from './join';
import '../setup.css';

export interface JoinRequest {
  anchor: string;
  company?: string;
}

type Choice = 'company' | 'mine' | 'suggest';

const anchorParts = (anchor: string) => {
  const [driveId, itemId] = anchor.split('/');
  return driveId && itemId ? { driveId, itemId } : null;
};

async function readOther(request: Request, anchor: string): Promise<SetupDocument | null> {
  const parts = anchorParts(anchor);
  if (!parts) return null;
  const answer = await request({ method: 'GET', path: `/drives/${parts.driveId}/items/${parts.itemId}:/.drovanta/einrichtung.json:/content` });
  if (answer.status !== 200) return null;
  try {
    const doc = (typeof answer.body === 'string' ? JSON.parse(answer.body) : answer.body) as SetupDocument;
    return doc && typeof doc === 'object' && doc.setup && typeof doc.setup === 'object' ? doc : null;
  } catch {
    return null;
  }
}

export interface JoinOutcome {
  joined: boolean;
  backup?: string;
  problem?: string;
}

/** One pass of the join: backup, switch, sync, check, values, proposals. */
export async function runJoin(request: Request, other: SetupDocument, rows: readonly CompareRow[], choices: Record<string, Choice>, sync: () => Promise<void>, now: Date = new Date()): Promise<JoinOutcome> {
  const before = getState();
  const storage = other.setup.projectsStorage as (StorageLocation & { driveId?: string }) | undefined;
  if (!storage?.driveId) return { joined: false, problem: t('einr.found.none') };
  const own = ownSetupDocument(before);
  let backup: string | undefined;
  if (own) {
    try {
      backup = await writeBackup(request, own, now);
    } catch (e) {
      return { joined: false, problem: t('stand.join.backupFailed', { error: e instanceof Error ? e.message : String(e) }) };
    }
    const entry = { path: backup, company: before.company.name, at: now.toISOString() };
    mutate(t('stand.join.action'), (d) => {
      const p = ensurePersonalSetup(d);
      p.setupBackups = [...((p.setupBackups as unknown[]) ?? []), entry];
    }, { undoable: false });
  }
  const mine = rows.filter((r) => choices[r.key] === 'mine').map((r) => r.key);
  const suggested = rows.filter((r) => choices[r.key] === 'suggest');
  const keptJoined = structuredClone(before.personalSetup?.[before.me]?.joinedSetup);
  const keptStorage = structuredClone(before.setup?.projectsStorage);
  mutate(t('stand.join.action'), (d) => {
    setMainStorage(d, storage);
    noteJoinedSetup(d, storage, now);
    stopWaiting(d);
  }, { undoable: false });
  try {
    await sync();
    const after = getState();
    const originAt = (after.setup?.origin as { at?: string } | undefined)?.at;
    if (originAt !== (other.setup.origin as { at?: string } | undefined)?.at || !after.graph?.docs?.setup) {
      mutate(t('stand.join.action'), (d) => {
        const p = ensurePersonalSetup(d);
        if (keptJoined) p.joinedSetup = keptJoined;
        else delete p.joinedSetup;
        const current = d.setup?.projectsStorage as (StorageLocation & { driveId?: string }) | undefined;
        if (keptStorage && current?.itemId === storage.itemId) setMainStorage(d, keptStorage);
      }, { undoable: false });
      console.warn('einrichtung', 'Beitreten: nach dem Abgleich gilt eine andere Einrichtung – nicht beigetreten');
      const origin = after.setup?.origin as { name?: string } | undefined;
      return {
        joined: false,
        problem: origin?.name ? t('stand.join.notJoined', { company: after.company.name, name: origin.name }) : t('stand.join.notJoinedNone', { company: after.company.name }),
      };
    }
    if (own && mine.length) mutate(t('stand.join.action'), (d) => void applyValues(d, valuesOf(own, mine), now));
    if (own && suggested.length) {
      const me = after.people.find((p) => p.id === after.me);
      const by = { id: after.me, email: me?.email ?? '', name: me?.name ?? '' };
      await writeProposal(request, { driveId: storage.driveId, itemId: storage.itemId! }, proposalKey(by), {
        by,
        at: now.toISOString(),
        values: valuesOf(own, suggested.map((r) => r.key)),
        labels: suggested.map((r) => r.label),
      });
      const steward = (other.setup.steward as { name?: string } | undefined)?.name ?? '';
      showToast(t('stand.proposal.sent', { count: suggested.length, name: steward }));
    }
    return { joined: true, ...(backup ? { backup } : {}) };
  } catch (e) {
    console.warn('einrichtung', `Beitreten: ${e instanceof Error ? e.message : String(e)}`);
    return { joined: false, problem: t('stand.join.failed', { error: e instanceof Error ? e.message : String(e) }) };
  }
}

/** Restores a backup: its main storage again, and when the sync round does not bring it back, its content. */
export async function restoreSetup(request: Request, path: string, sync: () => Promise<void>): Promise<boolean> {
  const answer = await request({ method: 'GET', path: `${path}:/content` });
  const doc = (answer.status === 200 ? (typeof answer.body === 'string' ? JSON.parse(answer.body) : answer.body) : null) as (SetupDocument & { backup?: unknown }) | null;
  const storage = doc?.setup?.projectsStorage as StorageLocation | undefined;
  if (!doc?.setup || !storage) {
    showToast(t('stand.join.failed', { error: path }));
    return false;
  }
  delete doc.backup;
  mutate(t('stand.join.restore'), (d) => {
    setMainStorage(d, storage);
    noteJoinedSetup(d, storage);
  }, { undoable: false });
  await sync();
  if ((getState().setup?.origin as { at?: string } | undefined)?.at !== (doc.setup.origin as { at?: string } | undefined)?.at) {
    mutate(t('stand.join.restore'), (d) => {
      d.setup = structuredClone(doc.setup);
      if (doc.templates) d.templates = structuredClone(doc.templates);
      if (doc.company?.name) d.company.name = doc.company.name;
    });
  }
  showToast(t('stand.join.restored'));
  return true;
}

/** Applies or discards a colleague's proposal, then removes it from the proposals document. */
export async function settleProposal(request: Request | null, proposal: { itemId: string; by?: { name?: string; email?: string }; values?: Record<string, unknown> }, apply: boolean): Promise<void> {
  const drop = (d: AppState) => {
    const list = (d.graph?.proposals as { itemId: string }[] | undefined) ?? [];
    d.graph = { ...(d.graph ?? {}), proposals: list.filter((p) => p.itemId !== proposal.itemId) };
  };
  if (apply) mutate(t('stand.proposal.apply'), (d) => {
    applyValues(d, proposal.values ?? {});
    drop(d);
  });
  else mutate(t('stand.proposal.reject'), drop, { undoable: false });
  const storage = getState().setup?.projectsStorage as (StorageLocation & { driveId?: string }) | undefined;
  if (request && storage?.driveId && storage.itemId) await writeProposal(request, { driveId: storage.driveId, itemId: storage.itemId }, proposal.itemId, null).catch(() => undefined);
  if (apply) showToast(t('stand.proposal.applied', { name: proposal.by?.name || proposal.by?.email || '' }));
}

export default function JoinDialog({ request, onClose }: { request: JoinRequest & { type?: string }; onClose: () => void }) {
  const graph = setupGraph();
  const [other, setOther] = useState<SetupDocument | null | undefined>(undefined);
  const [error, setError] = useState<string | null>(null);
  const [choices, setChoices] = useState<Record<string, Choice>>({});
  const [busy, setBusy] = useState(false);
  const s = getState();
  const own = ownSetupDocument(s);
  useEffect(() => {
    if (!graph) {
      setOther(null);
      return;
    }
    let live = true;
    readOther((r) => graph.transport.request(r), request.anchor).then(
      (doc) => live && setOther(doc),
      (e: unknown) => live && (setError(e instanceof Error ? e.message : String(e)), setOther(null)),
    );
    return () => {
      live = false;
    };
  }, [graph, request.anchor]);
  const rows = other && own ? compareRows(own, other) : [];
  const canMine = other ? mayChangeOther(s, other) : false;
  const company = other?.company?.name || request.company || '';
  const steward = (other?.setup.steward as { name?: string } | undefined)?.name ?? '';
  const choiceOf = (key: string): Choice => choices[key] ?? 'company';
  const join = async () => {
    if (!graph || !other) return;
    setBusy(true);
    try {
      const outcome = await runJoin((r) => graph.transport.request(r), other, rows, Object.fromEntries(rows.map((r) => [r.key, choiceOf(r.key)])), syncRound);
      if (!outcome.joined) {
        setError(outcome.problem ?? null);
        return;
      }
      onClose();
      const backup = outcome.backup;
      showToast(
        t('stand.join.done', { company }),
        backup ? { label: t('stand.join.restore'), run: () => void restoreSetup((r) => graph.transport.request(r), backup, syncRound) } : undefined,
      );
    } finally {
      setBusy(false);
    }
  };
  return (
    <DialogFrame
      title={t('stand.join.title', { company })}
      onClose={onClose}
      width={720}
      footer={
        <Button variant="primary" disabled={!graph || !other || busy} tip={own ? t('stand.join.backupTip') : undefined} onClick={() => void join()}>
          {t('stand.join.action')}
        </Button>
      }
    >
      <div className="su-page" data-join>
        {other === undefined && <p className="su-hint">…</p>}
        {other === null && !error && <p className="su-hint">{t('einr.found.none')}</p>}
        {error && (
          <p className="su-warn" role="alert">
            {error}
          </p>
        )}
        {rows.length > 0 && (
          <table className="su-table">
            <thead>
              <tr>
                <th scope="col">{t('stand.join.setting')}</th>
                <th scope="col">{t('stand.join.mine')}</th>
                <th scope="col">{t('stand.join.company')}</th>
                <th scope="col">
                  <span className="su-sr">{t('stand.join.action')}</span>
                </th>
              </tr>
            </thead>
            <tbody>
              {rows.map((r) => (
                <tr key={r.key}>
                  <th scope="row">{r.label}</th>
                  <td>{r.mine}</td>
                  <td>{r.company}</td>
                  <td>
                    <select
                      className="app-input"
                      aria-label={r.label}
                      value={choiceOf(r.key)}
                      onChange={(e) => setChoices((c) => ({ ...c, [r.key]: e.target.value as Choice }))}
                    >
                      <option value="company">{t('stand.join.useCompany')}</option>
                      {canMine ? <option value="mine">{t('stand.join.useMine')}</option> : <option value="suggest">{t('stand.join.suggest')}</option>}
                    </select>
                    {!canMine && choiceOf(r.key) === 'suggest' && <span className="su-hint">{t('stand.join.suggestTip', { name: steward })}</span>}
                  </td>
                </tr>
              ))}
            </tbody>
          </table>
        )}
      </div>
    </DialogFrame>
  );
}
