import { Raycaster, type Object3D, type Sprite, type Texture, type Vector3 } from 'three';
import type { Facility, Id, Planet, PlanetStats, ResearchState, Route } from '../core/types';
import { restoreDefaults } from '../core/record';

/** A hotspot badge's live state; its key and resource type sit in the sprite's user data. */
export interface HotspotState {
  sprite: Sprite;
  /** Unit vector from the planet centre to the badge. */
  normal: Vector3;
  baseScale: number;
  baseOpacityDark: number;
  baseOpacityLight: number;
  darkTex: Texture;
  lightTex: Texture;
  /** Brightness of the planet's picture, 0 to 1. */
  planetLuma: number;
}

/** Where a drone flies: the great-circle arc of its route, lifted above the planet. */
export interface DroneFlight {
  /** Unit vectors from the planet centre to the route's two ends. */
  nA: Vector3;
  nB: Vector3;
  /** The angle between them (radians). */
  arcAngle: number;
  /** Height of the flight above the surface. */
  arcElev: number;
  planetRadius: number;
  planetCenter: Vector3;
  /** Share of a cycle the drone starts at. */
  phase: number;
}

/**
 * A drone flying one route: its scene object (posed every frame; the drone batch draws it, the
 * gizmo may hold it), the route, its flight, its base scale, and whether it is the stand-in
 * sphere of a drone model that did not load.
 */
export interface DroneEntry {
  drone: Object3D;
  routeId: Id;
  flight: DroneFlight;
  baseScale: number;
  fallback: boolean;
}

/** A route's arc as drawn: its 65 points (x y z each), in the scene's units. */
export interface RoutePath {
  routeId: Id;
  points: Float32Array;
}

/**
 * Which deposit each mining building of the shown surface occupies. The facility-to-deposit
 * pairs are the one value; the set of occupied deposits is derived from them as they change.
 */
export class DepositOccupancy {
  private readonly byFacility = new Map<Id, string>();
  private readonly occupied = new Set<string>();

  /** The facility sits on the deposit `key` (a facility moves off its earlier one). */
  occupy(facilityId: Id, key: string): void {
    this.release(facilityId);
    this.byFacility.set(facilityId, key);
    this.occupied.add(key);
  }

  /** The facility is gone: its deposit is free again unless another facility still sits on it. */
  release(facilityId: Id): void {
    const key = this.byFacility.get(facilityId);
    if (key === undefined) return;
    this.byFacility.delete(facilityId);
    for (const other of this.byFacility.values()) if (other === key) return;
    this.occupied.delete(key);
  }

  /** Whether some facility sits on the deposit `key`. */
  has(key: string): boolean {
    return this.occupied.has(key);
  }

  /** The deposit the facility sits on, if any. */
  keyOf(facilityId: Id): string | undefined {
    return this.byFacility.get(facilityId);
  }

  get size(): number {
    return this.occupied.size;
  }

  clear(): void {
    this.byFacility.clear();
    this.occupied.clear();
  }
}

function surfaceDefaults() {
  return {
    buildMode: false,
    activePlanetId: null as Id | null,
    selectedPlanet: null as Planet | null,
    facilities: [] as Facility[],
    routes: [] as Route[],
    planetStats: null as PlanetStats | null,
    research: null as ResearchState | null,
    facilityMarkers: new Map<Id, Object3D>(),
    routeLines: new Map<Id, RoutePath>(),
    /** The drones flying the shown routes. */
    drones: [] as DroneEntry[],
    routePending: null as Id | null,
    /** The deposit badges of the shown surface. */
    hotspotStates: [] as HotspotState[],
    ghostMesh: null as Object3D | null,
    /** Where a click would place the building (a value of its own; replaced, never changed). */
    ghostPhiTheta: null as Readonly<{ phi: number; theta: number }> | null,
    ghostSnappedIdx: null as number | null,
    occupiedDeposits: new DepositOccupancy(),
    ghostRaycaster: new Raycaster(),
  };
}

/** The planet surface: one instance for the page's life. */
export const SurfaceState = surfaceDefaults();

/** What lives with one built scene; the planet chosen, the route begun and the ghost outlive it. */
const SCENE_FIELDS = [
  'buildMode',
  'activePlanetId',
  'facilities',
  'routes',
  'planetStats',
  'research',
  'facilityMarkers',
  'routeLines',
  'drones',
  'hotspotStates',
] as const;

/** The scene is going (its parts were freed): the surface it showed is forgotten. */
export function resetSurfaceScene(): void {
  restoreDefaults(SurfaceState, surfaceDefaults(), SCENE_FIELDS);
  SurfaceState.occupiedDeposits.clear();
}

/** The whole record as at page load. */
export function resetSurfaceState(): void {
  restoreDefaults(SurfaceState, surfaceDefaults());
  SurfaceState.occupiedDeposits.clear();
}
