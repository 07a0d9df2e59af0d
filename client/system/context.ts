// The three shared records of the 3D view: one instance each for the page's life.
import type {
  AmbientLight,
  DirectionalLight,
  Group,
  LineSegments,
  MeshStandardMaterial,
  Mesh,
  PerspectiveCamera,
  PointLight,
  Scene,
  Vector3,
  WebGLRenderer,
} from 'three';
import type { OrbitControls } from 'three/examples/jsm/controls/OrbitControls.js';
import type { GalacticMarket, Id, Planet } from '../core/types';
import { restoreDefaults } from '../core/record';

export interface CameraPose {
  position: Vector3;
  target: Vector3;
}

export interface PlanetObject {
  mesh: Mesh;
  material: MeshStandardMaterial;
  atmoMesh: Mesh | null;
  planet: Planet;
  worldPos: Vector3;
  radius: number;
}

function renderContextDefaults() {
  return {
    renderer: null as WebGLRenderer | null,
    scene: null as Scene | null,
    bgScene: null as Scene | null,
    bgCamera: null as PerspectiveCamera | null,
    camera: null as PerspectiveCamera | null,
    controls: null as OrbitControls | null,
    animId: null as number | null,
    ambientLight: null as AmbientLight | null,
    starLight: null as PointLight | null,
    surfaceKeyLight: null as DirectionalLight | null,
    suppressNextClick: false,
  };
}

export const RenderContext = renderContextDefaults();

/** The camera flight covers this share of the remaining way each frame. */
export const FLIGHT_FACTOR = 0.06;

function cameraTweenDefaults() {
  return {
    lerpToPos: null as Vector3 | null,
    lerpToTarget: null as Vector3 | null,
    lerpFactor: FLIGHT_FACTOR,
    overviewPose: null as CameraPose | null,
    baseBuildReturnPose: null as CameraPose | null,
  };
}

export const CameraTween = cameraTweenDefaults();

function systemObjectsDefaults() {
  return {
    planetObjects: [] as PlanetObject[],
    /** The orbits, all drawn as one set of line segments; null when the system has no orbit. */
    orbitLines: null as LineSegments | null,
    planetRingObjects: [] as Mesh[],
    galacticMarket: null as GalacticMarket | null,
    galacticMarketObject: null as Group | null,
  };
}

export const SystemObjects = systemObjectsDefaults();

/** Empties the three records of the view, as they were before the first build. */
export function resetSystemRecords(): void {
  restoreDefaults(RenderContext, renderContextDefaults());
  restoreDefaults(CameraTween, cameraTweenDefaults());
  restoreDefaults(SystemObjects, systemObjectsDefaults());
}

/** The object of the planet with this id in the built scene, if there is one (allocates nothing: the frame calls it). */
export function findPlanetObject(id: Id | null | undefined): PlanetObject | undefined {
  if (id === null || id === undefined) return undefined;
  const list = SystemObjects.planetObjects;
  for (let i = 0; i < list.length; i++) if (list[i].planet.id === id) return list[i];
  return undefined;
}
