// One chapter's clip: a silent looping video that starts loading only once it
// is on screen, and its still when the video or its file fails.
import { useEffect, useRef, useState } from 'react';
import { t, useLang } from '../shell/lang';
import { clipUrl } from './media';

export interface TourMediaProps {
  id: string;
  label: string;
  className?: string;
}

export function TourMedia(props: TourMediaProps) {
  // A new chapter starts over: not yet seen, not failed.
  return <Clip key={props.id} {...props} />;
}

function Clip({ id, label, className }: TourMediaProps) {
  const lang = useLang();
  const video = useRef<HTMLVideoElement>(null);
  const [shown, setShown] = useState(false);
  const [failed, setFailed] = useState(false);
  const poster = clipUrl(id, 'jpg', lang);

  useEffect(() => {
    const el = video.current;
    if (!el || shown) return;
    if (typeof IntersectionObserver === 'undefined') {
      setShown(true);
      return;
    }
    const watch = new IntersectionObserver((entries) => {
      if (entries.some((e) => e.isIntersecting)) setShown(true);
    });
    watch.observe(el);
    return () => watch.disconnect();
  }, [shown]);

  useEffect(() => {
    const el = video.current;
    if (!el || !shown) return;
    // A refused play (no autoplay here) leaves the poster standing.
    try {
      el.load();
      el.play()?.catch(() => {});
    } catch {
      // A page without media playback keeps the poster.
    }
  }, [shown]);

  const classes = `tour-media${className ? ` ${className}` : ''}`;
  if (failed) return <img className={classes} src={poster} alt={label} title={t('tour.videoFailed')} data-fallback="" />;
  return (
    <video
      ref={video}
      className={classes}
      muted
      loop
      playsInline
      autoPlay
      preload="none"
      poster={poster}
      aria-label={label}
      onError={() => setFailed(true)}
    >
      {shown && <source src={clipUrl(id, 'webm', lang)} type="video/webm" onError={() => setFailed(true)} />}
    </video>
  );
}
