// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { Quaternion, Vector3 } from 'three';
import { angularDistance, lookRotation, markerBaseRadius, surfaceAngles, surfacePoint } from '../../surface/geometry';

const centre = new Vector3(3, -2, 7);

describe('surfacePoint and surfaceAngles', () => {
  it.each([
    [0.3, 0.2],
    [1.2, 3.1],
    [Math.PI / 2, 6.2],
    [2.9, 4.7],
    [0.01, 5.5],
    [Math.PI - 0.01, 0.0001],
  ])('round trip at phi %f, theta %f', (phi, theta) => {
    const p = surfacePoint(centre, 2, phi, theta);
    expect(p.distanceTo(centre)).toBeCloseTo(2 * 1.025, 10);
    const back = surfaceAngles(centre, p);
    expect(back.phi).toBeCloseTo(phi, 9);
    expect(back.theta).toBeCloseTo(theta, 9);
  });

  it.each([
    ['equator at theta 0 is +X', Math.PI / 2, 0, [1, 0, 0]],
    ['theta π/2 turns toward +Z', Math.PI / 2, Math.PI / 2, [0, 0, 1]],
    ['phi 0 is the north pole, +Y', 0, 1.3, [0, 1, 0]],
    ['phi π is the south pole', Math.PI, 0, [0, -1, 0]],
  ])('%s', (_name, phi, theta, dir) => {
    const p = surfacePoint(centre, 1, phi as number, theta as number).sub(centre).divideScalar(1.025);
    expect(p.x).toBeCloseTo((dir as number[])[0], 12);
    expect(p.y).toBeCloseTo((dir as number[])[1], 12);
    expect(p.z).toBeCloseTo((dir as number[])[2], 12);
  });

  it('gives theta in [0, 2π) for points on the −Z side', () => {
    const a = surfaceAngles(new Vector3(), new Vector3(0.5, 0, -0.5));
    expect(a.theta).toBeCloseTo((7 * Math.PI) / 4, 12);
  });

  it('clamps rounding beyond the pole and does not return NaN', () => {
    const a = surfaceAngles(new Vector3(), new Vector3(0, 1 + 1e-16, 0));
    expect(a.phi).toBe(0);
    expect(Number.isNaN(a.theta)).toBe(false);
  });

  it('a scaled radius multiplies with the surface lift', () => {
    expect(surfacePoint(new Vector3(), 1.04 * 2, 1, 1).length()).toBeCloseTo(1.04 * 2 * 1.025, 12);
  });
});

describe('angularDistance', () => {
  it.each([
    ['same place', { phi: 1, theta: 2 }, { phi: 1, theta: 2 }, 0],
    ['either side of theta 0', { phi: 1, theta: 0.1 }, { phi: 1, theta: 2 * Math.PI - 0.1 }, 0.2],
    ['the other way round', { phi: 1, theta: 2 * Math.PI - 0.1 }, { phi: 1, theta: 0.1 }, 0.2],
    ['exactly half way round', { phi: 0, theta: 0 }, { phi: 0, theta: Math.PI }, Math.PI],
    ['both angles differ', { phi: 0.5, theta: 6.0 }, { phi: 0.8, theta: 0.4 }, Math.hypot(0.3, 2 * Math.PI - 5.6)],
  ])('%s', (_name, a, b, expected) => {
    expect(angularDistance(a, b)).toBeCloseTo(expected, 12);
  });
});

describe('markerBaseRadius', () => {
  it.each([
    [0.5, 0.07],
    [0.7, 0.07],
    [2, 0.18],
    [3.6, 0.324],
  ])('radius %f gives %f', (r, expected) => {
    expect(markerBaseRadius(r)).toBeCloseTo(expected, 12);
  });
});

describe('lookRotation', () => {
  const axis = (q: Quaternion, x: number, y: number, z: number) => new Vector3(x, y, z).applyQuaternion(q);

  it.each([
    ['sideways', new Vector3(1, 0.2, -0.4)],
    ['down slope', new Vector3(-0.3, -0.9, 0.2)],
    ['straight up (pole)', new Vector3(0, 1, 0)],
    ['straight down (pole)', new Vector3(0, -3, 0)],
  ])('turns local +Z along the direction, %s, with X level and a right-handed frame', (_name, dir) => {
    const q = lookRotation(dir, new Quaternion());
    const z = axis(q, 0, 0, 1);
    const x = axis(q, 1, 0, 0);
    const y = axis(q, 0, 1, 0);
    expect([q.x, q.y, q.z, q.w].every(Number.isFinite)).toBe(true);
    // At the poles the direction is nudged by 0.0001, so it is met to that precision.
    expect(z.angleTo(dir)).toBeLessThan(2e-4);
    expect(x.y).toBeCloseTo(0, 12);
    expect(new Vector3().crossVectors(x, y).dot(z)).toBeCloseTo(1, 9);
  });

  it('nudges a polar direction toward world +Z, which fixes X along ±X', () => {
    const q = lookRotation(new Vector3(0, 1, 0), new Quaternion());
    const z = axis(q, 0, 0, 1);
    expect(z.z).toBeGreaterThan(0);
    expect(Math.abs(axis(q, 1, 0, 0).x)).toBeCloseTo(1, 6);
  });

  it('with the camera convention points local −Z along the direction', () => {
    const dir = new Vector3(0.3, 0.1, 0.9).normalize();
    const q = lookRotation(dir, new Quaternion(), true);
    expect(axis(q, 0, 0, -1).angleTo(dir)).toBeLessThan(1e-9);
  });
});
