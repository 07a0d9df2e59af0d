import { Raycaster, Vector2, type Object3D, type Sprite, type Texture, type Vector3 } from 'three';
import type { Facility, Id, Planet, PlanetStats, ResearchState, Route } from '../core/types';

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
  line: Object3D;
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

export type SurfaceTool = string | null;

/** The planet surface: one instance for the page's life. */
export const SurfaceState = {
  buildMode: false,
  activePlanetId: null as Id | null,
  selectedPlanet: null as Planet | null,
  selectedTool: null as SurfaceTool,
  facilities: [] as Facility[],
  routes: [] as Route[],
  planetStats: null as PlanetStats | null,
  research: null as ResearchState | null,
  facilityMarkers: new Map<Id, Object3D>(),
  routeLines: new Map<Id, RoutePath>(),
  droneMeshes: [] as DroneEntry[],
  routePending: null as Id | null,
  resourceHotspots: [] as Sprite[],
  hotspotStates: [] as HotspotState[],
  ghostMesh: null as Object3D | null,
  ghostPhiTheta: null as { phi: number; theta: number } | null,
  ghostSnappedIdx: null as number | null,
  mouseMoveNDC: new Vector2(),
  consumedHotspotKeys: new Set<string>(),
  facilityToHotspotKey: new Map<Id, string>(),
  ghostRaycaster: new Raycaster(),
  tutorialOpen: false,
  tutorialStepIdx: 0,
};
