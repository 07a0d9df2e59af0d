// Frees the whole view before a rebuild: loop, listeners, key light, every geometry, material
// and texture the view made, and lets go of the renderer (kept for the next build); then the
// view's records start afresh. The layers drawn on it (surface, interior, admin gizmo) free
// their parts and reset their records through the scene-clearing hook.
import type { LightShadow, Material, Object3D, Scene, Texture } from 'three';
import { RenderContext, SystemObjects, resetSystemRecords } from './context';
import { PlanetBody, disposePlanetTextures, forgetFailedPlanetTextures } from './planets';
import { ViewState, resetViewState } from './view';
import { SystemHooks } from './hooks';
import { releaseSceneFromRenderer, retireMaterial } from './renderer';
import { forgetShadowReceivers } from './lighting';
import { cancelNebulae } from './nebulaBake';

interface Disposable {
  geometry?: { dispose(): void };
  material?: Material | Material[];
  userData: Record<string, unknown>;
}

function materialsOf(node: Disposable): Material[] {
  if (!node.material) return [];
  return Array.isArray(node.material) ? node.material : [node.material];
}

/**
 * Frees the geometry of every drawable node in a scene, at any depth, and retires its materials
 * (freed after the next scene's first frame, see renderer.ts). Nodes that share their parts with
 * a model template are left alone. With `ownTextures`, the colour maps are freed too (the sky
 * paints its own; planet pictures and badges belong to their caches).
 */
function freeSceneContents(scene: Scene, ownTextures: boolean): void {
  scene.traverse((obj: Object3D) => {
    const node = obj as unknown as Disposable;
    if ((obj as { isLight?: boolean }).isLight) {
      // The shadow map (with its depth texture) belongs to the light.
      (obj as unknown as { shadow?: LightShadow }).shadow?.dispose();
      return;
    }
    if (node.userData?.sharedModel === true) return;
    node.geometry?.dispose();
    for (const material of materialsOf(node)) {
      if (ownTextures) (material as Material & { map?: Texture | null }).map?.dispose();
      retireMaterial(material);
    }
  });
}

export function teardownScene(): void {
  if (RenderContext.animId !== null) {
    cancelAnimationFrame(RenderContext.animId);
    RenderContext.animId = null;
  }
  ViewState.removeListeners?.();
  ViewState.stopSizeTracking?.();

  // The layers drawn on the view free their own scene objects and start their records afresh.
  SystemHooks.clearScene();

  if (RenderContext.surfaceKeyLight) RenderContext.surfaceKeyLight.removeFromParent();

  // the planets free their own parts (both levels of detail) and leave the scene
  for (const po of SystemObjects.planetObjects) if (po instanceof PlanetBody) po.dispose();
  if (RenderContext.scene) freeSceneContents(RenderContext.scene, false);
  cancelNebulae();
  if (RenderContext.bgScene) freeSceneContents(RenderContext.bgScene, true);

  disposePlanetTextures();
  forgetFailedPlanetTextures();
  forgetShadowReceivers();

  RenderContext.controls?.dispose();
  const renderer = RenderContext.renderer;
  if (renderer) {
    const memory = renderer.info.memory;
    ViewState.lastTeardownLeftover = { geometries: memory.geometries, textures: memory.textures };
    // The renderer and its context are kept for the next build (see renderer.ts).
    releaseSceneFromRenderer(renderer);
  }

  resetSystemRecords();
  resetViewState();
}
