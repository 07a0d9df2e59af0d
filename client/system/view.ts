// What one built scene keeps for itself besides the shared records: the star core it pulses,
// its clock, its input state, and the listeners and observer it has to end at teardown.
// Everything starts fresh with the next build.
import { Vector2, type Mesh } from 'three';
import type { PlanetObject } from './context';
import { restoreDefaults } from '../core/record';

function viewDefaults() {
  return {
    starCore: null as Mesh | null,
    /** performance.now() of the first frame, or -1 before it. */
    clockStart: -1,
    /** performance.now() of the previous frame, or -1 before the first. */
    lastFrame: -1,
    /** Client-pixel position of the last press. */
    pressX: 0,
    pressY: 0,
    /** Set once the pointer strays more than the drag threshold from the press point. */
    dragFlag: false,
    /** The planet last entered by a click in this scene. */
    enteredPlanet: null as PlanetObject | null,
    removeListeners: null as (() => void) | null,
    stopSizeTracking: null as (() => void) | null,
    /** Geometries and textures still on the GPU after the last teardown freed the scene. */
    lastTeardownLeftover: null as { geometries: number; textures: number } | null,
  };
}

export const ViewState = viewDefaults();

/**
 * Where the pointer last moved over the canvas, in normalised device coordinates (-1 to 1, y up).
 * The one vector lives for the page's life: the surface and the interior editor aim their rays
 * with it every frame.
 */
export const pointerNDC = new Vector2();

/** Starts the view's record afresh; the leftover figure of the last teardown is kept. */
export function resetViewState(): void {
  const leftover = ViewState.lastTeardownLeftover;
  restoreDefaults(ViewState, viewDefaults());
  ViewState.lastTeardownLeftover = leftover;
}
