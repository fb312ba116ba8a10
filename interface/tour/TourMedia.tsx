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
  const [src, setSrc] = useState<string | null>(null);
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

  // The desktop's web view plays media from memory but not from the program's own address
  // scheme, so the clip is fetched and played from a blob there and in the browser alike.
  useEffect(() => {
    if (!shown) return;
    let url: string | null = null;
    let gone = false;
    fetch(clipUrl(id, 'webm', lang))
      .then((r) => {
        if (!r.ok) throw new Error(`clip ${r.status}`);
        return r.blob();
      })
      .then((blob) => {
        if (gone) return;
        url = URL.createObjectURL(blob.type === 'video/webm' ? blob : new Blob([blob], { type: 'video/webm' }));
        setSrc(url);
      })
      .catch(() => {
        if (!gone) setFailed(true);
      });
    return () => {
      gone = true;
      if (url) URL.revokeObjectURL(url);
    };
  }, [shown, id, lang]);

  useEffect(() => {
    const el = video.current;
    if (!el || !src) return;
    // A refused play (no autoplay here) leaves the poster standing.
    try {
      el.load();
      el.play()?.catch(() => {});
    } catch {
      // A page without media playback keeps the poster.
    }
  }, [src]);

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
      data-clip={id}
      onError={() => setFailed(true)}
    >
      {src && <source src={src} type="video/webm" onError={() => setFailed(true)} />}
    </video>
  );
}
