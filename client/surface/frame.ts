// The shown surface's share of each frame.
import { RenderContext, type PlanetObject } from '../system/context';
import { HudState } from '../hud/state';
import { SurfaceState } from './state';
import { hidePlacementGhost, updateHotspotLighting, updatePlacementGhost } from './hotspots';
import { updateLampEffects } from './lamps';
import { shownExtractors } from './rebuild';
import { syncDrones } from './routes';
import { Vector3 } from 'three';

const eye = new Vector3();

/**
 * Per frame while a surface is shown: badge lighting, the drawn extractors and drones to their
 * markers' places, lamp effects, then the ghost while the mining building tool is chosen (hidden
 * otherwise).
 */
export function updateSurfaceFrame(po: PlanetObject | null, elapsed: number): void {
  if (po) updateHotspotLighting(po);
  // the markers' places first (a drag or a tuning since the last frame), then what follows them
  const camera = RenderContext.camera;
  const seen = camera ? camera.getWorldPosition(eye) : undefined;
  shownExtractors()?.copies.sync(seen);
  syncDrones(seen);
  updateLampEffects(elapsed);
  if (HudState.paletteTool === 'mining_building' && RenderContext.camera && po) updatePlacementGhost(po);
  else if (SurfaceState.ghostMesh?.visible || SurfaceState.ghostPhiTheta) hidePlacementGhost();
}
