// Where the sky's stars and nebulae lie: a far shell of faint stars, a tilted galactic band and a
// dozen nebula clusters. Each layer draws from its own generator on the system seed, in a fixed
// order, so one seed always gives one sky. Plain numbers, easy to check; sky.ts turns them into
// scene objects.
import { createSeededRandom } from '@vexmoor/rules/seeded';
import { planNebulaTexture, type NebulaPaint, type Rgb } from './nebulaPaint';

export interface NebulaGroup {
  /** The first colour is also the colour of each cloud's bright core. */
  palette: readonly Rgb[];
  clusters: number;
}

export const nebulaGroups: readonly NebulaGroup[] = [
  { palette: [[60, 100, 220], [80, 50, 200], [120, 80, 255]], clusters: 4 }, // blue-violet
  { palette: [[180, 50, 220], [220, 80, 180], [140, 30, 200]], clusters: 3 }, // magenta
  { palette: [[30, 160, 200], [50, 200, 220], [20, 120, 180]], clusters: 3 }, // cyan
  { palette: [[200, 80, 60], [255, 120, 40], [180, 60, 30]], clusters: 2 }, // orange
];

export const SKY_SEED_STAR_SHELL = 99999;
export const SKY_SEED_GALACTIC_BAND = 77777;
export const SKY_SEED_NEBULAE = 33333;
export const STAR_SHELL_COUNT = 3000;
export const GALACTIC_BAND_COUNT = 5000;
export const GALACTIC_BAND_TILT = 0.52;

export interface StarLayer {
  positions: Float32Array;
  colors: Float32Array;
}

/** The system seed as a number; anything else counts as 0. */
export function baseSeed(seed: unknown): number {
  return typeof seed === 'number' && Number.isFinite(seed) ? seed : 0;
}

/** Far star shell: directions uniform over the sphere, 60 to 80 units out, blue-white. */
export function farStarShell(systemSeed: unknown): StarLayer {
  const u = createSeededRandom(baseSeed(systemSeed) + SKY_SEED_STAR_SHELL);
  const positions = new Float32Array(STAR_SHELL_COUNT * 3);
  const colors = new Float32Array(STAR_SHELL_COUNT * 3);
  for (let i = 0; i < STAR_SHELL_COUNT; i++) {
    const theta = 2 * Math.PI * u();
    const phi = Math.acos(2 * u() - 1);
    const rho = 60 + 20 * u();
    positions[i * 3] = rho * Math.sin(phi) * Math.cos(theta);
    positions[i * 3 + 1] = rho * Math.sin(phi) * Math.sin(theta);
    positions[i * 3 + 2] = rho * Math.cos(phi);
    const c = u();
    colors[i * 3] = 0.75 + 0.25 * c;
    colors[i * 3 + 1] = 0.8 + 0.18 * c;
    colors[i * 3 + 2] = 0.9 + 0.1 * c;
  }
  return { positions, colors };
}

/** Galactic band: a thin ring of stars, latitudes piled towards the middle, tilted about X. */
export function galacticBand(systemSeed: unknown): StarLayer {
  const u = createSeededRandom(baseSeed(systemSeed) + SKY_SEED_GALACTIC_BAND);
  const positions = new Float32Array(GALACTIC_BAND_COUNT * 3);
  const colors = new Float32Array(GALACTIC_BAND_COUNT * 3);
  const cosA = Math.cos(GALACTIC_BAND_TILT);
  const sinA = Math.sin(GALACTIC_BAND_TILT);
  for (let i = 0; i < GALACTIC_BAND_COUNT; i++) {
    const theta = 2 * Math.PI * u();
    const beta = (u() + u() - 1) * 0.28;
    const rho = 65 + 15 * u();
    const x = rho * Math.cos(beta) * Math.cos(theta);
    const y = rho * Math.sin(beta);
    const z = rho * Math.cos(beta) * Math.sin(theta);
    positions[i * 3] = x;
    positions[i * 3 + 1] = y * cosA - z * sinA;
    positions[i * 3 + 2] = y * sinA + z * cosA;
    const c = u();
    colors[i * 3] = 0.55 + 0.45 * c;
    colors[i * 3 + 1] = 0.65 + 0.3 * c;
    colors[i * 3 + 2] = 0.88 + 0.12 * c;
  }
  return { positions, colors };
}

export interface NebulaSpritePlan {
  group: number;
  paint: NebulaPaint;
  position: [number, number, number];
  scale: [number, number];
}

/** Every nebula sprite of a sky, in drawing order, with the picture it wears. */
export function planNebulae(systemSeed: unknown): NebulaSpritePlan[] {
  const u = createSeededRandom(baseSeed(systemSeed) + SKY_SEED_NEBULAE);
  const sprites: NebulaSpritePlan[] = [];
  nebulaGroups.forEach((group, gi) => {
    for (let cl = 0; cl < group.clusters; cl++) {
      const theta = 2 * Math.PI * u();
      const phi = Math.acos(2 * u() - 1);
      const cx = 75 * Math.sin(phi) * Math.cos(theta);
      const cy = 75 * Math.sin(phi) * Math.sin(theta);
      const cz = 75 * Math.cos(phi);
      const k = 3 + Math.floor(3 * u());
      for (let i = 0; i < k; i++) {
        const paint = planNebulaTexture(u, group.palette);
        const x = cx + (u() - 0.5) * 6;
        const y = cy + (u() - 0.5) * 6;
        const z = cz + (u() - 0.5) * 6;
        const s = 14 + 22 * u();
        const sx = s * (0.6 + 0.8 * u());
        const sy = s * (0.6 + 0.8 * u());
        sprites.push({ group: gi, paint, position: [x, y, z], scale: [sx, sy] });
      }
    }
  });
  return sprites;
}
