import { describe, expect, it, vi } from 'vitest';
import { BoxGeometry, Group, Mesh, MeshBasicMaterial, SphereGeometry, Vector3, type BufferGeometry } from 'three';
import { lighterGeometry, prepareLighterParts } from '../../surface/lighter';

const triangles = (g: BufferGeometry) => (g.index ? g.index.count : g.getAttribute('position').count) / 3;

function model() {
  const root = new Group();
  const ball = new Mesh(new SphereGeometry(1, 48, 32), new MeshBasicMaterial());
  const flat = new Mesh(new SphereGeometry(1, 48, 32).toNonIndexed(), new MeshBasicMaterial());
  const small = new Mesh(new BoxGeometry(1, 1, 1), new MeshBasicMaterial());
  const twoMaterials = new Mesh(new SphereGeometry(1, 48, 32), [new MeshBasicMaterial(), new MeshBasicMaterial()]);
  const leftAlone = new Mesh(new SphereGeometry(1, 48, 32), new MeshBasicMaterial());
  leftAlone.name = 'keep';
  root.add(ball, flat, small, twoMaterials, leftAlone);
  return { root, ball, flat, small, twoMaterials, leftAlone };
}

describe('lighter geometry for repeated models', () => {
  it('large parts get about the share of their triangles asked for, in the same shape; the others stay', async () => {
    const m = model();
    await prepareLighterParts(m.root, 0.25, (part) => part.name !== 'keep');
    for (const part of [m.ball, m.flat]) {
      const light = lighterGeometry(part);
      expect(light).not.toBe(part.geometry);
      const share = triangles(light) / triangles(part.geometry);
      expect(share).toBeGreaterThan(0.1);
      expect(share).toBeLessThan(0.3);
      // still a ball of radius 1: every kept vertex on it, and it reaches as far
      const p = light.getAttribute('position');
      for (let i = 0; i < p.count; i++) expect(new Vector3().fromBufferAttribute(p, i).length()).toBeCloseTo(1, 3);
      light.computeBoundingBox();
      expect(light.boundingBox!.max.y).toBeCloseTo(1, 2);
      expect(light.getAttribute('uv')).toBeDefined();
    }
    for (const part of [m.small, m.twoMaterials, m.leftAlone]) expect(lighterGeometry(part)).toBe(part.geometry);
  });

  it('a part may be given a share of its own', async () => {
    const m = model();
    await prepareLighterParts(m.root, 0.25, (part) => (part.name === 'keep' ? 0.6 : true));
    const shareOf = (part: Mesh) => triangles(lighterGeometry(part)) / triangles(part.geometry);
    expect(shareOf(m.ball)).toBeLessThan(0.3);
    expect(shareOf(m.leftAlone)).toBeGreaterThan(0.45);
    expect(shareOf(m.leftAlone)).toBeLessThan(0.7);
  });

  it('is made once per template, and a failure leaves the full detail drawn', async () => {
    const m = model();
    await Promise.all([prepareLighterParts(m.root, 0.25), prepareLighterParts(m.root, 0.5)]);
    const first = lighterGeometry(m.ball);
    await prepareLighterParts(m.root, 0.5);
    expect(lighterGeometry(m.ball)).toBe(first);

    const broken = model();
    broken.ball.geometry.getAttribute('position').getX = () => {
      throw new Error('unreadable');
    };
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    await expect(prepareLighterParts(broken.root, 0.25)).resolves.toBeUndefined();
    expect(error).toHaveBeenCalled();
    expect(lighterGeometry(broken.ball)).toBe(broken.ball.geometry);
    error.mockRestore();
  });
});
