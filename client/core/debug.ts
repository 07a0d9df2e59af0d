// The debug handle of test builds: `window.vxDebug` exposes the shared records (and a few
// operations) to the browser tests. Release builds compile all of this away.
const entries: Record<string, unknown> = {};

/** Adds an entry to `window.vxDebug` in test builds; does nothing in release builds. */
export function registerDebug(name: string, value: unknown): void {
  if (!__VX_TEST_BUILD__) return;
  entries[name] = value;
  (window as unknown as { vxDebug?: Record<string, unknown> }).vxDebug = entries;
}
