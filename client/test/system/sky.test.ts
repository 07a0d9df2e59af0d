// @vitest-environment node
import { describe, expect, it } from 'vitest';
import {
  GALACTIC_BAND_TILT,
  farStarShell,
  galacticBand,
  nebulaGroups,
  planNebulaTexture,
  planNebulae,
} from '../../system/sky';
import { createSeededRandom } from '@vexmoor/rules/seeded';

function lengths(positions: Float32Array): number[] {
  const out: number[] = [];
  for (let i = 0; i < positions.length; i += 3) out.push(Math.hypot(positions[i], positions[i + 1], positions[i + 2]));
  return out;
}

describe('sky star layers', () => {
  it('puts 3000 shell stars 60 to 80 units out, spread over every direction', () => {
    const { positions, colors } = farStarShell(42);
    expect(positions).toHaveLength(9000);
    expect(colors).toHaveLength(9000);
    const d = lengths(positions);
    expect(Math.min(...d)).toBeGreaterThanOrEqual(60 - 1e-4);
    expect(Math.max(...d)).toBeLessThan(80 + 1e-4);
    // Uniform directions: about half the stars above the plane, and some near each pole.
    let above = 0;
    for (let i = 1; i < positions.length; i += 3) if (positions[i] > 0) above++;
    expect(above / 3000).toBeGreaterThan(0.45);
    expect(above / 3000).toBeLessThan(0.55);
    expect(Math.max(...colors)).toBeLessThanOrEqual(1);
    expect(Math.min(...colors)).toBeGreaterThanOrEqual(0.75);
  });

  it('puts 5000 band stars 65 to 80 units out, within 0.28 rad of the tilted band plane', () => {
    const { positions } = galacticBand(42);
    expect(positions).toHaveLength(15000);
    const d = lengths(positions);
    expect(Math.min(...d)).toBeGreaterThanOrEqual(65 - 1e-3);
    expect(Math.max(...d)).toBeLessThan(80 + 1e-3);
    // Normal of the band plane: +Y turned by the tilt about X.
    const nx = 0;
    const ny = Math.cos(GALACTIC_BAND_TILT);
    const nz = Math.sin(GALACTIC_BAND_TILT);
    let nearMiddle = 0;
    let widest = 0;
    for (let i = 0; i < 5000; i++) {
      const [x, y, z] = [positions[i * 3], positions[i * 3 + 1], positions[i * 3 + 2]];
      const lat = Math.abs(Math.asin((x * nx + y * ny + z * nz) / d[i]));
      widest = Math.max(widest, lat);
      if (lat < 0.14) nearMiddle++;
    }
    expect(widest).toBeLessThanOrEqual(0.28 + 1e-5);
    expect(widest).toBeGreaterThan(0.2);
    // The latitude is a triangle: three quarters of the stars lie in the middle half.
    expect(nearMiddle / 5000).toBeGreaterThan(0.7);
  });

  it('gives the same stars for the same seed, others for another, and wraps seeds near 2^32', () => {
    expect(farStarShell(7).positions).toEqual(farStarShell(7).positions);
    expect(galacticBand(7).colors).toEqual(galacticBand(7).colors);
    expect(farStarShell(7).positions).not.toEqual(farStarShell(8).positions);
    // 2^32 - 1 + 99999 wraps to 99998, the shell of seed -1.
    expect(farStarShell(2 ** 32 - 1).positions).toEqual(farStarShell(-1).positions);
    // A seed that is not a number counts as 0.
    expect(farStarShell('x').positions).toEqual(farStarShell(0).positions);
  });
});

describe('nebulae', () => {
  it('makes 12 clusters of 3 to 5 sprites, each within the sky camera reach', () => {
    for (const seed of [0, 1, 99, 2 ** 31]) {
      const sprites = planNebulae(seed);
      expect(sprites.length).toBeGreaterThanOrEqual(36);
      expect(sprites.length).toBeLessThanOrEqual(60);
      const perGroup = nebulaGroups.map((_, gi) => sprites.filter((s) => s.group === gi).length);
      nebulaGroups.forEach((g, gi) => {
        expect(perGroup[gi]).toBeGreaterThanOrEqual(3 * g.clusters);
        expect(perGroup[gi]).toBeLessThanOrEqual(5 * g.clusters);
      });
      for (const s of sprites) {
        const d = Math.hypot(...s.position);
        expect(d).toBeGreaterThan(75 - Math.sqrt(27));
        expect(d).toBeLessThan(75 + Math.sqrt(27));
        // Sprites face the camera, so their whole picture lies at the depth of their centre,
        // well inside the sky camera's far plane of 100.
        expect(Math.max(...s.scale)).toBeLessThanOrEqual(50.4);
      }
    }
  });

  it('paints 5 to 9 blobs and 3 to 6 streaks, with colours from the group palette', () => {
    const palette = nebulaGroups[1].palette;
    const u = createSeededRandom(5);
    const blobCounts = new Set<number>();
    const streakCounts = new Set<number>();
    for (let i = 0; i < 300; i++) {
      const paint = planNebulaTexture(u, palette);
      blobCounts.add(paint.blobs.length);
      streakCounts.add(paint.streaks.length);
      for (const b of paint.blobs) expect(palette).toContain(b.color);
      expect(paint.core.color).toBe(palette[0]);
      expect(paint.core.gr).toBeLessThanOrEqual(0.08 * 512);
    }
    expect([...blobCounts].sort()).toEqual([5, 6, 7, 8, 9]);
    expect([...streakCounts].sort()).toEqual([3, 4, 5, 6]);
  });

  it('draws the whole layer from one generator, so the same seed gives the same clouds', () => {
    expect(planNebulae(1234)).toEqual(planNebulae(1234));
    expect(planNebulae(1234)[0].position).not.toEqual(planNebulae(1235)[0].position);
  });
});

describe('order of the draws', () => {
  /** A generator that yields 0.00, 0.01, 0.02, … so each value tells which draw it was. */
  function counting(): () => number {
    let k = 0;
    return () => (k++ % 100) / 100;
  }

  it('paints a nebula from its draws in the fixed order: blobs, streaks, core', () => {
    const S = 512;
    const palette = nebulaGroups[0].palette;
    const paint = planNebulaTexture(counting(), palette);
    // Draw 0 (0.00): 5 blobs; each blob takes 7 draws: colour, cx, cy, rx, ry factor, turn, alpha.
    expect(paint.blobs).toHaveLength(5);
    const b = paint.blobs[0];
    expect(b.color).toBe(palette[0]);
    expect(b.cx).toBeCloseTo((0.2 + 0.6 * 0.02) * S, 9);
    expect(b.cy).toBeCloseTo((0.2 + 0.6 * 0.03) * S, 9);
    expect(b.rx).toBeCloseTo((0.08 + 0.3 * 0.04) * S, 9);
    expect(b.ry).toBeCloseTo(b.rx * (0.4 + 0.9 * 0.05), 9);
    expect(b.turn).toBeCloseTo(Math.PI * 0.06, 9);
    expect(b.a).toBeCloseTo(0.02 + 0.05 * 0.07, 9);
    expect(paint.blobs[4].color).toBe(palette[Math.floor(0.29 * 3)]);
    // Draw 36 (0.36): 3 + floor(4 × 0.36) = 4 streaks of 9 draws each, from draw 37.
    expect(paint.streaks).toHaveLength(4);
    const s = paint.streaks[0];
    expect(s.color).toBe(palette[1]);
    expect([s.x0, s.y0, s.x1, s.y1, s.qx, s.qy]).toEqual(
      [0.38, 0.39, 0.4, 0.41, 0.42, 0.43].map((g) => expect.closeTo((0.1 + 0.8 * g) * S, 9)),
    );
    expect(s.a).toBeCloseTo(0.015 + 0.03 * 0.44, 9);
    expect(s.width).toBeCloseTo(0.5 + 1.5 * 0.45, 9);
    // The core glow takes draws 73 to 75 and no colour draw.
    expect(paint.core.gx).toBeCloseTo((0.3 + 0.4 * 0.73) * S, 9);
    expect(paint.core.gy).toBeCloseTo((0.3 + 0.4 * 0.74) * S, 9);
    expect(paint.core.gr).toBeCloseTo((0.02 + 0.06 * 0.75) * S, 9);
  });

  it('places each sprite after painting its picture, shift x first, then size and the x factor first', () => {
    const seed = 77;
    const plans = planNebulae(seed);
    const u = createSeededRandom(seed + 33333);
    const theta = 2 * Math.PI * u();
    const phi = Math.acos(2 * u() - 1);
    const k = 3 + Math.floor(3 * u());
    expect(plans.slice(0, k).every((p) => p.group === 0)).toBe(true);
    expect(plans[0].paint).toEqual(planNebulaTexture(u, nebulaGroups[0].palette));
    const centre = [Math.sin(phi) * Math.cos(theta), Math.sin(phi) * Math.sin(theta), Math.cos(phi)].map((c) => 75 * c);
    const shift = [u(), u(), u()].map((g) => (g - 0.5) * 6);
    expect(plans[0].position).toEqual(centre.map((c, i) => expect.closeTo(c + shift[i], 9)));
    const size = 14 + 22 * u();
    const fx = 0.6 + 0.8 * u();
    const fy = 0.6 + 0.8 * u();
    expect(plans[0].scale).toEqual([expect.closeTo(size * fx, 9), expect.closeTo(size * fy, 9)]);
    expect(plans[1].paint).toEqual(planNebulaTexture(u, nebulaGroups[0].palette));
  });

  it.each<[string, (seed: number) => { positions: Float32Array; colors: Float32Array }, number, (d: number[]) => number[]]>([
    [
      'far shell: direction, distance, then colour',
      farStarShell,
      99999,
      ([a, b, c, d]) => {
        const phi = Math.acos(2 * b - 1);
        const rho = 60 + 20 * c;
        return [rho * Math.sin(phi) * Math.cos(2 * Math.PI * a), rho * Math.sin(phi) * Math.sin(2 * Math.PI * a), rho * Math.cos(phi), 0.75 + 0.25 * d];
      },
    ],
    [
      'galactic band: azimuth, two latitude draws, distance, then colour',
      galacticBand,
      77777,
      ([a, b1, b2, c, d]) => {
        const theta = 2 * Math.PI * a;
        const beta = (b1 + b2 - 1) * 0.28;
        const rho = 65 + 15 * c;
        const [x, y, z] = [rho * Math.cos(beta) * Math.cos(theta), rho * Math.sin(beta), rho * Math.cos(beta) * Math.sin(theta)];
        const al = GALACTIC_BAND_TILT;
        return [x, y * Math.cos(al) - z * Math.sin(al), y * Math.sin(al) + z * Math.cos(al), 0.55 + 0.45 * d];
      },
    ],
  ])('%s', (_label, layer, offset, firstStar) => {
    const u = createSeededRandom(9 + offset);
    const draws = Array.from({ length: 5 }, () => u());
    const { positions, colors } = layer(9);
    const [x, y, z, red] = firstStar(draws);
    expect([positions[0], positions[1], positions[2], colors[0]]).toEqual([x, y, z, red].map((v) => expect.closeTo(v, 4)));
  });
});
