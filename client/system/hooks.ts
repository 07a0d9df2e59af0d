// What the star-system view asks of the subsystems drawn on top of it (surface, interior, HUD,
// admin). The view never imports their operations: the page start fills this record once, and
// until it does every hook does nothing.
import type { Ray } from 'three';
import type { PlanetObject } from './context';

export interface SystemHooks {
  /** Each frame: the drones fly (seconds since the scene was built). */
  updateDrones(elapsed: number): void;
  /** Each frame while a surface is shown; the active planet's object may be missing. */
  updateSurfaceFrame(active: PlanetObject | null, elapsed: number): void;
  /** Each frame while the interior editor is open. */
  updateInteriorPreview(): void;
  /** Each frame while the editor is closed but its preview still stands. */
  clearInteriorPreview(): void;
  /** A click while the interior editor is open; it takes every click. */
  interiorClick(ray: Ray): void;
  /** A click on a shown surface; true when the surface took it. */
  surfaceClick(ray: Ray, enteredPlanet: PlanetObject | null): boolean;
  /** A click on the market station. */
  marketClick(): void;
  /** A click on a planet other than the one whose surface is shown. */
  planetClick(planet: PlanetObject): void;
  /** The map was (re)drawn: the overlays that sit on it are written again. */
  sceneShown(): void;
  /** The market station's answer arrived (true) or the system has no usable market (false). */
  marketLoaded(present: boolean): void;
  /** The build-mode look changed: the admin gizmo finds its object again (or lets go). */
  attachAdminGizmo(): void;
  /** Teardown: the subsystems free their own scene objects before the renderer goes. */
  clearScene(): void;
}

const nothing = (): void => {};

export const SystemHooks: SystemHooks = {
  updateDrones: nothing,
  updateSurfaceFrame: nothing,
  updateInteriorPreview: nothing,
  clearInteriorPreview: nothing,
  interiorClick: nothing,
  surfaceClick: () => false,
  marketClick: nothing,
  planetClick: nothing,
  sceneShown: nothing,
  marketLoaded: nothing,
  attachAdminGizmo: nothing,
  clearScene: nothing,
};

/** Called once by the page start (and by tests) to connect the view to the subsystems. */
export function setSystemHooks(hooks: Partial<SystemHooks>): void {
  Object.assign(SystemHooks, hooks);
}
