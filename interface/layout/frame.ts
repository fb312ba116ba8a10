// The frame's public entry: the one module of layout/ that the areas (files,
// projects, mail and every view to come) import. It hands out the registries
// through which an area puts its views, dialogs, palette sources, drop and
// tab targets and frame parts into the frame, and the frame's services that a
// view calls: toasts, dialogs and confirmations, the project picker, panes,
// the drag engine and item clipboard, and the sidebar's project functions.
// Anything not named here is the frame's own business.
export {
  registerCommand,
  registerDialog,
  registerPaletteSource,
  registerPart,
  registerProjectDrop,
  registerTabTarget,
  registerView,
  runCommand,
  type DialogModule,
  type DialogProps,
  type DialogRequest,
  type DropOffer,
  type FramePart as FramePartName,
  type ProjectDropRule,
  type TabTargetRule,
  type ViewModule,
  type ViewProps,
} from './registry';
export type { PaletteSources } from './palette/sources';
export type { Located, PaletteEntry } from './palette/paletteList';

export { dismissToast, showToast } from './toasts';
export { copyText } from '../kit/copyText';
export { closeDialog, openDialog, setLoudNoticeToast, useOpenDialog } from './overlays';
export { askConfirm, type ConfirmRequest } from './confirm';
export { areasWired } from './areaWiring';
export { askProject } from './PaletteHost';
export { hasDialog } from './views';
export { helpGroups } from './ShortcutHelp';
export { FramePart } from './FramePart';
export { skeletonTree } from './skeleton';
export { fitWidth, Pane, PaneDivider, Panes, useColumnWidths, usePaneWidth, type ColumnSpec } from './panes';

export { resolveAt, setHostFileDrag, showCursorLabel, startItemDrag, startNativeDrag, endNativeDrag, useDropZone, type DragPayload, type DropTarget } from './dnd/engine';
export { currentClip, onClipChange, setClip, useClipSource, type Clip, type ClipSource } from './dnd/clipboard';
export { sendToEntries, sendToMenu } from './dnd/tabTargets';

export { placeOfProject, revealProject } from './reveal';
export { onlyFilesDiffer, useTreeBesideFiles } from './frameState';
export { partsText, releaseMenuEntry, releaseProjects } from './release';
export { useUiMemory } from './storedFlags';
export { setAppUpdate } from './accountMenu';
export { dropFromWindow, hoverFromWindow, registerWindowBridge, setWindowDrag } from './dnd/engine';
export { scanProjectFolders } from './projectScan';
export { startSearchWarm } from './palette/searchWarm';
export { usePalette as usePaletteOpen } from './uiState';
