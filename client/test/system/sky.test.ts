// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { GALACTIC_BAND_TILT, farStarShell, galacticBand, nebulaGroups, planNebulae } from '../../system/skyLayout';
import { planNebulaTexture } from '../../system/nebulaPaint';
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
  // The values below were read once from the generator for fixed inputs and are pinned here: a
  // change in the order or the shape of the draws moves them, and with them every player's sky.
  const close = (values: number[]) => values.map((v) => expect.closeTo(v, 6));

  /** A generator that yields 0.00, 0.01, 0.02, … so each value tells which draw it was. */
  function counting(): () => number {
    let k = 0;
    return () => (k++ % 100) / 100;
  }

  it('paints a nebula from its draws in the fixed order: blobs, streaks, core', () => {
    const palette = nebulaGroups[0].palette;
    const paint = planNebulaTexture(counting(), palette);
    expect([paint.blobs.length, paint.streaks.length]).toEqual([5, 4]);
    const b = paint.blobs[0];
    expect(b.color).toBe(palette[0]);
    expect([b.cx, b.cy, b.rx, b.ry, b.turn, b.a]).toEqual(close([108.544, 111.616, 47.104, 20.96128, 0.188495559, 0.0235]));
    expect(paint.blobs[4].color).toBe(palette[0]);
    const st = paint.streaks[0];
    expect(st.color).toBe(palette[1]);
    expect([st.x0, st.y0, st.x1, st.y1, st.qx, st.qy, st.a, st.width]).toEqual(close([206.848, 210.944, 215.04, 219.136, 223.232, 227.328, 0.0282, 1.175]));
    expect(paint.core.color).toBe(palette[0]);
    expect([paint.core.gx, paint.core.gy, paint.core.gr]).toEqual(close([303.104, 305.152, 33.28]));
  });

  it('places the first sprite of seed 77 where its draws put it', () => {
    const plans = planNebulae(77);
    expect(plans.slice(0, 3).every((p) => p.group === 0)).toBe(true);
    expect(plans[0].position).toEqual(close([43.932650806, 36.224992361, -51.369352670]));
    expect(plans[0].scale).toEqual(close([21.313974535, 24.657169525]));
    expect(plans[1].position).toEqual(close([45.785332011, 32.204836393, -48.948191296]));
    const b = plans[0].paint.blobs[0];
    expect([b.cx, b.cy, b.rx, b.ry, b.turn, b.a]).toEqual(close([204.890447855, 288.557039905, 192.076215479, 83.118237070, 1.675650701, 0.062849543]));
    expect([plans[0].paint.blobs.length, plans[0].paint.streaks.length]).toEqual([5, 3]);
  });

  it.each<[string, (seed: number) => { positions: Float32Array; colors: Float32Array }, number[]]>([
    ['far shell', farStarShell, [-29.169195175, -49.926536560, 33.384197235, 0.921524823, 0.923497856, 0.968609929]],
    ['galactic band', galacticBand, [-61.438674927, -15.449557304, 21.523466110, 0.817628384, 0.828418911, 0.951367557]],
  ])('%s: the first star of seed 9', (_label, layer, first) => {
    const { positions, colors } = layer(9);
    expect([positions[0], positions[1], positions[2], colors[0], colors[1], colors[2]]).toEqual(first.map((v) => expect.closeTo(v, 4)));
  });
});
