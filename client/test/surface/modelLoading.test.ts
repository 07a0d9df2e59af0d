// The model loader's life: one loader for the loads under way, let go (its decoder worker ended)
// once none is left, and a new one for a later load.
import { afterEach, describe, expect, it, vi } from 'vitest';
import { BoxGeometry, Group, Mesh, MeshBasicMaterial } from 'three';

const made: { dispose: ReturnType<typeof vi.fn>; release: (() => void)[] }[] = [];
vi.mock('../../surface/gltf', () => ({
  createModelLoader: () => {
    const entry = { dispose: vi.fn(), release: [] as (() => void)[] };
    made.push(entry);
    return {
      dracoLoader: { dispose: entry.dispose },
      loadAsync: () =>
        new Promise((done) => {
          const scene = new Group();
          scene.add(new Mesh(new BoxGeometry(), new MeshBasicMaterial()));
          entry.release.push(() => done({ scene }));
        }),
    };
  },
}));
const { ensureSurfaceModelTemplate, modelTemplates } = await import('../../surface/models');
const settle = () => new Promise((r) => setTimeout(r, 0));

afterEach(() => {
  modelTemplates.loaded.clear();
  made.length = 0;
});

describe('the model loader', () => {
  it('ends its decoder once the loads under way are in, and a later load makes a new one', async () => {
    const drone = ensureSurfaceModelTemplate('drone');
    const lab = ensureSurfaceModelTemplate('research');
    await settle();
    expect(made.length).toBe(1);
    made[0].release[0]();
    await drone;
    // the lab is still loading: the decoder stays
    expect(made[0].dispose).not.toHaveBeenCalled();
    made[0].release[1]();
    await lab;
    await settle();
    expect(made[0].dispose).toHaveBeenCalledTimes(1);
    expect(modelTemplates.loaded.has('drone') && modelTemplates.loaded.has('research')).toBe(true);

    modelTemplates.loaded.delete('drone');
    const again = ensureSurfaceModelTemplate('drone');
    await settle();
    expect(made.length).toBe(2);
    made[1].release[0]();
    expect(await again).not.toBeNull();
  });
});
