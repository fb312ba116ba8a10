// The automatic colours of people and projects without a colour of their own.
// Pure so that domain code (the least-used project colour) and the kit's
// drawing agree on one colour per id.

import type { Project } from "../../core/records";

export const AUTO_COLORS = ["blue", "green", "orange", "purple", "pink", "red", "yellow", "brown"] as const;

/** h = h × 31 + code unit, wrapped to a signed 32-bit integer after each step; the absolute value. */
export function nameHash(text: string): number {
  let h = 0;
  for (let i = 0; i < (text ?? "").length; i++) h = (Math.imul(h, 31) + text.charCodeAt(i)) | 0;
  return Math.abs(h);
}

export function autoColor(text: string): string {
  return AUTO_COLORS[nameHash(text) % AUTO_COLORS.length];
}

/** The project's own icon colour, else the automatic colour of its id. */
export function projectColor(project: Pick<Project, "id" | "iconColor">): string {
  return project.iconColor || autoColor(project.id);
}
