// The three shared records of the 3D view: one instance each for the page's life.
import type {
  AmbientLight,
  DirectionalLight,
  Group,
  Line,
  MeshStandardMaterial,
  Mesh,
  Object3D,
  PerspectiveCamera,
  PointLight,
  Scene,
  Vector3,
  WebGLRenderer,
} from 'three';
import type { OrbitControls } from 'three/examples/jsm/controls/OrbitControls.js';
import type { TransformControls } from 'three/examples/jsm/controls/TransformControls.js';
import type { GalacticMarket, Id, Planet } from '../core/types';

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

export const RenderContext = {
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
  transformControls: null as TransformControls | null,
  transformGizmoHelper: null as Object3D | null,
  gizmoTargetFacilityId: null as Id | null,
  gizmoResourceNodeMarker: null as Object3D | null,
  suppressNextClick: false,
};

export const CameraTween = {
  lerpToPos: null as Vector3 | null,
  lerpToTarget: null as Vector3 | null,
  lerpFactor: 0.06,
  overviewPose: null as CameraPose | null,
  baseBuildReturnPose: null as CameraPose | null,
};

export const SystemObjects = {
  planetObjects: [] as PlanetObject[],
  /** The orbits, all drawn as one set of line segments. */
  orbitalRingObjects: [] as Line[],
  planetRingObjects: [] as Mesh[],
  galacticMarket: null as GalacticMarket | null,
  galacticMarketObject: null as Group | null,
};
