// Where a mining building may stand: on a metal ore deposit of its planet, at the deposit's own
// position as the shared rules compute it, and only on a deposit the company does not work
// already. The client's placement ghost snaps by the same rules, so what it shows is accepted.
import { findOreHotspot, planetHotspots, snapToOreHotspot, type Hotspot } from '@vexmoor/rules/hotspots';
import { ApiError } from './common';
import type { Db } from './db';
import type { PlanetRecord } from './world';

/** Refusals, already French: the client shows them as they are. */
export const placementRefusals = {
  notOnDeposit: 'Placez le bâtiment sur un gisement de minerai.',
  occupied: 'Ce gisement de minerai est déjà exploité.',
};

/** Keys of the ore deposits the company's mining buildings on that planet occupy. */
export function occupiedDeposits(db: Db, companyId: number, planet: PlanetRecord, hotspots: readonly Hotspot[] = planetHotspots(planet)): Set<string> {
  const rows = db
    .prepare("SELECT phi, theta FROM facilities WHERE company_id = ? AND planet_id = ? AND facility_type = 'mining_building'")
    .all(companyId, planet.id) as { phi: number; theta: number }[];
  const taken = new Set<string>();
  for (const row of rows) {
    const key = findOreHotspot(hotspots, row)?.key;
    if (key !== undefined) taken.add(key);
  }
  return taken;
}

/**
 * The free ore deposit a mining building asked at (`phi`, `theta`) goes on: the nearest one within
 * the snap angle. 409 when no ore deposit is that near, or when every one that near is occupied.
 */
export function miningDeposit(db: Db, companyId: number, planet: PlanetRecord, phi: number, theta: number): Hotspot {
  const hotspots = planetHotspots(planet);
  const at = { phi, theta };
  if (!snapToOreHotspot(hotspots, at, new Set())) throw new ApiError(409, placementRefusals.notOnDeposit);
  const free = snapToOreHotspot(hotspots, at, occupiedDeposits(db, companyId, planet, hotspots));
  if (!free) throw new ApiError(409, placementRefusals.occupied);
  return free;
}
