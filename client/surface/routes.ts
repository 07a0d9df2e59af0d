// Transport routes and their drones. Each route is drawn as a golden arc 0.12 radius above the
// planet; one drone per route flies it out and back, eased at each end, computed afresh from the
// clock every frame (nothing is integrated, so drones never drift). The route tool links two
// facilities in two clicks.
import { tr } from '../core/locale';
import {
  BufferGeometry,
  Float32BufferAttribute,
  LineBasicMaterial,
  LineSegments,
  Matrix4,
  Mesh,
  MeshBasicMaterial,
  SphereGeometry,
  Vector3,
  type Material,
  type Object3D,
} from 'three';
import { createRoute } from '../core/api';
import type { Facility, Id, Planet, Route } from '../core/types';
import { RenderContext } from '../system/context';
import { showNotice } from '../hud/notice';
import { SurfaceState, type DroneEntry, type RoutePath } from './state';
import { HIDING_RADIUS, InstancedCopies } from './instancing';
import { markerBaseRadius, surfacePoint } from './geometry';
import { applyDroneBaseScale, offsetDrone, surfaceModelTemplate } from './models';
import { DroneCalibration, ExtractorModelTuning } from './tuning';

export const ARC_HEIGHT = 0.12;
export const ARC_SEGMENTS = 64;
export const ROUTE_COLOUR = 0xffd060;
export const ROUTE_OPACITY = 0.75;
/** Out-and-back flights per second. */
export const FLIGHT_RATE = 0.09;
export const FALLBACK_DRONE_COLOUR = 0xffe080;
/** Below this arc angle (radians) the two ends count as one place. */
const COINCIDENT = 0.001;

export const ROUTE_NOTICES = {
  get firstPicked() { return tr('route.firstPicked'); },
  get created() { return tr('route.created'); },
  get failed() { return tr('route.failed'); },
};

/** Phases by delivery: the k-th of n routes to one facility flies k / n of a cycle later. */
export function routePhases(routes: readonly Route[]): Map<Id, number> {
  const groups = new Map<Id, Route[]>();
  for (const route of routes) {
    const list = groups.get(route.toFacilityId);
    if (list) list.push(route);
    else groups.set(route.toFacilityId, [route]);
  }
  const phases = new Map<Id, number>();
  for (const list of groups.values()) list.forEach((route, k) => phases.set(route.id, k / list.length));
  return phases;
}

/** Where a route ends at a facility: its surface point lifted by the facility's height. */
export function routeEndPoint(C: Vector3, r: number, facility: Facility, out = new Vector3()): Vector3 {
  surfacePoint(C, r, facility.phi, facility.theta, out);
  const lift = facility.facilityType === 'mining_building' ? r * ExtractorModelTuning.surfaceOffset : markerBaseRadius(r);
  const nx = out.x - C.x;
  const ny = out.y - C.y;
  const nz = out.z - C.z;
  const len = Math.hypot(nx, ny, nz) || 1;
  return out.set(out.x + (nx / len) * lift, out.y + (ny / len) * lift, out.z + (nz / len) * lift);
}

/** The 65 points of a route's arc, 1.12 radius from the centre, by spherical interpolation. */
export function arcPoints(C: Vector3, r: number, nA: Vector3, nB: Vector3): Float32Array {
  const u = Math.acos(Math.min(1, Math.max(-1, nA.dot(nB))));
  const height = r + ARC_HEIGHT * r;
  const out = new Float32Array((ARC_SEGMENTS + 1) * 3);
  const d = new Vector3();
  for (let k = 0; k <= ARC_SEGMENTS; k++) {
    const t = k / ARC_SEGMENTS;
    if (u < COINCIDENT) d.copy(nA);
    else d.copy(nA).multiplyScalar(Math.sin((1 - t) * u) / Math.sin(u)).addScaledVector(nB, Math.sin(t * u) / Math.sin(u));
    out[k * 3] = C.x + d.x * height;
    out[k * 3 + 1] = C.y + d.y * height;
    out[k * 3 + 2] = C.z + d.z * height;
  }
  return out;
}

/**
 * Every route's arc in one set of line segments, one draw for the whole surface; it owns its
 * geometry and material.
 */
export class RouteBatch {
  readonly lines: LineSegments;

  constructor(paths: readonly RoutePath[]) {
    const perRoute = ARC_SEGMENTS * 2 * 3;
    const positions = new Float32Array(paths.length * perRoute);
    paths.forEach((path, i) => {
      const p = path.points;
      for (let k = 0; k < ARC_SEGMENTS; k++) positions.set(p.subarray(k * 3, k * 3 + 6), i * perRoute + k * 6);
    });
    const geometry = new BufferGeometry();
    geometry.setAttribute('position', new Float32BufferAttribute(positions, 3));
    this.lines = new LineSegments(geometry, new LineBasicMaterial({ color: ROUTE_COLOUR, transparent: true, opacity: ROUTE_OPACITY }));
    this.lines.name = 'routes';
    this.lines.userData.routeCount = paths.length;
  }

  dispose(): void {
    this.lines.removeFromParent();
    this.lines.geometry.dispose();
    (this.lines.material as Material).dispose();
  }
}

/**
 * The drones of the shown surface: one posed object per drone (a copy of the drone template, or
 * a stand-in sphere when the model did not load), drawn by one instanced mesh per part. The
 * copies share the template's geometry and materials; the stand-in sphere is the fleet's own.
 */
export class DroneFleet {
  readonly drawn: InstancedCopies | null;
  private readonly standIn: Mesh | null;

  constructor(template: Object3D | null, copies: readonly Object3D[], standIn: Mesh | null) {
    this.standIn = standIn;
    const model = template ?? standIn;
    this.drawn = model && copies.length > 0 ? new InstancedCopies(model, copies) : null;
  }

  dispose(): void {
    this.drawn?.dispose();
    if (this.standIn) {
      this.standIn.geometry.dispose();
      (this.standIn.material as Material).dispose();
    }
  }
}

let routeBatch: RouteBatch | null = null;
let fleet: DroneFleet | null = null;

function standInSphere(r: number): Mesh {
  return new Mesh(new SphereGeometry(Math.max(0.035, 0.045 * r), 6, 6), new MeshBasicMaterial({ color: FALLBACK_DRONE_COLOUR }));
}

function makeDrone(template: Object3D | null, standIn: Mesh | null, r: number): Object3D {
  const drone = (template ?? standIn)!.clone(true);
  // Its geometry and materials are the template's (or the fleet's): nobody frees them with the drone.
  drone.traverse((node) => {
    node.userData.sharedModel = true;
  });
  if (template) applyDroneBaseScale(drone, r);
  return drone;
}

/** Lines and drones for every route whose two facilities are loaded (last step of a rebuild). */
export function buildRoutes(C: Vector3, r: number): void {
  const scene = RenderContext.scene;
  if (!scene) return;
  const byId = new Map<Id, Facility>();
  for (const f of SurfaceState.facilities) byId.set(f.id, f);
  const phases = routePhases(SurfaceState.routes);
  const template = surfaceModelTemplate('drone');
  const standIn = template ? null : standInSphere(r);
  const copies: Object3D[] = [];
  const A = new Vector3();
  const B = new Vector3();
  for (const route of SurfaceState.routes) {
    const from = byId.get(route.fromFacilityId);
    const to = byId.get(route.toFacilityId);
    if (!from || !to) continue;
    routeEndPoint(C, r, from, A);
    routeEndPoint(C, r, to, B);
    const nA = A.clone().sub(C).normalize();
    const nB = B.clone().sub(C).normalize();
    const u = Math.acos(Math.min(1, Math.max(-1, nA.dot(nB))));
    SurfaceState.routeLines.set(route.id, { routeId: route.id, points: arcPoints(C, r, nA, nB) });

    const drone = makeDrone(template, standIn, r);
    drone.position.copy(A);
    drone.userData.routeId = route.id;
    drone.userData.droneBaseScale = drone.scale.x;
    scene.add(drone);
    copies.push(drone);
    SurfaceState.drones.push({
      drone,
      routeId: route.id,
      flight: { nA, nB, arcAngle: u, arcElev: ARC_HEIGHT * r, planetRadius: r, planetCenter: C.clone(), phase: phases.get(route.id) ?? 0 },
      baseScale: drone.scale.x,
      fallback: template === null,
    });
  }
  if (SurfaceState.routeLines.size > 0) {
    routeBatch = new RouteBatch([...SurfaceState.routeLines.values()]);
    scene.add(routeBatch.lines);
  }
  fleet = new DroneFleet(template, copies, standIn);
  fleet.drawn?.hideBehind(C, r * HIDING_RADIUS);
  fleet.drawn?.addTo(scene);
}

/** The drawn drones to their objects' present places (each frame, flying or frozen). */
export function syncDrones(eye?: Vector3): void {
  fleet?.drawn?.sync(eye);
}

/** The route and drone batches of the shown surface (tests and the benchmark look at them). */
export function shownRoutes(): { routes: RouteBatch | null; drones: DroneFleet | null } {
  return { routes: routeBatch, drones: fleet };
}

/** Clear step: the route lines and the drones out, and what the batches own freed. */
export function clearRoutes(): void {
  routeBatch?.dispose();
  routeBatch = null;
  fleet?.dispose();
  fleet = null;
  SurfaceState.routeLines.clear();
  for (const entry of SurfaceState.drones) entry.drone.removeFromParent();
  SurfaceState.drones.length = 0;
}

// ---------------------------------------------------------------- flight

const DEG = Math.PI / 180;
const R = new Vector3();
const D = new Vector3();
const side = new Vector3();
const up = new Vector3();
const axisX = new Vector3();
const axisY = new Vector3();
const axisZ = new Vector3();
const basis = new Matrix4();

/** Smootherstep: starts and stops gently at both ends. */
export function smootherstep(g: number): number {
  return g * g * g * (g * (6 * g - 15) + 10);
}

function flyDrone(entry: DroneEntry, elapsed: number): void {
  const drone = entry.drone;
  const { nA, nB, planetCenter: C, arcAngle: u, planetRadius: radius, arcElev: elev, phase } = entry.flight;

  const x = elapsed * FLIGHT_RATE + phase;
  const h = x - Math.floor(x);
  const g = h < 0.5 ? 2 * h : 2 * (1 - h);
  const s = smootherstep(g);
  let wA: number;
  let wB: number;
  let dA: number;
  let dB: number;
  if (u < COINCIDENT) {
    wA = 1 - s;
    wB = s;
    dA = -1;
    dB = 1;
  } else {
    const sinU = Math.sin(u);
    wA = Math.sin((1 - s) * u) / sinU;
    wB = Math.sin(s * u) / sinU;
    dA = (-u * Math.cos((1 - s) * u)) / sinU;
    dB = (u * Math.cos(s * u)) / sinU;
  }
  R.copy(nA).multiplyScalar(wA).addScaledVector(nB, wB).normalize();
  drone.position.copy(C).addScaledVector(R, radius + elev);

  D.copy(nA).multiplyScalar(dA).addScaledVector(nB, dB);
  if (h >= 0.5) D.negate();
  if (D.lengthSq() === 0) return;
  D.normalize();

  const ro = DroneCalibration.rotZDeg * DEG;
  side.crossVectors(D, R).normalize();
  up.copy(R).multiplyScalar(Math.cos(ro)).addScaledVector(side, Math.sin(ro));
  axisZ.copy(D).negate();
  axisX.crossVectors(up, axisZ);
  if (axisX.lengthSq() === 0) return;
  axisX.normalize();
  axisY.crossVectors(axisZ, axisX);
  basis.makeBasis(axisX, axisY, axisZ);
  drone.quaternion.setFromRotationMatrix(basis);
  drone.rotateX(DroneCalibration.rotXDeg * DEG);
  drone.rotateY(DroneCalibration.rotYDeg * DEG);
  // The offsets calibrate the drone model; the fallback sphere has no model to calibrate and
  // stays on its route line.
  if (entry.fallback) return;
  offsetDrone(drone);
}

/** Per frame with the loop's elapsed seconds: every drone to its place and heading. */
export function updateDrones(elapsed: number): void {
  const drones = SurfaceState.drones;
  for (let i = 0; i < drones.length; i++) flyDrone(drones[i], elapsed);
}

// ---------------------------------------------------------------- route tool

/** What to do with the reload after a route was created (set by the surface module). */
export interface RoutePickContext {
  enteredPlanet: Planet | null;
  reload(planet: Planet): Promise<void>;
}

/**
 * The route tool's pick of a facility: the first pick waits for a second, different one; the
 * second sends the route at once and starts a new pair, whatever the answer.
 */
export function pickRouteFacility(facilityId: Id | null | undefined, ctx: RoutePickContext): void {
  if (facilityId === null || facilityId === undefined || !ctx.enteredPlanet) return;
  const pending = SurfaceState.routePending;
  if (pending === null) {
    SurfaceState.routePending = facilityId;
    showNotice(ROUTE_NOTICES.firstPicked);
    return;
  }
  if (pending === facilityId) return;
  SurfaceState.routePending = null;
  const planet = ctx.enteredPlanet;
  createRoute(pending, facilityId).then(
    () => {
      showNotice(ROUTE_NOTICES.created);
      return ctx.reload(planet);
    },
    () => {
      // The pair was cleared when it was sent; a first pick made since stays.
      showNotice(ROUTE_NOTICES.failed);
    },
  ).catch(() => {
    // the reload reports its own failures
  });
}
