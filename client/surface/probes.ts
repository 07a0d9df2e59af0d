// What the browser tests and the benchmarks ask of the shown surface, by the page's debug handle
// (test builds only).
import type { Vector3 } from 'three';
import { registerDebug } from '../core/debug';
import type { Id } from '../core/types';
import { RenderContext, SystemObjects, findPlanetObject } from '../system/context';
import { planetTexturePath } from '../system/planets';
import { planetBrightness } from '../system/brightness';
import { updateSurfaceFrame } from './frame';
import { shownLampEffects } from './lamps';
import { clearSurfaceScene, rebuildSurfaceMarkers, shownExtractors } from './rebuild';
import { shownRoutes, updateDrones } from './routes';
import { SurfaceState } from './state';
import { reloadSurface } from './surface';

/** Where a world point shows on the canvas, in client pixels, and whether it faces the camera. */
function screenPointOf(world: Vector3, facing?: Vector3): { x: number; y: number; facing: number } | null {
  const camera = RenderContext.camera;
  const canvas = RenderContext.renderer?.domElement;
  if (!camera || !canvas) return null;
  camera.updateMatrixWorld();
  const p = world.clone().project(camera);
  const rect = canvas.getBoundingClientRect();
  const toCamera = camera.position.clone().sub(world).normalize();
  return {
    x: rect.left + ((p.x + 1) / 2) * rect.width,
    y: rect.top + ((1 - p.y) / 2) * rect.height,
    facing: facing ? facing.dot(toCamera) : 1,
  };
}

registerDebug('surface', {
  reloadSurface,
  rebuildSurfaceMarkers,
  clearSurfaceScene,
  /** Screen point of hotspot badge i, with how squarely it faces the camera (1: head on). */
  hotspotScreenPoint: (i: number) => {
    const s = SurfaceState.hotspotStates[i];
    return s ? screenPointOf(s.sprite.position, s.normal) : null;
  },
  /** Screen point of a facility's marker. */
  markerScreenPoint: (facilityId: Id) => {
    const m = SurfaceState.facilityMarkers.get(facilityId);
    if (!m) return null;
    return screenPointOf(m.position);
  },
  /** Brightness of the picture of planet object i (measured once, then cached). */
  brightnessOf: (i: number) => {
    const po = SystemObjects.planetObjects[i];
    return po ? planetBrightness(planetTexturePath(po.planet)) : Promise.resolve(null);
  },
  /** The surface's share of one frame: drones, then the surface hook (for the benchmark). */
  frameHooks: (elapsed: number) => {
    updateDrones(elapsed);
    const id = SurfaceState.activePlanetId;
    updateSurfaceFrame(id === null ? null : (findPlanetObject(id) ?? null), elapsed);
  },
  droneWorldPosition: (i: number) => SurfaceState.drones[i]?.drone.position.toArray() ?? null,
  /** The batches drawing the shown surface: extractors, lamp effects, routes and drones. */
  drawn: () => ({ extractors: shownExtractors(), lamps: shownLampEffects(), ...shownRoutes() }),
});
