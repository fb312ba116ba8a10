// Quick look over the files view: text files open in an editor (with a
// rendered view for Markdown), archive entries are read from the archive's
// bytes and shown read-only. Ctrl+S saves only when the text changed. Opened
// from a content hit, a find bar steps through the hit's spots (F3, Shift+F3).
import { useEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import { ChevronDown, ChevronUp, Download, ExternalLink, Info, Share2, Trash2, X } from 'lucide-react';
import type { FileNode } from '../../state/core/records';
import { getState } from '../../state/core/store';
import { rootById } from '../../state/domain/files/fileTree';
import { nodeWebUrl, officeWebLink } from '../../state/domain/m365/m365Links';
import { extOf, typeLabel } from '../../state/domain/files/fileTree';
import { formatBytes } from '../../state/core/format';
import { t } from '../../shell/lang';
import { saveEditedText, useEditable } from './editableText';
import { renderMarkdown } from './markdown';
import { PreviewPane, offersPreview } from '../preview/PreviewPane';
import { GeneratedPicture } from '../preview/GeneratedPicture';
import { sourceFromNode } from '../preview/source';
import { openExternal } from '../../kit/shellLinks';
import { fileIndex } from './fileindex';
import type { ContentHit } from './contentSearch';
import { asPages, spotContext, type TextPage } from './findText';
import { spotPosition } from './ContentsSection';
import { shortcutLabel } from '../../kit/shortcut';

/** Where quick look was opened from a content hit: the hit and the spot shown. */
export interface FindAt {
  hit: ContentHit;
  at: number;
}

interface TextProps {
  node: FileNode;
  archiveBytes: Uint8Array | null;
  entryPath: string | null;
}

/** The editor itself: head with marks, switch and save, then the text (or the rendered Markdown). */
/** The largest generated picture in quick look; the look's own size fits it further. */
const LOOK_PICTURE_WIDTH = 1200;
const LOOK_PICTURE_HEIGHT = 900;

export function TextEditor({ node, archiveBytes, entryPath, onClose, inline, jump, bar, shownPage }: TextProps & { onClose?: () => void; inline?: boolean; jump?: { line: number; word: string } | null; bar?: ReactNode; shownPage?: number }) {
  const fromArchive = entryPath !== null;
  const archive = useMemo(() => (fromArchive && archiveBytes ? { bytes: archiveBytes, path: entryPath! } : null), [fromArchive, archiveBytes, entryPath]);
  const editable = useEditable(node, archive);
  const original = editable.state === 'ready' ? editable.text : null;
  const [text, setText] = useState(original ?? '');
  const [saved, setSaved] = useState(original ?? '');
  const ext = extOf(node.name);
  const renders = ext === 'md' || ext === 'markdown';
  const source = useMemo(() => (node.kind === 'file' && node.content?.type !== 'generated' ? sourceFromNode(node) : null), [node]);
  // A spot to jump to is a line of the text, so Markdown then opens as text.
  const [mode, setMode] = useState<'view' | 'text'>(renders && !jump ? 'view' : 'text');
  const area = useRef<HTMLTextAreaElement>(null);
  const [html, setHtml] = useState('');
  const readOnly = fromArchive || node.id.startsWith('@');
  const dirty = !readOnly && original !== null && text !== saved;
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

  // The spot's line: its matched word selected and scrolled into the upper third.
  useEffect(() => {
    const ta = area.current;
    if (!jump || !ta || mode !== 'text') return;
    const lines = ta.value.split('\n');
    if (jump.line < 1 || jump.line > lines.length) return;
    const start = lines.slice(0, jump.line - 1).reduce((n, l) => n + l.length + 1, 0);
    const inLine = jump.word ? lines[jump.line - 1].toLowerCase().indexOf(jump.word.toLowerCase()) : -1;
    const from = start + Math.max(0, inLine);
    ta.setSelectionRange(from, inLine >= 0 ? from + jump.word.length : from);
    const lineHeight = parseFloat(getComputedStyle(ta).lineHeight) || 20;
    ta.scrollTop = Math.max(0, (jump.line - 1) * lineHeight - ta.clientHeight / 3);
  }, [jump, mode, original]);

  const save = () => {
    if (!dirty || editable.state !== 'ready') return;
    void saveEditedText(node, text, editable.format);
    setSaved(text);
  };
  // Unsaved changes are saved when the editor closes.
  const pending = useRef<() => void>(() => {});
  pending.current = save;
  useEffect(() => () => pending.current(), []);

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
          <button type="button" className={`fv-btn${dirty ? ' is-primary' : ''}`} onClick={save} disabled={!dirty} title={shortcutLabel('Mod S')}>
            {t('common.save')}
          </button>
        )}
        {onClose && (
          <button type="button" className="fv-btn fv-look-close" aria-label={t('files.closePreview')} onClick={onClose}>
            <X size={16} aria-hidden="true" />
          </button>
        )}
      </div>
      {bar}
      {editable.state === 'gone' ? (
        <div className="fv-look-info">
          <p>{t('files.contentNoLongerAvailable')}</p>
        </div>
      ) : editable.state === 'loading' ? (
        <div className="fv-look-info" aria-busy="true" />
      ) : original === null && !inline && node.content?.type === 'generated' ? (
        <div className="fv-look-body fv-look-generated">
          <GeneratedPicture content={node.content} width={LOOK_PICTURE_WIDTH} height={LOOK_PICTURE_HEIGHT} />
        </div>
      ) : original === null && !inline && source && offersPreview(source) ? (
        <div className="fv-look-body">
          <PreviewPane source={source} full page={shownPage} />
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
          ref={area}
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

/** The find bar: which spot of how many, where it lies, and the text around it. */
function FindBar({ node, find, onStep }: { node: FileNode; find: FindAt; onStep: (step: number) => void }) {
  const { hit, at } = find;
  const spot = hit.spots[at];
  const count = hit.spots.length;
  const [pages, setPages] = useState<TextPage[] | null>(null);
  useEffect(() => {
    let live = true;
    const index = fileIndex();
    if (hit.source === 'local' && index && hit.rootId && hit.rel) {
      void index.fulltextText(hit.rootId, hit.rel).then((raw) => live && setPages(asPages(raw)), () => live && setPages([]));
    } else setPages(node.content?.type === 'text' ? [{ text: node.content.text }] : []);
    return () => {
      live = false;
    };
  }, [hit.key]); // eslint-disable-line react-hooks/exhaustive-deps
  if (!spot) return null;
  const context = pages ? spotContext(pages, spot) : [spot.parts];
  return (
    <div className="fv-find" role="group" aria-label={t('suche.matches')}>
      <div className="fv-find-bar">
        <strong>{t('suche.matches')}</strong>
        <span aria-live="polite">{t('suche.matchOf', { n: at + 1, count })}</span>
        <span className="fvc-pos">{spotPosition(hit, spot)}</span>
        {spot.ocr && (
          <span className="fvc-badge" title={t('suche.ocrTip')}>
            {t('suche.badgeOcr')}
          </span>
        )}
        <span className="fv-find-gap" />
        {hit.webUrl && (
          <button type="button" className="fv-btn" onClick={() => openExternal(hit.webUrl!)}>
            <ExternalLink size={14} aria-hidden="true" />
            {t('suche.openInBrowser')}
          </button>
        )}
        <button type="button" className="fv-btn" aria-label={t('suche.prevMatch')} title={`${t('suche.prevMatch')} (Shift+F3)`} disabled={count < 2} onClick={() => onStep(-1)}>
          <ChevronUp size={16} aria-hidden="true" />
        </button>
        <button type="button" className="fv-btn" aria-label={t('suche.nextMatch')} title={`${t('suche.nextMatch')} (F3)`} disabled={count < 2} onClick={() => onStep(1)}>
          <ChevronDown size={16} aria-hidden="true" />
        </button>
      </div>
      <div className="fv-find-context">
        {context.map((parts, i) => (
          <p key={i}>{parts.map((p, j) => (j % 2 ? <mark key={j}>{p}</mark> : <span key={j}>{p}</span>))}</p>
        ))}
      </div>
    </div>
  );
}

/** What the narrow layout's quick look offers for the shown file. */
export interface LookActions {
  onShare(n: FileNode): void;
  onOpenUrl(url: string): void;
  onDownload(n: FileNode): void;
  onInfo(n: FileNode): void;
  onDelete(n: FileNode): void;
}

/** The narrow layout's line under the head: which file of how many, its size, and what to do with it. */
function NarrowLookBar({ node, position, actions }: { node: FileNode; position: { index: number; count: number } | null; actions: LookActions }) {
  const state = getState();
  const root = rootById(state, node.rootId);
  const real = !node.id.startsWith('@');
  // An Office file opens in its app for the web, anything else at its own address.
  const office = real && root ? officeWebLink(state, root, node) : undefined;
  const web = real && root ? (office ?? nodeWebUrl(state, root, node)) : undefined;
  return (
    <div className="fv-look-narrow" role="toolbar" aria-label={node.name}>
      <span className="fv-look-count">
        {position ? `${t('mobil3.ofCount', position)} · ` : ''}
        {formatBytes(node.size ?? 0)}
      </span>
      {real && (
        <button type="button" className="fv-btn" aria-label={t('mobil3.share')} title={t('mobil3.share')} onClick={() => actions.onShare(node)}>
          <Share2 size={16} aria-hidden="true" />
        </button>
      )}
      {web && (
        <button type="button" className="fv-btn" aria-label={office ? t('mobil3.openIn') : t('mobil3.openInBrowser')} title={office ? t('mobil3.openIn') : t('mobil3.openInBrowser')} onClick={() => actions.onOpenUrl(web)}>
          <ExternalLink size={16} aria-hidden="true" />
        </button>
      )}
      <button type="button" className="fv-btn" aria-label={t('common.download')} title={t('common.download')} onClick={() => actions.onDownload(node)}>
        <Download size={16} aria-hidden="true" />
      </button>
      {real && (
        <button type="button" className="fv-btn" aria-label={t('mobil3.info')} title={t('mobil3.info')} onClick={() => actions.onInfo(node)}>
          <Info size={16} aria-hidden="true" />
        </button>
      )}
      {real && (
        <button type="button" className="fv-btn is-danger" aria-label={t('common.delete')} title={t('common.delete')} onClick={() => actions.onDelete(node)}>
          <Trash2 size={16} aria-hidden="true" />
        </button>
      )}
    </div>
  );
}

/** Quick look over the view: the editor in a modal frame; Escape or Space closes it. */
export function TextLook({ onClose, find, onFind, onStep, swipe, narrow, ...props }: TextProps & {
  onClose: () => void;
  find?: FindAt | null;
  onFind?: (at: number) => void;
  /** The previous (-1) or next (1) file of the list: Left and Right, and in the narrow layout a horizontal swipe. */
  onStep?: (by: 1 | -1) => void;
  swipe?: boolean;
  /** The narrow layout's own bar: the file's place in the list and its actions. */
  narrow?: { position: { index: number; count: number } | null; actions: LookActions } | null;
}) {
  const frame = useRef<HTMLDivElement>(null);
  const swipeFrom = useRef<{ x: number; y: number } | null>(null);
  const count = find?.hit.spots.length ?? 0;
  const step = (by: number) => {
    if (!find || count < 2) return;
    onFind?.((find.at + by + count) % count);
  };
  const spot = find?.hit.spots[find.at];
  const jump = useMemo(() => (spot?.line ? { line: spot.line, word: spot.parts[1] ?? '' } : null), [spot]);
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
          const inField = !!(e.target as HTMLElement).closest('textarea, input, select, button, a[href], [contenteditable="true"]');
          if (e.key === 'Escape' || (e.key === ' ' && !inField && !e.ctrlKey && !e.metaKey)) {
            e.preventDefault();
            onClose();
          } else if (e.key === 'F3' && find) {
            e.preventDefault();
            step(e.shiftKey ? -1 : 1);
          } else if ((e.key === 'ArrowLeft' || e.key === 'ArrowRight') && onStep && !e.altKey && !(e.target as HTMLElement).closest('textarea, input')) {
            e.preventDefault();
            onStep(e.key === 'ArrowLeft' ? -1 : 1);
          }
        }}
        // Touch events, not pointer events: those are cancelled once the browser starts panning.
        onTouchStart={(e) => {
          const f = e.touches[0];
          swipeFrom.current = swipe && e.touches.length === 1 && f ? { x: f.clientX, y: f.clientY } : null;
        }}
        onTouchEnd={(e) => {
          const from = swipeFrom.current;
          const f = e.changedTouches[0];
          swipeFrom.current = null;
          if (!from || !f || !onStep) return;
          const dx = f.clientX - from.x;
          const dy = f.clientY - from.y;
          // A clear sideways swipe: far enough, and mostly sideways.
          if (Math.abs(dx) > 64 && Math.abs(dx) > 2 * Math.abs(dy)) onStep(dx < 0 ? 1 : -1);
        }}
        onTouchCancel={() => {
          swipeFrom.current = null;
        }}
      >
        <TextEditor {...props} onClose={onClose} jump={jump} shownPage={spot?.page} bar={
          <>
            {narrow && <NarrowLookBar node={props.node} position={narrow.position} actions={narrow.actions} />}
            {find && <FindBar node={props.node} find={find} onStep={step} />}
          </>
        } />
      </div>
    </div>
  );
}
