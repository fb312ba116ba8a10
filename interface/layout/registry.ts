// What the areas hand the frame. The frame never imports an area: each area's
// `register` (called once by the entry's wiring step, shell/start.tsx) puts its
// views, dialogs, palette sources, drop targets, tab targets, frame parts and
// the commands of the frame's menus in here, and the frame asks these tables. Views, dialogs and parts are loaders,
// so each stays a chunk of its own until it is first shown.
//
// Every `register…` answers a disposer that takes the entry out again; a key
// taken twice fails at once, so two areas can never silently fight over a tab
// or a dialog type.
import type { ComponentType } from 'react';
import type { DragPayload, DropTarget } from './dnd/engine';
import type { PaletteSources } from './palette/sources';
import type { ViewProps } from './viewTable';
import { areasWired } from './areaWiring';

export { hasView, onViewsChange, registerView, viewLoader, type ViewProps } from './viewTable';

export interface DialogRequest {
  type: string;
  [field: string]: unknown;
}

export interface DialogProps {
  request: DialogRequest;
  onClose: () => void;
}

type Loader<T> = () => Promise<{ default: T }>;
// A component of whatever props its caller hands it (a dialog's request, a part's props).
type AnyComponent = ComponentType<never>;
export type ViewModule = { default: ComponentType<ViewProps> };
export type DialogModule = { default: ComponentType<DialogProps> };

/**
 * The places of the frame that an area fills with a part of its own:
 * "transfers" the title bar's transfers button, "project-peek" the project's
 * quick view beside the tabs (props {projectId, onClose}), "draft-attachments"
 * the attachment row of a mail draft (props of the files side's row).
 */
export type FramePart = 'transfers' | 'project-peek' | 'draft-attachments' | 'sign-in' | 'onboarding' | 'account-banner' | 'setup-step' | 'tour-offer' | 'tips' | 'setup-banner' | 'prereq-list';

/**
 * A drop onto a tab, or onto a project's row, that an area handles: the label
 * shown at the pointer and the action. `menu` asks for the "Send to" menu,
 * where a target that would first have to create something is left out.
 */
export interface DropOffer {
  label: string;
  run: (payload: DragPayload) => void;
  effect?: DropTarget['effect'];
}
export type TabTargetRule = (payload: DragPayload, options: { menu: boolean }) => DropOffer | null;
export type ProjectDropRule = (payload: DragPayload, projectId: string) => DropOffer | null;

function table<T>(what: string) {
  const entries = new Map<string, T>();
  return {
    add(key: string, value: T): () => void {
      if (entries.has(key)) throw new Error(`${what} "${key}" is registered twice`);
      entries.set(key, value);
      return () => {
        if (entries.get(key) === value) entries.delete(key);
      };
    },
    get: (key: string): T | undefined => entries.get(key),
    values: (): T[] => [...entries.values()],
  };
}

const dialogs = table<Loader<AnyComponent>>('dialog');
const parts = table<Loader<AnyComponent>>('frame part');
const projectDrops = table<ProjectDropRule>('project drop');
const commands = table<(...args: string[]) => void>('command');
const paletteSources = table<() => Promise<PaletteSources>>('palette source');
let loadedSources: PaletteSources[] = [];


/** The component of a dialog type, opened with `openDialog({ type, … })`. */
export const registerDialog = (type: string, load: Loader<AnyComponent>) => dialogs.add(type, load);
export const dialogLoader = (type: string) => dialogs.get(type) as Loader<ComponentType<DialogProps>> | undefined;

/** A part of the frame that an area draws (see `FramePart`). */
export const registerPart = (name: FramePart, load: Loader<AnyComponent>) => parts.add(name, load);
export const partLoader = (name: FramePart) => parts.get(name) as Loader<ComponentType<Record<string, unknown>>> | undefined;

const tabTargets = table<{ tab: string; rule: TabTargetRule }>('tab target');

/** An area's own drop handling on a tab (named, since several areas may take drops on one tab); the frame's rules for that tab come after it. */
export const registerTabTarget = (name: string, tab: string, rule: TabTargetRule) => tabTargets.add(name, { tab, rule });
export function tabTargetOffer(tab: string, payload: DragPayload, options: { menu: boolean }): DropOffer | null {
  for (const target of tabTargets.values()) {
    const offer = target.tab === tab ? target.rule(payload, options) : null;
    if (offer) return offer;
  }
  return null;
}

/** What a project's row (sidebar, drawer) does with a payload of the area's kind. */
export const registerProjectDrop = (name: string, rule: ProjectDropRule) => projectDrops.add(name, rule);
export function projectDropOffer(payload: DragPayload, projectId: string): DropOffer | null {
  for (const rule of projectDrops.values()) {
    const offer = rule(payload, projectId);
    if (offer) return offer;
  }
  return null;
}

/**
 * The palette's sources beyond the state tree (file names and contents, pasted
 * locations, recent files), loaded with the palette (`loadPaletteSources`).
 */
export const registerPaletteSource = (name: string, load: () => Promise<PaletteSources>) => paletteSources.add(name, load);

/** Loads every registered source; a source that fails to load is left out (the palette keeps to the state tree). */
export async function loadPaletteSources(): Promise<void> {
  // A palette opened before the areas are wired would miss their sources.
  await areasWired();
  const settled = await Promise.allSettled(paletteSources.values().map((load) => load()));
  loadedSources = settled.flatMap((s) => (s.status === 'fulfilled' ? [s.value] : (console.error('Palette', s.reason), [])));
}

/** The first loaded source that offers `key`. */
export function paletteSource<K extends keyof PaletteSources>(key: K): PaletteSources[K] | undefined {
  for (const source of loadedSources) if (source[key]) return source[key];
  return undefined;
}

/**
 * A command that one of the frame's menus offers for an area ("files.linkFolder"
 * in a project's menu); the entry hides while no area registered it.
 */
export const registerCommand = (name: string, run: (...args: string[]) => void) => commands.add(name, run);
export const hasCommand = (name: string): boolean => commands.get(name) !== undefined;
export function runCommand(name: string, ...args: string[]): void {
  commands.get(name)?.(...args);
}
