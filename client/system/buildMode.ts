// The build-mode look: on a planet's surface the orbits and rings vanish, every other planet is
// hidden, the active planet turns matte, and the lights go up with a white key light from a
// fixed direction. One idempotent operation makes the scene match the current state.
import { DirectionalLight } from 'three';
import { RenderContext, SystemObjects, findPlanetObject } from './context';
import { biomeEmissiveIntensity, biomeRoughness } from './planets';
import { SurfaceState } from '../surface/state';
import { SystemHooks } from './hooks';

export const SYSTEM_AMBIENT = 1.2;
export const SYSTEM_STAR_LIGHT = 4;
export const BUILD_AMBIENT = 10;
export const BUILD_STAR_LIGHT = 20;
export const KEY_LIGHT_INTENSITY = 4;

function createKeyLight(): DirectionalLight {
  const light = new DirectionalLight(0xffffff, KEY_LIGHT_INTENSITY);
  light.position.set(10, 10, 10);
  light.target.position.set(0, 0, 0);
  return light;
}

export function applyBuildModeScene(): void {
  const b = SurfaceState.buildMode;
  if (SystemObjects.orbitLines) SystemObjects.orbitLines.visible = !b;
  for (const ring of SystemObjects.planetRingObjects) ring.visible = !b;

  const { ambientLight, starLight, scene } = RenderContext;
  if (b) {
    if (ambientLight) ambientLight.intensity = BUILD_AMBIENT;
    if (starLight) starLight.intensity = BUILD_STAR_LIGHT;
    if (!RenderContext.surfaceKeyLight && scene) {
      const light = createKeyLight();
      scene.add(light);
      RenderContext.surfaceKeyLight = light;
    } else if (RenderContext.surfaceKeyLight) {
      RenderContext.surfaceKeyLight.visible = true;
      RenderContext.surfaceKeyLight.intensity = KEY_LIGHT_INTENSITY;
    }
  } else {
    if (ambientLight) ambientLight.intensity = SYSTEM_AMBIENT;
    if (starLight) starLight.intensity = SYSTEM_STAR_LIGHT;
    if (RenderContext.surfaceKeyLight) RenderContext.surfaceKeyLight.visible = false;
  }

  for (const po of SystemObjects.planetObjects) {
    po.mesh.visible = true;
    if (po.atmoMesh) po.atmoMesh.visible = true;
    po.material.roughness = biomeRoughness(po.planet.biome);
    po.material.emissiveIntensity = biomeEmissiveIntensity(po.planet.biome);
  }

  const activeId = SurfaceState.activePlanetId;
  if (!b || !scene || activeId === null) {
    SystemHooks.attachAdminGizmo();
    return;
  }
  const active = findPlanetObject(activeId);
  if (!active) return;
  SystemHooks.attachAdminGizmo();
  for (const po of SystemObjects.planetObjects) {
    if (po === active) {
      po.material.roughness = 1;
      po.material.emissiveIntensity = 0;
    } else {
      po.mesh.visible = false;
      if (po.atmoMesh) po.atmoMesh.visible = false;
    }
  }
}
