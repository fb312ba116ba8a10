// The setup banner of the main window: the first that applies of a join offer, a take-over
// offer, a second company setup, a colleague's proposal and the wait for the company setup.
// Real mode only and never over a dialog; "Later" hides that very banner until the next load.
import { useState, type ReactNode } from 'react';
import { Building2 } from 'lucide-react';
import { openDialog, runCommand, useOpenDialog } from '../layout/frame';
import { Button } from '../kit/primitives';
import { t, useLang } from '../shell/lang';
import { formatDate } from '../state/core/format';
import type { AppState } from '../state/core/records';
import { getMode, mutate, useAppState } from '../state/core/store';
import { joinOffer, keepMySetup, rivalSetup, takeOver, takeoverOffer } from '../state/domain/setup/einrichtung';
import { setupGraph } from './graphLink';
import { settleProposal } from './join/JoinDialog';
import './setup.css';

interface Proposal {
  itemId: string;
  by?: { name?: string; email?: string };
  values?: Record<string, unknown>;
  labels?: string[];
}

type Banner =
  | { kind: 'join'; key: string; text: string }
  | { kind: 'takeover'; key: string; text: string }
  | { kind: 'rival'; key: string; text: string; anchor: string; company?: string }
  | { kind: 'proposal'; key: string; text: string; proposal: Proposal }
  | { kind: 'waiting'; key: string; text: string };

// Banners hidden with "Later" in this page's life.
const later = new Set<string>();

const day = (iso: string | undefined) => (iso ? formatDate(iso, { year: true }) : '');

/** The banner that applies, in its order of precedence, leaving out those hidden for now. */
export function setupBannerOf(s: AppState, hidden: ReadonlySet<string> = later): Banner | null {
  const out: Banner[] = [];
  const join = joinOffer(s);
  if (join) {
    const known = join.by && join.at;
    out.push({ kind: 'join', key: 'join', text: known ? t('einr.banner.join', { company: join.company, name: join.by!, date: day(join.at) }) : t('einr.banner.joinUnknown') });
  }
  const takeover = takeoverOffer(s);
  if (takeover) {
    const key = takeover.gone ? 'anm.takeover.gone' : takeover.lostRole ? 'einr.banner.takeoverLostRole' : 'einr.banner.takeover';
    out.push({ kind: 'takeover', key: 'takeover', text: t(key, { name: takeover.by }) });
  }
  const rival = rivalSetup(s);
  if (rival) {
    const company = rival.company ?? '';
    const text = rival.by ? t('stand.rival', { company, name: rival.by, date: day(rival.at) }) : t('stand.rivalUnknown', { company });
    out.push({ kind: 'rival', key: `rival:${rival.at}`, text, anchor: rival.anchor, company: rival.company });
  }
  const proposals = (Array.isArray(s.graph?.proposals) ? s.graph!.proposals : []) as Proposal[];
  const proposal = proposals.find((p) => p && p.itemId && !hidden.has(`proposal:${p.itemId}`));
  if (proposal) {
    const labels = proposal.labels ?? Object.keys(proposal.values ?? {});
    const name = proposal.by?.name || proposal.by?.email || '';
    out.push({ kind: 'proposal', key: `proposal:${proposal.itemId}`, text: t('stand.proposal', { count: labels.length, name, labels: labels.join(', ') }), proposal });
  }
  if (s.personalSetup?.[s.me]?.waitingSince && !s.graph?.docs?.setup) out.push({ kind: 'waiting', key: 'waiting', text: t('einr.banner.waiting') });
  return out.find((b) => !hidden.has(b.key)) ?? null;
}

export default function SetupBanner() {
  useLang();
  const s = useAppState();
  const dialogOpen = useOpenDialog() !== null;
  const [, redraw] = useState(0);
  const [busy, setBusy] = useState(false);
  if (!s || getMode() !== 'real' || dialogOpen) return null;
  const banner = setupBannerOf(s);
  if (!banner) return null;
  const hide = () => {
    later.add(banner.key);
    redraw((n) => n + 1);
  };
  const settle = async (proposal: Proposal, apply: boolean) => {
    setBusy(true);
    try {
      const graph = setupGraph();
      await settleProposal(graph ? (r) => graph.transport.request(r) : null, proposal, apply);
    } finally {
      setBusy(false);
    }
  };
  let actions: ReactNode;
  switch (banner.kind) {
    case 'join':
      actions = <Button variant="primary" onClick={() => runCommand('firstrun.member', 'join')}>{t('einr.banner.joinAction')}</Button>;
      break;
    case 'takeover':
      actions = <Button variant="primary" onClick={() => mutate(t('einr.role.takeover'), (d) => void takeOver(d))}>{t('einr.role.takeover')}</Button>;
      break;
    case 'rival':
      actions = (
        <>
          <Button onClick={() => mutate(t('stand.rival.keep'), (d) => keepMySetup(d), { undoable: false })}>{t('stand.rival.keep')}</Button>
          <Button variant="primary" onClick={() => openDialog({ type: 'setup-join', anchor: banner.anchor, company: banner.company })}>
            {t('stand.rival.compare')}
          </Button>
        </>
      );
      break;
    case 'proposal':
      actions = (
        <>
          <Button disabled={busy} onClick={() => void settle(banner.proposal, false)}>{t('stand.proposal.reject')}</Button>
          <Button variant="primary" disabled={busy} onClick={() => void settle(banner.proposal, true)}>{t('stand.proposal.apply')}</Button>
        </>
      );
      break;
    case 'waiting':
      actions = <Button variant="primary" onClick={() => runCommand('firstrun.member')}>{t('einr.banner.waitingPick')}</Button>;
      break;
  }
  return (
    <div className="sb-banner" role="status" data-setup-banner={banner.kind}>
      <Building2 size={16} aria-hidden="true" className="sb-icon" />
      <span className="sb-text">{banner.text}</span>
      <div className="sb-buttons">
        <Button variant="ghost" onClick={hide}>{t('einr.banner.later')}</Button>
        {actions}
      </div>
    </div>
  );
}
