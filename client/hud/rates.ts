// The measured change of each top-bar figure: the values of the economy refreshes over the last
// minute, turned into a change per minute. Nothing is guessed from the rules: a research bought
// shows as a fall, a sale as a rise, as the player's balance really moved.

/** The change is measured over this much of the latest refreshes. */
export const RATE_WINDOW_MS = 60_000;
/**
 * Below this span between the first and last value there is no rate yet: over a few seconds a
 * single purchase, stretched to a minute, would read as a fall many times its size.
 */
export const RATE_MIN_SPAN_MS = 30_000;

interface Sample {
  at: number;
  value: number;
}

const samples = new Map<string, Sample[]>();

/** Notes a figure's value read at `at` (milliseconds). */
export function recordRateSample(key: string, value: number, at: number): void {
  let list = samples.get(key);
  if (!list) samples.set(key, (list = []));
  const last = list[list.length - 1];
  if (last && at < last.at) list.length = 0; // a clock that went back starts over
  list.push({ at, value });
  // keep the newest sample that is at least a window old, as the window's start
  while (list.length > 2 && list[1].at <= at - RATE_WINDOW_MS) list.shift();
}

/** The change per minute over the window, or null until two values are far enough apart. */
export function measuredRatePerMinute(key: string): number | null {
  const list = samples.get(key);
  if (!list || list.length < 2) return null;
  const first = list[0];
  const last = list[list.length - 1];
  const span = last.at - first.at;
  if (span < RATE_MIN_SPAN_MS) return null;
  return ((last.value - first.value) / span) * 60_000;
}

/** Forgets the values of the figures whose key starts with `prefix`. */
export function forgetRates(prefix: string): void {
  for (const key of [...samples.keys()]) if (key.startsWith(prefix)) samples.delete(key);
}

/** Forgets every value (a new player's figures never mix with the last one's). */
export function resetRates(): void {
  samples.clear();
}
