// Checks for values read from the wire, a file or a form: what passes can be used as it is.

/** A number that is neither NaN nor infinite. */
export function isFiniteNumber(v: unknown): v is number {
  return typeof v === 'number' && Number.isFinite(v);
}

/** A usable number from the wire, or null. */
export function finiteNumber(v: unknown): number | null {
  return isFiniteNumber(v) ? v : null;
}
