import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { Group, Object3D, PerspectiveCamera, Scene, Sprite, Vector3 } from 'three';
import { attachAdminGizmo, ensureAdminGizmo, onGizmoObjectChange, selectGizmoFacility } from '../../admin/gizmo';
import { AdminState, resetAdminGizmoState, resetAdminState } from '../../admin/state';
import { SessionState } from '../../core/state';
import { RenderContext } from '../../system/context';
import { SurfaceState } from '../../surface/state';
import { applyExtractorPose } from '../../surface/models';
import { markerBaseRadius, surfacePoint } from '../../surface/geometry';
import {
  AntennaOffset,
  AntennaOffsetDefaults,
  DroneCalibration,
  DroneCalibrationDefaults,
  ExtractorModelTuning,
  ExtractorModelTuningDefaults,
} from '../../surface/tuning';

const C = new Vector3(10, -2, 4);
const R = 1.6;

/** An extractor marker posed by the surface's own rule, with the context the surface gives it. */
function extractorMarker(phi: number, theta: number): Object3D {
  const marker = new Group();
  applyExtractorPose(marker, C, R, phi, theta);
  const basePos = surfacePoint(C, R, phi, theta);
  marker.userData.extractorGizmoContext = { basePos, outward: basePos.clone().sub(C).normalize(), planetRadius: R, markerBaseRadius: markerBaseRadius(R) };
  return marker;
}

function setUpScene(): HTMLCanvasElement {
  const canvas = document.createElement('canvas');
  document.body.append(canvas);
  RenderContext.scene = new Scene();
  RenderContext.camera = new PerspectiveCamera();
  RenderContext.renderer = { domElement: canvas } as never;
  return canvas;
}

beforeEach(() => {
  resetAdminState();
  Object.assign(ExtractorModelTuning, ExtractorModelTuningDefaults);
  Object.assign(DroneCalibration, DroneCalibrationDefaults);
  Object.assign(AntennaOffset, AntennaOffsetDefaults);
  localStorage.clear();
  SurfaceState.facilities = [];
  SurfaceState.facilityMarkers = new Map();
  SurfaceState.drones = [];
  SurfaceState.hotspotStates = [];
  SurfaceState.occupiedDeposits.clear();
  SurfaceState.buildMode = true;
  SurfaceState.activePlanetId = 'p1';
});
afterEach(() => {
  AdminState.transformControls?.dispose();
  resetAdminGizmoState();
  RenderContext.scene = null;
  RenderContext.camera = null;
  RenderContext.renderer = null;
  SurfaceState.buildMode = false;
  SurfaceState.activePlanetId = null;
  SessionState.isAdminSession = false;
});

describe('a gizmo change rewrites the record the object stands for', () => {
  it.each([
    ['the defaults', { ...ExtractorModelTuningDefaults }, 0.7, 2.1],
    ['another tuning, near the north pole', { scaleMul: 0.9, surfaceOffset: -0.2, rotXDeg: 30, rotYDeg: -45, rotZDeg: 170 }, 0.05, 5.5],
  ])('an extractor posed with %s reads back its own tuning', (_what, tuning, phi, theta) => {
    Object.assign(ExtractorModelTuning, tuning);
    const marker = extractorMarker(phi, theta);
    Object.assign(ExtractorModelTuning, { scaleMul: 1, surfaceOffset: 0, rotXDeg: 0, rotYDeg: 0, rotZDeg: 0 });
    onGizmoObjectChange(marker);
    for (const [field, value] of Object.entries(tuning)) expect(ExtractorModelTuning[field as keyof typeof tuning]).toBeCloseTo(value, 6);
    expect(JSON.parse(localStorage.getItem('vx.extractorModelTuning.v7')!).scaleMul).toBeCloseTo(tuning.scaleMul, 6);
  });

  it('a drag outward and a scale up become lift and scale, normalised into range', () => {
    const marker = extractorMarker(1, 1);
    const outward = (marker.userData.extractorGizmoContext.outward as Vector3).clone();
    marker.position.addScaledVector(outward, 0.1 * R);
    marker.scale.multiplyScalar(100);
    onGizmoObjectChange(marker);
    expect(ExtractorModelTuning.surfaceOffset).toBeCloseTo(0.146, 6);
    expect(ExtractorModelTuning.scaleMul).toBe(2);
  });

  it('a drone gives its scale per base scale and its turn in degrees; offsets stay', () => {
    const drone = new Object3D();
    drone.userData.droneBaseScale = 0.05;
    drone.scale.set(0.1, 0.05, 0.025);
    drone.rotation.set(Math.PI / 2, 0, -Math.PI / 4, 'XYZ');
    SurfaceState.drones = [{ drone, routeId: 'r1' }] as never;
    AdminState.gizmoTargetType = 'drone';
    onGizmoObjectChange(drone);
    expect(DroneCalibration.scaleX).toBeCloseTo(2);
    expect(DroneCalibration.scaleY).toBeCloseTo(1);
    expect(DroneCalibration.scaleZ).toBeCloseTo(0.5);
    expect(DroneCalibration.rotXDeg).toBeCloseTo(90);
    expect(DroneCalibration.rotZDeg).toBeCloseTo(-45);
    expect([DroneCalibration.offsetX, DroneCalibration.offsetY, DroneCalibration.offsetZ]).toEqual([-0.12, 0.48, -0.01]);
    expect(JSON.parse(localStorage.getItem('vx.droneCalibration.v5')!).scaleX).toBeCloseTo(2);
  });

  it('a drone dragged past the scale range stores the range end and shows it', () => {
    const drone = new Object3D();
    drone.userData.droneBaseScale = 0.05;
    drone.scale.set(0.05 * 20, 0.05 * 0.001, 0.05);
    SurfaceState.drones = [{ drone, routeId: 'r1' }] as never;
    AdminState.gizmoTargetType = 'drone';
    onGizmoObjectChange(drone);
    expect([DroneCalibration.scaleX, DroneCalibration.scaleY, DroneCalibration.scaleZ]).toEqual([8, 0.05, 1]);
    expect(drone.scale.toArray().map((v) => +v.toFixed(6))).toEqual([0.4, 0.0025, 0.05]);
    const stored = JSON.parse(localStorage.getItem('vx.droneCalibration.v5')!);
    expect([stored.scaleX, stored.scaleY]).toEqual([8, 0.05]);
  });

  it('a lightning group gives the antenna offset from its lamp part root, unclamped', () => {
    const marker = new Group();
    const lampes = new Group();
    lampes.position.set(1, 2, 3);
    const lightning = new Group();
    lightning.userData.isLightningGroup = true;
    lightning.position.set(1, 102, -47);
    marker.userData.lampesGroup = lampes;
    marker.userData.lightningGroup = lightning;
    SurfaceState.facilities = [{ id: 'f1', facilityType: 'mining_building', phi: 1, theta: 1, level: 1 }];
    SurfaceState.facilityMarkers = new Map([['f1', marker]]);
    Object.assign(AdminState, { gizmoTargetType: 'lampes', gizmoTargetIdx: 5 });
    onGizmoObjectChange(lightning);
    expect(AntennaOffset).toEqual({ x: 0, y: 100, z: -50 });
    expect(JSON.parse(localStorage.getItem('vx.antennaOffset.v3')!)).toEqual({ x: 0, y: 100, z: -50 });
  });
});

describe('attachAdminGizmo', () => {
  function surfaceWithTwoMines(): { markers: Object3D[]; drone: Object3D } {
    const markers = [extractorMarker(1, 1), extractorMarker(2, 2)];
    const lightning = new Group();
    markers[1].userData.lightningGroup = lightning;
    for (const m of [...markers, lightning]) RenderContext.scene!.add(m);
    SurfaceState.facilities = [
      { id: 'a', facilityType: 'mining_building', phi: 1, theta: 1, level: 1 },
      { id: 'w', facilityType: 'warehouse', phi: 0, theta: 0, level: 1 },
      { id: 'b', facilityType: 'mining_building', phi: 2, theta: 2, level: 1 },
    ];
    SurfaceState.facilityMarkers = new Map([
      ['a', markers[0]],
      ['b', markers[1]],
    ]);
    const badge = new Sprite();
    badge.position.set(7, 7, 7);
    badge.userData.hotspotKey = 'p1:metal_ore:1';
    SurfaceState.hotspotStates = [{ sprite: badge, baseScale: 0.5 } as never];
    SurfaceState.occupiedDeposits.occupy('b', 'p1:metal_ore:1');
    const drone = new Object3D();
    RenderContext.scene!.add(drone);
    SurfaceState.drones = [{ drone, routeId: 'r1' }] as never;
    return { markers, drone };
  }

  it('is created once per scene, hidden, on the canvas, in local space at size 0.55', () => {
    setUpScene();
    ensureAdminGizmo();
    const gizmo = AdminState.transformControls!;
    ensureAdminGizmo();
    expect(AdminState.transformControls).toBe(gizmo);
    expect([gizmo.space, gizmo.size, gizmo.mode]).toEqual(['local', 0.55, 'translate']);
    expect(AdminState.transformGizmoHelper!.parent).toBe(RenderContext.scene);
    expect(AdminState.transformGizmoHelper!.visible).toBe(false);
  });

  it('follows the switch, the target kind and the index (clamped), and shows the deposit under an extractor', () => {
    setUpScene();
    ensureAdminGizmo();
    const { markers, drone } = surfaceWithTwoMines();
    const gizmo = AdminState.transformControls!;
    attachAdminGizmo();
    expect(gizmo.object).toBeUndefined();

    AdminState.extractorGizmoEnabled = true;
    AdminState.gizmoTargetIdx = 7;
    attachAdminGizmo();
    expect(gizmo.object).toBe(markers[1]);
    expect(AdminState.gizmoTargetFacilityId).toBe('b');
    const node = AdminState.gizmoResourceNodeMarker!;
    expect(node.visible).toBe(true);
    expect(node.position.toArray()).toEqual([7, 7, 7]);
    expect(node.scale.x).toBeCloseTo(0.14);

    Object.assign(AdminState, { gizmoTargetType: 'drone', gizmoTargetIdx: 0, extractorGizmoMode: 'rotate' });
    attachAdminGizmo();
    expect([gizmo.object, gizmo.mode, node.visible]).toEqual([drone, 'rotate', false]);

    // Antennas always move, whatever mode is chosen; a building without a lightning group lets go.
    Object.assign(AdminState, { gizmoTargetType: 'lampes', gizmoTargetIdx: 1 });
    attachAdminGizmo();
    expect([gizmo.object, gizmo.mode]).toEqual([markers[1].userData.lightningGroup, 'translate']);
    AdminState.gizmoTargetIdx = 0;
    attachAdminGizmo();
    expect(gizmo.object).toBeUndefined();
    expect(AdminState.transformGizmoHelper!.visible).toBe(false);

    SurfaceState.buildMode = false;
    AdminState.gizmoTargetType = 'extractor';
    attachAdminGizmo();
    expect(gizmo.object).toBeUndefined();
    expect(node.visible).toBe(false);
  });

  it('a drone target without drones keeps the extractor it had, and a surface without mines lets go', () => {
    setUpScene();
    ensureAdminGizmo();
    const { markers } = surfaceWithTwoMines();
    const gizmo = AdminState.transformControls!;
    Object.assign(AdminState, { extractorGizmoEnabled: true, gizmoTargetIdx: 1 });
    attachAdminGizmo();
    SurfaceState.drones = [];
    AdminState.gizmoTargetType = 'drone';
    attachAdminGizmo();
    expect(gizmo.object).toBe(markers[1]);
    SurfaceState.facilities = [];
    attachAdminGizmo();
    expect(gizmo.object).toBeUndefined();
  });

  it('a click on a mining building takes it as the target only for an administrator with the gizmo on', () => {
    setUpScene();
    ensureAdminGizmo();
    const { markers } = surfaceWithTwoMines();
    AdminState.extractorGizmoEnabled = true;
    expect(selectGizmoFacility('b')).toBe(false);
    SessionState.isAdminSession = true;
    expect(selectGizmoFacility('w')).toBe(false);
    Object.assign(AdminState, { gizmoTargetType: 'drone', droneFrozen: true });
    expect(selectGizmoFacility('b')).toBe(true);
    expect([AdminState.gizmoTargetType, AdminState.gizmoTargetIdx, AdminState.droneFrozen]).toEqual(['extractor', 1, false]);
    expect(AdminState.transformControls!.object).toBe(markers[1]);
  });

  it('a press on a handle stops the orbit controller; a drag start suppresses the click that ends it; disposal unbinds the press', () => {
    const canvas = setUpScene();
    const controls = { enabled: true };
    RenderContext.controls = controls as never;
    ensureAdminGizmo();
    const gizmo = AdminState.transformControls!;
    canvas.getBoundingClientRect = () => ({ left: 0, top: 0, width: 100, height: 100 }) as DOMRect;
    const target = new Object3D();
    RenderContext.scene!.add(target);
    gizmo.attach(target);
    gizmo.pointerHover = function () {
      this.axis = 'X';
    };
    canvas.dispatchEvent(new PointerEvent('pointerdown', { clientX: 1, clientY: 1 }));
    expect(controls.enabled).toBe(false);
    gizmo.dispatchEvent({ type: 'dragging-changed', value: true });
    expect(RenderContext.suppressNextClick).toBe(true);
    expect(controls.enabled).toBe(false);
    gizmo.dispatchEvent({ type: 'dragging-changed', value: false });
    expect(controls.enabled).toBe(true);
    // The view keeps its canvas across rebuilds: disposing the gizmo takes its press listener along.
    const hover = vi.fn();
    gizmo.pointerHover = hover;
    gizmo.dispose();
    AdminState.transformControls = null;
    canvas.dispatchEvent(new PointerEvent('pointerdown', { clientX: 1, clientY: 1 }));
    expect(hover).not.toHaveBeenCalled();
    expect(controls.enabled).toBe(true);
    RenderContext.controls = null;
    RenderContext.suppressNextClick = false;
  });
});
