// Which preview stages a source offers, in order: the file read by its own
// viewer, the picture its program stored in it, the system's thumbnail, the
// Microsoft 365 thumbnail, and none.
import { HOST_KINDS, ONLINE_READ_MAX, kindOf, previewExt, withinLimit, type PreviewKind } from './kinds';
import type { PreviewSource } from './source';

export type PreviewStage = 'own' | 'embedded' | 'windows' | 'm365' | 'none';

export interface StageEnv {
  /** A signed-in Graph client. */
  graph: boolean;
  /** The host has its preview commands. */
  hostPreview: boolean;
  /** A Windows host: it has a system thumbnail. */
  windows: boolean;
  /** The kinds an own viewer is built for. */
  viewers: ReadonlySet<PreviewKind>;
}

const RAW = 'cr2 cr3 nef nrw arw srf sr2 dng raf orf rw2 pef srw x3f 3fr erf kdc mrw raw rwl iiq';
const EMBEDDED_EXTS = new Set(`pptx pptm ppsx potx odt ods odp odg pages numbers key dwg psd psb eps skp ${RAW}`.split(' '));
const NOT_ONLINE: ReadonlySet<PreviewKind> = new Set(['video', 'audio', 'embedded']);

export function previewStages(source: PreviewSource, env: StageEnv): PreviewStage[] {
  const kind = kindOf(source.name, source.mime);
  const stages: PreviewStage[] = [];
  if (kind && env.viewers.has(kind) && withinLimit(kind, source.size)) {
    let own = true;
    if (HOST_KINDS.has(kind)) own = env.hostPreview && !source.onlineOnly;
    else if (source.onlineOnly) own = env.graph && !!source.webUrl && (source.size ?? Infinity) <= ONLINE_READ_MAX && !NOT_ONLINE.has(kind);
    if (own) stages.push('own');
  }
  const local = !source.onlineOnly;
  if (local && kind !== 'embedded' && EMBEDDED_EXTS.has(previewExt(source.name))) stages.push('embedded');
  if (env.windows && env.hostPreview && source.localPath) stages.push('windows');
  if (env.graph && source.webUrl) stages.push('m365');
  stages.push('none');
  return [...new Set(stages)];
}

const PREF = 'dv.vorschau.';

/** The stage the user chose for files of this extension, when it is one the source offers. */
export function rememberedStage(ext: string, stages: readonly PreviewStage[]): PreviewStage {
  let kept: string | null = null;
  try {
    kept = localStorage.getItem(PREF + ext);
  } catch {
    kept = null;
  }
  return stages.find((s) => s === kept) ?? stages[0];
}

/** Keeps a choice other than the first stage; choosing the first forgets it. */
export function rememberStage(ext: string, stage: PreviewStage, stages: readonly PreviewStage[]): void {
  try {
    if (stage === stages[0]) localStorage.removeItem(PREF + ext);
    else localStorage.setItem(PREF + ext, stage);
  } catch {
    // Storage refused: the choice lasts as long as the pane.
  }
}
