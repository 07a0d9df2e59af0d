// What one built scene keeps for itself besides the shared records: the star core it pulses,
// its clock, its input state, and the listeners and observer it has to end at teardown.
// Everything starts fresh with the next build.
import type { Mesh } from 'three';
import type { PlanetObject } from './context';

export const ViewState = {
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

export function resetViewState(): void {
  ViewState.starCore = null;
  ViewState.clockStart = -1;
  ViewState.lastFrame = -1;
  ViewState.pressX = 0;
  ViewState.pressY = 0;
  ViewState.dragFlag = false;
  ViewState.enteredPlanet = null;
  ViewState.removeListeners = null;
  ViewState.stopSizeTracking = null;
}
