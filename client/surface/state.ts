import { Raycaster, Vector2, type Object3D, type Line } from 'three';
import type { Facility, Id, Planet, PlanetStats, ResearchState, Route } from '../core/types';

/** A hotspot badge's live state (filled by the hotspot module). */
export interface HotspotState {
  key: string;
  [field: string]: unknown;
}

/** A drone flying one route (filled by the routes module). */
export interface DroneEntry {
  routeId: Id;
  [field: string]: unknown;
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
  routeLines: new Map<Id, Line>(),
  droneMeshes: [] as DroneEntry[],
  routePending: null as Id | null,
  resourceHotspots: [] as Object3D[],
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
