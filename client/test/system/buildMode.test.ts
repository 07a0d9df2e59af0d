import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { AmbientLight, BufferGeometry, LineSegments, LineBasicMaterial, PointLight, Scene } from 'three';
import type { Planet } from '../../core/types';
import { RenderContext, SystemObjects } from '../../system/context';
import { applyBuildModeScene } from '../../system/buildMode';
import { buildPlanetObject, clearPlanetTextureCache } from '../../system/planets';
import { SurfaceState } from '../../surface/state';

const planets: Planet[] = [
  { id: 'ice', name: 'Ilo', angle: 0, biome: 'ice', size: 'small', resources: [] },
  { id: 'lava', name: 'Vor', angle: 1, biome: 'volcanic', size: 'medium', resources: [] },
  { id: 'gas', name: 'Gan', angle: 2, biome: 'gas', size: 'giant', resources: [] },
];

function buildFixture(): Scene {
  const scene = new Scene();
  RenderContext.scene = scene;
  RenderContext.ambientLight = new AmbientLight(0x1a2d50, 1.2);
  RenderContext.starLight = new PointLight(0xffffff, 4);
  scene.add(RenderContext.ambientLight, RenderContext.starLight);
  const lines = new LineSegments(new BufferGeometry(), new LineBasicMaterial());
  scene.add(lines);
  SystemObjects.orbitLines = lines;
  for (const p of planets) {
    const { planetObject, ring } = buildPlanetObject(scene, p, 100);
    SystemObjects.planetObjects.push(planetObject);
    if (ring) SystemObjects.planetRingObjects.push(ring);
  }
  return scene;
}

function keyLights(scene: Scene): number {
  return scene.children.filter((c) => (c as { isDirectionalLight?: boolean }).isDirectionalLight).length;
}

function look() {
  return {
    ambient: RenderContext.ambientLight!.intensity,
    star: RenderContext.starLight!.intensity,
    key: RenderContext.surfaceKeyLight ? RenderContext.surfaceKeyLight.visible : null,
    orbitsShown: SystemObjects.orbitLines!.visible,
    ringsShown: SystemObjects.planetRingObjects.every((r) => r.visible),
    planets: SystemObjects.planetObjects.map((po) => [
      po.planet.id,
      po.mesh.visible && po.atmoMesh!.visible,
      po.material.roughness,
      po.material.emissiveIntensity,
    ]),
  };
}

const systemLook = {
  ambient: 1.2,
  star: 4,
  orbitsShown: true,
  ringsShown: true,
  planets: [
    ['ice', true, 0.15, 0],
    ['lava', true, 0.78, 0.9],
    ['gas', true, 0.78, 0],
  ],
};

function enter(id: string): void {
  SurfaceState.buildMode = true;
  SurfaceState.activePlanetId = id;
  applyBuildModeScene();
}

function leave(): void {
  SurfaceState.buildMode = false;
  SurfaceState.activePlanetId = null;
  applyBuildModeScene();
}

describe('applyBuildModeScene', () => {
  let scene: Scene;
  beforeEach(() => {
    scene = buildFixture();
  });
  afterEach(() => {
    SurfaceState.buildMode = false;
    SurfaceState.activePlanetId = null;
    RenderContext.scene = null;
    RenderContext.ambientLight = null;
    RenderContext.starLight = null;
    RenderContext.surfaceKeyLight = null;
    SystemObjects.planetObjects.length = 0;
    SystemObjects.orbitLines = null;
    SystemObjects.planetRingObjects.length = 0;
    clearPlanetTextureCache();
  });

  it('gives a fresh scene the system look without a key light', () => {
    applyBuildModeScene();
    expect(look()).toEqual({ ...systemLook, key: null });
  });

  it('shows only the active planet, matte and unlit, under raised lights', () => {
    enter('lava');
    expect(look()).toEqual({
      ambient: 10,
      star: 20,
      key: true,
      orbitsShown: false,
      ringsShown: false,
      planets: [
        ['ice', false, 0.15, 0],
        ['lava', true, 1, 0],
        ['gas', false, 0.78, 0],
      ],
    });
    const key = RenderContext.surfaceKeyLight!;
    expect(key.intensity).toBe(4);
    expect(key.position.toArray()).toEqual([10, 10, 10]);
  });

  it('switches planets, leaves and re-enters with one key light, and restores the biome look', () => {
    enter('lava');
    enter('ice');
    expect(look().planets).toEqual([
      ['ice', true, 1, 0],
      ['lava', false, 0.78, 0.9],
      ['gas', false, 0.78, 0],
    ]);
    leave();
    expect(look()).toEqual({ ...systemLook, key: false });
    enter('gas');
    enter('gas');
    expect(keyLights(scene)).toBe(1);
    expect(look().key).toBe(true);
  });

  it('keeps every planet shown when the active planet has no object', () => {
    enter('missing');
    expect(look().planets.every((p) => p[1] === true)).toBe(true);
    expect(look().ambient).toBe(10);
  });
});
