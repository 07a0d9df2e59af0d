import { describe, expect, it, vi } from 'vitest';
import { BoxGeometry, Mesh, MeshBasicMaterial, Scene, Vector3 } from 'three';
import { InteriorRoom } from '../../interior/meshes';
import { shadowReceiverShown } from '../../system/lighting';

describe('the interior room', () => {
  it('frees its floor, grid, border and what was added under it, leaves the scene and stops the shadow map', () => {
    const scene = new Scene();
    const room = new InteriorRoom(4, new Vector3(0, -24, 0));
    scene.add(room.root);
    const module = new Mesh(new BoxGeometry(), new MeshBasicMaterial());
    room.root.add(module);
    expect(shadowReceiverShown(scene)).toBe(true);
    const parts = room.root.children as Mesh[];
    const freed = parts.flatMap((m) => [vi.spyOn(m.geometry, 'dispose'), vi.spyOn(m.material as MeshBasicMaterial, 'dispose')]);
    room.dispose();
    expect(freed.map((f) => f.mock.calls.length)).toEqual(freed.map(() => 1));
    expect(freed).toHaveLength(8); // floor, grid, border, module: a geometry and a material each
    expect(scene.children).toEqual([]);
    // the floor stays unmarked even if it came back into a scene
    scene.add(room.root);
    expect(shadowReceiverShown(scene)).toBe(false);
  });
});
