import { afterEach, describe, expect, it, vi } from 'vitest';
import { ImageBitmapLoader, ImageLoader, Scene, Vector3, type Mesh, type MeshBasicMaterial, type SphereGeometry } from 'three';
import type { Planet } from '../../core/types';
import {
  applyPlanetDetail,
  buildPlanetObject,
  clearPlanetTextureCache,
  disposePlanetTextures,
  forgetFailedPlanetTextures,
  hasPlanetRing,
  loadPlanetTexture,
  planetTextureReady,
  planetSphereRadius,
  planetTexturePath,
  planetTextures,
  planetTilt,
} from '../../system/planets';
import { RendererFacts } from '../../system/renderer';
import { createSeededRandom, planetSeed } from '@vexmoor/rules/seeded';

function planet(over: Partial<Planet> = {}): Planet {
  return { id: 'p1', name: 'Kerys', angle: 1.234, biome: 'desert', size: 'medium', resources: [], ...over };
}

// A varied set of planets, as a service might send them.
const fleet: Planet[] = Array.from({ length: 40 }, (_, i) =>
  planet({
    id: `p${i}`,
    name: String.fromCharCode(65 + (i % 26)) + 'x',
    angle: i * 0.377 - 3,
    biome: ['terran', 'desert', 'ice', 'volcanic', 'ocean', 'gas', 'barren', 'lava'][i % 8],
    size: ['tiny', 'small', 'medium', 'large', 'giant', 'huge'][i % 6],
  }),
);

describe('planet look from its record', () => {
  it('chooses radius, tilt and picture the same way every time, from separate seed streams', () => {
    for (const p of fleet) {
      const copy = { ...p };
      expect(planetSphereRadius(copy)).toBe(planetSphereRadius(p));
      expect(planetTilt(copy)).toBe(planetTilt(p));
      expect(planetTexturePath(copy)).toBe(planetTexturePath(p));
      const s = planetSeed(p);
      expect(planetTilt(p)).toBe((createSeededRandom(s + 500)() - 0.5) * 0.5);
    }
    // The streams do not coincide: tilt and jitter differ for the same planet.
    const p = fleet[3];
    const jitter = (planetSphereRadius(p) / 2.6 - 1) / 0.5 + 0.5;
    expect(jitter).not.toBeCloseTo(planetTilt(p) / 0.5 + 0.5, 6);
  });

  it.each([
    ['tiny', 1.2],
    ['small', 1.6],
    ['medium', 2],
    ['large', 2.6],
    ['giant', 3.6],
    ['colossal', 1.2],
  ])('keeps a %s planet within ±25 %% of base %f', (size, base) => {
    for (const p of fleet) {
      const r = planetSphereRadius({ ...p, size });
      expect(r).toBeGreaterThanOrEqual(0.75 * base);
      expect(r).toBeLessThan(1.25 * base);
    }
  });

  it('picks pictures from the biome list, terran and unknown biomes from the barren list', () => {
    const barren = planetTextures.barren;
    for (const p of fleet) {
      const path = planetTexturePath(p);
      const list = p.biome === 'terran' || p.biome === 'lava' ? barren : planetTextures[p.biome as string];
      expect(list).toContain(path);
    }
    // Over many names every picture of a list is used, so the index spans the whole list.
    const used = new Set(fleet.map((p) => planetTexturePath({ ...p, biome: 'ice' })));
    expect(used.size).toBe(3);
  });

  it.each([
    ['giant of any biome', { biome: 'ocean', size: 'giant' }, true],
    ['gas of any size', { biome: 'gas', size: 'tiny' }, true],
    ['large ocean', { biome: 'ocean', size: 'large' }, false],
    ['unknown size, not gas', { biome: 'ice', size: 'colossal' }, false],
  ])('wears a ring: %s', (_label, over, expected) => {
    expect(hasPlanetRing(planet(over))).toBe(expected);
  });
});

describe('buildPlanetObject', () => {
  afterEach(() => clearPlanetTextureCache());

  it('puts a terran planet on its orbit with a barren picture under the terran air', () => {
    const scene = new Scene();
    const p = planet({ biome: 'terran', angle: Math.PI / 2 });
    const { planetObject, ring } = buildPlanetObject(scene, p, 200);
    expect(planetObject.worldPos.x).toBeCloseTo(0, 9);
    expect(planetObject.worldPos.z).toBeCloseTo(30, 9);
    expect(planetObject.mesh.position.equals(planetObject.worldPos)).toBe(true);
    expect(planetTextures.barren).toContain(planetTexturePath(p));
    const air = planetObject.atmoMesh!.material as MeshBasicMaterial;
    expect(air.color.getHex()).toBe(0x60aaff);
    expect(air.opacity).toBe(0.18);
    expect(ring).toBeNull();
    expect(scene.children).toHaveLength(2);
  });

  it('gives volcanic planets their glow and gas planets a ring at the same place', () => {
    const scene = new Scene();
    const volcanic = buildPlanetObject(scene, planet({ biome: 'volcanic' }), 100).planetObject;
    expect(volcanic.material.emissiveIntensity).toBe(0.9);
    expect(volcanic.material.emissive.getHex()).toBe(0x250800);
    const gas = buildPlanetObject(scene, planet({ biome: 'gas', name: 'Zed' }), 100);
    expect(gas.planetObject.material.emissiveIntensity).toBe(0);
    expect(gas.ring!.position.equals(gas.planetObject.worldPos)).toBe(true);
  });

  it('draws sphere and shell in full within 20 radii of the camera and coarser beyond', () => {
    const { planetObject: po } = buildPlanetObject(new Scene(), planet({ size: 'large' }), 200);
    const segments = (mesh: Mesh) => (mesh.geometry as SphereGeometry).parameters.widthSegments;
    const r = po.radius;
    const cases: [distanceInRadii: number, sphere: number, shell: number][] = [
      [3, 52, 32],
      [19.9, 52, 32],
      [20.1, 24, 16],
      [400, 24, 16],
      [2.8, 52, 32], // back near: the full spheres again
    ];
    for (const [k, sphere, shell] of cases) {
      const camera = po.worldPos.clone().add(new Vector3(0, 0, k * r));
      applyPlanetDetail(po, camera);
      expect([k, segments(po.mesh), segments(po.atmoMesh!)]).toEqual([k, sphere, shell]);
    }
  });

  it('lets the renderer free the level it leaves, and only on a switch', () => {
    const { planetObject: po } = buildPlanetObject(new Scene(), planet({ size: 'large' }), 200);
    const levels = [po.sphereLevels, po.shellLevels];
    const spies = levels.flatMap((l) => [vi.spyOn(l.near, 'dispose'), vi.spyOn(l.far, 'dispose')]);
    const at = (k: number) => applyPlanetDetail(po, po.worldPos.clone().add(new Vector3(0, 0, k * po.radius)));
    at(3);
    at(5);
    expect(spies.map((s) => s.mock.calls.length)).toEqual([0, 0, 0, 0]);
    at(100); // away: the near levels are let go
    at(200);
    expect(spies.map((s) => s.mock.calls.length)).toEqual([1, 0, 1, 0]);
    at(3); // back: the far ones
    expect(spies.map((s) => s.mock.calls.length)).toEqual([1, 1, 1, 1]);
    // the geometry let go is still whole, to be drawn (uploaded) again
    expect(levels[0].near.getAttribute('position').count).toBe(53 * 53);
  });
});

describe('a planet body', () => {
  it('frees both levels of its sphere and shell and its ring, leaves the scene, and keeps its picture for the cache', () => {
    const scene = new Scene();
    const { planetObject: po, ring } = buildPlanetObject(scene, planet({ biome: 'gas', name: 'Zed' }), 100);
    expect(ring).not.toBeNull();
    applyPlanetDetail(po, po.worldPos.clone().add(new Vector3(0, 0, 400 * po.radius))); // the far levels are drawn
    const geometries = [po.sphereLevels.near, po.sphereLevels.far, po.shellLevels.near, po.shellLevels.far, ring!.geometry];
    const freed = geometries.map((g) => vi.spyOn(g, 'dispose'));
    const picture = vi.spyOn(po.material.map!, 'dispose');
    po.dispose();
    expect(freed.map((f) => f.mock.calls.length)).toEqual([1, 1, 1, 1, 1]);
    expect(picture).not.toHaveBeenCalled();
    expect(scene.children).toEqual([]);
  });
});

describe('loadPlanetTexture', () => {
  afterEach(() => {
    clearPlanetTextureCache();
    vi.restoreAllMocks();
  });

  it('shares one texture per picture and keeps a failed one so it is not retried', async () => {
    const load = vi.spyOn(ImageLoader.prototype, 'loadAsync').mockRejectedValue(new Error('404'));
    const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
    const ocean1 = planet({ biome: 'ocean', name: 'A' });
    const ocean2 = planet({ biome: 'ocean', name: 'B' });
    const first = loadPlanetTexture(ocean1);
    expect(loadPlanetTexture(ocean2)).toBe(first);
    await vi.waitFor(() => expect(errors).toHaveBeenCalled());
    expect(errors).toHaveBeenCalledWith('[VX] Failed to load planet texture:', '/textures/planets/ocean_1.jpg');
    expect(loadPlanetTexture(ocean1)).toBe(first);
    expect(load).toHaveBeenCalledTimes(1);
    expect(first.anisotropy).toBe(1);
    expect(first.colorSpace).toBe('srgb');
  });

  it('decodes off the main thread where it can, already turned, and keeps the picture across a teardown', async () => {
    vi.stubGlobal('createImageBitmap', () => Promise.reject(new Error('unused')));
    const bitmap = { width: 4, height: 2 } as unknown as ImageBitmap;
    const load = vi.spyOn(ImageBitmapLoader.prototype, 'loadAsync').mockResolvedValue(bitmap);
    const texture = loadPlanetTexture(planet({ biome: 'desert', name: 'D' }));
    await vi.waitFor(() => expect(texture.image).toBe(bitmap));
    expect(texture.flipY).toBe(false);
    expect((load.mock.contexts[0] as ImageBitmapLoader).options).toMatchObject({ imageOrientation: 'flipY' });
    expect((load.mock.contexts[0] as ImageBitmapLoader).options).not.toHaveProperty('resizeWidth');
    const disposed = vi.fn();
    texture.addEventListener('dispose', disposed);
    disposePlanetTextures();
    forgetFailedPlanetTextures();
    expect(disposed).toHaveBeenCalledTimes(1);
    expect(loadPlanetTexture(planet({ biome: 'desert', name: 'D' }))).toBe(texture);
    expect(load).toHaveBeenCalledTimes(1);
    vi.unstubAllGlobals();
  });

  it('closes a decoded bitmap once it is uploaded, and loads it again for the next build after a teardown', async () => {
    vi.stubGlobal('createImageBitmap', () => Promise.reject(new Error('unused')));
    const close = vi.fn();
    const load = vi.spyOn(ImageBitmapLoader.prototype, 'loadAsync').mockImplementation(async () => ({ width: 4, height: 2, close }) as unknown as ImageBitmap);
    const gas = planet({ biome: 'gas', name: 'G' });
    const texture = loadPlanetTexture(gas);
    await vi.waitFor(() => expect(planetTextureReady(texture)).toBe(true));
    expect(close).not.toHaveBeenCalled();
    // the renderer calls this after the upload
    texture.onUpdate!(texture);
    expect(close).toHaveBeenCalledTimes(1);
    // still ready (the GPU draws from its copy) and still shared until the teardown
    expect(planetTextureReady(texture)).toBe(true);
    expect(loadPlanetTexture(gas)).toBe(texture);
    disposePlanetTextures();
    const again = loadPlanetTexture(gas);
    expect(again).not.toBe(texture);
    expect(load).toHaveBeenCalledTimes(2);
    await vi.waitFor(() => expect(planetTextureReady(again)).toBe(true));
    vi.unstubAllGlobals();
  });

  it('decodes the pictures at half size for a renderer made to save (software, High not pinned)', async () => {
    vi.stubGlobal('createImageBitmap', () => Promise.reject(new Error('unused')));
    const load = vi.spyOn(ImageBitmapLoader.prototype, 'loadAsync').mockResolvedValue({ width: 768, height: 384 } as unknown as ImageBitmap);
    RendererFacts.pictureScale = 0.5;
    try {
      const texture = loadPlanetTexture(planet({ biome: 'volcanic', name: 'V' }));
      await vi.waitFor(() => expect(planetTextureReady(texture)).toBe(true));
      expect((load.mock.contexts[0] as ImageBitmapLoader).options).toMatchObject({ imageOrientation: 'flipY', resizeWidth: 768, resizeHeight: 384 });
    } finally {
      RendererFacts.pictureScale = 1;
      vi.unstubAllGlobals();
    }
  });

  it('forgets a failed picture at the teardown, so the next build asks again', async () => {
    const load = vi.spyOn(ImageLoader.prototype, 'loadAsync').mockRejectedValue(new Error('404'));
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const first = loadPlanetTexture(planet({ biome: 'ice', name: 'I' }));
    await vi.waitFor(() => expect(first.userData.failed).toBe(true));
    forgetFailedPlanetTextures();
    expect(loadPlanetTexture(planet({ biome: 'ice', name: 'I' }))).not.toBe(first);
    expect(load).toHaveBeenCalledTimes(2);
  });
});

describe('planet lighting', () => {
  it('replaces the inverse-power falloff with the range curve in the planet shader', () => {
    const scene = new Scene();
    const { planetObject } = buildPlanetObject(scene, planet(), 100);
    const shader = { fragmentShader: '#include <lights_pars_begin>\nvoid main() {}', vertexShader: '', uniforms: {} };
    planetObject.material.onBeforeCompile(shader as never, undefined as never);
    expect(shader.fragmentShader).toContain('pow( saturate( 1.0 - lightDistance / cutoffDistance ), decayExponent )');
    expect(shader.fragmentShader).not.toContain('max( pow( lightDistance, decayExponent ), 0.01 )');
    // The rest of the light definitions stay in place.
    expect(shader.fragmentShader).toContain('struct PointLight');
    expect(shader.fragmentShader.match(/float getDistanceAttenuation/g)).toHaveLength(1);
    clearPlanetTextureCache();
  });
});
