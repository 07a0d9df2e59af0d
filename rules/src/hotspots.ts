// The resource deposits of a planet: where each lies on the sphere and the key that names it
// across rebuilds. Positions depend only on the planet record, so the player's badges and the
// game service's placement check agree on every deposit.
import { angularDistance, directionAngle, normaliseTheta, type SurfaceAngles } from './angles';
import { createSeededRandom, planetSeed } from './seeded';

/** The only resource a mining building can be placed on. */
export const ORE_TYPE = 'metal_ore';

/** Largest angle between the pointer's and a deposit's directions for a placement to snap to it. */
export const SNAP_ANGLE = 0.12;

const HOTSPOTS_PER_RESOURCE: Readonly<Record<string, number>> = { tiny: 1, small: 1, medium: 2, large: 2, giant: 3 };

const GOLDEN_ANGLE = Math.PI * (3 - Math.sqrt(5));

/** The planet record as far as deposits need it. */
export interface HotspotPlanet {
  id: string | number;
  name: unknown;
  angle: unknown;
  size: unknown;
  resources: readonly { resourceType: string; richness: number }[];
}

export interface Hotspot extends SurfaceAngles {
  /** "planetId:resourceType:n", n counting the deposits of that resource from 0. */
  key: string;
  resourceType: string;
  richness: number;
  /** Index over all deposits of the planet, in spiral order. */
  index: number;
}

export function hotspotsPerResource(size: unknown): number {
  return typeof size === 'string' && Object.prototype.hasOwnProperty.call(HOTSPOTS_PER_RESOURCE, size) ? HOTSPOTS_PER_RESOURCE[size] : 1;
}

export function hotspotKey(planetId: string | number, resourceType: string, n: number): string {
  return `${planetId}:${resourceType}:${n}`;
}

/**
 * Deposits lie on a Fibonacci spiral from the north pole southwards, over all resources in list
 * order, each azimuth jittered by one draw of the planet's own generator (seed + 7777).
 */
export function planetHotspots(planet: HotspotPlanet): Hotspot[] {
  const resources = Array.isArray(planet.resources) ? planet.resources : [];
  const perResource = hotspotsPerResource(planet.size);
  const total = perResource * resources.length;
  const rng = createSeededRandom((planetSeed(planet) + 7777) % 4294967296);
  const out: Hotspot[] = [];
  let i = 0;
  for (const resource of resources) {
    for (let n = 0; n < perResource; n++) {
      const f = (i + 0.5) / total;
      const phi = Math.acos(1 - 2 * f);
      const azimuth = GOLDEN_ANGLE * i + rng() * 0.15;
      out.push({
        key: hotspotKey(planet.id, resource.resourceType, n),
        resourceType: resource.resourceType,
        richness: resource.richness,
        index: i,
        phi,
        theta: normaliseTheta(azimuth),
      });
      i += 1;
    }
  }
  return out;
}

/**
 * The ore deposit a building at (`phi`, `theta`) occupies: the closest metal ore deposit by
 * angular distance (the first wins a tie), or null when the planet has none.
 */
export function findOreHotspot(hotspots: readonly Hotspot[], at: SurfaceAngles): Hotspot | null {
  let best: Hotspot | null = null;
  let bestDistance = Infinity;
  for (const h of hotspots) {
    if (h.resourceType !== ORE_TYPE) continue;
    const d = angularDistance(h, at);
    if (d < bestDistance) {
      bestDistance = d;
      best = h;
    }
  }
  return best;
}

/**
 * The free ore deposit a placement at (`phi`, `theta`) snaps to: the one whose direction is
 * closest, below the snap angle, among those whose key is not taken. Null when none is near.
 */
export function snapToOreHotspot(hotspots: readonly Hotspot[], at: SurfaceAngles, taken: ReadonlySet<string>, snapAngle = SNAP_ANGLE): Hotspot | null {
  let best: Hotspot | null = null;
  let bestAngle = snapAngle;
  for (const h of hotspots) {
    if (h.resourceType !== ORE_TYPE || taken.has(h.key)) continue;
    const a = directionAngle(h, at);
    if (a < bestAngle) {
      bestAngle = a;
      best = h;
    }
  }
  return best;
}
