// The interior module editor of a mining building: opening and closing it with the camera
// flights, the floor built far below the planet, and the side panel. The room's meshes
// (room.ts), the list loading (list.ts), the tools' clicks and saves (tools.ts) and the
// per-frame preview (preview.ts) sit beside it.
import { Vector3 } from 'three';
import { registerDebug } from '../core/debug';
import { noteInteriorVisited } from '../hud/tutorial';
import { onLocaleChange } from '../core/locale';
import type { Id, Planet } from '../core/types';
import { CameraTween, RenderContext, findPlanetObject, type PlanetObject } from '../system/context';
import { FLIGHT_FACTOR, flightFactor } from '../system/camera';
import { SurfaceState } from '../surface/state';
import { reloadSurface } from '../surface/surface';
import { cancelPlacement } from '../hud/palette';
import { restoreSurfaceHud, stowSurfaceHud } from '../hud/surfaceHud';
import { interiorHalfExtent } from '@vexmoor/rules/chain';
import { moduleLook } from './catalogue';
import { moduleAt } from './edits';
import { InteriorRoom } from './meshes';
import { drawInteriorPanel, type PanelActions } from './panel';
import { beginVisit, loadInteriorList } from './list';
import { clearInteriorScene, currentList } from './room';
import { InteriorState } from './state';
import type { ProductionSite } from './status';
import { oreRichness } from '@vexmoor/rules/economy';

/** The flight into the interior takes about this many frames. */
const ENTRY_FLIGHT_FRAMES = 160;

/** The floor origin: far below the active planet, out of its sight (0, -24, 0) without one. */
export function interiorOrigin(planet: PlanetObject | undefined, halfExtent: number): Vector3 {
  if (!planet) return new Vector3(0, -24, 0);
  const drop = Math.max(3.6 * planet.radius, 2.25 * halfExtent, 12);
  return planet.worldPos.clone().sub(new Vector3(0, drop, 0));
}

/** The share of the way the entry flight covers each frame, so that it lasts about 160 frames. */
export function entryFlightFactor(distance: number): number {
  const d = Math.max(distance, 1);
  const f = 1 - Math.pow(0.08 / d, 1 / ENTRY_FLIGHT_FRAMES);
  return Math.min(0.035, Math.max(0.025, f));
}

const panelActions: PanelActions = {
  selectTool(tool: string) {
    InteriorState.selectedTool = tool;
    InteriorState.conveyorFrom = null;
    renderInteriorPanel();
  },
  exit() {
    exitInterior();
  },
  reload() {
    void loadInteriorList(renderInteriorPanel);
  },
  site: () => interiorSite(InteriorState.facilityId),
};

// The panel's texts made of several (a chain's missing modules) are drawn again in a new language.
onLocaleChange(() => {
  if (InteriorState.active) renderInteriorPanel();
});

/** Escape leaves the editor as it leaves the other modes (a key typed into a text field is the field's). */
function onEditorKey(event: KeyboardEvent): void {
  if (event.key !== 'Escape' || !InteriorState.active) return;
  const target = event.target;
  if (target instanceof HTMLInputElement || target instanceof HTMLTextAreaElement) return;
  exitInterior();
}

/** What the open building's output depends on besides its modules, from the shown surface. */
export function interiorSite(facilityId: Id | null): ProductionSite {
  const typeOf = (id: Id) => SurfaceState.facilities.find((f) => f.id === id)?.facilityType;
  const linked =
    facilityId !== null &&
    SurfaceState.routes.some(
      (r) => (r.fromFacilityId === facilityId && typeOf(r.toFacilityId) === 'warehouse') || (r.toFacilityId === facilityId && typeOf(r.fromFacilityId) === 'warehouse'),
    );
  return {
    richness: oreRichness(activePlanetRecord()?.resources),
    linked,
    techs: SurfaceState.research?.unlockedTechs ?? [],
    hasWarehouse: SurfaceState.facilities.some((f) => f.facilityType === 'warehouse'),
  };
}

/** Draws the side panel from the record (hides it while the editor is closed). */
export function renderInteriorPanel(): void {
  drawInteriorPanel(panelActions);
}

/** Opens the editor on a mining building of the shown surface. */
export async function enterInterior(facilityId: Id): Promise<void> {
  const { scene, camera, controls } = RenderContext;
  if (!scene || !camera || !controls) return;
  const facility = SurfaceState.facilities.find((f) => f.id === facilityId);
  if (!facility || facility.facilityType !== 'mining_building') return;
  const level = Math.max(1, Number.isInteger(facility.level) ? (facility.level as number) : 1);
  const h = interiorHalfExtent(level);
  const origin = interiorOrigin(findPlanetObject(SurfaceState.activePlanetId), h);

  // Opening another building from inside keeps the way back to the surface.
  if (!InteriorState.active || !CameraTween.baseBuildReturnPose) {
    CameraTween.baseBuildReturnPose = { position: camera.position.clone(), target: controls.target.clone() };
  }

  beginVisit();
  InteriorState.active = true;
  InteriorState.facilityId = facilityId;
  InteriorState.facilityLevel = level;
  InteriorState.selectedTool = 'extractor';
  InteriorState.conveyorFrom = null;
  InteriorState.listStatus = 'loading';
  cancelPlacement();
  SurfaceState.routePending = null;
  document.body.classList.add('interior-mode');
  noteInteriorVisited();
  document.removeEventListener('keydown', onEditorKey);
  document.addEventListener('keydown', onEditorKey);

  clearInteriorScene();
  InteriorState.halfExtent = h;
  const room = new InteriorRoom(h, origin);
  scene.add(room.root);
  room.root.updateMatrixWorld(true);
  InteriorState.room = room;

  const goal = origin.clone().add(new Vector3(0.2 * h, 1.95 * h, 1.55 * h));
  controls.enabled = false;
  const way = camera.position.distanceTo(goal);
  CameraTween.lerpFactor = flightFactor(entryFlightFactor(way), way);
  CameraTween.lerpToPos = goal;
  CameraTween.lerpToTarget = origin.clone();

  renderInteriorPanel();
  // The palette and a floating panel over the editor's panel would hide its tools and status.
  stowSurfaceHud(document.querySelector('#base-build-overlay .bb-panel')?.getBoundingClientRect() ?? null);
  await loadInteriorList(renderInteriorPanel);
}

function activePlanetRecord(): Planet | null {
  const object = findPlanetObject(SurfaceState.activePlanetId);
  if (object) return object.planet;
  const selected = SurfaceState.selectedPlanet;
  return selected && selected.id === SurfaceState.activePlanetId ? selected : null;
}

/** Closes the editor; by default flies back to where the camera was and reloads the surface. */
export function exitInterior(options: { restoreCamera?: boolean; refreshSurface?: boolean } = {}): void {
  const restoreCamera = options.restoreCamera ?? true;
  const refreshSurface = options.refreshSurface ?? true;
  InteriorState.active = false;
  InteriorState.facilityId = null;
  InteriorState.selectedTool = null;
  InteriorState.conveyorFrom = null;
  InteriorState.listStatus = 'none';
  document.body.classList.remove('interior-mode');
  document.removeEventListener('keydown', onEditorKey);
  clearInteriorScene();
  renderInteriorPanel();

  const pose = CameraTween.baseBuildReturnPose;
  if (restoreCamera && pose) {
    if (RenderContext.controls) RenderContext.controls.enabled = false;
    const camera = RenderContext.camera;
    CameraTween.lerpFactor = flightFactor(FLIGHT_FACTOR, camera ? camera.position.distanceTo(pose.position) : 0);
    CameraTween.lerpToPos = pose.position.clone();
    CameraTween.lerpToTarget = (findPlanetObject(SurfaceState.activePlanetId)?.worldPos ?? pose.target).clone();
  }
  CameraTween.baseBuildReturnPose = null;
  // Back on the surface, its HUD is as the player left it; leaving the surface as well keeps it put away.
  restoreSurfaceHud(refreshSurface);

  if (refreshSurface) {
    const planet = activePlanetRecord();
    if (planet) {
      reloadSurface(planet).catch(() => {
        // The surface reports its own failures.
      });
    }
  }
}

/** Client-pixel point of a spot of the open floor (cell x, height y, cell z), for the browser tests. */
function floorScreenPoint(x: number, y: number, z: number): { x: number; y: number } | null {
  const root = InteriorState.room?.root;
  const camera = RenderContext.camera;
  const canvas = RenderContext.renderer?.domElement;
  if (!root || !camera || !canvas) return null;
  const p = root.localToWorld(new Vector3(x, y, z)).project(camera);
  const rect = canvas.getBoundingClientRect();
  return { x: rect.left + ((p.x + 1) / 2) * rect.width, y: rect.top + ((1 - p.y) / 2) * rect.height };
}

registerDebug('interior', {
  enterInterior,
  exitInterior,
  floorScreenPoint,
  /** Screen point of the middle of the module standing on a cell (or of the bare cell). */
  cellScreenPoint: (x: number, z: number) => {
    const m = moduleAt(currentList(), x, z);
    const look = m ? moduleLook(m.moduleType) : null;
    return floorScreenPoint(x, look ? look.centerY : 0, z);
  },
});
