// Places on a planet as two angles, the way the game service stores facilities: `phi`, the polar
// angle from +Y (0 at the north pole, π at the south pole), and `theta`, the azimuth in the XZ
// plane from +X towards +Z, in [0, 2π).

export interface SurfaceAngles {
  phi: number;
  theta: number;
}

export const TWO_PI = Math.PI * 2;

/** An azimuth folded into [0, 2π); a value that rounds up to 2π becomes 0. */
export function normaliseTheta(theta: number): number {
  let t = theta % TWO_PI;
  if (t < 0) t += TWO_PI;
  return t >= TWO_PI ? 0 : t;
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

/** Unit direction from a planet's centre towards (`phi`, `theta`). */
export function angleDirection(phi: number, theta: number): [number, number, number] {
  const s = Math.sin(phi);
  return [s * Math.cos(theta), Math.cos(phi), s * Math.sin(theta)];
}

/** The angle in radians between the directions of two surface places (0 to π). */
export function directionAngle(a: SurfaceAngles, b: SurfaceAngles): number {
  const [ax, ay, az] = angleDirection(a.phi, a.theta);
  const [bx, by, bz] = angleDirection(b.phi, b.theta);
  const dot = ax * bx + ay * by + az * bz;
  return Math.acos(Math.min(1, Math.max(-1, dot)));
}
