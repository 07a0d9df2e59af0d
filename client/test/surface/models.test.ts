import { describe, expect, it } from 'vitest';
import { Box3, BoxGeometry, DoubleSide, Group, Mesh, MeshBasicMaterial, MeshStandardMaterial, Object3D, Texture, Vector3 } from 'three';
import { applyExtractorPose, joinMeshesByMaterial, makeUnlit, recentre } from '../../surface/models';
import { ExtractorModelTuning, ExtractorModelTuningDefaults, resetTuning } from '../../surface/tuning';

describe('makeUnlit', () => {
  it('keeps colour, texture, side and transparency, fills what is absent, and keeps lists as lists', () => {
    const map = new Texture();
    const textured = new MeshStandardMaterial({ color: 0x336699, map, side: DoubleSide, transparent: true, opacity: 0.4, alphaTest: 0.3, vertexColors: true });
    const plain = new MeshStandardMaterial();
    const root = new Group();
    const single = new Mesh(new BoxGeometry(), textured);
    const listed = new Mesh(new BoxGeometry(), [plain, textured]);
    root.add(single);
    single.add(listed);
    makeUnlit(root);

    const u = single.material as unknown as MeshBasicMaterial;
    expect(u).toBeInstanceOf(MeshBasicMaterial);
    expect(u.color.getHex()).toBe(0x336699);
    expect(u.map).toBe(map);
    expect(u.side).toBe(DoubleSide);
    expect([u.transparent, u.opacity, u.alphaTest, u.vertexColors, u.depthWrite]).toEqual([true, 0.4, 0.3, true, true]);

    expect(Array.isArray(listed.material)).toBe(true);
    const [a, b] = listed.material as unknown as MeshBasicMaterial[];
    expect(a.color.getHex()).toBe(0xffffff);
    expect([a.map, a.transparent, a.opacity, a.alphaTest]).toEqual([null, false, 1, 0]);
    // A material used by two meshes stays one shared material.
    expect(b).toBe(u);
  });
});

describe('joinMeshesByMaterial', () => {
  it('joins the parts that share a material into one mesh in the same place, and leaves the others', () => {
    const shared = new MeshBasicMaterial();
    const other = new MeshBasicMaterial();
    const root = new Group();
    root.position.set(100, 0, 0);
    const arm = new Group();
    arm.position.set(0, 3, 0);
    arm.rotation.z = Math.PI / 2;
    const a = new Mesh(new BoxGeometry(1, 1, 1), shared);
    a.position.set(-2, 0, 0);
    const b = new Mesh(new BoxGeometry(1, 2, 1), shared);
    b.scale.set(2, 1, 1);
    arm.add(b);
    const c = new Mesh(new BoxGeometry(1, 1, 1), other);
    c.position.set(0, 0, 5);
    root.add(a, arm, c);
    const before = new Box3().setFromObject(root);

    joinMeshesByMaterial(root);

    const meshes: Mesh[] = [];
    root.traverse((node) => {
      if ((node as Mesh).isMesh) meshes.push(node as Mesh);
    });
    expect(meshes).toHaveLength(2);
    expect(meshes).toContain(c);
    const joined = meshes.find((m) => m !== c)!;
    expect(joined.material).toBe(shared);
    expect(joined.geometry.getAttribute('position').count).toBe(48);
    const after = new Box3().setFromObject(root);
    expect(after.min.distanceTo(before.min)).toBeLessThan(1e-9);
    expect(after.max.distanceTo(before.max)).toBeLessThan(1e-9);
  });

  it('leaves parts alone whose geometries cannot be joined', () => {
    const shared = new MeshBasicMaterial();
    const indexed = new Mesh(new BoxGeometry(), shared);
    const plain = new Mesh(new BoxGeometry().toNonIndexed(), shared);
    const root = new Group().add(indexed, plain);
    joinMeshesByMaterial(root);
    expect(root.children).toEqual([indexed, plain]);
  });
});

describe('recentre', () => {
  it('centres the bounding box of an off-origin model on its origin', () => {
    const root = new Group();
    const part = new Group();
    part.position.set(1, 5, 46);
    const mesh = new Mesh(new BoxGeometry(2, 4, 14));
    mesh.scale.set(1, 2, 1);
    part.add(mesh);
    root.add(part);
    recentre(root);
    const c = new Box3().setFromObject(new Group().add(root)).getCenter(new Vector3());
    expect(c.length()).toBeLessThan(1e-9);
    // Only direct children move; the mesh keeps its place inside its part.
    expect(mesh.position.toArray()).toEqual([0, 0, 0]);
  });

  it('leaves an empty group alone', () => {
    const root = new Group().add(new Group());
    recentre(root);
    expect(root.children[0].position.toArray()).toEqual([0, 0, 0]);
  });
});

describe('applyExtractorPose', () => {
  it.each([
    [0.9, 1.1],
    [0, 0],
    [Math.PI, 2],
    [2.2, 6.1],
  ])('stands the model on the sphere at phi %f, theta %f, lifted and scaled by the tuning', (phi, theta) => {
    resetTuning(ExtractorModelTuning, ExtractorModelTuningDefaults);
    const centre = new Vector3(10, -3, 4);
    const r = 2;
    const o = new Object3D();
    applyExtractorPose(o, centre, r, phi, theta);
    expect(o.position.distanceTo(centre)).toBeCloseTo(r * (1.025 + 0.046), 9);
    expect(o.scale.toArray()).toEqual(Array(3).fill(0.18 * 0.18));
    ExtractorModelTuning.surfaceOffset = -0.025;
    ExtractorModelTuning.scaleMul = 1;
    applyExtractorPose(o, centre, r, phi, theta);
    expect(o.position.distanceTo(centre)).toBeCloseTo(r, 9);
    expect(o.scale.x).toBeCloseTo(0.18, 12);
    resetTuning(ExtractorModelTuning, ExtractorModelTuningDefaults);
  });

  it('turns about the model\'s own axes after aiming +Z outward', () => {
    resetTuning(ExtractorModelTuning, ExtractorModelTuningDefaults);
    Object.assign(ExtractorModelTuning, { rotXDeg: 0, rotYDeg: 0, rotZDeg: 90 });
    const o = new Object3D();
    applyExtractorPose(o, new Vector3(), 1, Math.PI / 2, 0);
    // +Z along the outward normal (+X); a turn about that own Z axis keeps it there.
    expect(new Vector3(0, 0, 1).applyQuaternion(o.quaternion).x).toBeCloseTo(1, 9);
    Object.assign(ExtractorModelTuning, { rotXDeg: 90, rotZDeg: 0 });
    applyExtractorPose(o, new Vector3(), 1, Math.PI / 2, 0);
    // A turn of 90° about own X brings own +Y onto the former +Z: the outward normal.
    expect(new Vector3(0, 1, 0).applyQuaternion(o.quaternion).x).toBeCloseTo(1, 9);
    resetTuning(ExtractorModelTuning, ExtractorModelTuningDefaults);
  });
});
