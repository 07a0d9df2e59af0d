// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { Color, Mesh, Raycaster, Vector3 } from 'three';
import { STATION_CORE_COLOR, STATION_RING_COLOR, createGalacticMarketObject } from '../../system/station';

describe('market station', () => {
  it('is one mesh: an amber octahedron inside a flat golden ring, at 9.5 units on its angle', () => {
    const station = createGalacticMarketObject({ id: 'm1', orbitAngle: Math.PI / 2 });
    expect(station.position.x).toBeCloseTo(0, 9);
    expect(station.position.z).toBeCloseTo(9.5, 9);
    expect(station.userData).toEqual({ galacticMarketId: 'm1', type: 'galactic_market' });
    expect(station.children).toHaveLength(1);
    const mesh = station.children[0] as Mesh;
    const position = mesh.geometry.getAttribute('position');
    const color = mesh.geometry.getAttribute('color');
    const core = new Color(STATION_CORE_COLOR);
    const ring = new Color(STATION_RING_COLOR);
    let coreVertices = 0;
    let ringVertices = 0;
    const v = new Vector3();
    // the colours are stored as 32-bit floats
    const near = (a: Color, b: Color) => Math.abs(a.r - b.r) + Math.abs(a.g - b.g) + Math.abs(a.b - b.b) < 1e-6;
    for (let i = 0; i < position.count; i++) {
      v.fromBufferAttribute(position, i);
      const c = new Color().fromBufferAttribute(color, i);
      if (near(c, core)) {
        coreVertices++;
        expect(v.length()).toBeCloseTo(0.8, 6);
      } else {
        expect(near(c, ring)).toBe(true);
        ringVertices++;
        // flat in the plane of the orbits: within the tube's 0.08 of y = 0 and of radius 1.2
        expect(Math.abs(v.y)).toBeLessThanOrEqual(0.08 + 1e-6);
        expect(Math.abs(Math.hypot(v.x, v.z) - 1.2)).toBeLessThanOrEqual(0.08 + 1e-6);
      }
    }
    expect(coreVertices).toBe(24); // 8 faces of 3 vertices
    expect(ringVertices).toBe(8 * 32 * 6);
  });

  it('is hit by a ray through its centre and by one through its ring', () => {
    const station = createGalacticMarketObject({ id: 'm1', orbitAngle: 0 });
    station.updateMatrixWorld();
    const down = new Vector3(0, -1, 0);
    for (const x of [9.5, 9.5 + 1.2]) {
      const hits = new Raycaster(new Vector3(x, 10, 0), down).intersectObject(station, true);
      expect(hits.length).toBeGreaterThan(0);
    }
  });
});
