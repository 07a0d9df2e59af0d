// Entering and leaving a planet's surface: the one way in, used by a click on a planet, the
// planet panel and the HUD, and the one way out. Part of the page start: it reaches the view,
// the surface, the interior editor and the HUD, and nothing below imports it.
import { CameraTween, SystemObjects, findPlanetObject, type PlanetObject } from '../system/context';
import { flyToPlanet, setCameraDistanceLimits, tweenCameraTo } from '../system/camera';
import { applyBuildModeScene } from '../system/buildMode';
import { ViewState } from '../system/view';
import { SurfaceState } from '../surface/state';
import { reloadSurface } from '../surface/surface';
import { clearSurfaceScene } from '../surface/rebuild';
import { exitInterior } from '../interior/editor';
import { hidePlanetBar, setSurfaceMode } from '../hud/surfaceHud';
import { hidePlanetPanel } from '../hud/planetPanel';
import { cancelPlacement } from '../hud/palette';
import { renderTutorial } from '../hud/tutorial';
import { sendPlayerActivity } from '../core/realtime';
import { registerDebug } from '../core/debug';


/** Build mode on a planet: flight there, build-mode look, tutorial, surface reload, presence. */
export function enterSurface(planetObject: PlanetObject): void {
  const planet = planetObject.planet;
  ViewState.enteredPlanet = planetObject;
  SurfaceState.selectedPlanet = planet;
  exitInterior({ restoreCamera: false, refreshSurface: false });
  SurfaceState.buildMode = true;
  SurfaceState.activePlanetId = planet.id;
  SurfaceState.routePending = null;
  // The palette shows no tool either: demolish or route chosen on the last surface end here.
  cancelPlacement();
  setCameraDistanceLimits(planetObject.radius);
  // the flight ends slightly above the planet and 2.8 radii in front of it
  flyToPlanet(planetObject);
  applyBuildModeScene();
  renderTutorial();
  reloadSurface(planet).catch(() => {
    // The surface reports its own failures; the flight and the look have happened and stay.
  });
  sendPlayerActivity({ activity: 'surface', planetId: planet.id, planetName: planet.name });
}

/** The planet panel's and the HUD's way in: the selected planet, when it is in the scene. */
export function enterSelectedSurface(): void {
  const planet = SurfaceState.selectedPlanet;
  if (!planet) return;
  const object = findPlanetObject(planet.id);
  if (!object) return;
  enterSurface(object);
}

/** Back to the star system: surface cleared, camera to the overview, HUD out of build mode. */
export function leaveSurface(): void {
  if (SurfaceState.activePlanetId === null) return;
  const remembered = findPlanetObject(SurfaceState.activePlanetId)?.planet ?? null;
  exitInterior({ restoreCamera: false, refreshSurface: false });
  SurfaceState.buildMode = false;
  SurfaceState.activePlanetId = null;
  SurfaceState.routePending = null;
  SurfaceState.occupiedDeposits.clear();
  clearSurfaceScene();
  SurfaceState.facilities.length = 0;
  SurfaceState.routes.length = 0;
  setCameraDistanceLimits(null);
  tweenCameraTo(CameraTween.overviewPose);
  applyBuildModeScene();
  hidePlanetPanel();
  hidePlanetBar();
  cancelPlacement();
  setSurfaceMode(false);
  sendPlayerActivity({ activity: 'system' });
  if (remembered) renderTutorial();
}


registerDebug('surfaceEntry', {
  /** Enters the surface of planet object i (the benchmark's visits). */
  enter: (index: number) => {
    const object = SystemObjects.planetObjects[index];
    if (object) enterSurface(object);
    return !!object;
  },
  leaveSurface,
});
