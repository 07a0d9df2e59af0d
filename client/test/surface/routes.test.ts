import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { Matrix4, Vector3, type Object3D } from 'three';

vi.mock('../../core/api', () => ({ createRoute: vi.fn() }));
// The model loader reads the real model files of the content folder instead of fetching them.
vi.mock('../../surface/gltf', async (importOriginal) => {
  const original = await importOriginal<typeof import('../../surface/gltf')>();
  const nodeFs = 'node:fs/promises';
  const { readFile } = (await import(/* @vite-ignore */ nodeFs)) as { readFile(path: URL): Promise<Uint8Array> };
  return {
    createModelLoader: () => {
      const loader = original.createModelLoader();
      loader.loadAsync = async (path: string) => {
        const here = import.meta.url;
        const file = `../../../content/public${path}`;
        const bytes = await readFile(new URL(file, here));
        return loader.parseAsync(bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.byteLength) as ArrayBuffer, '');
      };
      return loader;
    },
  };
});
vi.mock('../../hud/notice', () => ({ showNotice: vi.fn() }));
const api = await import('../../core/api');
const { showNotice } = await import('../../hud/notice');
const { SurfaceState } = await import('../../surface/state');
const { RenderContext } = await import('../../system/context');
const { buildRoutes, clearRoutes, pickRouteFacility, routePhases, shownRoutes, syncDrones, updateDrones, FLIGHT_RATE } = await import('../../surface/routes');
const { ensureSurfaceModelTemplate, modelTemplates } = await import('../../surface/models');
const { posePreviewDrone } = await import('../../admin/droneCalibration');
const { DroneCalibration, DroneCalibrationDefaults, resetTuning } = await import('../../surface/tuning');
const { stage, planet } = await import('./fixture');

const facilities = [
  { id: 'f-1', facilityType: 'mining_building', phi: 1.0, theta: 0.2 },
  { id: 'f-2', facilityType: 'warehouse', phi: 1.25, theta: 0.2 },
  { id: 'f-3', facilityType: 'mining_building', phi: 1.6, theta: 1.4 },
  { id: 'f-4', facilityType: 'mining_building', phi: 1.0, theta: 0.2 },
];

beforeEach(() => {
  stage();
  modelTemplates.loaded.delete('drone');
  SurfaceState.facilities = facilities.map((f) => ({ ...f }));
  SurfaceState.routes = [];
});
afterEach(() => {
  clearRoutes();
  vi.clearAllMocks();
  // a test that changed the shared calibration and then failed leaves none of it to the next
  resetTuning(DroneCalibration, DroneCalibrationDefaults);
});

const C = () => RenderContext.scene!.children[0].position.clone();

describe('routes and drones', () => {
  it('two routes delivering to one facility fly half a cycle apart; others start at 0', () => {
    const phases = routePhases([
      { id: 'r-1', fromFacilityId: 'f-1', toFacilityId: 'f-2' },
      { id: 'r-2', fromFacilityId: 'f-3', toFacilityId: 'f-2' },
      { id: 'r-3', fromFacilityId: 'f-2', toFacilityId: 'f-3' },
    ]);
    expect([...phases]).toEqual([
      ['r-1', 0],
      ['r-2', 0.5],
      ['r-3', 0],
    ]);
  });

  it('a route to a facility that is not loaded gets no line and no drone', () => {
    SurfaceState.routes = [{ id: 'r-9', fromFacilityId: 'f-1', toFacilityId: 'f-404' }];
    buildRoutes(C(), 2);
    expect(SurfaceState.routeLines.size).toBe(0);
    expect(SurfaceState.drones).toEqual([]);
  });

  it('the drone is at the from-end at h = 0 and at the to-end at h = 0.5, on the 1.12-radius arc', () => {
    SurfaceState.routes = [{ id: 'r-1', fromFacilityId: 'f-1', toFacilityId: 'f-3' }];
    buildRoutes(C(), 2);
    const points = SurfaceState.routeLines.get('r-1')!.points;
    expect(points.length).toBe(65 * 3);
    const first = new Vector3().fromArray(points, 0);
    const last = new Vector3().fromArray(points, 64 * 3);
    const entry = SurfaceState.drones[0];
    const drone = entry.drone;
    expect(entry.flight.arcElev).toBeCloseTo(0.24, 12);
    // a fallback sphere: no offsets move it off its flight point
    expect(entry.fallback).toBe(true);
    updateDrones(0);
    expect(drone.position.distanceTo(first)).toBeLessThan(1e-5);
    updateDrones(0.5 / FLIGHT_RATE);
    expect(drone.position.distanceTo(last)).toBeLessThan(1e-5);
    updateDrones(0.3 / FLIGHT_RATE);
    expect(drone.position.distanceTo(C())).toBeCloseTo(2 * 1.12, 9);
  });

  it('a route whose two ends coincide collapses to one point where its drone sits and keeps its heading', () => {
    SurfaceState.routes = [{ id: 'r-1', fromFacilityId: 'f-1', toFacilityId: 'f-4' }];
    buildRoutes(C(), 2);
    const drone = SurfaceState.drones[0].drone;
    expect(SurfaceState.drones[0].flight.arcAngle).toBeLessThan(0.001);
    drone.quaternion.set(0.1, 0.2, 0.3, 0.9).normalize();
    const heading = drone.quaternion.clone();
    updateDrones(3.3);
    expect(drone.position.distanceTo(C())).toBeCloseTo(2 * 1.12, 9);
    expect(drone.quaternion.equals(heading)).toBe(true);
    expect(Number.isFinite(drone.position.x)).toBe(true);
  });

  it("without calibration turns, the drone's local −Z points along its travel, out and back", () => {
    Object.assign(DroneCalibration, { rotXDeg: 0, rotYDeg: 0, rotZDeg: 0 });
    SurfaceState.routes = [{ id: 'r-1', fromFacilityId: 'f-1', toFacilityId: 'f-3' }];
    buildRoutes(C(), 2);
    const drone = SurfaceState.drones[0].drone;
    for (const h of [0.2, 0.7]) {
      const t = h / FLIGHT_RATE;
      updateDrones(t + 0.001);
      const ahead = drone.position.clone();
      updateDrones(t);
      const travel = ahead.sub(drone.position).normalize();
      const forward = new Vector3(0, 0, -1).applyQuaternion(drone.quaternion);
      expect(forward.dot(travel)).toBeGreaterThan(0.999);
      // local +Y leans outward, away from the planet
      expect(new Vector3(0, 1, 0).applyQuaternion(drone.quaternion).dot(drone.position.clone().sub(C()).normalize())).toBeGreaterThan(0.99);
    }
  });

  it('every route is one run of segments in one line set, and the drones one instanced mesh that follows them', () => {
    SurfaceState.routes = [
      { id: 'r-1', fromFacilityId: 'f-1', toFacilityId: 'f-3' },
      { id: 'r-2', fromFacilityId: 'f-3', toFacilityId: 'f-2' },
    ];
    buildRoutes(C(), 2);
    const { routes, drones } = shownRoutes();
    const drawn = routes!.lines.geometry.getAttribute('position');
    expect(drawn.count).toBe(2 * 64 * 2);
    // the second route's segments run along its arc: segment k from point k to point k + 1
    const arc = SurfaceState.routeLines.get('r-2')!.points;
    for (const k of [0, 31, 63]) {
      expect(new Vector3().fromBufferAttribute(drawn, 128 + 2 * k).toArray()).toEqual(Array.from(arc.subarray(k * 3, k * 3 + 3)));
      expect(new Vector3().fromBufferAttribute(drawn, 128 + 2 * k + 1).toArray()).toEqual(Array.from(arc.subarray(k * 3 + 3, k * 3 + 6)));
    }
    const mesh = drones!.drawn!.meshes[0];
    expect(mesh.count).toBe(2);
    updateDrones(0.3 / FLIGHT_RATE);
    syncDrones();
    const placed = new Matrix4();
    SurfaceState.drones.forEach((entry, i) => {
      mesh.getMatrixAt(i, placed);
      expect(new Vector3().setFromMatrixPosition(placed).distanceTo(entry.drone.position)).toBeLessThan(1e-5);
    });
  });

  it('clearing frees the route lines and the stand-in sphere, once', () => {
    SurfaceState.routes = [
      { id: 'r-1', fromFacilityId: 'f-1', toFacilityId: 'f-3' },
      { id: 'r-2', fromFacilityId: 'f-3', toFacilityId: 'f-2' },
    ];
    buildRoutes(C(), 2);
    const { routes, drones } = shownRoutes();
    const mesh = drones!.drawn!.meshes[0];
    const spies = [routes!.lines.geometry, routes!.lines.material as any, mesh.geometry, mesh.material as any, mesh].map((x) => vi.spyOn(x, 'dispose'));
    const drone = SurfaceState.drones[0].drone;
    clearRoutes();
    expect(spies.map((s) => s.mock.calls.length)).toEqual([1, 1, 1, 1, 1]);
    expect([routes!.lines.parent, mesh.parent, drone.parent]).toEqual([null, null, null]);
    expect(shownRoutes()).toEqual({ routes: null, drones: null });
  });
});

describe('a drone made from the real model', () => {
  /** Where the drone stands relative to `from`, in its own axes and its own (scaled) units. */
  const localOffset = (drone: Object3D, from: Vector3) =>
    drone.position.clone().sub(from).applyQuaternion(drone.quaternion.clone().invert()).divide(drone.scale);

  it('is moved off its route by the offsets along its own axes in its own units, as the calibration preview moves it', async () => {
    expect(await ensureSurfaceModelTemplate('drone')).not.toBeNull();
    Object.assign(DroneCalibration, { scaleX: 1, scaleY: 2, scaleZ: 0.5, rotXDeg: 20, rotYDeg: -35, rotZDeg: 10, offsetX: 0, offsetY: 0, offsetZ: 0 });
    SurfaceState.routes = [{ id: 'r-1', fromFacilityId: 'f-1', toFacilityId: 'f-3' }];
    buildRoutes(C(), 2);
    const drone = SurfaceState.drones[0].drone;
    expect(SurfaceState.drones[0].fallback).toBe(false);
    expect(drone.children.length).toBeGreaterThan(0);
    // shared with the template, drawn by the fleet
    const template = modelTemplates.loaded.get('drone')!;
    expect(shownRoutes().drones!.drawn!.meshes.map((m) => m.geometry)).toEqual(template.children.filter((c: any) => c.isMesh).map((c: any) => c.geometry));
    const t = 0.3 / FLIGHT_RATE;
    updateDrones(t);
    const onRoute = drone.position.clone();
    expect(onRoute.distanceTo(C())).toBeCloseTo(2 * 1.12, 9);

    const offsets = { offsetX: 0.5, offsetY: -1, offsetZ: 2 };
    Object.assign(DroneCalibration, offsets);
    updateDrones(t);
    const flown = localOffset(drone, onRoute);
    expect(flown.toArray().map((v) => +v.toFixed(6))).toEqual([0.5, -1, 2]);

    // the preview: the same drone model, at its own size, moved by the same amounts of itself
    const preview = drone.clone();
    Object.assign(DroneCalibration, { offsetX: 0, offsetY: 0, offsetZ: 0 });
    posePreviewDrone(preview, 0.3);
    const unmoved = preview.position.clone();
    Object.assign(DroneCalibration, offsets);
    posePreviewDrone(preview, 0.3);
    expect(localOffset(preview, unmoved).toArray().map((v) => +v.toFixed(6))).toEqual([0.5, -1, 2]);
  });
});

describe('route picking', () => {
  const reload = vi.fn(async () => {});
  const ctx = { enteredPlanet: planet, reload };
  const settle = () => new Promise((r) => setTimeout(r, 0));

  beforeEach(() => {
    SurfaceState.routePending = null;
  });

  it.each([
    ['a hit that names no facility', undefined, null],
    ['no entered planet', 'f-1', null],
  ])('%s does nothing', (_name, id, pending) => {
    pickRouteFacility(id as string | undefined, id === undefined ? ctx : { ...ctx, enteredPlanet: null });
    expect(SurfaceState.routePending).toBe(pending);
    expect(showNotice).not.toHaveBeenCalled();
  });

  it('first pick waits, the same facility again stays pending, a second one sends and reloads', async () => {
    vi.mocked(api.createRoute).mockResolvedValue({ id: 'r-1', fromFacilityId: 'f-1', toFacilityId: 'f-2' });
    pickRouteFacility('f-1', ctx);
    expect(SurfaceState.routePending).toBe('f-1');
    expect(showNotice).toHaveBeenLastCalledWith('1ère installation sélectionnée — clique sur la 2ème.');
    pickRouteFacility('f-1', ctx);
    expect(SurfaceState.routePending).toBe('f-1');
    expect(api.createRoute).not.toHaveBeenCalled();
    pickRouteFacility('f-2', ctx);
    expect(SurfaceState.routePending).toBe(null);
    expect(api.createRoute).toHaveBeenCalledWith('f-1', 'f-2');
    await settle();
    expect(showNotice).toHaveBeenLastCalledWith('Route créée !');
    expect(reload).toHaveBeenCalledWith(planet);
  });

  it('after a failure a third pick starts a new pair', async () => {
    vi.mocked(api.createRoute).mockRejectedValue(new Error('Existe déjà'));
    pickRouteFacility('f-1', ctx);
    pickRouteFacility('f-2', ctx);
    await settle();
    expect(showNotice).toHaveBeenLastCalledWith('Impossible de créer la route.');
    expect(reload).not.toHaveBeenCalled();
    pickRouteFacility('f-3', ctx);
    expect(SurfaceState.routePending).toBe('f-3');
  });

  it('a failure that answers after the next first pick keeps that pick', async () => {
    let refuse!: (e: Error) => void;
    vi.mocked(api.createRoute).mockReturnValueOnce(new Promise((_ok, no) => (refuse = no)));
    pickRouteFacility('f-1', ctx);
    pickRouteFacility('f-2', ctx);
    pickRouteFacility('f-3', ctx);
    refuse(new Error('Existe déjà'));
    await settle();
    expect(showNotice).toHaveBeenLastCalledWith('Impossible de créer la route.');
    expect(SurfaceState.routePending).toBe('f-3');
  });
});
