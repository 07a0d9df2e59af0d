import { describe, expect, it } from 'vitest';
import { angularDistance, directionAngle, normaliseTheta } from '../src/angles';
import { findOreHotspot, hotspotsPerResource, planetHotspots, snapToOreHotspot, SNAP_ANGLE, type HotspotPlanet } from '../src/hotspots';

const giant: HotspotPlanet = {
  id: 'p-7',
  name: 'Vesta',
  angle: 1.25,
  size: 'giant',
  resources: [
    { resourceType: 'metal_ore', richness: 0.8 },
    { resourceType: 'ice', richness: 0.3 },
  ],
};

describe('planet hotspots', () => {
  it.each([
    ['tiny', 1],
    ['small', 1],
    ['medium', 2],
    ['large', 2],
    ['giant', 3],
    ['colossal', 1],
    [undefined, 1],
    ['toString', 1],
  ])('a %s planet has %d deposits per resource', (size, n) => {
    expect(hotspotsPerResource(size)).toBe(n);
  });

  it('lays a giant planet with two resources on one six-point spiral from the north pole', () => {
    const hs = planetHotspots(giant);
    // Polar angles acos(1 - 2 (i + 0.5) / 6); azimuths i golden angles (2.39996…) on, each moved
    // by up to 0.15 by one draw of Vesta's generator (seed 'V' × 31 + 1250, plus 7777).
    const expected: [string, number, number][] = [
      ['p-7:metal_ore:0', 0.585685543457151, 0.0552332549588755],
      ['p-7:metal_ore:1', 1.0471975511966, 2.49926415998188],
      ['p-7:metal_ore:2', 1.40334824757521, 4.82810683994885],
      ['p-7:ice:0', 1.73824440601459, 0.993686675947918],
      ['p-7:ice:1', 2.0943951023932, 3.4348166848543],
      ['p-7:ice:2', 2.55590711013264, 5.86217109003138],
    ];
    expect(hs.map((h) => h.key)).toEqual(expected.map(([key]) => key));
    hs.forEach((h, i) => {
      expect(h.phi, h.key).toBeCloseTo(expected[i][1], 12);
      expect(h.theta, h.key).toBeCloseTo(expected[i][2], 12);
    });
    // The second resource lies south of the first.
    expect(Math.min(...hs.slice(3).map((h) => h.phi))).toBeGreaterThan(Math.max(...hs.slice(0, 3).map((h) => h.phi)));
  });

  it('gives the same deposits for the same record and none without resources', () => {
    expect(planetHotspots({ ...giant })).toEqual(planetHotspots(giant));
    expect(planetHotspots({ ...giant, resources: [] })).toEqual([]);
    expect(planetHotspots({ ...giant, resources: null as unknown as [] })).toEqual([]);
  });
});

describe('ore deposits of buildings and placements', () => {
  const hs = planetHotspots(giant);
  const ore0 = hs[0];
  const ore1 = hs[1];

  it('maps a building to the closest ore deposit, never to another resource', () => {
    expect(findOreHotspot(hs, { phi: ore1.phi + 0.05, theta: ore1.theta })?.key).toBe('p-7:metal_ore:1');
    const ice = hs[4];
    expect(findOreHotspot(hs, ice)?.resourceType).toBe('metal_ore');
    expect(findOreHotspot(hs.slice(3), ore0)).toBeNull();
  });

  it('snaps within the snap angle to a free ore deposit only', () => {
    const near = { phi: ore1.phi + SNAP_ANGLE * 0.5, theta: ore1.theta };
    const far = { phi: ore1.phi + SNAP_ANGLE * 1.5, theta: ore1.theta };
    expect(snapToOreHotspot(hs, near, new Set())?.key).toBe(ore1.key);
    expect(snapToOreHotspot(hs, far, new Set())).toBeNull();
    expect(snapToOreHotspot(hs, near, new Set([ore1.key]))).toBeNull();
    expect(snapToOreHotspot(hs, hs[3], new Set())).toBeNull();
  });
});

describe('surface angles', () => {
  it.each([
    ['just below 2π rounds to 0, not 2π', 2 * Math.PI - 1e-17, 0],
    ['negative wraps', -Math.PI / 2, 1.5 * Math.PI],
    ['several turns', 5 * Math.PI, Math.PI],
  ])('normalises the azimuth: %s', (_label, theta, expected) => {
    const t = normaliseTheta(theta);
    expect(t).toBeCloseTo(expected, 12);
    expect(t).toBeLessThan(2 * Math.PI);
  });

  it('measures distances the short way round theta = 0', () => {
    expect(angularDistance({ phi: 1, theta: 0.05 }, { phi: 1, theta: 2 * Math.PI - 0.05 })).toBeCloseTo(0.1, 12);
    expect(directionAngle({ phi: 0, theta: 0 }, { phi: 0, theta: 3 })).toBeCloseTo(0, 6);
    expect(directionAngle({ phi: Math.PI / 2, theta: 0 }, { phi: Math.PI / 2, theta: Math.PI })).toBeCloseTo(Math.PI, 12);
  });
});
