// Frees the whole view before a rebuild: loop, listeners, gizmo, key light, every geometry,
// material and texture the view made, the renderer and its context, and the records' fields.
import type { LightShadow, Material, Object3D, Scene, Texture } from 'three';
import { CameraTween, RenderContext, SystemObjects } from './context';
import { disposePlanetTextures, forgetFailedPlanetTextures, type DetailLevels } from './planets';
import { ViewState, resetViewState } from './view';
import { SystemHooks } from './hooks';
import { releaseSceneFromRenderer, retireMaterial } from './renderer';
import { forgetShadowReceivers } from './lighting';
import { cancelNebulae } from './sky';
import { InteriorState } from '../interior/state';
import { SurfaceState } from '../surface/state';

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
    // both levels of detail of a planet sphere or shell
    const detail = node.userData?.detail as DetailLevels | undefined;
    if (detail) {
      detail.near.dispose();
      detail.far.dispose();
    }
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

  CameraTween.overviewPose = null;
  CameraTween.baseBuildReturnPose = null;

  InteriorState.active = false;
  InteriorState.facilityId = null;
  InteriorState.selectedTool = null;
  SystemHooks.clearScene();

  const scene = RenderContext.scene;
  const gizmo = RenderContext.transformControls;
  if (gizmo) {
    gizmo.detach();
    gizmo.dispose();
  }
  if (RenderContext.transformGizmoHelper) RenderContext.transformGizmoHelper.removeFromParent();
  RenderContext.transformControls = null;
  RenderContext.transformGizmoHelper = null;
  RenderContext.gizmoTargetFacilityId = null;
  RenderContext.gizmoResourceNodeMarker = null;
  RenderContext.suppressNextClick = false;

  if (RenderContext.surfaceKeyLight) RenderContext.surfaceKeyLight.removeFromParent();
  RenderContext.surfaceKeyLight = null;

  if (scene) freeSceneContents(scene, false);
  RenderContext.scene = null;
  cancelNebulae();
  if (RenderContext.bgScene) freeSceneContents(RenderContext.bgScene, true);
  RenderContext.bgScene = null;
  RenderContext.bgCamera = null;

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
  RenderContext.renderer = null;

  RenderContext.camera = null;
  RenderContext.controls = null;
  RenderContext.ambientLight = null;

  SystemObjects.planetObjects.length = 0;
  SystemObjects.orbitalRingObjects.length = 0;
  SystemObjects.planetRingObjects.length = 0;
  SystemObjects.galacticMarketObject = null;
  CameraTween.lerpToPos = null;
  CameraTween.lerpToTarget = null;

  SurfaceState.buildMode = false;
  SurfaceState.activePlanetId = null;
  SurfaceState.consumedHotspotKeys.clear();
  SurfaceState.facilityMarkers = new Map();
  SurfaceState.routeLines = new Map();
  SurfaceState.droneMeshes.length = 0;
  SurfaceState.resourceHotspots.length = 0;
  SurfaceState.facilities.length = 0;
  SurfaceState.routes.length = 0;
  SurfaceState.planetStats = null;
  SurfaceState.research = null;

  resetViewState();
}
