// The one-time tips: a while after the view settles, the first pending tip
// whose anchor is on screen shows its card beside the anchor.
import { useEffect, useLayoutEffect, useRef, useState } from 'react';
import { X } from 'lucide-react';
import { useOpenDialog, usePaletteOpen } from '../layout/frame';
import { Button, useNarrow } from '../kit/primitives';
import { t, useLang } from '../shell/lang';
import { useRoute } from '../shell/navigation';
import { mutate, useAppState } from '../state/core/store';
import { markTipSeen, pendingTips, setTipsOff, type Tip } from '../state/domain/setup/tour';
import { anchorShown, placeTip, type Box } from './tipPlace';
import { registerTourMessages } from './messages';
import './tour.css';

registerTourMessages();

export const TIP_WAIT_MS = 1200;

/** The first element of the tip's anchor that is on screen, or none. */
function anchorOf(tip: Tip): Box | null {
  for (const el of document.querySelectorAll(tip.anchor)) {
    const r = el.getBoundingClientRect();
    const box = { left: r.left, top: r.top, width: r.width, height: r.height };
    if (anchorShown(box, window.innerHeight)) return box;
  }
  return null;
}

export default function Tips() {
  useLang();
  const s = useAppState();
  const route = useRoute();
  const dialog = useOpenDialog();
  const palette = usePaletteOpen();
  const narrow = useNarrow();
  const [size, setSize] = useState(0);
  const [shown, setShown] = useState<{ tip: Tip; anchor: Box } | null>(null);
  const scope = route.projectId ? 'project' : route.scope;
  const pending = pendingTips(s, { tab: route.tab, scope });
  const key = pending.map((x) => x.id).join(' ');
  const blocked = !!dialog || palette;

  useEffect(() => {
    const onResize = () => setSize((n) => n + 1);
    window.addEventListener('resize', onResize);
    return () => window.removeEventListener('resize', onResize);
  }, []);

  useEffect(() => {
    setShown(null);
    if (blocked || !key) return;
    const timer = setTimeout(() => {
      for (const tip of pendingTips(s, { tab: route.tab, scope })) {
        const anchor = anchorOf(tip);
        if (anchor) {
          setShown({ tip, anchor });
          return;
        }
      }
    }, TIP_WAIT_MS);
    return () => clearTimeout(timer);
    // The state is read when the wait is over; what restarts the wait is the set of tips and the view around them.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [key, route.tab, scope, route.projectId, blocked, narrow, size]);

  if (!shown || blocked) return null;
  return <TipCard tip={shown.tip} anchor={shown.anchor} />;
}

function TipCard({ tip, anchor }: { tip: Tip; anchor: Box }) {
  const card = useRef<HTMLDivElement>(null);
  const [place, setPlace] = useState<{ left: number; top: number; side: string } | null>(null);
  useLayoutEffect(() => {
    const el = card.current;
    if (!el) return;
    const r = el.getBoundingClientRect();
    setPlace(placeTip(anchor, { width: r.width, height: r.height }, { width: window.innerWidth, height: window.innerHeight }));
  }, [anchor]);
  const got = () => mutate(t('tips.got'), (d) => markTipSeen(d, tip.id), { undoable: false });
  const off = () => mutate(t('tips.off'), (d) => setTipsOff(d, true), { undoable: false });
  return (
    <div
      ref={card}
      className="tip-card"
      role="dialog"
      aria-label={t(`tips.${tip.id}`)}
      data-tip-id={tip.id}
      data-side={place?.side}
      style={place ? { left: place.left, top: place.top } : { left: 0, top: 0, visibility: 'hidden' }}
    >
      <p className="tip-text">{t(`tips.${tip.id}`)}</p>
      <button type="button" className="tip-close" aria-label={t('common.close')} onClick={got}>
        <X size={14} aria-hidden="true" />
      </button>
      <div className="tip-foot">
        <button type="button" className="tip-off" onClick={off}>
          {t('tips.off')}
        </button>
        <Button variant="primary" onClick={got}>
          {t('tips.got')}
        </Button>
      </div>
    </div>
  );
}
