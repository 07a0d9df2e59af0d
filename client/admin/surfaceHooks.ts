// The admin tools reach the surface only through the calibration hooks; these helpers name the
// active planet for them.
import { findPlanetObject, type PlanetObject } from '../system/context';
import { SurfaceState } from '../surface/state';
import { calibrationHooks } from './calibration';

/** The planet object whose surface is shown, if any. */
export function activePlanetObject(): PlanetObject | undefined {
  return findPlanetObject(SurfaceState.activePlanetId);
}

/** Rebuilds the active planet's surface objects through the calibration hook, when both exist. */
export function rebuildActivePlanetMarkers(): void {
  const planet = activePlanetObject();
  const hooks = calibrationHooks();
  if (planet && hooks) void hooks.rebuildSurfaceMarkers(planet).catch((err) => console.error('[surface] rebuild failed:', err));
}

/** Rebuilds the surface when build mode is on with an active planet. */
export function rebuildActiveSurface(): void {
  if (!SurfaceState.buildMode) return;
  rebuildActivePlanetMarkers();
}
