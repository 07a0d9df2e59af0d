// Surface facilities and placement. Interim seam: the surface of a planet (markers, clicks,
// placement) is built by its own issue; until then these operations do nothing.
import type { Ray } from 'three';
import type { Planet } from '../core/types';
import type { PlanetObject } from '../system/context';

/** Fetches and shows the surface of a planet. */
export async function reloadSurface(_planet: Planet): Promise<void> {}

/** Rebuilds every surface object from SurfaceState. */
export async function rebuildSurfaceMarkers(_planetObject: PlanetObject): Promise<void> {}

/** Removes every surface object. */
export function clearSurfaceScene(): void {}

/**
 * Per-frame hook while a surface is shown: hotspot lighting and the placement ghost need the
 * active planet's object; the lamp effects run, and the ghost hides, even without one.
 */
export function updateSurfaceFrame(_planetObject: PlanetObject | null, _elapsed: number): void {}

/** A click on the canvas while the surface is shown; true when the surface took it. */
export function handleSurfaceClick(_ray: Ray, _enteredPlanet: PlanetObject | null): boolean {
  return false;
}
