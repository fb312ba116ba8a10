// Draws a vector model on a 2D canvas at a given pan and zoom: paths grouped
// by layer and colour into one canvas path each, then points and texts.
import type { Box, VectorModel } from './vector';

export interface Camera {
  /** Screen pixels per drawing unit. */
  scale: number;
  /** Drawing coordinates at the centre of the stage. */
  cx: number;
  cy: number;
}

/** The camera that fits the model's view box into a stage of this size (40 px side margins, 28 px top and bottom). */
export function fitCamera(view: Box, width: number, height: number, geographic = false): Camera {
  const kx = geographic ? Math.cos((((view[1] + view[3]) / 2) * Math.PI) / 180) : 1;
  const w = Math.max(1e-9, (view[2] - view[0]) * kx);
  const h = Math.max(1e-9, view[3] - view[1]);
  const scale = Math.max(1e-12, Math.min((width - 80) / w, (height - 56) / h));
  return { scale, cx: (view[0] + view[2]) / 2, cy: (view[1] + view[3]) / 2 };
}

function luminance(hex: string): number {
  const n = parseInt(hex.slice(1, 7), 16);
  const [r, g, b] = [(n >> 16) & 255, (n >> 8) & 255, n & 255];
  return (0.2126 * r + 0.7152 * g + 0.0722 * b) / 255;
}

/** Light colours (yellow, light grey) vanish on a light page: they are drawn at 55 %. */
export function inkFor(hex: string, lightBackground: boolean): string {
  if (!lightBackground || !/^#[0-9a-f]{6}$/i.test(hex) || luminance(hex) < 0.7) return hex;
  const n = parseInt(hex.slice(1), 16);
  const dim = (v: number) => Math.round(v * 0.55).toString(16).padStart(2, '0');
  return `#${dim((n >> 16) & 255)}${dim((n >> 8) & 255)}${dim(n & 255)}`;
}

export interface DrawStyle {
  foreground: string;
  lightBackground: boolean;
  /** Layers the user switched from their start state, by index. */
  hidden?: ReadonlySet<number>;
  /** Texts only where there is room for them (tiles leave them out). */
  texts?: boolean;
  /** Stroke width in pixels, where the model's own would be too thin (tiles are drawn at twice their size). */
  lineWidth?: number;
}

/** Vertices stroked as one canvas path before the drawing may pause: small enough that a slice stays short. */
const CHUNK_VERTICES = 4000;

/**
 * The drawing of a model as steps: between two steps the caller may stop and
 * go on later (the viewer draws a large drawing in short slices so that the
 * page never waits on it). Each group of one colour is stroked in chunks,
 * which looks the same as one stroke: the lines are opaque and chunks end
 * only between paths.
 */
export function* vectorSteps(ctx: CanvasRenderingContext2D | OffscreenCanvasRenderingContext2D, model: VectorModel, cam: Camera, width: number, height: number, style: DrawStyle): Generator<void, void, void> {
  const kx = model.geographic ? Math.cos((cam.cy * Math.PI) / 180) : 1;
  const sx = (x: number) => width / 2 + (x - cam.cx) * kx * cam.scale;
  const sy = (y: number) => height / 2 - (y - cam.cy) * cam.scale;
  // A layer shows when its start state is on and the user did not switch it, or the other way round.
  const isHidden = (l: number) => (model.layers[l]?.visible ?? true) === !!style.hidden?.has(l);
  const ink = (layer: number, color: number | string | null) => {
    const own = typeof color === 'number' ? (color >= 0 ? model.colors[color] : null) : color;
    return inkFor(own ?? model.layers[layer]?.color ?? style.foreground, style.lightBackground);
  };
  const groups = new Map<string, number[]>();
  model.paths.forEach((p, i) => {
    if (isHidden(p.l)) return;
    const key = ink(p.l, p.c);
    let g = groups.get(key);
    if (!g) groups.set(key, (g = []));
    g.push(i);
  });
  ctx.lineWidth = style.lineWidth ?? (model.kind === 'geo' ? 1.2 : 1);
  ctx.lineJoin = 'round';
  const c = model.coords;
  // Vertices are offsets from the model's origin: the camera is moved there once, in 64 bits.
  const kxs = kx * cam.scale;
  const ax = width / 2 + (model.origin[0] - cam.cx) * kxs;
  const ay = height / 2 - (model.origin[1] - cam.cy) * cam.scale;
  const s = cam.scale;
  for (const [color, list] of groups) {
    ctx.strokeStyle = color;
    let inChunk = 0;
    ctx.beginPath();
    for (const i of list) {
      const p = model.paths[i];
      let at = p.s * 2;
      ctx.moveTo(ax + c[at] * kxs, ay - c[at + 1] * s);
      for (let v = 1; v < p.n; v++) {
        at += 2;
        ctx.lineTo(ax + c[at] * kxs, ay - c[at + 1] * s);
      }
      if (p.closed) ctx.closePath();
      inChunk += p.n;
      if (inChunk >= CHUNK_VERTICES) {
        ctx.stroke();
        yield;
        ctx.strokeStyle = color;
        ctx.beginPath();
        inChunk = 0;
      }
    }
    if (inChunk) ctx.stroke();
  }
  const shown = model.points.filter((p) => !isHidden(p.l));
  const labels = shown.length <= 3000;
  let n = 0;
  ctx.font = '11px sans-serif';
  for (const p of shown) {
    if (++n % 2000 === 0) yield;
    const x = sx(p.x);
    const y = sy(p.y);
    if (x < -10 || y < -10 || x > width + 10 || y > height + 10) continue;
    ctx.fillStyle = model.layers[p.l]?.color ? ink(p.l, null) : model.kind === 'survey' ? '#d24b3c' : ink(p.l, null);
    ctx.fillRect(x - 2.5, y - 2.5, 5, 5);
    if (labels && p.label && style.texts !== false) ctx.fillText(p.label, x + 5, y - 4);
  }
  if (style.texts === false) return;
  let drawn = 0;
  for (const t of model.texts) {
    if (drawn >= 4000) break;
    if (isHidden(t.l)) continue;
    const h = t.h * cam.scale;
    if (h < 4) continue;
    const x = sx(t.x);
    const y = sy(t.y);
    if (x < -400 || x > width + 400 || y < -100 || y > height + 100) continue;
    drawn += 1;
    if (drawn % 200 === 0) yield;
    ctx.save();
    ctx.translate(x, y);
    ctx.rotate((-t.r * Math.PI) / 180);
    ctx.fillStyle = ink(t.l, t.c);
    ctx.font = `${h.toFixed(1)}px "Arial Narrow", "Liberation Sans Narrow", sans-serif`;
    t.t.split('\n').forEach((line, i) => ctx.fillText(line, 0, i * h * 1.25));
    ctx.restore();
  }
}

/** The whole drawing at once (tiles, and small stages). */
export function drawVector(ctx: CanvasRenderingContext2D | OffscreenCanvasRenderingContext2D, model: VectorModel, cam: Camera, width: number, height: number, style: DrawStyle): void {
  const steps = vectorSteps(ctx, model, cam, width, height, style);
  while (!steps.next().done);
}

/** The longest a slice of drawing holds the page's thread. */
export const SLICE_MS = 8;

/**
 * Runs steps in slices of at most `budget` milliseconds each (a step that
 * starts within the budget finishes), yielding to the page between slices,
 * and calls done after the last. Returns a stop that drops the rest.
 */
export function runSliced(steps: Iterator<void>, done: () => void, budget = SLICE_MS, now: () => number = () => performance.now(), later: (run: () => void) => () => void = nextTask): () => void {
  let stopped = false;
  let cancel = () => {};
  const slice = () => {
    if (stopped) return;
    const t0 = now();
    do {
      if (steps.next().done) {
        stopped = true;
        done();
        return;
      }
    } while (now() - t0 < budget);
    cancel = later(slice);
  };
  cancel = later(slice);
  return () => {
    stopped = true;
    cancel();
  };
}

/** A new task soon, not clamped like nested timers are, so that input and frames come between slices. */
function nextTask(run: () => void): () => void {
  if (typeof MessageChannel === 'undefined') {
    const timer = setTimeout(run, 0);
    return () => clearTimeout(timer);
  }
  const ch = new MessageChannel();
  let live = true;
  ch.port1.onmessage = () => {
    ch.port1.close();
    if (live) run();
  };
  ch.port2.postMessage(null);
  return () => {
    live = false;
    ch.port1.close();
  };
}

/**
 * Where the picture drawn with camera `from` lies on the stage under camera
 * `to`: its left and top edge and its size, in stage pixels. The picture can
 * stand in, moved and scaled, until the drawing under `to` is done.
 */
export function pictureMoved(from: Camera, to: Camera, width: number, height: number, geographic = false): { x: number; y: number; w: number; h: number } {
  const kx = geographic ? Math.cos((to.cy * Math.PI) / 180) : 1;
  const r = to.scale / from.scale;
  const x = width / 2 - (width / 2) * r + (from.cx - to.cx) * kx * to.scale;
  const y = height / 2 - (height / 2) * r - (from.cy - to.cy) * to.scale;
  return { x, y, w: width * r, h: height * r };
}
