// The drone calibration overlay: a full-window preview with its own renderer, two extractors
// joined by a route and the drone frozen halfway, plus one slider per field of the live drone
// calibration. Sliders write straight into the live record, so drones in flight follow at once;
// "Sauvegarder" stores it. Closing frees the renderer and everything the preview made.
import {
  AmbientLight,
  Box3,
  BufferGeometry,
  CatmullRomCurve3,
  DirectionalLight,
  GridHelper,
  Line,
  LineBasicMaterial,
  PerspectiveCamera,
  Scene,
  Vector3,
  WebGLRenderer,
  type Object3D,
} from 'three';
import { OrbitControls } from 'three/examples/jsm/controls/OrbitControls.js';
import { el } from '../core/dom';
import { SurfaceState } from '../surface/state';
import { lookRotation } from '../surface/geometry';
import { offsetDrone } from '../surface/models';
import { DroneCalibration, DroneCalibrationDefaults } from '../surface/tuning';
import { calibrationHooks, droneCalibrationText, saveDroneCalibration } from './calibration';
import { rebuildActivePlanetMarkers } from './surfaceHooks';

export const DRONE_CAL_OVERLAY_ID = 'drone-cal-overlay';

type DroneField = keyof typeof DroneCalibration;

/** The sliders, in display order. */
export const DRONE_SLIDERS: ReadonlyArray<{ field: DroneField; label: string; min: number; max: number; step: number; digits: number }> = [
  { field: 'scaleX', label: 'Scale X', min: 0.05, max: 6, step: 0.01, digits: 2 },
  { field: 'scaleY', label: 'Scale Y', min: 0.05, max: 6, step: 0.01, digits: 2 },
  { field: 'scaleZ', label: 'Scale Z', min: 0.05, max: 6, step: 0.01, digits: 2 },
  { field: 'rotXDeg', label: 'Rotation X', min: -180, max: 180, step: 1, digits: 0 },
  { field: 'rotYDeg', label: 'Rotation Y', min: -180, max: 180, step: 1, digits: 0 },
  { field: 'rotZDeg', label: 'Rotation Z', min: -180, max: 180, step: 1, digits: 0 },
  { field: 'offsetX', label: 'Offset X', min: -2, max: 2, step: 0.01, digits: 2 },
  { field: 'offsetY', label: 'Offset Y', min: -2, max: 2, step: 0.01, digits: 2 },
  { field: 'offsetZ', label: 'Offset Z', min: -2, max: 2, step: 0.01, digits: 2 },
];

/** The overlay's own record: open flag and the preview's pieces (none while closed). */
export const DroneCalibrationOverlay = {
  open: false,
  renderer: null as WebGLRenderer | null,
  scene: null as Scene | null,
  camera: null as PerspectiveCamera | null,
  controls: null as OrbitControls | null,
  animId: null as number | null,
  drone: null as Object3D | null,
  baseScale: 1,
  startTimer: null as ReturnType<typeof setTimeout> | null,
  sizeObserver: null as ResizeObserver | null,
  /** What the preview made itself (the route line), freed at close; the model copies share the templates'. */
  owned: [] as { dispose(): void }[],
};

const DRONE_POS = new Vector3(0, 0.3, 0);
const DRONE_AIM = new Vector3(0, 0.3, -10);
const aim = new Vector3();
const up = new Vector3();

/** Poses the preview drone from the live calibration: scaled, aimed along -Z, turned, then moved. */
export function posePreviewDrone(drone: Object3D, baseScale: number): void {
  const c = DroneCalibration;
  const rz = (c.rotZDeg * Math.PI) / 180;
  drone.scale.set(baseScale * c.scaleX, baseScale * c.scaleY, baseScale * c.scaleZ);
  drone.position.copy(DRONE_POS);
  up.set(-Math.sin(rz), Math.cos(rz), 0);
  aim.subVectors(DRONE_AIM, DRONE_POS);
  lookRotation(aim, drone.quaternion, true, up);
  drone.rotateX((c.rotXDeg * Math.PI) / 180);
  drone.rotateY((c.rotYDeg * Math.PI) / 180);
  offsetDrone(drone);
}

function overlayRoot(): HTMLElement | null {
  return document.getElementById(DRONE_CAL_OVERLAY_ID);
}

function writeSliders(root: HTMLElement): void {
  for (const s of DRONE_SLIDERS) {
    const input = root.querySelector<HTMLInputElement>(`input[data-key="${s.field}"]`);
    if (input) input.value = String(DroneCalibration[s.field]);
    const shown = root.querySelector(`#cal-val-${s.field}`);
    if (shown) shown.textContent = DroneCalibration[s.field].toFixed(s.digits);
  }
  const preset = root.querySelector<HTMLTextAreaElement>('#drone-cal-preset');
  if (preset) preset.value = droneCalibrationText();
}

function repose(): void {
  const o = DroneCalibrationOverlay;
  if (o.drone) posePreviewDrone(o.drone, o.baseScale);
}

function sliderRow(s: (typeof DRONE_SLIDERS)[number]): HTMLElement {
  const input = el('input', 'dcal-slider', { type: 'range', min: s.min, max: s.max, step: s.step, 'data-key': s.field, 'aria-label': s.label });
  input.value = String(DroneCalibration[s.field]);
  const shown = el('span', 'dcal-value mono', { id: `cal-val-${s.field}` }, [DroneCalibration[s.field].toFixed(s.digits)]);
  input.addEventListener('input', () => {
    const n = Number(input.value);
    if (!Number.isFinite(n)) return;
    DroneCalibration[s.field] = n;
    shown.textContent = n.toFixed(s.digits);
    const preset = overlayRoot()?.querySelector<HTMLTextAreaElement>('#drone-cal-preset');
    if (preset) preset.value = droneCalibrationText();
    repose();
  });
  return el('div', 'dcal-row', undefined, [el('span', 'dcal-label', undefined, [s.label]), input, shown]);
}

/** Opens the overlay; the preview starts 100 ms later. */
export function openDroneCalibration(): void {
  if (DroneCalibrationOverlay.open) return;
  DroneCalibrationOverlay.open = true;
  const close = el('button', 'dcal-close', { id: 'drone-cal-close', type: 'button', 'aria-label': 'Fermer' }, ['✕']);
  const reset = el('button', 'dcal-btn', { id: 'drone-cal-reset', type: 'button' }, ['Reset']);
  const save = el('button', 'dcal-btn dcal-save', { id: 'drone-cal-save', type: 'button' }, ['Sauvegarder']);
  const preset = el('textarea', 'dcal-preset mono', { id: 'drone-cal-preset', readonly: true, spellcheck: 'false' });
  preset.value = droneCalibrationText();
  const panel = el('div', 'dcal-panel', { id: 'drone-cal-panel' }, [
    el('div', 'dcal-title', undefined, [el('span', undefined, undefined, ['Calibration Drone']), close]),
    el('div', 'dcal-note', undefined, ['Deux tentes reliées — drone figé au centre. Ajuste puis sauvegarde.']),
    ...DRONE_SLIDERS.slice(0, 6).map(sliderRow),
    el('div', 'dcal-caption', undefined, ['Offset position (local)']),
    ...DRONE_SLIDERS.slice(6).map(sliderRow),
    el('div', 'dcal-buttons', undefined, [reset, save]),
    preset,
  ]);
  const root = el('div', 'dcal-overlay', { id: DRONE_CAL_OVERLAY_ID }, [el('div', 'dcal-canvas-wrap', { id: 'drone-cal-canvas-wrap' }), panel]);
  document.body.append(root);

  close.addEventListener('click', () => closeDroneCalibration());
  reset.addEventListener('click', () => {
    Object.assign(DroneCalibration, DroneCalibrationDefaults);
    repose();
    writeSliders(root);
  });
  save.addEventListener('click', () => {
    saveDroneCalibration();
    closeDroneCalibration();
    if (SurfaceState.buildMode) rebuildActivePlanetMarkers();
  });
  DroneCalibrationOverlay.startTimer = setTimeout(() => {
    DroneCalibrationOverlay.startTimer = null;
    void startPreview();
  }, 100);
}

function track<T extends { dispose(): void }>(thing: T): T {
  DroneCalibrationOverlay.owned.push(thing);
  return thing;
}

function fitToArea(wrap: HTMLElement): void {
  const o = DroneCalibrationOverlay;
  if (!o.renderer || !o.camera) return;
  const width = wrap.clientWidth || 800;
  const height = wrap.clientHeight || 600;
  o.renderer.setSize(width, height, false);
  o.camera.aspect = width / Math.max(height, 1);
  o.camera.updateProjectionMatrix();
}

const extractorBox = new Box3();
const extractorSize = new Vector3();

/**
 * The extractors stand 5 units apart; each is scaled to 2 units across its largest side (0.5 for
 * a model 4 units large), so the two never overlap whatever the model's own units.
 */
export function previewExtractorScale(template: Object3D): number {
  extractorBox.setFromObject(template);
  if (extractorBox.isEmpty()) return 0.5;
  const largest = Math.max(...extractorBox.getSize(extractorSize).toArray());
  return largest > 0 ? 2 / largest : 0.5;
}

/** Builds the preview scene in the overlay's area and starts its drawing loop. */
export async function startPreview(): Promise<void> {
  const o = DroneCalibrationOverlay;
  const wrap = document.getElementById('drone-cal-canvas-wrap');
  if (!wrap || !o.open || o.renderer) return;
  let renderer: WebGLRenderer;
  try {
    renderer = new WebGLRenderer({ antialias: true, alpha: false });
  } catch (err) {
    console.error('[surface] calibration preview has no WebGL:', err);
    return;
  }
  renderer.setPixelRatio(Math.min(window.devicePixelRatio || 1, 2));
  renderer.setClearColor(0x060a14, 1);
  renderer.domElement.classList.add('dcal-canvas');
  wrap.append(renderer.domElement);
  o.renderer = renderer;

  const scene = new Scene();
  const camera = new PerspectiveCamera(50, 4 / 3, 0.1, 100);
  camera.position.set(6, 3, 8);
  camera.lookAt(0, 0, 0);
  const controls = new OrbitControls(camera, renderer.domElement);
  controls.target.set(0, 0, 0);
  controls.update();
  o.scene = scene;
  o.camera = camera;
  o.controls = controls;
  fitToArea(wrap);
  if (typeof ResizeObserver !== 'undefined') {
    o.sizeObserver = new ResizeObserver(() => fitToArea(wrap));
    o.sizeObserver.observe(wrap);
  }

  scene.add(new AmbientLight(0x334466, 2.5));
  const sun = new DirectionalLight(0xffeedd, 3);
  sun.position.set(5, 8, 3);
  scene.add(sun);
  const grid = new GridHelper(10, 20, 0x1a2a40, 0x0a1220);
  track(grid.geometry);
  track(grid.material as LineBasicMaterial);
  scene.add(grid);

  const frame = (): void => {
    if (!o.open || !o.renderer || !o.scene || !o.camera) return;
    o.animId = requestAnimationFrame(frame);
    o.controls?.update();
    o.renderer.render(o.scene, o.camera);
  };
  o.animId = requestAnimationFrame(frame);

  const hooks = calibrationHooks();
  const [extractor, drone] = hooks
    ? await Promise.all([
        hooks.ensureSurfaceModelTemplate('extractor').catch(() => null),
        hooks.ensureSurfaceModelTemplate('drone').catch(() => null),
      ])
    : [null, null];
  if (!o.open || o.scene !== scene) return;

  if (extractor && typeof (extractor as Object3D).clone === 'function') {
    const scale = previewExtractorScale(extractor as Object3D);
    for (const z of [2.5, -2.5]) {
      const copy = (extractor as Object3D).clone(true);
      copy.position.set(0, 0, z);
      copy.scale.setScalar(scale);
      scene.add(copy);
    }
  }
  const curve = new CatmullRomCurve3([new Vector3(0, 0.6, 2.5), new Vector3(0, 0.3, 0), new Vector3(0, 0.6, -2.5)], false, 'centripetal');
  const route = new Line(
    track(new BufferGeometry().setFromPoints(curve.getPoints(32))),
    track(new LineBasicMaterial({ color: 0xffd060, transparent: true, opacity: 0.6 })),
  );
  scene.add(route);

  if (drone && typeof (drone as Object3D).clone === 'function') {
    o.drone = (drone as Object3D).clone(true);
    o.baseScale = 0.3;
    posePreviewDrone(o.drone, o.baseScale);
    scene.add(o.drone);
  }
}

/** Closes the overlay and frees its preview completely. */
export function closeDroneCalibration(): void {
  const o = DroneCalibrationOverlay;
  o.open = false;
  if (o.startTimer !== null) clearTimeout(o.startTimer);
  o.startTimer = null;
  if (o.animId !== null) cancelAnimationFrame(o.animId);
  o.animId = null;
  o.sizeObserver?.disconnect();
  o.sizeObserver = null;
  o.controls?.dispose();
  for (const thing of o.owned.splice(0)) thing.dispose();
  if (o.renderer) {
    o.renderer.dispose();
    // The preview's context goes now, not whenever the browser collects the canvas.
    o.renderer.forceContextLoss();
    o.renderer.domElement.remove();
  }
  o.renderer = null;
  o.scene = null;
  o.camera = null;
  o.controls = null;
  o.drone = null;
  o.baseScale = 1;
  overlayRoot()?.remove();
}
