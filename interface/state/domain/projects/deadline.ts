// The project property shown as a project's deadline: a date variable that
// the company chooses by key, else each project's first date variable.
import type { AppState, Project } from "../../core/records";

const DAY = /^\d{4}-\d{2}-\d{2}$/;

function chosenKey(state: AppState): string {
  const key = state.setup?.deadlineVariable;
  return typeof key === "string" ? key.trim() : "";
}

/** The date variables of all templates, then of all projects, each key once with its first label. */
export function dateVariables(state: AppState): { key: string; label: string }[] {
  const out = new Map<string, string>();
  for (const list of [...state.templates.map((t) => t.variables), ...state.projects.map((p) => p.variables)]) {
    for (const v of list ?? []) if (v.type === "date" && !out.has(v.key)) out.set(v.key, v.label);
  }
  return [...out].map(([key, label]) => ({ key, label }));
}

/** The project's deadline as YYYY-MM-DD, else empty. */
export function projectDeadline(state: AppState, project: Project): string {
  const key = chosenKey(state);
  const variable = (key ? project.variables.find((v) => v.key === key) : undefined) ?? project.variables.find((v) => v.type === "date");
  const value = (variable?.value ?? "").trim();
  return DAY.test(value) ? value : "";
}

/** The label of the company's chosen deadline variable, or null when none is chosen or known. */
export function deadlineLabel(state: AppState): string | null {
  const key = chosenKey(state);
  return (key && dateVariables(state).find((v) => v.key === key)?.label) || null;
}

export function setDeadlineVariable(draft: AppState, key: string | null): void {
  const clean = (key ?? "").trim();
  if (clean) {
    draft.setup ??= {} as NonNullable<AppState["setup"]>;
    draft.setup.deadlineVariable = clean;
  } else if (draft.setup) {
    delete draft.setup.deadlineVariable;
  }
}
