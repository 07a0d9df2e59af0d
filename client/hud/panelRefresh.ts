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
