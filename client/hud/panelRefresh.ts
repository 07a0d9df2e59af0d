// What each floating panel reads again when it opens, however it opens (its dock button, its key,
// the scene), and while it stays open at every economy refresh. A panel's module registers its
// refresher here; the frame only calls what is registered.
import type { FloatPanelId } from './state';

type Refresher = () => Promise<void> | void;

const refreshers = new Map<FloatPanelId, Refresher>();

/** Makes `refresh` the one refresher of that panel (a second registration replaces the first). */
export function registerPanelRefresh(id: FloatPanelId, refresh: Refresher): void {
  refreshers.set(id, refresh);
}

/** Runs the panel's refresher, if any; its failure is logged, never thrown at the caller. */
export function refreshPanel(id: FloatPanelId): void {
  const refresh = refreshers.get(id);
  if (!refresh) return;
  try {
    Promise.resolve(refresh()).catch((err: unknown) => console.error(`[hud] ${id} refresh failed:`, err));
  } catch (err) {
    console.error(`[hud] ${id} refresh failed:`, err);
  }
}

/**
 * Numbers the reads of one panel so that what it shows only ever moves forward. Reads that
 * overlap (the one started when the panel opened, the one after a click, the economy refresh's)
 * can answer in any order; an older answer drawn last would put older figures back. Each read
 * takes a ticket when it starts and, with its answer in hand, claims the right to draw: granted
 * unless a read started after it has already drawn. (Waiting for the newest read started instead
 * would draw nothing at all while every answer takes longer than the refreshes' period.)
 */
export function orderedReads(): () => () => boolean {
  let drawn = 0;
  let started = 0;
  return () => {
    const ticket = ++started;
    return () => {
      if (ticket < drawn) return false;
      drawn = ticket;
      return true;
    };
  };
}
