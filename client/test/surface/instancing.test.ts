import { describe, expect, it } from 'vitest';
import { BoxGeometry, Group, Matrix4, Mesh, MeshBasicMaterial, Raycaster, Vector3 } from 'three';
import { hiddenBehindSphere, InstancedCopies } from '../../surface/instancing';

const eye = new Vector3(10, 0, 0);
const origin = new Vector3();

describe('what a planet hides', () => {
  it.each([
    ['straight behind, small', new Vector3(-2.1, 0, 0), 0.1, true],
    ['behind, off the axis but inside the shadow cone', new Vector3(-1.5, 1.2, 0), 0.1, true],
    ['in front of the planet', new Vector3(2.1, 0, 0), 0.1, false],
    ['on the rim, seen past the edge', new Vector3(0.2, 2.05, 0), 0.1, false],
    ['behind but large enough to peek past the edge', new Vector3(-2.1, 0, 0), 2.5, false],
    ['behind, just beyond the cone', new Vector3(-2, 2.8, 0), 0.1, false],
    ['inside the planet, near the far side', new Vector3(-1.5, 0, 0), 0.1, true],
  ])('%s', (_, centre, reach, hidden) => {
    expect(hiddenBehindSphere(eye, origin, 2, centre, reach)).toBe(hidden);
  });

  it('hides nothing from an eye inside the ball, or behind a ball of no size', () => {
    expect(hiddenBehindSphere(new Vector3(0.5, 0, 0), origin, 2, new Vector3(-1.9, 0, 0), 0.01)).toBe(false);
    expect(hiddenBehindSphere(eye, origin, 0, new Vector3(-2, 0, 0), 0.01)).toBe(false);
  });
});

describe('copies behind the planet', () => {
  /** Four small boxes standing on a planet of radius 2 at the origin: near side, far side, rim, near side. */
  const places = [new Vector3(2.1, 0, 0), new Vector3(-2.1, 0, 0), new Vector3(0, 2.1, 0), new Vector3(1.5, 1.5, 0)];
  const make = () => {
    const template = new Group();
    template.add(new Mesh(new BoxGeometry(0.2, 0.2, 0.2), new MeshBasicMaterial()));
    const copies = places.map((p) => {
      const copy = template.clone(true);
      copy.position.copy(p);
      return copy;
    });
    const batch = new InstancedCopies(template, copies);
    batch.hideBehind(origin, 2);
    return { batch, copies, mesh: batch.meshes[0] };
  };
  const drawnPlaces = (batch: InstancedCopies) => {
    const m = new Matrix4();
    return Array.from({ length: batch.meshes[0].count }, (_, k) => {
      batch.meshes[0].getMatrixAt(k, m);
      return new Vector3().setFromMatrixPosition(m).toArray().map((x) => Math.round(x * 10) / 10);
    });
  };

  it('leaves out the far-side copy, draws the others in place, and draws it again once it comes round', () => {
    const { batch, copies } = make();
    expect(batch.sync(eye)).toBe(true);
    expect(batch.drawnCount).toBe(3);
    expect(drawnPlaces(batch)).toEqual([places[0], places[2], places[3]].map((p) => p.toArray()));
    // nothing moved: nothing to send again
    expect(batch.sync(eye)).toBe(false);
    // the far one flown round to the near side, the first one to the far side
    copies[1].position.set(2.1, -0.3, 0);
    copies[0].position.set(-2.1, 0.3, 0);
    expect(batch.sync(eye)).toBe(true);
    expect(drawnPlaces(batch)).toEqual([[2.1, -0.3, 0], places[2].toArray(), places[3].toArray()]);
    // without an eye every copy is drawn, in the list's order
    batch.sync();
    expect(batch.drawnCount).toBe(4);
  });

  it('a click on a drawn instance names its own copy, not the one that had that slot before', () => {
    const { batch, copies } = make();
    batch.sync(eye);
    const ray = new Raycaster(new Vector3(1.5, 1.5, 5), new Vector3(0, 0, -1));
    expect(batch.pick(ray)).toMatchObject({ copy: copies[3], index: 3 });
    const missed = new Raycaster(new Vector3(-2.1, 0, 5), new Vector3(0, 0, -1));
    expect(batch.pick(missed)).toBeNull();
  });
});
