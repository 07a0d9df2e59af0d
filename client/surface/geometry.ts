// Surface geometry shared by the surface, routes, hotspots and the admin tools.
//
// A place on a planet is given by two angles, as the game service stores facilities:
// `phi`, the polar angle from +Y (0 at the north pole, π at the south pole), and `theta`, the
// azimuth in the XZ plane from +X towards +Z, in [0, 2π).
import { Matrix4, Quaternion, Vector3 } from 'three';

/** Facility bases sit this factor of the radius from the centre, just above the sphere. */
export const SURFACE_LIFT = 1.025;

const TWO_PI = Math.PI * 2;

export interface SurfaceAngles {
  phi: number;
  theta: number;
}

/**
 * The point at (`phi`, `theta`) on a planet, 1.025 radius from its centre. A caller that wants
 * another height passes a scaled radius (badges pass 1.04 × radius) and gets both factors.
 */
export function surfacePoint(center: Vector3, radius: number, phi: number, theta: number, out = new Vector3()): Vector3 {
  const r = SURFACE_LIFT * radius;
  const s = Math.sin(phi);
  return out.set(center.x + r * s * Math.cos(theta), center.y + r * Math.cos(phi), center.z + r * s * Math.sin(theta));
}

/** The angles of the direction from `center` to `point`; `theta` lands in [0, 2π). */
export function surfaceAngles(center: Vector3, point: Vector3, out: SurfaceAngles = { phi: 0, theta: 0 }): SurfaceAngles {
  let x = point.x - center.x;
  let y = point.y - center.y;
  let z = point.z - center.z;
  const len = Math.hypot(x, y, z);
  if (len > 0) {
    x /= len;
    y /= len;
    z /= len;
  }
  out.phi = Math.acos(Math.min(1, Math.max(-1, y)));
  let theta = Math.atan2(z, x);
  if (theta < 0) theta += TWO_PI;
  out.theta = theta;
  return out;
}

/**
 * Distance between two surface places in the angle plane: the azimuth difference takes the
 * short way round, so places either side of theta = 0 are close.
 */
export function angularDistance(a: SurfaceAngles, b: SurfaceAngles): number {
  const dPhi = a.phi - b.phi;
  let dTheta = Math.abs(a.theta - b.theta);
  if (dTheta > Math.PI) dTheta = TWO_PI - dTheta;
  return Math.sqrt(dPhi * dPhi + dTheta * dTheta);
}

/** The size unit of surface markers on a planet of this radius. */
export function markerBaseRadius(planetRadius: number): number {
  return Math.max(0.07, 0.09 * planetRadius);
}

export const WORLD_UP: Readonly<Vector3> = new Vector3(0, 1, 0);

const basis = new Matrix4();
const axisX = new Vector3();
const axisY = new Vector3();
const axisZ = new Vector3();

/**
 * The rotation that turns local +Z along `direction` (or local −Z, for cameras and drones,
 * when `minusZ` is set), with local +X = up × Z and local +Y = Z × X. When the direction is
 * parallel to `up`, Z is nudged by 0.0001 along world Z first, so the poles still get a frame.
 */
export function lookRotation(direction: Vector3, out: Quaternion, minusZ = false, up: Readonly<Vector3> = WORLD_UP): Quaternion {
  axisZ.copy(direction);
  if (minusZ) axisZ.negate();
  if (axisZ.lengthSq() === 0) axisZ.set(0, 0, 1);
  axisZ.normalize();
  axisX.crossVectors(up, axisZ);
  if (axisX.lengthSq() < 1e-20) {
    axisZ.z += 0.0001;
    axisZ.normalize();
    axisX.crossVectors(up, axisZ);
  }
  axisX.normalize();
  axisY.crossVectors(axisZ, axisX);
  basis.makeBasis(axisX, axisY, axisZ);
  return out.setFromRotationMatrix(basis);
}
