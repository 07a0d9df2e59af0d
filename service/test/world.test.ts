import { describe, expect, it } from 'vitest';
import { biomes, generateStarSystem, sizes } from '../src/world';

describe('generated star system', () => {
  it.each([0, 1, 2, 7, 42, 123456789, 4294967295])('seed %i: rings, planets and market fit the scene', (seed) => {
    const s = generateStarSystem(seed);
    expect(s.seed).toBe(seed);
    expect(s.rings.length).toBeGreaterThanOrEqual(5);
    expect(s.rings.length).toBeLessThanOrEqual(7);
    const radii = s.rings.map((r) => r.radius);
    expect(radii).toEqual([...radii].sort((a, b) => a - b));
    expect(radii[0]).toBeGreaterThanOrEqual(100);
    expect(radii[radii.length - 1]).toBeLessThanOrEqual(430);
    // The market station sits 9.5 scene units (map x 0.15) from the star, inside the first orbit.
    expect(radii[0] * 0.15).toBeGreaterThan(9.5);
    for (const ring of s.rings) expect(ring.planets.length).toBeGreaterThanOrEqual(1);
    for (const ring of s.rings) expect(ring.planets.length).toBeLessThanOrEqual(3);
    const planets = s.rings.flatMap((r) => r.planets);
    expect(new Set(planets.map((p) => p.biome))).toEqual(new Set(biomes));
    expect(new Set(planets.map((p) => p.size))).toEqual(new Set(sizes));
    const names = planets.map((p) => p.name);
    expect(names.every((n) => n.trim().length > 0)).toBe(true);
    expect(new Set(names).size).toBe(names.length);
    expect(new Set(planets.map((p) => p.id)).size).toBe(planets.length);
    const withOre = planets.filter((p) => p.resources.some((r) => r.resourceType === 'metal_ore'));
    expect(withOre.length * 2).toBeGreaterThan(planets.length);
    for (const p of planets) {
      expect(p.angle).toBeGreaterThanOrEqual(0);
      expect(p.angle).toBeLessThan(2 * Math.PI);
      for (const r of p.resources) expect(r.richness).toBeGreaterThanOrEqual(0);
      for (const r of p.resources) expect(r.richness).toBeLessThanOrEqual(1);
    }
    expect(Object.keys(s.market.basePrices).sort()).toEqual(['metal_ingot', 'metal_ore', 'metal_plate']);
  });

  it('is the same for the same seed and differs between seeds', () => {
    expect(generateStarSystem(5)).toEqual(generateStarSystem(5));
    expect(generateStarSystem(5)).not.toEqual(generateStarSystem(6));
  });
});
