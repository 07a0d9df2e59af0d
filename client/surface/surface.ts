// The reload of a planet's surface from the game service: the facilities, routes, statistics and
// research it shows, the planet bar and the warehouse cells, then a rebuild of its objects
// (rebuild.ts). The per-frame hook is in frame.ts, the player's clicks in clicks.ts.
import { getFacilities, getPlanetStats, getResearch, getRoutes, getWarehouseInventory } from '../core/api';
import { SessionState, isCurrentSession } from '../core/state';
import type { Facility, Id, Planet, PlanetStats, ResearchState, Route } from '../core/types';
import { isFiniteNumber } from '../core/guards';
import { findPlanetObject } from '../system/context';
import { showPlanetBar, syncSurfaceHud } from '../hud/surfaceHud';
import { updateWarehouseCells } from '../hud/topBar';
import { renderTutorial } from '../hud/tutorial';
import { rebuildSurfaceMarkers } from './rebuild';
import { SurfaceState } from './state';

/** Reloads in order of request; an answer older than one already shown is dropped. */
let reloadSeq = 0;
let appliedReloadSeq = 0;

function isId(v: unknown): v is Id {
  return typeof v === 'string' || (typeof v === 'number' && Number.isFinite(v));
}

/** The facilities that can be drawn: an id, a type and finite angles (others are left out). */
function drawableFacilities(list: unknown): Facility[] {
  if (!Array.isArray(list)) return [];
  return list.filter(
    (f): f is Facility => !!f && typeof f === 'object' && isId(f.id) && typeof f.facilityType === 'string' && isFiniteNumber(f.phi) && isFiniteNumber(f.theta),
  );
}

function drawableRoutes(list: unknown): Route[] {
  if (!Array.isArray(list)) return [];
  return list.filter((r): r is Route => !!r && typeof r === 'object' && isId(r.id) && isId(r.fromFacilityId) && isId(r.toFacilityId));
}

/**
 * Fetches and shows the surface of a planet. Answers that arrive after the surface was left,
 * another planet was entered, the session ended, or a newer reload was shown, are dropped.
 */
export async function reloadSurface(planet: Planet): Promise<void> {
  const session = SessionState.generation;
  const seq = ++reloadSeq;
  const current = (): boolean => isCurrentSession(session) && SurfaceState.activePlanetId === planet.id && seq > appliedReloadSeq;
  try {
    const [facilities, routes, stats, research] = await Promise.all([
      getFacilities(planet.id),
      getRoutes(planet.id),
      getPlanetStats(planet.id),
      getResearch(),
    ]);
    if (!current()) return;
    appliedReloadSeq = seq;
    SurfaceState.facilities = drawableFacilities(facilities);
    SurfaceState.routes = drawableRoutes(routes);
    SurfaceState.planetStats = (stats ?? null) as PlanetStats | null;
    SurfaceState.research = (research ?? null) as ResearchState | null;
    showPlanetBar(planet.name);
    const po = findPlanetObject(planet.id);
    if (po) {
      rebuildSurfaceMarkers(po).catch((error: unknown) => console.error('[surface] rebuild failed', error));
    }
    syncSurfaceHud(planet);
    renderTutorial();
  } catch {
    if (isCurrentSession(session)) renderTutorial();
    return;
  }
  const warehouse = SurfaceState.facilities.find((f) => f.facilityType === 'warehouse');
  if (!warehouse) return;
  const startedAt = performance.now();
  try {
    const inventory = await getWarehouseInventory(warehouse.id);
    // this reload's figures are shown by now: any later answer for the same surface still counts
    if (isCurrentSession(session) && SurfaceState.activePlanetId === planet.id) updateWarehouseCells(inventory, warehouse.id, startedAt);
  } catch {
    // the warehouse cells keep what they show
  }
}
