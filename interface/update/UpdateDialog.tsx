// The update dialog: offers the downloaded release with its notes and the restart, shows a
// running check's progress, and after an update tells what is new in the installed version.
import { Download, Sparkles } from 'lucide-react';
import { Button, DialogFrame } from '../kit/primitives';
import { t } from '../shell/lang';
import { formatBytes } from '../state/core/format';
import { installUpdate } from './update';
import { noteLines, notesText, useUpdateState, type UpdateNotes, type UpdateProgress } from './update-state';
import './update.css';

function Notes({ notes }: { notes: UpdateNotes | undefined }) {
  const lines = noteLines(notesText(notes));
  if (!lines.length) return null;
  return (
    <div className="up-notes">
      {lines.map((line, i) => (
        <p key={i} className={line.bullet ? 'up-note is-bullet' : 'up-note'}>
          {line.text}
        </p>
      ))}
    </div>
  );
}

function Progress({ progress }: { progress: UpdateProgress | undefined }) {
  const total = progress?.total ?? null;
  const known = progress !== undefined && total !== null && total > 0;
  const percent = known ? Math.round((Math.min(progress.downloaded, total) / total) * 100) : undefined;
  const text = known ? t('update.downloading', { done: formatBytes(progress.downloaded), total: formatBytes(total) }) : t('update.checking');
  return (
    <div className="up-progress">
      <div
        className={known ? 'up-bar' : 'up-bar is-unknown'}
        role="progressbar"
        aria-label={text}
        aria-valuemin={0}
        aria-valuemax={100}
        {...(percent !== undefined ? { 'aria-valuenow': percent } : {})}
      >
        <div className="up-bar-fill" style={percent !== undefined ? { width: `${percent}%` } : undefined} />
      </div>
      <p className="up-progress-text" aria-live="polite">
        {text}
      </p>
    </div>
  );
}

export default function UpdateDialog({ request, onClose }: { request: { type: string; notice?: unknown }; onClose: () => void }) {
  const s = useUpdateState();
  if (request.notice === true && s.notice) {
    return (
      <DialogFrame
        title={t('update.newIn', { version: s.notice.to })}
        icon={<Sparkles size={18} aria-hidden="true" />}
        width={480}
        onClose={onClose}
        footer={
          <Button variant="primary" onClick={onClose}>
            {t('common.close')}
          </Button>
        }
      >
        <div className="up-body">
          <Notes notes={s.notice.notes} />
        </div>
      </DialogFrame>
    );
  }
  const installing = s.phase === 'installing';
  // While the install runs the program is about to restart: the dialog stays until it does.
  const close = installing ? () => {} : onClose;
  return (
    <DialogFrame
      title={s.info ? t('update.title', { version: s.info.version }) : t('update.checkForUpdates')}
      icon={<Download size={18} aria-hidden="true" />}
      width={480}
      onClose={close}
      footer={
        <>
          <Button variant="ghost" disabled={installing} onClick={onClose}>
            {t('update.later')}
          </Button>
          <Button variant="primary" disabled={s.phase !== 'ready'} onClick={() => void installUpdate()}>
            {installing ? t('update.installing') : t('update.restartNow')}
          </Button>
        </>
      }
    >
      <div className="up-body">
        {(s.phase === 'checking' || s.phase === 'downloading') && <Progress progress={s.progress} />}
        <Notes notes={s.info?.notes} />
        {s.phase === 'error' && s.error && (
          <p className="up-error" role="alert">
            {s.error}
          </p>
        )}
      </div>
    </DialogFrame>
  );
}
