import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { BufferGeometry, Color, Group, Matrix4, Mesh, MeshBasicMaterial, Raycaster, Scene, SphereGeometry, Vector3, type Intersection, type MeshStandardMaterial, type Object3D } from 'three';
import { SurfaceState } from '../../surface/state';
import { AntennaOffset, AntennaOffsetDefaults, resetTuning } from '../../surface/tuning';
import {
  equipLampNode,
  equipLightning,
  freeLampEffects,
  getHaloTexture,
  reshapeArc,
  resetLampClock,
  showLampEffects,
  updateLampEffects,
  createLightningArcs,
  createLampHalo,
  createLampHalos,
  type LightningArc,
} from '../../surface/lamps';
import { makeExtractorTemplate } from './fixture';

/** An equipped marker copied from the fixture template, registered as facility f-1. */
function equippedMarker(withLamps = true, id = 'f-1'): Group {
  const marker = makeExtractorTemplate(withLamps).clone(true) as Group;
  const lamps: Mesh[] = [];
  const halos: Object3D[] = [];
  const walk = (n: any) => {
    equipLampNode(n, lamps, halos);
    for (const c of n.children) walk(c);
  };
  walk(marker);
  equipLightning(marker, lamps, halos);
  SurfaceState.facilityMarkers.set(id, marker);
  return marker;
}

/** Two markers in a scene, apart and turned, with their lamp batch shown. */
function shownPair() {
  const scene = new Scene();
  const markers = [equippedMarker(true, 'f-1'), equippedMarker(true, 'f-2')];
  markers[1].position.set(20, -3, 7);
  markers[1].rotation.set(0.4, 1.1, -0.3);
  markers[1].scale.setScalar(0.5);
  for (const m of markers) scene.add(m);
  scene.updateMatrixWorld(true);
  return { scene, markers, batch: showLampEffects(scene, markers) };
}

beforeEach(() => resetLampClock());
afterEach(() => {
  freeLampEffects();
  SurfaceState.facilityMarkers.clear();
  resetTuning(AntennaOffset, AntennaOffsetDefaults);
});

const lampMaterials = (m: Group) => (m.userData.lampMeshes as Mesh[]).flatMap((l) => [l.material].flat() as MeshStandardMaterial[]);
const arcsOf = (m: Object3D) => m.userData.lightningArcs as LightningArc[];

describe('lamp pulse', () => {
  it.each([
    ['T = 0 is mid-pulse', 0, 1.25, 0.575, null],
    ['the low point', (3 * Math.PI) / 2 / 2.8, 0, 0.25, 0x332200],
    ['the high point', Math.PI / 2 / 2.8, 2.5, 0.9, 0xffaa22],
  ])('%s', (_name, t, intensity, opacity, colour) => {
    const { markers, batch } = shownPair();
    updateLampEffects(t);
    for (const m of lampMaterials(markers[0])) expect(m.emissiveIntensity).toBeCloseTo(intensity, 9);
    const shown = batch.pulse();
    expect(shown.opacity).toBeCloseTo(opacity, 9);
    if (colour !== null) expect(shown.colour).toBe(colour);
  });

  it('the pulse colour is mixed in linear light', () => {
    const marker = equippedMarker();
    updateLampEffects(0);
    const expected = new Color().lerpColors(new Color(0x332200), new Color(0xffaa22), 0.5);
    expect(lampMaterials(marker)[0].emissive.equals(expected)).toBe(true);
  });
});

describe('a lamp halo', () => {
  it.each([
    // the model keeps a lamp's vertices in the whole model's frame, 46 units from the mesh's origin
    ['a lamp drawn away from its mesh origin', new SphereGeometry(0.5).translate(3, 4, 46), [3, 4, 46], 2],
    ['a lamp drawn at its mesh origin', new SphereGeometry(0.25), [0, 0, 0], 1],
    ['a lamp without geometry to measure', new BufferGeometry(), [0, 0, 0], 4],
  ] as const)('%s: the glow sits on what is drawn, 4 × its radius', (_name, geometry, at, size) => {
    const lamp = new Mesh(geometry, new MeshBasicMaterial());
    lamp.position.set(-7, 1, 2);
    const halo = createLampHalo(lamp);
    expect(halo.parent).toBe(lamp);
    expect(halo.position.toArray().map((v) => Math.round(v * 1000) / 1000)).toEqual([...at]);
    expect(halo.scale.x).toBeCloseTo(size, 2);
    geometry.dispose();
  });

  it.each([
    ['the lamps a mesh lists', [{ at: [1, 2, 3], radius: 0.5 }, { at: [-1, 0, 40], radius: 0.25 }], [[[1, 2, 3], 2], [[-1, 0, 40], 1]]],
    ['a list with a lamp without a place', [{ at: [1, 2, 3], radius: 0.5 }, { radius: 0.25 }], [[[3, 4, 46], 2]]],
    ['a list with a radius that is no number', [{ at: [1, 2, 3], radius: '0.5' }], [[[3, 4, 46], 2]]],
    ['a list with a place that is not a point', [{ at: [1, 2, Number.NaN], radius: 0.5 }], [[[3, 4, 46], 2]]],
    ['an empty list', [], [[[3, 4, 46], 2]]],
    ['a list that is no list', 'lamps', [[[3, 4, 46], 2]]],
  ] as const)('%s: one glow a lamp, or the mesh as one lamp', (_name, listed, halos) => {
    const geometry = new SphereGeometry(0.5).translate(3, 4, 46);
    const lamp = new Mesh(geometry, new MeshBasicMaterial());
    lamp.userData.lamps = listed;
    const made = createLampHalos(lamp);
    expect(made.map((h) => [h.position.toArray().map((v) => Math.round(v * 1000) / 1000), Math.round(h.scale.x * 1000) / 1000])).toEqual(halos);
    expect(made.every((h) => h.parent === lamp && h.userData.isLampHalo === true)).toBe(true);
    geometry.dispose();
  });
});

describe('the lamp batch', () => {
  it('draws every halo in one instanced mesh, each where its anchor is and as large', () => {
    const { scene, markers, batch } = shownPair();
    const anchors = markers.flatMap((m) => m.userData.lampHalos as Object3D[]);
    expect(anchors.length).toBe(2);
    expect(batch.halos.count).toBe(2);
    expect(batch.halos.parent).toBe(scene);
    // the second marker moves (a drag): the next frame's halos follow it
    markers[1].position.x += 5;
    scene.updateMatrixWorld(true);
    updateLampEffects(0.01);
    const m = new Vector3();
    anchors.forEach((anchor, i) => {
      const placed = new Matrix4();
      batch.halos.getMatrixAt(i, placed);
      expect(m.setFromMatrixPosition(placed).distanceTo(new Vector3().setFromMatrixPosition(anchor.matrixWorld))).toBeLessThan(1e-5);
      expect(placed.getMaxScaleOnAxis()).toBeCloseTo(anchor.matrixWorld.getMaxScaleOnAxis(), 5);
    });
  });

  it("draws every shown arc in one set of segments, in each marker's own place, and nothing for a hidden one", () => {
    const { markers, batch } = shownPair();
    updateLampEffects(0.056, () => 0.9);
    expect(batch.arcs.visible).toBe(true);
    const position = batch.arcs.geometry.getAttribute('position');
    const colour = batch.arcs.geometry.getAttribute('color');
    // 2 markers × 3 arcs × 8 segments × 2 ends
    expect(position.count).toBe(96);
    const arc = arcsOf(markers[1])[2];
    const first = 5 * 16;
    const end = arc.group.localToWorld(new Vector3(arc.points[24], arc.points[25], arc.points[26]));
    expect(new Vector3().fromBufferAttribute(position, first + 15).distanceTo(end)).toBeLessThan(1e-5);
    // opacity is carried in the colour: 0x88ffff in linear light times the arc's opacity
    const expected = new Color(0x88ffff).multiplyScalar(arc.opacity);
    expect(colour.getX(first)).toBeCloseTo(expected.r, 6);
    expect(colour.getZ(first)).toBeCloseTo(expected.b, 6);
    updateLampEffects(0.12, () => 0.1); // a refresh that hides every arc
    expect(batch.arcs.visible).toBe(false);
    expect(Array.from(colour.array as Float32Array).every((v) => v === 0)).toBe(true);
  });

  it('freeing the batch frees what it made and nothing of the template; the halo texture stays, its upload let go', () => {
    const { markers, batch } = shownPair();
    const own = [batch.halos.geometry, batch.halos.material as any, batch.arcs.geometry, batch.arcs.material as any].map((x) => vi.spyOn(x, 'dispose'));
    const shared = lampMaterials(markers[0]).map((x) => vi.spyOn(x as any, 'dispose'));
    const halo = getHaloTexture();
    const upload = vi.spyOn(halo, 'dispose');
    freeLampEffects();
    freeLampEffects(); // nothing shown any more: nothing more to free
    expect(own.map((s) => s.mock.calls.length)).toEqual([1, 1, 1, 1]);
    expect(shared.every((s) => s.mock.calls.length === 0)).toBe(true);
    expect(upload).toHaveBeenCalledTimes(1);
    expect(getHaloTexture()).toBe(halo);
    expect([batch.halos.parent, batch.arcs.parent]).toEqual([null, null]);
  });
});

describe('the glow the halos sample', () => {
  const drawHalos = (batch: ReturnType<typeof showLampEffects>) => (batch.halos.onAfterRender as () => void)();
  const sampled = (batch: ReturnType<typeof showLampEffects>) => (batch.halos.material as any).uniforms.map.value;

  it('is the shared glow, then for the second frame a copy of its picture, freed after it; the glow from then on', () => {
    const { batch } = shownPair();
    const glow = getHaloTexture();
    expect(sampled(batch)).toBe(glow);
    drawHalos(batch);
    const copy = sampled(batch);
    expect(copy).not.toBe(glow);
    expect(copy.image).toBe(glow.image);
    const freed = vi.spyOn(copy, 'dispose');
    drawHalos(batch);
    expect(sampled(batch)).toBe(glow);
    expect(freed).toHaveBeenCalledTimes(1);
    for (let i = 0; i < 3; i++) drawHalos(batch);
    expect(sampled(batch)).toBe(glow);
    expect(freed).toHaveBeenCalledTimes(1);
  });

  it('a batch freed while the copy is drawn frees the copy too', () => {
    const { batch } = shownPair();
    drawHalos(batch);
    const freed = vi.spyOn(sampled(batch), 'dispose');
    freeLampEffects();
    expect(freed).toHaveBeenCalledTimes(1);
  });
});

describe('lightning arcs', () => {
  it('refresh only more than 55 ms after the last one; a restarted clock refreshes again', () => {
    const marker = equippedMarker();
    const arcs = arcsOf(marker);
    const always = () => 0.9;
    updateLampEffects(0.056, always);
    const shaped = arcs.map((a) => Array.from(a.points));
    expect(shaped[0].some((v) => v !== 0)).toBe(true);
    updateLampEffects(0.111, () => 0.1); // exactly 55 ms later: no refresh
    expect(arcs.map((a) => Array.from(a.points))).toEqual(shaped);
    updateLampEffects(0.1115, () => 0.1); // past it: a refresh that hides every arc
    expect(arcs.map((a) => [a.opacity, a.visible])).toEqual(Array(3).fill([0, false]));
    updateLampEffects(0.06, always); // the loop's clock started again from 0
    expect(arcs[0].opacity).toBeGreaterThan(0);
    expect(arcs.map((a) => a.visible)).toEqual([true, true, true]);
  });

  it('an arc starts at the anchor and ends at its end point, jittered most halfway', () => {
    const [arc] = createLightningArcs(0.3);
    reshapeArc(arc, () => 0.5);
    const p = Array.from(arc.points);
    expect(p.slice(0, 3)).toEqual([0, 0, 0]);
    // q = π, a = 0.65, L = 0.3 × 0.5
    const L = 0.15;
    const e = (0.65 * Math.PI) / 2;
    expect(p[24]).toBeCloseTo(-Math.cos(e) * L, 6);
    expect(p[25]).toBeCloseTo(Math.sin(e) * L, 6);
    expect(p[26]).toBeCloseTo(0, 6);
  });

  it('after a reshape, culling and clicks test the new shape, not the anchor where the arcs were made', () => {
    const { markers, batch } = shownPair();
    const ray = new Raycaster();
    ray.params.Line = { threshold: 0.002 };
    const hits: Intersection[] = [];
    // the renderer and the first click measure the arcs while they are all at their anchors
    batch.arcs.geometry.computeBoundingSphere();
    updateLampEffects(0.056, () => 0.9);
    const arc = arcsOf(markers[0])[0];
    const end = arc.group.localToWorld(new Vector3(arc.points[24], arc.points[25], arc.points[26]));
    ray.set(end.clone().add(new Vector3(0, 0, 5)), new Vector3(0, 0, -1));
    batch.pickArcs(ray, hits);
    expect(hits.length).toBeGreaterThan(0);
    const position = batch.arcs.geometry.getAttribute('position');
    const sphere = batch.arcs.geometry.boundingSphere!;
    for (let k = 0; k < position.count; k++) expect(sphere.distanceToPoint(new Vector3().fromBufferAttribute(position, k))).toBeLessThanOrEqual(1e-5);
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
    expect(arcsOf(marker).map((a) => [a.radius, a.group === group])).toEqual(Array(3).fill([withLamps ? 0.75 : 0.3, true]));
    expect((marker.userData.lampHalos as Object3D[]).length).toBe(withLamps ? 1 : 0);
    expect(group.userData.isLightningGroup).toBe(true);
  });
});
