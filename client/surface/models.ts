// Facility model templates: the extractor (assembled from three part files), the drone and the
// research lab. Each template is loaded once, kept for the life of the client and never added to
// a scene; markers and drones are deep copies that share its geometry and materials.
import {
  ACESFilmicToneMapping,
  AmbientLight,
  Box3,
  DirectionalLight,
  Group,
  Matrix4,
  Mesh,
  MeshBasicMaterial,
  MeshStandardMaterial,
  PerspectiveCamera,
  Scene,
  SphereGeometry,
  SRGBColorSpace,
  TextureLoader,
  Vector3,
  WebGLRenderer,
  type Material,
  type Object3D,
  type Texture,
} from 'three';
import type { GLTFLoader } from 'three/examples/jsm/loaders/GLTFLoader.js';
import { mergeGeometries } from 'three/examples/jsm/utils/BufferGeometryUtils.js';
import { registerDebug } from '../core/debug';
import { markerBaseRadius, surfacePoint, lookRotation } from './geometry';
import { DroneCalibration, ExtractorModelTuning } from './tuning';

/** Single-file templates. */
export const ModelPaths: Readonly<Record<string, string>> = {
  drone: '/models/drone.glb',
  research: '/models/facilities/research/lab.glb',
};

export type ExtractorPartTag = 'plateforme' | 'reste' | 'lampes';

/** The three part files of the extractor, in assembly order. */
export const ExtractorParts: ReadonlyArray<{ tag: ExtractorPartTag; path: string }> = [
  { tag: 'plateforme', path: '/models/facilities/extractor/BasePlatforme_v1.glb' },
  { tag: 'reste', path: '/models/facilities/extractor/Basereste_v1.glb' },
  { tag: 'lampes', path: '/models/facilities/extractor/BaseLampes_v1.glb' },
];

/** The template cache: loaded templates, and loads in flight that later requests join. */
export const modelTemplates = {
  loaded: new Map<string, Group>(),
  inFlight: new Map<string, Promise<Group | null>>(),
};

let loader: Promise<GLTFLoader> | null = null;

/** The one glTF loader, fetched with its decoders on first use; a failed fetch is tried again. */
function gltfLoader(): Promise<GLTFLoader> {
  loader ??= import('./gltf').then(
    (module) => module.createModelLoader(),
    (err: unknown) => {
      loader = null;
      throw err;
    },
  );
  return loader;
}

/**
 * Lets the loader go once no load is under way: its Draco decoder runs in a worker of its own,
 * with the decoder's memory, which the page would otherwise keep for its whole life after the
 * few model files are in. A later load (a failed file tried again) makes a new loader.
 */
function releaseLoader(): void {
  const current = loader;
  loader = null;
  void current?.then(
    (l) => l.dracoLoader?.dispose(),
    () => {},
  );
}

/** Loads one model file and yields its scene group; a failure rejects with the loader's error. */
function loadModelFile(path: string): Promise<Group> {
  return gltfLoader()
    .then((l) => l.loadAsync(path))
    .then((gltf) => {
      if (!gltf.scene) throw new Error(`${path} holds no scene`);
      return gltf.scene;
    });
}

function unlitCopy(source: Material): MeshBasicMaterial {
  const m = source as Material & { map?: Texture | null; color?: { getHex(): number }; vertexColors?: boolean };
  const unlit = new MeshBasicMaterial({
    map: m.map ?? null,
    color: m.color ? m.color.getHex() : 0xffffff,
    side: m.side,
    transparent: m.transparent ?? false,
    opacity: m.opacity ?? 1,
    alphaTest: m.alphaTest ?? 0,
    vertexColors: m.vertexColors ?? false,
    depthWrite: true,
  });
  unlit.name = source.name;
  return unlit;
}

/**
 * Replaces every material of every mesh under `root` by an unlit one that keeps its colour,
 * colour texture, face side and transparency. Materials used by several meshes stay shared.
 */
export function makeUnlit(root: Object3D): void {
  const done = new Map<Material, MeshBasicMaterial>();
  const swap = (m: Material) => {
    let u = done.get(m);
    if (!u) done.set(m, (u = unlitCopy(m)));
    return u;
  };
  root.traverse((node) => {
    const mesh = node as Mesh;
    if (!mesh.isMesh) return;
    mesh.material = Array.isArray(mesh.material) ? mesh.material.map(swap) : swap(mesh.material);
  });
}

/**
 * Joins the meshes under `root` that share one material into one mesh each (their places baked
 * into the joined geometry), so that a copy of the model costs one draw per material instead of
 * one per part: the drone's three parts drew three times for each of the surface's drones. Only
 * plain meshes with one material join; a set whose geometries cannot be joined (other attributes)
 * stays as it was. The joined mesh hangs at the root, in the root's own units.
 */
export function joinMeshesByMaterial(root: Object3D): void {
  root.updateMatrixWorld(true);
  const toRoot = new Matrix4().copy(root.matrixWorld).invert();
  const byMaterial = new Map<Material, Mesh[]>();
  root.traverse((node) => {
    const mesh = node as Mesh;
    if (!mesh.isMesh || Array.isArray(mesh.material) || (mesh as Mesh & { isSkinnedMesh?: boolean }).isSkinnedMesh) return;
    if ((mesh as Mesh & { isInstancedMesh?: boolean }).isInstancedMesh || mesh.children.length > 0) return;
    const list = byMaterial.get(mesh.material);
    if (list) list.push(mesh);
    else byMaterial.set(mesh.material, [mesh]);
  });
  for (const [material, meshes] of byMaterial) {
    if (meshes.length < 2) continue;
    const placed = meshes.map((mesh) => {
      const geometry = mesh.geometry.clone();
      geometry.applyMatrix4(new Matrix4().multiplyMatrices(toRoot, mesh.matrixWorld));
      return geometry;
    });
    const joined = mergeGeometries(placed);
    for (const geometry of placed) geometry.dispose();
    if (!joined) continue;
    const mesh = new Mesh(joined, material);
    mesh.name = meshes.map((m) => m.name).filter(Boolean).join('+');
    for (const part of meshes) part.removeFromParent();
    root.add(mesh);
  }
}

const box = new Box3();
const centre = new Vector3();

/** Shifts the direct children of `root` so that its bounding box is centred on its origin. */
export function recentre(root: Object3D): Vector3 {
  root.updateMatrixWorld(true);
  box.setFromObject(root);
  if (box.isEmpty()) return centre.set(0, 0, 0);
  box.getCenter(centre);
  for (const child of root.children) child.position.sub(centre);
  root.updateMatrixWorld(true);
  return centre;
}

async function loadSingleFileTemplate(name: string): Promise<Group | null> {
  try {
    const path = Object.prototype.hasOwnProperty.call(ModelPaths, name) ? ModelPaths[name] : undefined;
    if (!path) throw new Error(`no model file for "${name}"`);
    const scene = await loadModelFile(path);
    const template = scene.clone(true);
    makeUnlit(template);
    joinMeshesByMaterial(template);
    recentre(template);
    return template;
  } catch (error) {
    console.error('[surface] impossible de charger le modele ' + name, error);
    return null;
  }
}

async function assembleExtractor(): Promise<Group> {
  const parts = await Promise.all(
    ExtractorParts.map(({ path }) =>
      loadModelFile(path).catch((error: unknown) => {
        console.error('[surface] impossible de charger', path, error);
        return null;
      }),
    ),
  );
  const group = new Group();
  group.name = 'extractor';
  ExtractorParts.forEach(({ tag }, i) => {
    const scene = parts[i];
    if (!scene) return;
    const copy = scene.clone(true);
    copy.traverse((node) => {
      node.userData.extractorPart = tag;
    });
    if (tag !== 'lampes') makeUnlit(copy);
    group.add(copy);
  });
  recentre(group);
  return group;
}

/**
 * The template of that name, loading it on first use. Concurrent requests share one load. A
 * drone or research file that fails yields null and is tried again on the next request; the
 * extractor always ends loaded, with whichever parts loaded.
 */
export function ensureSurfaceModelTemplate(name: string): Promise<Group | null> {
  const loaded = modelTemplates.loaded.get(name);
  if (loaded) return Promise.resolve(loaded);
  const pending = modelTemplates.inFlight.get(name);
  if (pending) return pending;
  const load = (name === 'extractor' ? assembleExtractor() : loadSingleFileTemplate(name))
    .catch((error: unknown) => {
      // A file that loads but cannot be turned into a template: the name stays absent.
      console.error('[surface] impossible de charger le modele ' + name, error);
      return null;
    })
    .then((template) => {
      modelTemplates.inFlight.delete(name);
      if (template) modelTemplates.loaded.set(name, template);
      if (modelTemplates.inFlight.size === 0) releaseLoader();
      return template;
    });
  modelTemplates.inFlight.set(name, load);
  return load;
}

/** The template if it is loaded already; never starts a load. */
export function surfaceModelTemplate(name: string): Group | null {
  return modelTemplates.loaded.get(name) ?? null;
}

const DEG = Math.PI / 180;
const poseBase = new Vector3();
const poseNormal = new Vector3();

/**
 * Stands an extractor (or the placement ghost) on a planet at (phi, theta): lifted along the
 * outward normal, local +Z outward, then turned about its own X, Y and Z axes and scaled, all
 * from the live extractor tuning.
 */
export function applyExtractorPose(object: Object3D, center: Vector3, radius: number, phi: number, theta: number): void {
  const t = ExtractorModelTuning;
  surfacePoint(center, radius, phi, theta, poseBase);
  poseNormal.subVectors(poseBase, center).normalize();
  object.position.copy(poseBase).addScaledVector(poseNormal, radius * t.surfaceOffset);
  lookRotation(poseNormal, object.quaternion);
  object.rotateX(t.rotXDeg * DEG);
  object.rotateY(t.rotYDeg * DEG);
  object.rotateZ(t.rotZDeg * DEG);
  object.scale.setScalar(markerBaseRadius(radius) * t.scaleMul);
}

/** The drone size unit on a planet of this radius. */
export function droneBaseScale(planetRadius: number): number {
  return Math.max(0.03, 0.04 * planetRadius);
}

/**
 * Gives a drone copy its per-axis scale from the live calibration and remembers the base scale
 * (along X) in its user data for the route animation.
 */
export function applyDroneBaseScale(drone: Object3D, planetRadius: number): void {
  const k = droneBaseScale(planetRadius);
  drone.scale.set(k * DroneCalibration.scaleX, k * DroneCalibration.scaleY, k * DroneCalibration.scaleZ);
  drone.userData.baseScale = k * DroneCalibration.scaleX;
}

const droneStep = new Vector3();

/**
 * Moves a posed drone by the calibration offsets along its own axes, in its own units: one unit
 * of offset is one unit of the model as it is scaled, so a calibration looks the same on a drone
 * of any size (the preview's and every planet's).
 */
export function offsetDrone(drone: Object3D): void {
  const c = DroneCalibration;
  droneStep.set(c.offsetX * drone.scale.x, c.offsetY * drone.scale.y, c.offsetZ * drone.scale.z).applyQuaternion(drone.quaternion);
  drone.position.add(droneStep);
}

registerDebug('models', {
  modelTemplates,
  ensureSurfaceModelTemplate,
  surfaceModelTemplate,
  applyExtractorPose,
  applyDroneBaseScale,
  preview: __VX_TEST_BUILD__ ? showModelPreview : null,
});

/**
 * Test builds only: draws an extractor standing on a small planet and a drone beside it into
 * `canvas`, from the real templates, so the browser tests can look at the models.
 */
async function showModelPreview(canvas: HTMLCanvasElement, texturePath: string): Promise<{ extractor: boolean; drone: boolean; lab: boolean }> {
  const [extractor, drone, lab] = await Promise.all(['extractor', 'drone', 'research'].map(ensureSurfaceModelTemplate));
  const texture = await new TextureLoader().loadAsync(texturePath);
  texture.colorSpace = SRGBColorSpace;
  const renderer = new WebGLRenderer({ canvas, antialias: true });
  renderer.setSize(canvas.width, canvas.height, false);
  renderer.toneMapping = ACESFilmicToneMapping;
  renderer.toneMappingExposure = 1.25;
  renderer.setClearColor(0x04060f, 1);
  const scene = new Scene();
  scene.add(new AmbientLight(0x1a2d50, 2.2));
  const sun = new DirectionalLight(0xffffff, 2.4);
  sun.position.set(4, 6, 5);
  scene.add(sun);
  const radius = 2;
  const centre = new Vector3(0, 0, 0);
  const planet = new Mesh(new SphereGeometry(radius, 64, 64), new MeshStandardMaterial({ map: texture, roughness: 0.78, metalness: 0 }));
  scene.add(planet);
  const phi = 0.72;
  const theta = 0.9;
  if (extractor) {
    const marker = extractor.clone(true);
    applyExtractorPose(marker, centre, radius, phi, theta);
    scene.add(marker);
  }
  const base = surfacePoint(centre, radius, phi, theta);
  const normal = base.clone().sub(centre).normalize();
  const east = new Vector3(-Math.sin(theta), 0, Math.cos(theta));
  const north = new Vector3().crossVectors(normal, east);
  if (drone) {
    // Flies beside the extractor across the view, +X forward and +Y outward.
    const copy = drone.clone(true);
    applyDroneBaseScale(copy, radius);
    copy.scale.multiplyScalar(1.3);
    copy.position.copy(base).addScaledVector(normal, 0.27).addScaledVector(north, -0.26).addScaledVector(east, 0.35);
    const forward = north.clone().negate().addScaledVector(east, 0.7).normalize();
    const side = new Vector3().crossVectors(forward, normal);
    copy.quaternion.setFromRotationMatrix(new Matrix4().makeBasis(forward, normal, side));
    scene.add(copy);
  }
  if (lab) {
    // The lab stands further along the surface, +Y outward like the extractor.
    const copy = lab.clone(true);
    const at = surfacePoint(centre, radius, phi - 0.2, theta - 0.2);
    const up = at.clone().sub(centre).normalize();
    lookRotation(up, copy.quaternion);
    copy.rotateX(Math.PI / 2);
    copy.scale.setScalar(markerBaseRadius(radius) * 0.18);
    copy.position.copy(at).addScaledVector(up, 0.35 * markerBaseRadius(radius) * 0.18 * 3);
    scene.add(copy);
  }
  // Low over the ground, looking across the surface with the horizon behind the models.
  const camera = new PerspectiveCamera(34, canvas.width / canvas.height, 0.01, 100);
  camera.position.copy(base).addScaledVector(normal, 0.42).addScaledVector(east, 1.15).addScaledVector(north, 0.3);
  camera.up.copy(normal);
  camera.lookAt(base.clone().addScaledVector(normal, 0.14).addScaledVector(north, -0.1));
  renderer.render(scene, camera);
  return { extractor: !!extractor && extractor.children.length === ExtractorParts.length, drone: !!drone, lab: !!lab };
}
