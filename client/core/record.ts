// The client's shared records are plain objects created once for the page's life. Each one is
// built by a defaults function kept beside it; its reset puts those defaults back in place. Lists,
// maps and sets keep their identity (they are emptied and refilled), since other modules may hold
// them; every other field is replaced.

/** Writes `fresh` over `record`, field by field, keeping the record's own lists, maps and sets. */
export function restoreDefaults<T extends object>(record: T, fresh: T, only?: readonly (keyof T)[]): void {
  const keys = only ?? (Object.keys(fresh) as (keyof T)[]);
  for (const key of keys) {
    const current = record[key] as unknown;
    const value = fresh[key] as unknown;
    if (Array.isArray(current) && Array.isArray(value)) {
      current.length = 0;
      current.push(...value);
    } else if (current instanceof Map && value instanceof Map) {
      current.clear();
      for (const [k, v] of value) current.set(k, v);
    } else if (current instanceof Set && value instanceof Set) {
      current.clear();
      for (const v of value) current.add(v);
    } else {
      record[key] = fresh[key];
    }
  }
}
