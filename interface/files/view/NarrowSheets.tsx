// The narrow layout's own controls: the floating New button with its sheet, the bar of a
// selection, and the folder sheet that picks where items are moved, copied or saved.
import { useMemo, useRef, useState } from 'react';
import { NEW_KIND_ORDER, NEW_KINDS, type NewKind } from './newKinds';
import { ArrowLeft, Camera, Check, ChevronRight, Copy, FilePlus, Folder, FolderInput, FolderPlus, MoreHorizontal, Plus, Share2, Trash2, Upload, X } from 'lucide-react';
import type { AppState, FileNode, FileRoot } from '../../state/core/records';
import { mutate } from '../../state/core/store';
import { COMPANY_ROOT, createFolder, isInside, nodeById, personalRootId, projectRoots, rootById, rootLabel } from '../../state/domain/files/fileTree';
import { t } from '../../shell/lang';
import { BottomSheet } from '../../kit/Sheet';
import { foldersOf } from '../../kit/dialogs';
import type { Selection } from '../../kit/selection';
import type { MenuEntries } from '../../kit/menu';
import { isPseudo } from './viewItems';

type Into = { rootId: string; parentId: string | null };

/** The places a folder sheet starts from: the user's own root, the company's, then the projects'. */
export function sheetRoots(state: AppState): FileRoot[] {
  const own = state.me ? rootById(state, personalRootId(state.me)) : undefined;
  const company = rootById(state, COMPANY_ROOT);
  return [own, company, ...projectRoots(state)].filter((r): r is FileRoot => !!r);
}

/** Folders of a place, by name; a folder being moved (or lying inside one) cannot take the items. */
export function sheetFolders(state: AppState, at: Into, moving: readonly string[]): { node: FileNode; blocked: boolean }[] {
  return foldersOf(state, at.rootId, at.parentId).map((node) => ({ node, blocked: moving.some((id) => id === node.id || isInside(state, node.id, id)) }));
}

export interface FolderSheetProps {
  state: AppState;
  /** "save" picks a folder only; move and copy can be switched into each other. */
  mode: 'move' | 'copy' | 'save';
  ids: readonly string[];
  start: Into | null;
  onPick: (into: Into, mode: 'move' | 'copy' | 'save') => void;
  onClose: () => void;
}

export function FolderSheet({ state, mode: first, ids, start, onPick, onClose }: FolderSheetProps) {
  const [mode, setMode] = useState(first);
  const [at, setAt] = useState<Into | null>(start);
  const roots = useMemo(() => sheetRoots(state), [state]);
  // Neither a move nor a copy can go into one of its own folders; only a move says why.
  const folders = at ? sheetFolders(state, at, ids) : [];
  const place = at ? (at.parentId ? nodeById(state, at.parentId)?.name : rootById(state, at.rootId) ? rootLabel(state, rootById(state, at.rootId)!) : '') : t('mobil3.storages');
  const title = mode === 'save' ? t('mobil3.chooseFolder') : mode === 'move' ? t('mobil3.moveItems', { count: ids.length }) : t('mobil3.copyItems', { count: ids.length });
  const blockedHere = !!at?.parentId && ids.some((id) => id === at.parentId || isInside(state, at.parentId!, id));
  const back = () => {
    if (!at) return onClose();
    const parent = at.parentId ? nodeById(state, at.parentId) : undefined;
    setAt(parent ? { rootId: at.rootId, parentId: parent.parentId } : null);
  };
  const newFolder = () => {
    if (!at) return;
    let made = '';
    mutate(t('common.newFolder'), (d) => {
      made = createFolder(d, at.rootId, at.parentId);
    });
    setAt({ rootId: at.rootId, parentId: made });
  };
  return (
    <BottomSheet label={title} onClose={onClose} full className="fv-sheet" head={
      <div className="fv-sheet-head">
        <button type="button" className="fv-btn" aria-label={t('common.back')} onClick={back}>
          <ArrowLeft size={18} aria-hidden="true" />
        </button>
        <div className="fv-sheet-titles">
          <h2>{title}</h2>
          <span className="is-dim">{place}</span>
        </div>
      </div>
    }>
      {mode !== 'save' && (
        <div className="fv-sheet-switch" role="radiogroup" aria-label={title}>
          {(['move', 'copy'] as const).map((m) => (
            <button key={m} type="button" role="radio" aria-checked={mode === m} className={mode === m ? 'is-on' : ''} onClick={() => setMode(m)}>
              {m === 'move' ? t('mobil3.moveMode') : t('mobil3.copyMode')}
            </button>
          ))}
        </div>
      )}
      <ul className="fv-sheet-list" aria-label={place}>
        {!at && roots.map((r) => (
          <li key={r.id}>
            <button type="button" className="fv-sheet-row" onClick={() => setAt({ rootId: r.id, parentId: null })}>
              <Folder size={18} aria-hidden="true" />
              <span className="fv-sheet-label">{rootLabel(state, r)}</span>
              <ChevronRight size={16} aria-hidden="true" />
            </button>
          </li>
        ))}
        {at && folders.map(({ node, blocked }) => (
          <li key={node.id}>
            <button type="button" className="fv-sheet-row" disabled={blocked} onClick={() => setAt({ rootId: node.rootId, parentId: node.id })}>
              <Folder size={18} aria-hidden="true" />
              <span className="fv-sheet-label">{node.name}</span>
              {blocked ? mode === 'move' ? <span className="is-dim">{t('mobil3.willMove')}</span> : null : <ChevronRight size={16} aria-hidden="true" />}
            </button>
          </li>
        ))}
        {at && !folders.length && <li className="fv-sheet-empty is-dim">{t('mobil3.noSubfolders')}</li>}
      </ul>
      {at && (
        <div className="fv-sheet-foot">
          <button type="button" className="fv-btn" onClick={newFolder}>
            <FolderPlus size={16} aria-hidden="true" />
            <span>{t('mobil3.newFolder')}</span>
          </button>
          <button type="button" className="fv-btn is-primary" disabled={blockedHere} onClick={() => onPick(at, mode)}>
            <Check size={16} aria-hidden="true" />
            <span>{mode === 'save' ? t('mobil3.saveHere') : mode === 'move' ? t('mobil3.moveHere') : t('mobil3.copyHere')}</span>
          </button>
        </div>
      )}
    </BottomSheet>
  );
}

const CAMERA_NAME = /^(image|photo|img)/i;
const CAMERA_EXT = /\.(jpe?g|png|heic)$/i;

/** A camera photo's name ("IMG_0042.JPG") becomes the photo's date and time, keeping its extension. */
export function photoName(name: string, at: Date): string {
  const ext = CAMERA_EXT.exec(name);
  if (!ext || !CAMERA_NAME.test(name)) return name;
  const two = (n: number) => String(n).padStart(2, '0');
  const date = `${at.getFullYear()}-${two(at.getMonth() + 1)}-${two(at.getDate())} ${two(at.getHours())}-${two(at.getMinutes())}`;
  return `${t('mobil3.photoName', { date })}${ext[0]}`;
}

export interface NewSheetProps {
  state: AppState;
  into: Into;
  onInto: (into: Into) => void;
  newFolder: (into: Into) => void;
  newDocument: (kind: NewKind, into: Into) => void;
  upload: (files: File[], into: Into) => void;
  templates: MenuEntries;
  onClose: () => void;
}

export function NewSheet({ state, into, onInto, newFolder, newDocument, upload, templates, onClose }: NewSheetProps) {
  const [choosing, setChoosing] = useState(false);
  const [withTemplates, setWithTemplates] = useState(false);
  const photoRef = useRef<HTMLInputElement>(null);
  const fileRef = useRef<HTMLInputElement>(null);
  const root = rootById(state, into.rootId);
  const where = into.parentId ? (nodeById(state, into.parentId)?.name ?? '') : root ? rootLabel(state, root) : '';
  const templateRows = templates.filter((e): e is Exclude<MenuEntries[number], 'divider' | null | undefined | false> => !!e && e !== 'divider');
  const run = (f: () => void) => {
    onClose();
    f();
  };
  const picked = (input: HTMLInputElement, photo = false) => {
    const files = [...(input.files ?? [])].map((f) => (photo ? new File([f], photoName(f.name, new Date(f.lastModified || Date.now())), { type: f.type, lastModified: f.lastModified }) : f));
    input.value = '';
    if (files.length) run(() => upload(files, into));
  };
  if (choosing) {
    return <FolderSheet state={state} mode="save" ids={[]} start={into} onClose={() => setChoosing(false)} onPick={(next) => {
      onInto(next);
      setChoosing(false);
    }} />;
  }
  return (
    <BottomSheet label={t('mobil3.newTitle')} onClose={onClose} className="fv-sheet" head={<h2 className="fv-sheet-title">{t('mobil3.newTitle')}</h2>}>
      <button type="button" className="fv-sheet-row is-place" onClick={() => setChoosing(true)}>
        <Folder size={18} aria-hidden="true" />
        <span className="fv-sheet-label">
          <span className="is-dim">{t('mobil3.saveIn')}</span> {where}
        </span>
        <ChevronRight size={16} aria-hidden="true" />
      </button>
      <ul className="fv-sheet-list">
        <li>
          <button type="button" className="fv-sheet-row" onClick={() => photoRef.current?.click()}>
            <Camera size={18} aria-hidden="true" />
            <span className="fv-sheet-label">{t('mobil3.photo')}</span>
          </button>
          <input ref={photoRef} type="file" accept="image/*" capture="environment" className="fv-file-input" tabIndex={-1} aria-hidden="true" onChange={(e) => picked(e.currentTarget, true)} />
        </li>
        <li>
          <button type="button" className="fv-sheet-row" onClick={() => fileRef.current?.click()}>
            <Upload size={18} aria-hidden="true" />
            <span className="fv-sheet-label">{t('mobil3.upload')}</span>
          </button>
          <input ref={fileRef} type="file" multiple className="fv-file-input" tabIndex={-1} aria-hidden="true" onChange={(e) => picked(e.currentTarget)} />
        </li>
        <li>
          <button type="button" className="fv-sheet-row" onClick={() => run(() => newFolder(into))}>
            <FolderPlus size={18} aria-hidden="true" />
            <span className="fv-sheet-label">{t('mobil3.folder')}</span>
          </button>
        </li>
        {NEW_KIND_ORDER.map((kind) => (
          <li key={kind}>
            <button type="button" className="fv-sheet-row" onClick={() => run(() => newDocument(kind, into))}>
              <FilePlus size={18} aria-hidden="true" />
              <span className="fv-sheet-label">{t(NEW_KINDS[kind].label)}</span>
            </button>
          </li>
        ))}
        {templateRows.length > 0 && (
          <li>
            <button type="button" className="fv-sheet-row" aria-expanded={templateRows.length > 1 ? withTemplates : undefined} onClick={() => (templateRows.length === 1 ? run(() => templateRows[0].onSelect?.()) : setWithTemplates((v) => !v))}>
              <FilePlus size={18} aria-hidden="true" />
              <span className="fv-sheet-label">{t('mobil3.fromTemplate')} …</span>
              <ChevronRight size={16} aria-hidden="true" />
            </button>
          </li>
        )}
        {withTemplates && templateRows.map((e) => (
          <li key={e.label}>
            <button type="button" className="fv-sheet-row is-inner" disabled={e.disabled} onClick={() => run(() => e.onSelect?.())}>
              <span className="fv-sheet-label">{e.label}</span>
            </button>
          </li>
        ))}
      </ul>
    </BottomSheet>
  );
}

export function NewButton({ onClick }: { onClick: () => void }) {
  return (
    <button type="button" className="fv-fab" aria-label={t('mobil3.newTitle')} title={t('mobil3.newTitle')} onClick={onClick}>
      <Plus size={24} aria-hidden="true" />
    </button>
  );
}

export interface SelectionBarProps {
  sel: Selection;
  ids: readonly string[];
  selected: readonly FileNode[];
  setSel: (next: Selection) => void;
  onShare: (n: FileNode) => void;
  onMove: () => void;
  onCopy: () => void;
  onDelete: () => void;
  onMore: (anchor: HTMLElement) => void;
}

export function SelectionBar({ sel, ids, selected, setSel, onShare, onMove, onCopy, onDelete, onMore }: SelectionBarProps) {
  const real = selected.filter((n) => !isPseudo(n.id) && !n.trashedAt);
  const all = sel.ids.length >= ids.length;
  return (
    <div className="fv-selbar" role="toolbar" aria-label={t('mobil.selected', { count: sel.ids.length })}>
      <div className="fv-selbar-top">
        <span className="fv-selbar-count" aria-live="polite">{t('mobil.selected', { count: sel.ids.length })}</span>
        <button type="button" className="fv-btn" onClick={() => setSel(all ? { ids: [], anchor: null, cursor: null } : { ids: [...ids], anchor: ids[0] ?? null, cursor: sel.cursor ?? ids[0] ?? null })}>
          {all ? t('mobil.selectNone') : t('mobil.selectAll')}
        </button>
        <span className="fv-selbar-gap" />
        <button type="button" className="fv-btn" aria-label={t('mobil.endSelection')} title={t('mobil.endSelection')} onClick={() => setSel({ ids: [], anchor: null, cursor: null })}>
          <X size={18} aria-hidden="true" />
        </button>
      </div>
      <div className="fv-selbar-actions">
        {real.length === 1 && (
          <button type="button" className="fv-btn" aria-label={t('files.share')} title={t('files.share')} onClick={() => onShare(real[0])}>
            <Share2 size={18} aria-hidden="true" />
          </button>
        )}
        <button type="button" className="fv-btn" aria-label={t('mobil3.moveMode')} title={t('mobil3.moveMode')} disabled={!real.length} onClick={onMove}>
          <FolderInput size={18} aria-hidden="true" />
        </button>
        <button type="button" className="fv-btn" aria-label={t('mobil3.copyMode')} title={t('mobil3.copyMode')} disabled={!real.length} onClick={onCopy}>
          <Copy size={18} aria-hidden="true" />
        </button>
        <button type="button" className="fv-btn" aria-label={t('common.delete')} title={t('common.delete')} disabled={!real.length} onClick={onDelete}>
          <Trash2 size={18} aria-hidden="true" />
        </button>
        <button type="button" className="fv-btn" aria-label={t('mobil.more')} title={t('mobil.more')} aria-haspopup="menu" onClick={(e) => onMore(e.currentTarget)}>
          <MoreHorizontal size={18} aria-hidden="true" />
        </button>
      </div>
    </div>
  );
}
