import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { Color, Group, Raycaster, Vector3, type Line, type Mesh, type MeshStandardMaterial, type Sprite } from 'three';
import { SurfaceState } from '../../surface/state';
import { AntennaOffset, AntennaOffsetDefaults, resetTuning } from '../../surface/tuning';
import { equipLampNode, equipLightning, reshapeArc, resetLampClock, updateLampEffects, createLightningArcs } from '../../surface/lamps';
import { makeExtractorTemplate } from './fixture';

/** An equipped marker copied from the fixture template, registered as facility f-1. */
function equippedMarker(withLamps = true): Group {
  const marker = makeExtractorTemplate(withLamps).clone(true) as Group;
  const lamps: Mesh[] = [];
  const halos: Sprite[] = [];
  const walk = (n: any) => {
    equipLampNode(n, lamps, halos);
    for (const c of n.children) walk(c);
  };
  walk(marker);
  equipLightning(marker, lamps, halos);
  SurfaceState.facilityMarkers.set('f-1', marker);
  return marker;
}

beforeEach(() => resetLampClock());
afterEach(() => {
  SurfaceState.facilityMarkers.clear();
  resetTuning(AntennaOffset, AntennaOffsetDefaults);
});

const lampMaterials = (m: Group) => (m.userData.lampMeshes as Mesh[]).flatMap((l) => [l.material].flat() as MeshStandardMaterial[]);

describe('lamp pulse', () => {
  it.each([
    ['T = 0 is mid-pulse', 0, 1.25, 0.575, null],
    ['the low point', (3 * Math.PI) / 2 / 2.8, 0, 0.25, 0x332200],
    ['the high point', Math.PI / 2 / 2.8, 2.5, 0.9, 0xffaa22],
  ])('%s', (_name, t, intensity, opacity, colour) => {
    const marker = equippedMarker();
    updateLampEffects(t);
    for (const m of lampMaterials(marker)) expect(m.emissiveIntensity).toBeCloseTo(intensity, 9);
    for (const h of marker.userData.lampHalos as Sprite[]) {
      expect(h.material.opacity).toBeCloseTo(opacity, 9);
      if (colour !== null) expect(h.material.color.getHex()).toBe(colour);
    }
  });

  it('the pulse colour is mixed in linear light', () => {
    const marker = equippedMarker();
    updateLampEffects(0);
    const expected = new Color().lerpColors(new Color(0x332200), new Color(0xffaa22), 0.5);
    expect(lampMaterials(marker)[0].emissive.equals(expected)).toBe(true);
  });
});

describe('lightning arcs', () => {
  const positions = (arc: Line) => Array.from(arc.geometry.getAttribute('position').array as Float32Array);

  it('refresh only more than 55 ms after the last one; a restarted clock refreshes again', () => {
    const marker = equippedMarker();
    const arcs = marker.userData.lightningArcs as Line[];
    const always = () => 0.9;
    updateLampEffects(0.056, always);
    const shaped = arcs.map(positions);
    expect(shaped[0].some((v) => v !== 0)).toBe(true);
    updateLampEffects(0.111, () => 0.1); // exactly 55 ms later: no refresh
    expect(arcs.map(positions)).toEqual(shaped);
    updateLampEffects(0.1115, () => 0.1); // past it: a refresh that hides every arc
    expect(arcs.map((a) => (a.material as any).opacity)).toEqual([0, 0, 0]);
    // a hidden arc is not drawn at all
    expect(arcs.map((a) => a.visible)).toEqual([false, false, false]);
    updateLampEffects(0.06, always); // the loop's clock started again from 0
    expect((arcs[0].material as any).opacity).toBeGreaterThan(0);
    expect(arcs.map((a) => a.visible)).toEqual([true, true, true]);
  });

  it('an arc starts at the anchor and ends at its end point, jittered most halfway', () => {
    const [arc] = createLightningArcs(0.3);
    reshapeArc(arc, () => 0.5);
    const p = positions(arc);
    expect(p.slice(0, 3)).toEqual([0, 0, 0]);
    // q = π, a = 0.65, L = 0.3 × 0.5
    const L = 0.15;
    const e = (0.65 * Math.PI) / 2;
    expect(p[24]).toBeCloseTo(-Math.cos(e) * L, 6);
    expect(p[25]).toBeCloseTo(Math.sin(e) * L, 6);
    expect(p[26]).toBeCloseTo(0, 6);
  });

  it('after a reshape, culling and clicks test the new shape, not the anchor where the arc was made', () => {
    const marker = equippedMarker();
    const arcs = marker.userData.lightningArcs as Line[];
    const group = marker.userData.lightningGroup as Group;
    const ray = new Raycaster();
    ray.params.Line = { threshold: 0.002 };
    // the renderer and the first click measure the arc while all its points sit at the anchor
    marker.updateMatrixWorld(true);
    for (const arc of arcs) ray.intersectObject(arc);
    updateLampEffects(0.056, () => 0.9);
    marker.updateMatrixWorld(true);
    const arc = arcs[0];
    const points = positions(arc);
    const end = new Vector3(points[24], points[25], points[26]);
    expect(end.length()).toBeGreaterThan(0.1);
    // a ray across the end point, from the side
    const world = group.localToWorld(end.clone());
    ray.set(world.clone().add(new Vector3(0, 0, 5)), new Vector3(0, 0, -1));
    expect(ray.intersectObject(arc).length).toBeGreaterThan(0);
    const sphere = arc.geometry.boundingSphere!;
    for (let k = 0; k < points.length; k += 3) {
      expect(sphere.distanceToPoint(new Vector3(points[k], points[k + 1], points[k + 2]))).toBeLessThanOrEqual(1e-6);
    }
  });

  it.each([
    ['with lamps: 1.5 × the lamp radius, at the lamp root plus the offset', true],
    ['without lamps: radius 0.3, at the offset from the marker origin', false],
  ])('%s', (_name, withLamps) => {
    AntennaOffset.x = 1;
    AntennaOffset.y = 2;
    AntennaOffset.z = 3;
    const marker = equippedMarker(withLamps);
    const group = marker.userData.lightningGroup as Group;
    const root = marker.userData.lampesGroup as Group | null;
    const base = root ? root.position : { x: 0, y: 0, z: 0 };
    expect(group.position.toArray()).toEqual([base.x + 1, base.y + 2, base.z + 3]);
    expect((marker.userData.lightningArcs as Line[]).map((a) => a.userData.arcRadius)).toEqual(Array(3).fill(withLamps ? 0.75 : 0.3));
    expect((marker.userData.lampHalos as Sprite[]).length).toBe(withLamps ? 1 : 0);
    expect(group.userData.isLightningGroup).toBe(true);
  });
});
