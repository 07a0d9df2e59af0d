// The frame loop of a built scene: spin, star pulse, drones, surface and interior hooks, camera
// flight, controller, then the sky and the scene drawn in two passes. Nothing here allocates.
import { RenderContext, SystemObjects, findPlanetObject, type PlanetObject } from './context';
import { stepCameraFlight } from './camera';
import { applyPlanetDetail, planetSpinRate } from './planets';
import { ViewState } from './view';
import { SystemHooks } from './hooks';
import { shadowReceiverShown } from './lighting';
import { releaseRetiredMaterials } from './renderer';
import { stepDrawingQuality } from './resolution';
import { stepNebulae } from './nebulaBake';
import { SurfaceState } from '../surface/state';
import { AdminState } from '../admin/state';
import { InteriorState } from '../interior/state';
import { TestSwitches } from '../core/testSwitches';

/** The star core breathes by 3 % at this rate (radians per second). */
const STAR_PULSE_RATE = 0.7;
const STAR_PULSE_DEPTH = 0.03;

function findActivePlanet(): PlanetObject | null {
  return findPlanetObject(SurfaceState.activePlanetId) ?? null;
}

export function renderFrame(): void {
  const renderer = RenderContext.renderer;
  if (!renderer) return;
  // A canvas taken out of the page (sign-out wrote another screen) is not drawn: the loop ends,
  // and the next scene build starts its own.
  if (!renderer.domElement.isConnected) {
    RenderContext.animId = null;
    return;
  }
  // Asked first, so that a failure later in this frame does not stop the loop.
  RenderContext.animId = requestAnimationFrame(renderFrame);

  const now = performance.now();
  if (ViewState.clockStart < 0) {
    ViewState.clockStart = now;
    ViewState.lastFrame = now;
  }
  const gapMs = now - ViewState.lastFrame;
  const dt = gapMs / 1000;
  const t = (now - ViewState.clockStart) / 1000;
  // the first frame of a scene has no gap before it
  if (now !== ViewState.clockStart) stepDrawingQuality(gapMs);
  ViewState.lastFrame = now;

  const buildMode = SurfaceState.buildMode;
  const activeId = SurfaceState.activePlanetId;
  const planets = SystemObjects.planetObjects;
  for (let i = 0; i < planets.length; i++) {
    const po = planets[i];
    if (buildMode && po.planet.id === activeId) continue;
    po.mesh.rotation.y += planetSpinRate(po.planet.size) * dt;
  }

  const core = ViewState.starCore;
  if (core) core.scale.setScalar(1 + STAR_PULSE_DEPTH * Math.sin(STAR_PULSE_RATE * t));

  if (!AdminState.droneFrozen) SystemHooks.updateDrones(t);

  // Lamp effects run and the ghost hides even when the active planet has no object in the scene.
  if (buildMode && activeId !== null) SystemHooks.updateSurfaceFrame(findActivePlanet(), t);

  if (InteriorState.active) SystemHooks.updateInteriorPreview();
  else if (InteriorState.bbGhostMesh || InteriorState.conveyorPreviewLine) SystemHooks.clearInteriorPreview();

  const { camera, controls } = RenderContext;
  if (camera && controls) stepCameraFlight(camera, controls);
  controls?.update();
  if (camera) for (let i = 0; i < planets.length; i++) applyPlanetDetail(planets[i], camera.position);

  // A test build whose tests never look at the view keeps everything above (picking reads the
  // objects' places) but draws nothing; such a test draws a frame itself when it wants one.
  if (TestSwitches.frozenView) updatePlaces();
  else drawScene();
  // after the frame is drawn: the sky's nebulae of a new build come in over the next frames (a
  // one-time cost per build, kept in a frozen view so that the build still completes)
  stepNebulae(renderer);
}

/** What drawing would do to the objects' places and the camera's matrices, without drawing. */
function updatePlaces(): void {
  const { scene, camera } = RenderContext;
  scene?.updateMatrixWorld();
  if (camera && camera.parent === null) camera.updateMatrixWorld();
}

/** Draws the sky with the background camera, then the scene over it. */
export function drawScene(): void {
  const { renderer, camera, scene, bgScene, bgCamera } = RenderContext;
  if (!renderer || !scene || !camera) return;
  // The star casts shadows, and the shadow map is drawn, only while something that receives
  // shadows is shown. A light that casts shadows makes every lit material sample the shadow map
  // in each of its pixels, receiver or not; in the system view that tripled the frame's cost on
  // the software renderer of the test machines.
  const receiverShown = shadowReceiverShown(scene);
  const shadowMap = renderer.shadowMap;
  if (shadowMap) shadowMap.needsUpdate = receiverShown;
  const star = RenderContext.starLight;
  if (star && star.castShadow !== receiverShown) star.castShadow = receiverShown;
  if (bgScene && bgCamera) {
    // The sky camera stays at the origin and only turns with the view.
    bgCamera.quaternion.copy(camera.quaternion);
    renderer.autoClear = false;
    renderer.clear(true, true, true);
    renderer.render(bgScene, bgCamera);
    renderer.clearDepth();
    renderer.render(scene, camera);
    renderer.autoClear = true;
  } else {
    renderer.autoClear = true;
    renderer.render(scene, camera);
  }
}

/** Starts the loop of a freshly built scene with a new clock. */
export function startRenderLoop(): void {
  ViewState.clockStart = -1;
  ViewState.lastFrame = -1;
  renderFrame();
  // The first frame took over the programs of the previous scene's materials: free those now.
  releaseRetiredMaterials();
}
