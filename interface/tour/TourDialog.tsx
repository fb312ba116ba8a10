// The guided tour: the chapters on the left, the current chapter's clip and
// texts on the right, Skip, Back and Next below. Every chapter opened is
// remembered in the person's record; only Done and Skip end the offer.
import { useEffect } from 'react';
import { Check, GraduationCap } from 'lucide-react';
import { showToast } from '../layout/frame';
import { Button, DialogFrame, useNarrow } from '../kit/primitives';
import { t, useLang } from '../shell/lang';
import { mutate, useAppState } from '../state/core/store';
import { ensureTourRecord, finishTour, onboardingRecord, openTourChapter, skipTour, tourChapters } from '../state/domain/setup/tour';
import { chapterText } from './chapterText';
import { registerTourMessages } from './messages';
import { TourMedia } from './TourMedia';
import './tour.css';

registerTourMessages();

export interface TourRequest {
  type: 'tour';
  chapter?: string;
}

const record = (label: string, recipe: Parameters<typeof mutate>[1]) => mutate(label, recipe, { undoable: false });

function typing(target: EventTarget | null): boolean {
  const el = target as HTMLElement | null;
  return !!el && (el.tagName === 'INPUT' || el.tagName === 'TEXTAREA' || el.isContentEditable);
}

export default function TourDialog({ request, onClose }: { request: TourRequest; onClose: () => void }) {
  useLang();
  const s = useAppState();
  const narrow = useNarrow();
  const chapters = tourChapters(s);
  const tour = onboardingRecord(s)?.tour;
  const ids = chapters.map((c) => c.id as string);
  const currentId = tour?.chapter && ids.includes(tour.chapter) ? tour.chapter : request.chapter && ids.includes(request.chapter) ? request.chapter : ids[0];
  const index = Math.max(0, ids.indexOf(currentId));
  const chapter = chapters[index];
  const seen = tour?.seen ?? [];

  const go = (i: number) => {
    const next = chapters[i];
    if (next) record(t('tour.title'), (d) => openTourChapter(d, next.id));
  };

  // Opening the dialog gives the person a record and opens the chapter shown.
  useEffect(() => {
    if (onboardingRecord(s) && tour?.chapter === currentId) return;
    record(t('tour.title'), (d) => {
      ensureTourRecord(d, new Date());
      if (currentId) openTourChapter(d, currentId);
    });
    // Once, for the chapter the dialog opened on.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.defaultPrevented || typing(e.target) || e.altKey || e.ctrlKey || e.metaKey) return;
      if (e.key === 'ArrowRight' && index < chapters.length - 1) {
        e.preventDefault();
        go(index + 1);
      } else if (e.key === 'ArrowLeft' && index > 0) {
        e.preventDefault();
        go(index - 1);
      }
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  });

  if (!chapter) return null;
  const last = index === chapters.length - 1;
  const texts = chapterText(s, chapter);

  const skip = () => {
    record(t('firstRun.skip'), (d) => skipTour(d, new Date()));
    showToast(t('tour.laterToast'));
    onClose();
  };
  const done = () => {
    record(t('tour.done'), (d) => finishTour(d, new Date()));
    onClose();
  };

  return (
    <DialogFrame
      title={t('tour.title')}
      icon={<GraduationCap size={18} aria-hidden="true" />}
      width={940}
      className="tour-dialog"
      onClose={onClose}
      footer={
        <div className="tour-foot">
          <Button variant="ghost" onClick={skip}>
            {t('firstRun.skip')}
          </Button>
          <span className="tour-gap" />
          <span className="tour-of">{t('tour.of', { n: index + 1, count: chapters.length })}</span>
          <Button disabled={index === 0} onClick={() => go(index - 1)}>
            {t('common.back')}
          </Button>
          {last ? (
            <Button variant="primary" onClick={done}>
              {t('firstRun.finish')}
            </Button>
          ) : (
            <Button variant="primary" onClick={() => go(index + 1)}>
              {t('common.next')}
            </Button>
          )}
        </div>
      }
    >
      <div className="tour-body" data-dialog="tour" data-chapter={chapter.id}>
        {!narrow && (
          <nav className="tour-list" aria-label={t('tour.title')}>
            <ol>
              {chapters.map((c, i) => {
                const on = i === index;
                const ticked = !on && seen.includes(c.id);
                return (
                  <li key={c.id}>
                    <button type="button" className={`tour-item${on ? ' is-current' : ''}`} aria-current={on ? 'step' : undefined} onClick={() => go(i)}>
                      <span className="tour-mark" aria-hidden="true">
                        {ticked ? <Check size={14} /> : i + 1}
                      </span>
                      {chapterText(s, c).title}
                    </button>
                  </li>
                );
              })}
            </ol>
          </nav>
        )}
        <div className="tour-main">
          <TourMedia id={chapter.id} label={texts.title} className="tour-clip" />
          {narrow && (
            <span className="tour-dots" aria-hidden="true">
              {chapters.map((c, i) => (
                <span key={c.id} className={i === index ? 'is-current' : seen.includes(c.id) ? 'is-seen' : ''} />
              ))}
            </span>
          )}
          <h3 className="tour-title">{texts.title}</h3>
          <p className="tour-text">{texts.text}</p>
          {texts.change && <p className="tour-change">{texts.change}</p>}
        </div>
      </div>
    </DialogFrame>
  );
}
