// Seeded randomness and 3D noise for the content generators. Everything here is a pure
// function of its seed, so regenerating the content gives byte-identical files.

import { createSeededRandom } from '@vexmoor/rules/seeded';

/** The same Mulberry32 generator the client draws its looks from. */
export const createRandom: (seed: number) => () => number = createSeededRandom;

// The 12 edge midpoints of a cube: the gradient set of 3D simplex noise.
const GRAD3 = new Float64Array([
  1, 1, 0, -1, 1, 0, 1, -1, 0, -1, -1, 0, 1, 0, 1, -1, 0, 1, 1, 0, -1, -1, 0, -1, 0, 1, 1, 0, -1, 1, 0, 1,
  -1, 0, -1, -1,
]);
const F3 = 1 / 3;
const G3 = 1 / 6;

export type Noise3 = (x: number, y: number, z: number) => number;

/** 3D simplex noise in about [-1, 1], with a permutation drawn from the seed. */
export function createSimplex3(seed: number): Noise3 {
  const random = createRandom(seed);
  const p = new Uint8Array(256);
  for (let i = 0; i < 256; i++) p[i] = i;
  for (let i = 255; i > 0; i--) {
    const j = Math.floor(random() * (i + 1));
    const t = p[i];
    p[i] = p[j];
    p[j] = t;
  }
  const perm = new Uint8Array(512);
  const permMod12 = new Uint8Array(512);
  for (let i = 0; i < 512; i++) {
    perm[i] = p[i & 255];
    permMod12[i] = perm[i] % 12;
  }

  return (xin, yin, zin) => {
    const s = (xin + yin + zin) * F3;
    const i = Math.floor(xin + s);
    const j = Math.floor(yin + s);
    const k = Math.floor(zin + s);
    const t = (i + j + k) * G3;
    const x0 = xin - (i - t);
    const y0 = yin - (j - t);
    const z0 = zin - (k - t);
    let i1, j1, k1, i2, j2, k2;
    if (x0 >= y0) {
      if (y0 >= z0) { i1 = 1; j1 = 0; k1 = 0; i2 = 1; j2 = 1; k2 = 0; }
      else if (x0 >= z0) { i1 = 1; j1 = 0; k1 = 0; i2 = 1; j2 = 0; k2 = 1; }
      else { i1 = 0; j1 = 0; k1 = 1; i2 = 1; j2 = 0; k2 = 1; }
    } else {
      if (y0 < z0) { i1 = 0; j1 = 0; k1 = 1; i2 = 0; j2 = 1; k2 = 1; }
      else if (x0 < z0) { i1 = 0; j1 = 1; k1 = 0; i2 = 0; j2 = 1; k2 = 1; }
      else { i1 = 0; j1 = 1; k1 = 0; i2 = 1; j2 = 1; k2 = 0; }
    }
    const x1 = x0 - i1 + G3, y1 = y0 - j1 + G3, z1 = z0 - k1 + G3;
    const x2 = x0 - i2 + 2 * G3, y2 = y0 - j2 + 2 * G3, z2 = z0 - k2 + 2 * G3;
    const x3 = x0 - 1 + 3 * G3, y3 = y0 - 1 + 3 * G3, z3 = z0 - 1 + 3 * G3;
    const ii = i & 255, jj = j & 255, kk = k & 255;
    let n = 0;
    let t0 = 0.6 - x0 * x0 - y0 * y0 - z0 * z0;
    if (t0 > 0) {
      const g = permMod12[ii + perm[jj + perm[kk]]] * 3;
      t0 *= t0;
      n += t0 * t0 * (GRAD3[g] * x0 + GRAD3[g + 1] * y0 + GRAD3[g + 2] * z0);
    }
    let t1 = 0.6 - x1 * x1 - y1 * y1 - z1 * z1;
    if (t1 > 0) {
      const g = permMod12[ii + i1 + perm[jj + j1 + perm[kk + k1]]] * 3;
      t1 *= t1;
      n += t1 * t1 * (GRAD3[g] * x1 + GRAD3[g + 1] * y1 + GRAD3[g + 2] * z1);
    }
    let t2 = 0.6 - x2 * x2 - y2 * y2 - z2 * z2;
    if (t2 > 0) {
      const g = permMod12[ii + i2 + perm[jj + j2 + perm[kk + k2]]] * 3;
      t2 *= t2;
      n += t2 * t2 * (GRAD3[g] * x2 + GRAD3[g + 1] * y2 + GRAD3[g + 2] * z2);
    }
    let t3 = 0.6 - x3 * x3 - y3 * y3 - z3 * z3;
    if (t3 > 0) {
      const g = permMod12[ii + 1 + perm[jj + 1 + perm[kk + 1]]] * 3;
      t3 *= t3;
      n += t3 * t3 * (GRAD3[g] * x3 + GRAD3[g + 1] * y3 + GRAD3[g + 2] * z3);
    }
    return 32 * n;
  };
}

/** Fractal sum of `octaves` layers of noise, each twice the frequency and `gain` the amplitude. */
export function fbm(noise: Noise3, x: number, y: number, z: number, octaves: number, gain = 0.5): number {
  let sum = 0;
  let amp = 1;
  let norm = 0;
  let f = 1;
  for (let o = 0; o < octaves; o++) {
    sum += amp * noise(x * f, y * f, z * f);
    norm += amp;
    amp *= gain;
    f *= 2.03;
  }
  return sum / norm;
}

/** Ridged fractal noise in [0, 1]: sharp crests where the noise crosses zero. */
export function ridged(noise: Noise3, x: number, y: number, z: number, octaves: number): number {
  let sum = 0;
  let amp = 1;
  let norm = 0;
  let f = 1;
  for (let o = 0; o < octaves; o++) {
    const r = 1 - Math.abs(noise(x * f, y * f, z * f));
    sum += amp * r * r;
    norm += amp;
    amp *= 0.5;
    f *= 2.03;
  }
  return sum / norm;
}

/**
 * Points scattered evenly on the unit sphere, bucketed on a coarse grid so that the nearest
 * ones to a query can be found quickly (cells for the cracked-ice pattern, crater centres).
 */
export interface SpherePoints {
  xyz: Float64Array;
  count: number;
  /** Distances (straight-line) to the nearest and second-nearest point, and the nearest index. */
  nearest(x: number, y: number, z: number, out: { d1: number; d2: number; index: number }): void;
}

export function scatterOnSphere(count: number, seed: number): SpherePoints {
  const random = createRandom(seed);
  const xyz = new Float64Array(count * 3);
  for (let i = 0; i < count; i++) {
    const y = random() * 2 - 1;
    const a = random() * Math.PI * 2;
    const r = Math.sqrt(1 - y * y);
    xyz[i * 3] = r * Math.cos(a);
    xyz[i * 3 + 1] = y;
    xyz[i * 3 + 2] = r * Math.sin(a);
  }
  // Grid over the cube [-1, 1]^3; the cell size is chosen so a few points fall in each shell cell.
  const cells = Math.max(2, Math.round(Math.sqrt(count / 3)));
  const cellOf = (v: number) => Math.min(cells - 1, Math.max(0, Math.floor(((v + 1) / 2) * cells)));
  const buckets = new Map<number, number[]>();
  for (let i = 0; i < count; i++) {
    const key = (cellOf(xyz[i * 3]) * cells + cellOf(xyz[i * 3 + 1])) * cells + cellOf(xyz[i * 3 + 2]);
    let list = buckets.get(key);
    if (!list) buckets.set(key, (list = []));
    list.push(i);
  }
  const cellSize = 2 / cells;
  return {
    xyz,
    count,
    nearest(x, y, z, out) {
      let d1 = Infinity;
      let d2 = Infinity;
      let best = -1;
      // Widen the search until the second-nearest point is surely inside the searched cube.
      for (let reach = 1; reach <= cells; reach++) {
        const cx = cellOf(x), cy = cellOf(y), cz = cellOf(z);
        d1 = d2 = Infinity;
        best = -1;
        for (let a = Math.max(0, cx - reach); a <= Math.min(cells - 1, cx + reach); a++)
          for (let b = Math.max(0, cy - reach); b <= Math.min(cells - 1, cy + reach); b++)
            for (let c = Math.max(0, cz - reach); c <= Math.min(cells - 1, cz + reach); c++) {
              const list = buckets.get((a * cells + b) * cells + c);
              if (!list) continue;
              for (const i of list) {
                const dx = xyz[i * 3] - x, dy = xyz[i * 3 + 1] - y, dz = xyz[i * 3 + 2] - z;
                const d = dx * dx + dy * dy + dz * dz;
                if (d < d1) { d2 = d1; d1 = d; best = i; }
                else if (d < d2) d2 = d;
              }
            }
        if (Math.sqrt(d2) <= reach * cellSize) break;
      }
      out.d1 = Math.sqrt(d1);
      out.d2 = Math.sqrt(d2);
      out.index = best;
    },
  };
}
