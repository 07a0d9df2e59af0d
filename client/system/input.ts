// Pointer input on the map canvas. A press remembers where it happened; a release counts as a
// click only when the pointer never strayed more than 4 pixels from that point. Each click is
// offered, in turn, to the interior editor, the surface, the market station and the planets.
import { Raycaster, Vector2 } from 'three';
import { RenderContext, SystemObjects, findPlanetObject, type PlanetObject } from './context';
import { cancelCameraTween } from './camera';
import { SystemHooks } from './hooks';
import { ViewState, pointerNDC } from './view';
import { SurfaceState } from '../surface/state';
import { InteriorState } from '../interior/state';

/** How far (in client pixels, on either axis) the pointer may wander before a press becomes a drag. */
export const dragThreshold = 4;

const raycaster = new Raycaster();
const pointerNdc = new Vector2();


/** The click dispatch for a release at client position (x, y) over the canvas. */
export function dispatchClick(canvas: HTMLCanvasElement, clientX: number, clientY: number): void {
  if (RenderContext.suppressNextClick) {
    RenderContext.suppressNextClick = false;
    return;
  }
  if (ViewState.dragFlag) return;
  const camera = RenderContext.camera;
  if (!camera) return;
  const rect = canvas.getBoundingClientRect();
  if (rect.width <= 0 || rect.height <= 0) return;
  pointerNdc.set(((clientX - rect.left) / rect.width) * 2 - 1, -((clientY - rect.top) / rect.height) * 2 + 1);
  raycaster.setFromCamera(pointerNdc, camera);

  if (InteriorState.active) {
    SystemHooks.interiorClick(raycaster.ray);
    return;
  }
  if (SurfaceState.buildMode && findPlanetObject(SurfaceState.activePlanetId)) {
    if (SystemHooks.surfaceClick(raycaster.ray, ViewState.enteredPlanet)) return;
  }
  const station = SystemObjects.galacticMarketObject;
  if (station && SystemObjects.galacticMarket && raycaster.intersectObject(station, true).length > 0) {
    SystemHooks.marketClick();
    return;
  }
  const planetObjects = SystemObjects.planetObjects;
  let nearest: PlanetObject | null = null;
  let nearestDistance = Infinity;
  for (const po of planetObjects) {
    // Spheres are tested whether shown or hidden: a hidden planet can still be flown to.
    const hits = raycaster.intersectObject(po.mesh, false);
    if (hits.length > 0 && hits[0].distance < nearestDistance) {
      nearestDistance = hits[0].distance;
      nearest = po;
    }
  }
  if (!nearest) return;
  if (SurfaceState.buildMode && SurfaceState.activePlanetId === nearest.planet.id) return;
  SystemHooks.planetClick(nearest);
}

/** Installs the press, move, release and wheel listeners; returns their removal. */
export function attachPointerListeners(canvas: HTMLCanvasElement): () => void {
  const onDown = (e: PointerEvent): void => {
    ViewState.pressX = e.clientX;
    ViewState.pressY = e.clientY;
    ViewState.dragFlag = false;
    cancelCameraTween();
  };
  const onMove = (e: PointerEvent): void => {
    if (
      Math.abs(e.clientX - ViewState.pressX) > dragThreshold ||
      Math.abs(e.clientY - ViewState.pressY) > dragThreshold
    ) {
      ViewState.dragFlag = true;
    }
    const rect = canvas.getBoundingClientRect();
    if (rect.width > 0 && rect.height > 0) {
      pointerNDC.set(
        ((e.clientX - rect.left) / rect.width) * 2 - 1,
        -((e.clientY - rect.top) / rect.height) * 2 + 1,
      );
    }
  };
  const onUp = (e: PointerEvent): void => dispatchClick(canvas, e.clientX, e.clientY);
  const onWheel = (): void => cancelCameraTween();

  canvas.addEventListener('pointerdown', onDown);
  canvas.addEventListener('pointermove', onMove);
  canvas.addEventListener('pointerup', onUp);
  canvas.addEventListener('wheel', onWheel, { passive: true });
  return () => {
    canvas.removeEventListener('pointerdown', onDown);
    canvas.removeEventListener('pointermove', onMove);
    canvas.removeEventListener('pointerup', onUp);
    canvas.removeEventListener('wheel', onWheel);
  };
}
