// The star-system scene: loads the one shared system, (re)creates the map area and builds the
// renderer, cameras, controller, lights, star, orbits, planets and (when the market answers)
// the market station, in front of the generated sky.
import { tr } from '../core/locale';
import { el } from '../core/dom';
import {
  AdditiveBlending,
  AmbientLight,
  BackSide,
  BufferGeometry,
  Color,
  Float32BufferAttribute,
  LineSegments,
  LineBasicMaterial,
  Mesh,
  MeshBasicMaterial,
  MeshStandardMaterial,
  PerspectiveCamera,
  PointLight,
  Scene,
  SphereGeometry,
  Vector2,
  Vector3,
  type WebGLRenderer,
  type Object3D,
} from 'three';
import { OrbitControls } from 'three/examples/jsm/controls/OrbitControls.js';
import type { GalacticMarket, StarSystem } from '../core/types';
import { getStarSystem, getSystemMarket } from '../core/api';
import { SessionState, isCurrentSession } from '../core/state';
import { registerDebug } from '../core/debug';
import { isFiniteNumber } from '../core/guards';
import { CameraTween, RenderContext, SystemObjects } from './context';
import { buildPlanetObject, mapScale, planetTextureReady } from './planets';
import { buildBackgroundSky } from './sky';
import { forgetKeptNebulae, nebulaeReady, stepNebulae } from './nebulaBake';
import { SYSTEM_AMBIENT, SYSTEM_STAR_LIGHT, applyBuildModeScene } from './buildMode';
import { OVERVIEW_MAX_DISTANCE, OVERVIEW_MIN_DISTANCE } from './camera';
import { attachPointerListeners } from './input';
import { trackCanvasSize } from './resize';
import { drawScene, renderFrame, startRenderLoop } from './loop';
import { teardownScene } from './teardown';
import { ViewState } from './view';
import { createGalacticMarketObject } from './station';
import { SystemHooks } from './hooks';
import { acquireRenderer } from './renderer';
import { applyDrawingPixelRatio } from './resolution';
import '../style/system.css';

/** The client always shows star system 1. */
export const starSystemId = 1;
/** Where the camera opens when the system has no orbits to frame. */
const EMPTY_SYSTEM_FRAME = 40;

/**
 * Says what is wrong with a star-system answer, or null when the scene can be built from it.
 * Unknown biomes and sizes are fine (they fall back to barren looks and the smallest radius).
 */
export function starSystemProblem(system: unknown): string | null {
  if (typeof system !== 'object' || system === null) return 'the star system is not an object';
  const { rings, starColor } = system as Partial<StarSystem>;
  if (typeof starColor !== 'number' && typeof starColor !== 'string') return 'starColor is neither a number nor a colour text';
  if (!Array.isArray(rings)) return 'rings is not a list';
  for (let i = 0; i < rings.length; i++) {
    const ring = rings[i] as unknown;
    if (typeof ring !== 'object' || ring === null) return `ring ${i} is not an object`;
    const { radius, planets } = ring as { radius?: unknown; planets?: unknown };
    if (!isFiniteNumber(radius)) return `ring ${i} has no numeric radius`;
    if (!Array.isArray(planets)) return `ring ${i} has no planet list`;
    for (let j = 0; j < planets.length; j++) {
      const p = planets[j] as { name?: unknown; angle?: unknown } | null;
      if (typeof p !== 'object' || p === null) return `planet ${j} of ring ${i} is not an object`;
      if (typeof p.name !== 'string') return `planet ${j} of ring ${i} has no name text`;
      if (!isFiniteNumber(p.angle)) return `planet ${j} of ring ${i} has no numeric angle`;
    }
  }
  return null;
}

/** Requests the star system, keeps it in the session and shows it. Failures leave the map as it was. */
export async function loadStarSystem(): Promise<void> {
  const session = SessionState.generation;
  let system: StarSystem;
  try {
    system = await getStarSystem(starSystemId);
  } catch {
    return;
  }
  // The answer of a session that ended meanwhile never reaches the next one.
  if (!isCurrentSession(session)) return;
  const problem = starSystemProblem(system);
  if (problem) {
    console.error('[VX] Star system answer ignored:', problem);
    return;
  }
  SessionState.currentSystem = system;
  showStarSystem();
}

function emptySystemNotice(): HTMLElement {
  return el('div', 'system-empty', undefined, [tr('system.none')]);
}

/** The last showStarSystem could not draw a 3D view at all (its message is shown instead). */
let sceneUnavailable = false;

/** The screen-centred message shown instead of the 3D view. */
export function noWebGLMessage(title: string = tr('system.noWebGL.title')): HTMLElement {
  const tries = ['system.noWebGL.try1', 'system.noWebGL.try2', 'system.noWebGL.try3'].map((key) => el('li', undefined, undefined, [tr(key)]));
  return el('div', 'panel clip-cut system-no-webgl', { role: 'alert' }, [
    el('div', 'nw-title', undefined, [title]),
    el('p', 'nw-text', undefined, [tr('system.noWebGL.what')]),
    el('ul', 'nw-tries', undefined, tries),
    el('p', 'nw-text nw-still', undefined, [tr('system.noWebGL.still')]),
  ]);
}

function mapWrapper(): HTMLElement {
  return el('div', 'system-view');
}

/** (Re)creates the map area and the scene for the session's current system. */
export function showStarSystem(): void {
  const tab = document.getElementById('tab-map');
  if (!tab) return;
  const system = SessionState.currentSystem;
  if (!system) {
    tab.replaceChildren(emptySystemNotice());
    return;
  }
  const problem = starSystemProblem(system);
  if (problem) {
    console.error('[VX] Star system not shown:', problem);
    return;
  }
  teardownScene();
  const wrapper = mapWrapper();
  tab.replaceChildren(wrapper);
  let renderer: WebGLRenderer | null = null;
  sceneUnavailable = false;
  try {
    renderer = acquireRenderer();
  } catch (err) {
    sceneUnavailable = true;
    // No WebGL context (blocked in the browser, or drivers the engine refuses): the player reads
    // what is missing and what to try; the HUD's panels stay usable.
    console.error('[VX] No WebGL context:', err);
    wrapper.append(noWebGLMessage());
  }
  if (renderer) {
    try {
      wrapper.append(renderer.domElement);
      buildSystemScene(system, renderer);
    } catch (err) {
      // A scene that cannot be finished is not left half-built.
      console.error('[VX] Star system scene could not be built:', err);
      teardownScene();
      sceneUnavailable = true;
      wrapper.replaceChildren(noWebGLMessage(tr('system.sceneFailed')));
    }
  }

  SystemHooks.sceneShown();

  requestGalacticMarket(system);
}

function removeMarketStation(): void {
  const station = SystemObjects.galacticMarketObject;
  if (!station) return;
  station.removeFromParent();
  station.traverse((obj: Object3D) => {
    if (obj instanceof Mesh) {
      obj.geometry.dispose();
      (obj.material as MeshBasicMaterial).dispose();
    }
  });
  SystemObjects.galacticMarketObject = null;
}

function showEmptyMarketPanel(): void {
  SystemHooks.marketLoaded(false);
}

function requestGalacticMarket(system: StarSystem): void {
  const session = SessionState.generation;
  getSystemMarket(system.id).then(
    (market: GalacticMarket | null | undefined) => {
      // An answer for an ended session, or for a system that was since replaced, is dropped.
      if (!isCurrentSession(session) || SessionState.currentSystem !== system) return;
      if (market !== null && market !== undefined && (typeof market !== 'object' || !isFiniteNumber(market.orbitAngle))) {
        console.error('[VX] Galactic market answer ignored: no numeric orbitAngle');
        showEmptyMarketPanel();
        return;
      }
      SystemObjects.galacticMarket = market ?? null;
      const scene = RenderContext.scene;
      if (!scene) {
        // without a 3D view the market has no station to click, but its panel still shows it
        if (sceneUnavailable) {
          if (market) SystemHooks.marketLoaded(true);
          else showEmptyMarketPanel();
        }
        return;
      }
      removeMarketStation();
      if (!market) {
        showEmptyMarketPanel();
        return;
      }
      const station = createGalacticMarketObject(market);
      scene.add(station);
      SystemObjects.galacticMarketObject = station;
      SystemHooks.marketLoaded(true);
    },
    () => {
      if (isCurrentSession(session) && SessionState.currentSystem === system) showEmptyMarketPanel();
    },
  );
}

/**
 * Every orbit of the system as one set of line segments (one draw call instead of one per ring; a
 * software renderer pays most of a millisecond for each), each orbit a circle of 128 segments.
 */
function orbitLines(radii: readonly number[]): LineSegments {
  const points = new Float32Array(radii.length * 128 * 2 * 3);
  let k = 0;
  for (const radius of radii) {
    const d = radius * mapScale;
    for (let i = 0; i < 128; i++) {
      for (const step of [i, i + 1]) {
        const a = (2 * Math.PI * step) / 128;
        points[k++] = d * Math.cos(a);
        points[k++] = 0;
        points[k++] = d * Math.sin(a);
      }
    }
  }
  const geometry = new BufferGeometry();
  geometry.setAttribute('position', new Float32BufferAttribute(points, 3));
  return new LineSegments(geometry, new LineBasicMaterial({ color: 0x1e3060, transparent: true, opacity: 0.35 }));
}

/** Builds the whole scene of a system into the shared records, then starts input and the loop. */
export function buildSystemScene(system: StarSystem, renderer: WebGLRenderer): void {
  const canvas = renderer.domElement;
  const width = Math.max(900, canvas.clientWidth || window.innerWidth - 24);
  const height = Math.max(560, canvas.clientHeight || window.innerHeight - 24);

  RenderContext.renderer = renderer;
  applyDrawingPixelRatio(renderer);
  // A new drawing buffer is costly: the page's one canvas keeps its buffer when the size holds.
  const current = renderer.getSize(drawingSize);
  if (current.x !== width || current.y !== height) renderer.setSize(width, height, false);

  const scene = new Scene();
  const bgScene = new Scene();
  RenderContext.scene = scene;
  RenderContext.bgScene = bgScene;

  const bgCamera = new PerspectiveCamera(55, width / height, 0.1, 100);
  const camera = new PerspectiveCamera(55, width / height, 0.1, 5000);
  RenderContext.bgCamera = bgCamera;
  RenderContext.camera = camera;

  const controls = new OrbitControls(camera, canvas);
  controls.enableDamping = true;
  controls.dampingFactor = 0.06;
  controls.minDistance = OVERVIEW_MIN_DISTANCE;
  controls.maxDistance = OVERVIEW_MAX_DISTANCE;
  controls.target.set(0, 0, 0);
  RenderContext.controls = controls;

  buildBackgroundSky(system, bgScene);

  const starColor = new Color(system.starColor);
  const ambient = new AmbientLight(0x1a2d50, SYSTEM_AMBIENT);
  scene.add(ambient);
  RenderContext.ambientLight = ambient;
  const starLight = new PointLight(starColor, SYSTEM_STAR_LIGHT, 2500, 1.8);
  starLight.castShadow = true;
  scene.add(starLight);
  RenderContext.starLight = starLight;

  const core = new Mesh(
    new SphereGeometry(4.5, 32, 32),
    new MeshStandardMaterial({ color: starColor, emissive: starColor, emissiveIntensity: 2.8, roughness: 0.9, metalness: 0 }),
  );
  scene.add(core);
  ViewState.starCore = core;
  scene.add(
    new Mesh(
      new SphereGeometry(4.5 * 1.35, 32, 32),
      new MeshBasicMaterial({
        color: starColor,
        transparent: true,
        opacity: 0.12,
        side: BackSide,
        depthWrite: false,
        blending: AdditiveBlending,
      }),
    ),
  );

  const rings = system.rings;
  const R = rings.length > 0 ? rings[rings.length - 1].radius * mapScale : EMPTY_SYSTEM_FRAME;
  camera.position.set(0, 0.7 * R, 1.15 * R);
  camera.lookAt(0, 0, 0);
  CameraTween.overviewPose = { position: camera.position.clone(), target: new Vector3(0, 0, 0) };

  SystemObjects.orbitLines = null;
  if (rings.length > 0) {
    const lines = orbitLines(rings.map((ring) => ring.radius));
    scene.add(lines);
    SystemObjects.orbitLines = lines;
  }

  SystemObjects.planetObjects.length = 0;
  SystemObjects.planetRingObjects.length = 0;
  for (const ring of rings) {
    for (const planet of ring.planets) {
      const { planetObject, ring: planetRing } = buildPlanetObject(scene, planet, ring.radius);
      if (planetRing) SystemObjects.planetRingObjects.push(planetRing);
      SystemObjects.planetObjects.push(planetObject);
    }
  }

  ViewState.removeListeners = attachPointerListeners(canvas);
  applyBuildModeScene();
  ViewState.stopSizeTracking = trackCanvasSize(canvas);
  startRenderLoop();
}

const drawingSize = new Vector2();


/** Client-pixel position of a planet's centre on the canvas (for the browser tests). */
function planetScreenPoint(index: number): { x: number; y: number } | null {
  const po = SystemObjects.planetObjects[index];
  const camera = RenderContext.camera;
  const canvas = RenderContext.renderer?.domElement;
  if (!po || !camera || !canvas) return null;
  const p = po.worldPos.clone().project(camera);
  const rect = canvas.getBoundingClientRect();
  return { x: rect.left + ((p.x + 1) / 2) * rect.width, y: rect.top + ((1 - p.y) / 2) * rect.height };
}

/** True once every planet picture has arrived (or failed and been replaced). */
function texturesReady(): boolean {
  return nebulaeReady() && SystemObjects.planetObjects.every((po) => planetTextureReady(po.material.map));
}

/**
 * Stops the loop and draws one still frame with every planet at its starting turn and the star
 * at rest, so that two clients can be compared pixel for pixel.
 */
function freeze(): void {
  if (RenderContext.animId !== null) cancelAnimationFrame(RenderContext.animId);
  RenderContext.animId = null;
  for (const po of SystemObjects.planetObjects) po.mesh.rotation.y = 0;
  ViewState.starCore?.scale.setScalar(1);
  RenderContext.controls?.update();
  drawScene();
}

/** Builds a sky into a scratch scene and frees it again (for the benchmark). */
function paintSky(system: StarSystem): void {
  const renderer = RenderContext.renderer;
  if (!renderer) return;
  const scratch = new Scene();
  forgetKeptNebulae();
  buildBackgroundSky(system, scratch);
  while (!nebulaeReady()) stepNebulae(renderer);
  scratch.traverse((obj: Object3D) => {
    const node = obj as Object3D & { geometry?: BufferGeometry; material?: MeshBasicMaterial };
    node.geometry?.dispose();
    node.material?.map?.dispose();
    node.material?.dispose();
  });
}

registerDebug('system', {
  paintSky,
  planetScreenPoint,
  texturesReady,
  freeze,
  renderFrame,
  drawScene,
  RenderContext,
  CameraTween,
  SystemObjects,
  ViewState,
  showStarSystem,
  loadStarSystem,
  teardownScene,
});
