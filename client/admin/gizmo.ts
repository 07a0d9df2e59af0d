// The administrators' 3D gizmo: three's transform gizmo attached to an extractor marker, a drone
// or an extractor's lightning group. Dragging it rewrites the matching tuning record and stores
// it; the surface shows the new values at its next rebuild (drones follow at once).
import { Euler, Mesh, MeshBasicMaterial, Quaternion, SphereGeometry, Vector3, type Object3D } from 'three';
import { TransformControls } from 'three/examples/jsm/controls/TransformControls.js';
import { SessionState } from '../core/state';
import type { Id } from '../core/types';
import { RenderContext } from '../system/context';
import { SurfaceState } from '../surface/state';
import { lookRotation } from '../surface/geometry';
import { AntennaOffset, DroneCalibration, ExtractorModelTuning } from '../surface/tuning';
import { AdminState, resetAdminGizmoState, type GizmoMode } from './state';
import { normaliseRecord, DroneCalibrationStore, ExtractorTuningStore, saveAntennaOffset, saveDroneCalibration, saveExtractorTuning } from './calibration';

/** The gizmo's size on screen. */
export const GIZMO_SIZE = 0.55;

/** What the panel asks to hear while a drag changes a record. */
interface GizmoListeners {
  tuningChanged(): void;
}
let listeners: GizmoListeners = { tuningChanged: () => {} };

export function setGizmoListeners(l: GizmoListeners): void {
  listeners = l;
}

/** The context the surface puts on an extractor marker for the gizmo. */
export interface ExtractorGizmoContext {
  basePos: Vector3;
  outward: Vector3;
  planetRadius: number;
  markerBaseRadius: number;
}

const RAD = 180 / Math.PI;
const scratchQuat = new Quaternion();
const scratchRef = new Quaternion();
const scratchEuler = new Euler();
const scratchVec = new Vector3();
const lampesOrigin = new Vector3();

function mines() {
  return SurfaceState.facilities.filter((f) => f.facilityType === 'mining_building');
}

/** The object a drone entry flies (the surface keeps it in `line`). */
function droneObject(index: number): Object3D | null {
  return SurfaceState.drones[index]?.drone ?? null;
}

function isDrone(object: Object3D): boolean {
  return SurfaceState.drones.some((entry) => entry.drone === object);
}

/** Index clamped to the last of `count` objects. */
const clampIndex = (count: number): number => Math.max(0, Math.min(AdminState.gizmoTargetIdx, count - 1));

/** Rewrites the record the dragged object stands for (the first case that applies). */
export function onGizmoObjectChange(object: Object3D): void {
  if (AdminState.gizmoTargetType === 'drone' && isDrone(object)) {
    const base = Number(object.userData.droneBaseScale ?? object.userData.baseScale);
    if (base > 0) {
      scratchEuler.setFromQuaternion(object.quaternion, 'XYZ');
      Object.assign(
        DroneCalibration,
        normaliseRecord(DroneCalibrationStore, {
          ...DroneCalibration,
          scaleX: object.scale.x / base,
          scaleY: object.scale.y / base,
          scaleZ: object.scale.z / base,
          rotXDeg: scratchEuler.x * RAD,
          rotYDeg: scratchEuler.y * RAD,
          rotZDeg: scratchEuler.z * RAD,
        }),
      );
      // A drag past a range stops at its end: the drone shows the stored scale.
      object.scale.set(base * DroneCalibration.scaleX, base * DroneCalibration.scaleY, base * DroneCalibration.scaleZ);
      saveDroneCalibration();
    }
    return;
  }
  if (AdminState.gizmoTargetType === 'lampes' && object.userData.isLightningGroup === true) {
    const list = mines();
    const facility = list[clampIndex(list.length)];
    const marker = facility ? SurfaceState.facilityMarkers.get(facility.id) : undefined;
    const lampes = marker?.userData.lampesGroup as Object3D | null | undefined;
    lampesOrigin.set(0, 0, 0);
    if (lampes) lampesOrigin.copy(lampes.position);
    AntennaOffset.x = object.position.x - lampesOrigin.x;
    AntennaOffset.y = object.position.y - lampesOrigin.y;
    AntennaOffset.z = object.position.z - lampesOrigin.z;
    saveAntennaOffset();
    listeners.tuningChanged();
    return;
  }
  const ctx = object.userData.extractorGizmoContext as ExtractorGizmoContext | undefined;
  if (!ctx || !(ctx.planetRadius > 0) || !(ctx.markerBaseRadius > 0)) return;
  // The reference is an extractor at its base looking straight out; what the drag added on top
  // of that reads as the three tuning turns.
  lookRotation(ctx.outward, scratchRef);
  scratchQuat.copy(scratchRef).invert().multiply(object.quaternion);
  scratchEuler.setFromQuaternion(scratchQuat, 'XYZ');
  const lift = scratchVec.subVectors(object.position, ctx.basePos).dot(ctx.outward) / ctx.planetRadius;
  Object.assign(
    ExtractorModelTuning,
    normaliseRecord(ExtractorTuningStore, {
      scaleMul: object.scale.x / ctx.markerBaseRadius,
      surfaceOffset: lift,
      rotXDeg: scratchEuler.x * RAD,
      rotYDeg: scratchEuler.y * RAD,
      rotZDeg: scratchEuler.z * RAD,
    }),
  );
  saveExtractorTuning();
  listeners.tuningChanged();
}

/** Sets the gizmo's mode when it exists. */
export function setGizmoMode(mode: GizmoMode): void {
  AdminState.transformControls?.setMode(mode);
}

/** Creates the gizmo once per scene, when the scene, camera and renderer exist. */
export function ensureAdminGizmo(): void {
  const { scene, camera, renderer } = RenderContext;
  if (!scene || !camera || !renderer || AdminState.transformControls) return;
  const canvas = renderer.domElement;
  const gizmo = new TransformControls(camera, canvas);
  gizmo.setSpace('local');
  gizmo.setMode(AdminState.extractorGizmoMode);
  gizmo.setSize(GIZMO_SIZE);
  const helper = gizmo.getHelper();
  helper.visible = false;
  scene.add(helper);

  // Seen before the orbit controller's own press handler: a press on a handle must not orbit.
  const onPress = (event: PointerEvent): void => {
    if (!gizmo.object || !gizmo.enabled) return;
    const rect = canvas.getBoundingClientRect();
    if (rect.width <= 0 || rect.height <= 0) return;
    // three's gizmo reads only x, y (device coordinates) and the button from a pointer.
    const pointer = { x: ((event.clientX - rect.left) / rect.width) * 2 - 1, y: -((event.clientY - rect.top) / rect.height) * 2 + 1, button: event.button };
    gizmo.pointerHover(pointer as unknown as PointerEvent);
    if (gizmo.axis !== null && RenderContext.controls) RenderContext.controls.enabled = false;
  };
  canvas.addEventListener('pointerdown', onPress, { capture: true });
  gizmo.addEventListener('dragging-changed', (event) => {
    const dragging = (event as { value?: unknown }).value === true;
    if (RenderContext.controls) RenderContext.controls.enabled = !dragging;
    if (dragging) RenderContext.suppressNextClick = true;
  });
  // A press on a handle that never became a drag gives the orbit controller back at release.
  gizmo.addEventListener('mouseUp', () => {
    if (RenderContext.controls && !gizmo.dragging) RenderContext.controls.enabled = true;
  });
  gizmo.addEventListener('objectChange', () => {
    if (gizmo.object) onGizmoObjectChange(gizmo.object);
  });
  // The scene teardown disposes the gizmo; the press listener goes with it.
  const dispose = gizmo.dispose.bind(gizmo);
  gizmo.dispose = () => {
    canvas.removeEventListener('pointerdown', onPress, { capture: true });
    dispose();
  };
  AdminState.transformControls = gizmo;
  AdminState.transformGizmoHelper = helper;
}

/** The marker sphere that shows the ore deposit under the edited extractor; made once per scene. */
function resourceNodeMarker(): Object3D | null {
  const scene = RenderContext.scene;
  if (!scene) return null;
  let marker = AdminState.gizmoResourceNodeMarker;
  if (!marker) {
    const material = new MeshBasicMaterial({ color: 0xffdd00, transparent: true, opacity: 0.85, depthTest: false });
    marker = new Mesh(new SphereGeometry(1, 12, 12), material);
    marker.renderOrder = 999;
    marker.visible = false;
    scene.add(marker);
    AdminState.gizmoResourceNodeMarker = marker;
  }
  return marker;
}

function hideResourceNode(): void {
  if (AdminState.gizmoResourceNodeMarker) AdminState.gizmoResourceNodeMarker.visible = false;
}

/** Shows the deposit a facility occupies, or hides the marker when it occupies none. */
export function showResourceNode(facilityId: Id): void {
  const key = SurfaceState.occupiedDeposits.keyOf(facilityId);
  const hotspot = key === undefined ? undefined : SurfaceState.hotspotStates.find((h) => h.sprite?.userData.hotspotKey === key);
  const sprite = hotspot?.sprite;
  if (!hotspot || !sprite) {
    hideResourceNode();
    return;
  }
  const marker = resourceNodeMarker();
  if (!marker) return;
  marker.scale.setScalar(0.28 * Number(hotspot.baseScale ?? 1));
  marker.position.copy(sprite.position);
  marker.visible = true;
}

function letGo(): void {
  const gizmo = AdminState.transformControls;
  gizmo?.detach();
  if (AdminState.transformGizmoHelper) AdminState.transformGizmoHelper.visible = false;
  hideResourceNode();
}

function attachTo(object: Object3D, mode: GizmoMode): void {
  const gizmo = AdminState.transformControls;
  if (!gizmo) return;
  gizmo.setMode(mode);
  if (gizmo.object !== object) gizmo.attach(object);
  if (AdminState.transformGizmoHelper) AdminState.transformGizmoHelper.visible = true;
}

/** Attaches the gizmo to the object the panel's target names, or detaches it. */
export function attachAdminGizmo(): void {
  if (!AdminState.transformControls) return;
  if (!AdminState.extractorGizmoEnabled || !SurfaceState.buildMode || SurfaceState.activePlanetId === null) {
    letGo();
    return;
  }
  const mode = AdminState.extractorGizmoMode;
  const drones = SurfaceState.drones.length;
  if (AdminState.gizmoTargetType === 'drone' && drones > 0) {
    const drone = droneObject(clampIndex(drones));
    if (drone) {
      attachTo(drone, mode);
      hideResourceNode();
    } else letGo();
    return;
  }
  const list = mines();
  if (list.length === 0) {
    letGo();
    return;
  }
  if (AdminState.gizmoTargetType === 'lampes') {
    const facility = list[clampIndex(list.length)];
    const marker = SurfaceState.facilityMarkers.get(facility.id);
    const group = marker?.userData.lightningGroup as Object3D | undefined;
    if (group) {
      attachTo(group, 'translate');
      showResourceNode(facility.id);
    } else {
      AdminState.transformControls.detach();
      if (AdminState.transformGizmoHelper) AdminState.transformGizmoHelper.visible = false;
    }
    return;
  }
  if (AdminState.gizmoTargetType === 'extractor') {
    AdminState.gizmoTargetFacilityId = list[clampIndex(list.length)].id;
  } else {
    const kept = AdminState.gizmoTargetFacilityId;
    if (kept === null || !SurfaceState.facilityMarkers.has(kept)) AdminState.gizmoTargetFacilityId = list[0].id;
  }
  const id = AdminState.gizmoTargetFacilityId;
  const marker = id === null ? undefined : SurfaceState.facilityMarkers.get(id);
  if (!marker || id === null) {
    letGo();
    return;
  }
  attachTo(marker, mode);
  showResourceNode(id);
}

/**
 * A surface click on a mining building while the gizmo is on: that building becomes the target.
 * True when the click was taken (the player is an administrator with the gizmo switched on).
 */
export function selectGizmoFacility(facilityId: Id): boolean {
  if (!SessionState.isAdminSession || !AdminState.extractorGizmoEnabled) return false;
  const index = mines().findIndex((f) => f.id === facilityId);
  if (index < 0) return false;
  AdminState.gizmoTargetType = 'extractor';
  AdminState.gizmoTargetIdx = index;
  AdminState.droneFrozen = false;
  AdminState.gizmoTargetFacilityId = facilityId;
  attachAdminGizmo();
  return true;
}

/**
 * The scene is going: the gizmo lets go and is freed, its helper leaves the scene (the deposit
 * marker stays in it and is freed with it), and the record forgets them.
 */
export function clearAdminGizmo(): void {
  const gizmo = AdminState.transformControls;
  if (gizmo) {
    gizmo.detach();
    gizmo.dispose();
  }
  AdminState.transformGizmoHelper?.removeFromParent();
  resetAdminGizmoState();
}
