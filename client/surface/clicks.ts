// The player's clicks on the shown surface, in order: the admin gizmo, the interior editor,
// demolish, route, placement on the ghost's deposit.
import { Raycaster, type Intersection, type Object3D, type Ray } from 'three';
import { deleteFacility, placeFacility } from '../core/api';
import { tr } from '../core/locale';
import { SessionState, isCurrentSession } from '../core/state';
import type { Id } from '../core/types';
import { RenderContext, type PlanetObject } from '../system/context';
import { showNotice } from '../hud/notice';
import { cancelPlacement } from '../hud/palette';
import { HudState } from '../hud/state';
import { AdminState } from '../admin/state';
import { SurfaceHooks } from './hooks';
import { hidePlacementGhost } from './hotspots';
import { shownLampEffects } from './lamps';
import { shownExtractors } from './rebuild';
import { pickRouteFacility } from './routes';
import { SurfaceState } from './state';
import { reloadSurface } from './surface';

export const SURFACE_NOTICES = {
  get notOnDeposit() { return tr('surface.notOnDeposit'); },
  get placementFailed() { return tr('surface.placementFailed'); },
};

const clickRaycaster = new Raycaster();
// Lightning arcs are thin: a click has to land on one to hit it.
clickRaycaster.params.Line = { threshold: 0.002 };

const pickHits: Intersection[] = [];

/**
 * The nearest surface object on the ray: the tagged object of a facility (a sphere marker, or
 * the extractor whose drawn part or lamp halo was met), or an untagged lightning arc; null when
 * the ray meets none.
 */
function pickSurface(raycaster: Raycaster): Object3D | null {
  let best: Object3D | null = null;
  let bestDistance = Infinity;
  pickHits.length = 0;
  for (const marker of SurfaceState.facilityMarkers.values()) if (marker.userData.sharedModel !== true) marker.raycast(raycaster, pickHits);
  shownLampEffects()?.pickArcs(raycaster, pickHits);
  for (const hit of pickHits) {
    if (hit.distance < bestDistance) {
      bestDistance = hit.distance;
      best = hit.object;
    }
  }
  pickHits.length = 0;
  const part = shownExtractors()?.copies.pick(raycaster);
  if (part && part.distance < bestDistance) {
    bestDistance = part.distance;
    best = part.copy;
  }
  const halo = shownLampEffects()?.pickHalo(raycaster.ray);
  if (halo && halo.distance < bestDistance) best = halo.anchor;
  return best;
}

/** A placement is on its way: further placement clicks wait for its answer. */
let placing = false;

function placeOnGhost(entered: PlanetObject): void {
  const at = SurfaceState.ghostPhiTheta;
  if (SurfaceState.ghostSnappedIdx === null || at === null) {
    showNotice(SURFACE_NOTICES.notOnDeposit);
    return;
  }
  const planetId = SurfaceState.activePlanetId;
  if (planetId === null || placing) return;
  placing = true;
  const session = SessionState.generation;
  placeFacility(planetId, 'mining_building', at.phi, at.theta).then(
    () => {
      placing = false;
      // The placement ends the building tool only where it was used: a player who has moved to
      // another surface (or chosen another tool) since keeps what they chose there.
      const stillPlacing = isCurrentSession(session) && SurfaceState.activePlanetId === planetId && HudState.paletteTool === 'mining_building';
      if (stillPlacing) {
        cancelPlacement();
        hidePlacementGhost();
      }
      reloadSurface(entered.planet).catch(() => {});
    },
    (error: unknown) => {
      placing = false;
      const text = error instanceof Error ? error.message : '';
      showNotice(text || SURFACE_NOTICES.placementFailed);
    },
  );
}

/**
 * A click on the canvas while a surface is shown, with the pick ray and the entered planet;
 * true when the surface took it. Steps in order: admin gizmo, interior, demolish, route,
 * placement.
 */
export function handleSurfaceClick(ray: Ray, entered: PlanetObject | null): boolean {
  clickRaycaster.ray.copy(ray);
  clickRaycaster.camera = RenderContext.camera as never;
  const hit = RenderContext.camera ? pickSurface(clickRaycaster) : null;
  const facilityId = hit ? (hit.userData.facilityId as Id | undefined) : undefined;
  const facilityType = hit ? (hit.userData.facilityType as string | undefined) : undefined;
  const tool = HudState.paletteTool;

  if (hit && facilityId !== undefined && facilityType === 'mining_building' && SessionState.isAdminSession && AdminState.extractorGizmoEnabled) {
    SurfaceHooks.adminGizmoClick(facilityId);
    return true;
  }
  if (hit && !tool && facilityId !== undefined && facilityType === 'mining_building') {
    SurfaceState.routePending = null;
    SurfaceHooks.enterInterior(facilityId);
    return true;
  }
  if (hit && tool === 'delete') {
    if (facilityId !== undefined && entered) {
      SurfaceState.occupiedDeposits.release(facilityId);
      const planet = entered.planet;
      deleteFacility(facilityId).then(
        () => reloadSurface(planet).catch(() => {}),
        () => {
          // a failed demolition is not reported; the next rebuild shows what stands
        },
      );
    }
    return true;
  }
  if (hit && tool === 'route') {
    pickRouteFacility(facilityId, { enteredPlanet: entered?.planet ?? null, reload: reloadSurface });
    return true;
  }
  if (tool === 'mining_building') {
    if (entered) placeOnGhost(entered);
    return true;
  }
  return false;
}
