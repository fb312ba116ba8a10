// Quick look over the files view: text files open in an editor (with a
// rendered view for Markdown), archive entries are read from the archive's
// bytes and shown read-only. Ctrl+S saves only when the text changed.
import { useEffect, useMemo, useRef, useState } from 'react';
import { X } from 'lucide-react';
import { strFromU8 } from 'fflate';
import type { FileNode } from '../../state/core/records';
import { extOf, isTextLike, typeLabel } from '../../state/domain/files/fileTree';
import { formatBytes } from '../../state/core/format';
import { t } from '../../shell/lang';
import { zipExtract } from './filesZip';
import { renderMarkdown } from './markdown';
import { KindPreview, ownPreviewKind } from '../preview/viewers';

interface TextProps {
  node: FileNode;
  archiveBytes: Uint8Array | null;
  entryPath: string | null;
  onSave: (text: string) => void;
}

/** The editor itself: head with marks, switch and save, then the text (or the rendered Markdown). */
export function TextEditor({ node, archiveBytes, entryPath, onSave, onClose, inline }: TextProps & { onClose?: () => void; inline?: boolean }) {
  const fromArchive = entryPath !== null;
  const stored = node.content?.type === 'text' ? node.content.text : null;
  const entryText = useMemo(() => {
    if (!fromArchive || !archiveBytes || !isTextLike(node)) return null;
    const [entry] = zipExtract(archiveBytes, [entryPath!]);
    return entry ? strFromU8(entry.data) : null;
  }, [fromArchive, archiveBytes, entryPath, node]);
  const original = fromArchive ? entryText : stored;
  const [text, setText] = useState(original ?? '');
  const [saved, setSaved] = useState(original ?? '');
  const ext = extOf(node.name);
  const renders = ext === 'md' || ext === 'markdown';
  const [mode, setMode] = useState<'view' | 'text'>(renders ? 'view' : 'text');
  const [html, setHtml] = useState('');
  const readOnly = fromArchive || node.id.startsWith('@');
  const dirty = !readOnly && text !== saved;
  useEffect(() => {
    setText(original ?? '');
    setSaved(original ?? '');
  }, [original]);

  useEffect(() => {
    if (!renders || mode !== 'view') return;
    let live = true;
    void renderMarkdown(text).then((h) => live && setHtml(h));
    return () => {
      live = false;
    };
  }, [renders, mode, text]);

  const save = () => {
    if (!dirty) return;
    onSave(text);
    setSaved(text);
  };

  return (
    <div
      className={`fv-text${inline ? ' is-inline' : ''}`}
      onKeyDown={(e) => {
        if ((e.ctrlKey || e.metaKey) && e.key.toLowerCase() === 's') {
          e.preventDefault();
          e.stopPropagation();
          save();
        }
      }}
    >
      <div className="fv-look-head">
        <strong className="fv-look-title">{node.name}</strong>
        {dirty && <span className="fv-look-mark">{t('files.modified')}</span>}
        {readOnly && original !== null && <span className="fv-look-mark">{t('files.readonly')}</span>}
        {renders && original !== null && (
          <div className="fv-look-switch" role="radiogroup" aria-label={t('common.display')}>
            <button type="button" role="radio" aria-checked={mode === 'view'} onClick={() => setMode('view')}>
              {t('common.preview')}
            </button>
            <button type="button" role="radio" aria-checked={mode === 'text'} onClick={() => setMode('text')}>
              {readOnly ? t('common.display') : t('files.editText')}
            </button>
          </div>
        )}
        {!readOnly && original !== null && (
          <button type="button" className={`fv-btn${dirty ? ' is-primary' : ''}`} onClick={save} disabled={!dirty} title="Ctrl+S">
            {t('common.save')}
          </button>
        )}
        {onClose && (
          <button type="button" className="fv-btn fv-look-close" aria-label={t('files.closePreview')} onClick={onClose}>
            <X size={16} aria-hidden="true" />
          </button>
        )}
      </div>
      {original === null && !inline && ownPreviewKind(node) ? (
        <div className="fv-look-body">
          <KindPreview node={node} full />
        </div>
      ) : original === null ? (
        <div className="fv-look-info">
          <p>{typeLabel(node)}</p>
          <p>{formatBytes(node.size ?? 0)}</p>
        </div>
      ) : renders && mode === 'view' ? (
        // The HTML is sanitised by renderMarkdown: no scripts, styles, forms, frames or remote images.
        <div className={inline ? 'fvp-md' : 'fv-look-md'} dangerouslySetInnerHTML={{ __html: html }} />
      ) : (
        <textarea
          className="fv-look-text"
          value={text}
          readOnly={readOnly}
          spellCheck={false}
          aria-label={node.name}
          onChange={(e) => setText(e.target.value)}
        />
      )}
    </div>
  );
}

/** Quick look over the view: the editor in a modal frame; Escape closes it. */
export function TextLook({ onClose, ...props }: TextProps & { onClose: () => void }) {
  const frame = useRef<HTMLDivElement>(null);
  useEffect(() => {
    const back = document.activeElement as HTMLElement | null;
    frame.current?.querySelector<HTMLElement>('textarea, .fv-look-close')?.focus();
    return () => back?.focus?.();
  }, []);
  return (
    <div className="fv-look-backdrop" onMouseDown={(e) => e.target === e.currentTarget && onClose()}>
      <div
        ref={frame}
        className="fv-look"
        role="dialog"
        aria-modal="true"
        aria-label={props.node.name}
        onKeyDown={(e) => {
          e.stopPropagation();
          if (e.key === 'Escape') {
            e.preventDefault();
            onClose();
          }
        }}
      >
        <TextEditor {...props} onClose={onClose} />
      </div>
    </div>
  );
}
