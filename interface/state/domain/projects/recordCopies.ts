// Copies and de-duplication for the records a project is made from and saved into.

/** JSON copy: records handed in may be store drafts, which structuredClone can't copy. */
export function deepCopy<T>(value: T): T {
  return value === undefined ? value : (JSON.parse(JSON.stringify(value)) as T);
}

export function unique(ids: readonly (string | undefined | null)[]): string[] {
  return [...new Set(ids.filter((id): id is string => !!id))];
}
