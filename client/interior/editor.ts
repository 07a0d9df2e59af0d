// The interior module editor of a mining building: opening and closing it (with the camera
// flights), the floor built far below the planet, the module meshes and status lights, the
// clicks of each tool, the per-frame ghost and conveyor preview, and the side panel. Every
// change is saved at once by sending the facility's whole module list.
import { tr } from '../core/locale';
import {
  BufferGeometry,
  Float32BufferAttribute,
  Group,
  Line,
  LineBasicMaterial,
  Raycaster,
  Vector3,
  type Intersection,
  type Mesh,
  type MeshStandardMaterial,
  type Object3D,
  type Ray,
} from 'three';
import { getInterior } from '../core/api';
import { registerDebug } from '../core/debug';
import { isCurrentSession, SessionState } from '../core/state';
import type { Id, InteriorModule, Planet } from '../core/types';
import { CameraTween, RenderContext, findPlanetObject, type PlanetObject } from '../system/context';
import { unmarkShadowReceiver } from '../system/lighting';
import { FLIGHT_FACTOR, flightFactor } from '../system/camera';
import { SurfaceState } from '../surface/state';
import { pointerNDC } from '../system/view';
import { reloadSurface } from '../surface/surface';
import { showNotice } from '../hud/notice';
import { cancelPlacement } from '../hud/palette';
import { restoreSurfaceHud, stowSurfaceHud } from '../hud/hud';
import { interiorHalfExtent } from '@vexmoor/rules/chain';
import { CONVEYOR_COLOR, DELETE_TOOL, GHOST_BLOCKED, moduleLook } from './catalogue';
import { conveyorClick, deleteAt, insideGrid, moduleAt, newModuleId, placeModule, readModuleList, recordCell } from './edits';
import { disposeObject, makeBorder, makeFloor, makeGhost, makeGrid, makeModuleMesh, makeStatusLight, removeAndDispose } from './meshes';
import { drawInteriorPanel, type PanelActions } from './panel';
import { notLoadedText, hasUnsavedEdits, saveInterior as saveList, saveStamp } from './save';
import { InteriorState } from './state';
import { chainStatus, statusLightColor, wiredCells, type ProductionSite } from './status';
import { oreRichness } from '@vexmoor/rules/economy';

const loadingText = (): string => tr('interior.loadingNotice');
/** The flight into the interior takes about this many frames. */
const ENTRY_FLIGHT_FRAMES = 160;

// Per-frame scratch: the preview allocates nothing while the pointer moves.
const previewRay = new Raycaster();
const previewHits: Intersection[] = [];
const previewPoint = new Vector3();
const clickRay = new Raycaster();

/** Bumped at every opening: a list answer belongs to the visit that asked for it. */
let visit = 0;


function currentList(): InteriorModule[] {
  const id = InteriorState.facilityId;
  return id === null ? [] : (InteriorState.modulesByFac.get(id) ?? []);
}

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
    void loadInteriorList();
  },
  site: () => interiorSite(InteriorState.facilityId),
};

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
  };
}

/** Draws the side panel from the record (hides it while the editor is closed). */
export function renderInteriorPanel(): void {
  drawInteriorPanel(panelActions);
}

/** Asks the service for the open facility's list; the answer is used only by the same visit. */
export async function loadInteriorList(): Promise<void> {
  const facilityId = InteriorState.facilityId;
  if (!InteriorState.active || facilityId === null) return;
  const myVisit = visit;
  const generation = SessionState.generation;
  const stillHere = () => isCurrentSession(generation) && InteriorState.active && InteriorState.facilityId === facilityId && visit === myVisit;
  InteriorState.listStatus = 'loading';
  renderInteriorPanel();
  const stamp = saveStamp(facilityId);
  let list: InteriorModule[] | null;
  try {
    list = readModuleList(await getInterior(facilityId));
  } catch {
    list = null;
  }
  if (!stillHere()) return;
  if (hasUnsavedEdits(facilityId) || saveStamp(facilityId) !== stamp) {
    // The player's own list is on its way to the service, or was stored after this list was
    // read: either way it is newer than this answer.
    InteriorState.listStatus = 'ready';
  } else if (list) {
    InteriorState.modulesByFac.set(facilityId, list);
    InteriorState.listStatus = 'ready';
  } else {
    InteriorState.listStatus = 'failed';
  }
  rebuildInteriorMeshes();
  renderInteriorPanel();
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

  visit += 1;
  InteriorState.active = true;
  InteriorState.facilityId = facilityId;
  InteriorState.facilityLevel = level;
  InteriorState.selectedTool = 'extractor';
  InteriorState.conveyorFrom = null;
  InteriorState.listStatus = 'loading';
  cancelPlacement();
  SurfaceState.routePending = null;
  document.body.classList.add('interior-mode');
  document.removeEventListener('keydown', onEditorKey);
  document.addEventListener('keydown', onEditorKey);

  clearInteriorScene();
  InteriorState.halfExtent = h;
  const root = new Group();
  root.name = 'interior-root';
  root.position.copy(origin);
  const floor = makeFloor(h);
  const grid = makeGrid(h);
  root.add(floor, grid, makeBorder(h));
  scene.add(root);
  root.updateMatrixWorld(true);
  InteriorState.root = root;
  InteriorState.floorMesh = floor;

  const goal = origin.clone().add(new Vector3(0.2 * h, 1.95 * h, 1.55 * h));
  controls.enabled = false;
  const way = camera.position.distanceTo(goal);
  CameraTween.lerpFactor = flightFactor(entryFlightFactor(way), way);
  CameraTween.lerpToPos = goal;
  CameraTween.lerpToTarget = origin.clone();

  renderInteriorPanel();
  // The palette and a floating panel over the editor's panel would hide its tools and status.
  stowSurfaceHud(document.querySelector('#base-build-overlay .bb-panel')?.getBoundingClientRect() ?? null);
  await loadInteriorList();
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

function clearStatusAndMeshes(): void {
  for (const light of InteriorState.statusIndicators) removeAndDispose(light);
  for (const mesh of InteriorState.activeMeshes) removeAndDispose(mesh);
  InteriorState.statusIndicators.length = 0;
  InteriorState.activeMeshes.length = 0;
}

/** Frees every interior object and the root that holds them. */
export function clearInteriorScene(): void {
  // The view's teardown closes the record and then calls this: the page leaves interior mode too.
  if (!InteriorState.active) {
    document.body.classList.remove('interior-mode');
    InteriorState.listStatus = 'none';
  }
  removeAndDispose(InteriorState.bbGhostMesh);
  InteriorState.bbGhostMesh = null;
  removeAndDispose(InteriorState.conveyorPreviewLine);
  InteriorState.conveyorPreviewLine = null;
  clearStatusAndMeshes();
  const root = InteriorState.root;
  if (InteriorState.floorMesh) unmarkShadowReceiver(InteriorState.floorMesh);
  if (root) {
    root.removeFromParent();
    disposeObject(root);
  }
  InteriorState.root = null;
  InteriorState.floorMesh = null;
  InteriorState.halfExtent = 0;
}

/** Draws the open facility's list again: one mesh per record, a light above each module. */
export function rebuildInteriorMeshes(): void {
  const root = InteriorState.root;
  if (!root || InteriorState.facilityId === null) return;
  clearStatusAndMeshes();
  const list = currentList();
  const status = chainStatus(list);
  const wired = wiredCells(list);
  for (const m of list) {
    const mesh = makeModuleMesh(m);
    root.add(mesh);
    InteriorState.activeMeshes.push(mesh);
    const color = statusLightColor(m, status, wired);
    if (color !== null) {
      const light = makeStatusLight(m, color);
      root.add(light);
      InteriorState.statusIndicators.push(light);
    }
  }
  root.updateMatrixWorld(true);
}

function refreshAfterSave(facilityId: Id): void {
  if (InteriorState.active && InteriorState.facilityId === facilityId) {
    rebuildInteriorMeshes();
    renderInteriorPanel();
  }
}

/** Sends a facility's whole list; edits made meanwhile follow in one more save. */
export function saveInterior(facilityId: Id): Promise<void> {
  return saveList(facilityId, refreshAfterSave);
}

/** The record a module mesh stands for, found by its stored cell. */
function recordOfMesh(list: readonly InteriorModule[], mesh: Object3D): InteriorModule | undefined {
  const x = mesh.userData.moduleX;
  const z = mesh.userData.moduleZ;
  for (const m of list) if (m.x === x && m.z === z) return m;
  return undefined;
}

function commit(list: InteriorModule[]): void {
  const facilityId = InteriorState.facilityId;
  if (facilityId === null) return;
  InteriorState.modulesByFac.set(facilityId, list);
  rebuildInteriorMeshes();
  renderInteriorPanel();
  void saveInterior(facilityId);
}

/** A click while the editor is open: the chosen tool acts on what the ray meets. */
export function handleInteriorClick(ray: Ray): void {
  const root = InteriorState.root;
  const floor = InteriorState.floorMesh;
  const tool = InteriorState.selectedTool;
  if (!InteriorState.active || !root || !floor || InteriorState.facilityId === null || tool === null) return;
  if (InteriorState.listStatus !== 'ready') {
    // Nothing may be built on a list that is not known yet: saving it would replace the stored one.
    showNotice(InteriorState.listStatus === 'failed' ? notLoadedText() : loadingText());
    return;
  }
  const list = currentList();
  clickRay.ray.copy(ray);

  if (tool === DELETE_TOOL) {
    const hit = clickRay.intersectObjects(InteriorState.activeMeshes, false)[0];
    if (!hit) return;
    commit(deleteAt(list, hit.object.userData.moduleX, hit.object.userData.moduleZ));
    return;
  }

  if (tool === 'conveyor') {
    const hit = clickRay.intersectObjects(InteriorState.activeMeshes, false)[0];
    const step = conveyorClick(list, InteriorState.conveyorFrom, hit ? (recordOfMesh(list, hit.object) ?? undefined) : null, newModuleId());
    switch (step.kind) {
      case 'ignore':
        return;
      case 'pick':
        InteriorState.conveyorFrom = step.from;
        renderInteriorPanel();
        return;
      case 'cancel':
        InteriorState.conveyorFrom = null;
        renderInteriorPanel();
        return;
      case 'refuse':
        showNotice(step.message);
        InteriorState.conveyorFrom = null;
        renderInteriorPanel();
        return;
      case 'add':
        InteriorState.conveyorFrom = null;
        commit(step.list);
        return;
    }
  }

  const hit = clickRay.intersectObject(floor, false)[0];
  if (!hit) return;
  const local = root.worldToLocal(hit.point.clone());
  const next = placeModule(list, tool, toCell(local.x), toCell(local.z), InteriorState.halfExtent, newModuleId());
  if (next) commit(next);
}

/** The cell coordinate of a floor coordinate (never -0, which would print as a different cell). */
function toCell(v: number): number {
  return Math.round(v) + 0;
}

function hidePreviewLine(): void {
  if (InteriorState.conveyorPreviewLine) InteriorState.conveyorPreviewLine.visible = false;
}

/** Removes the ghost module and hides the conveyor preview. */
export function clearInteriorPreview(): void {
  removeAndDispose(InteriorState.bbGhostMesh);
  InteriorState.bbGhostMesh = null;
  hidePreviewLine();
}

function previewLine(root: Group): Line {
  let line = InteriorState.conveyorPreviewLine;
  if (!line) {
    const geometry = new BufferGeometry();
    geometry.setAttribute('position', new Float32BufferAttribute(new Float32Array(6), 3));
    line = new Line(geometry, new LineBasicMaterial({ color: CONVEYOR_COLOR, transparent: true, opacity: 0.85 }));
    line.frustumCulled = false;
    InteriorState.conveyorPreviewLine = line;
  }
  if (line.parent !== root) root.add(line);
  return line;
}

/** The floor point under the pointer in the root's frame (into previewPoint), or false. */
function floorPointUnderPointer(root: Group, floor: Mesh): boolean {
  previewHits.length = 0;
  previewRay.intersectObject(floor, false, previewHits);
  const hit = previewHits[0];
  if (!hit) return false;
  previewPoint.copy(hit.point);
  root.worldToLocal(previewPoint);
  return true;
}

/** Each frame while the editor is open: the ghost of the module to place or the conveyor being drawn. */
export function updateInteriorPreview(): void {
  const root = InteriorState.root;
  const floor = InteriorState.floorMesh;
  const camera = RenderContext.camera;
  const tool = InteriorState.selectedTool;
  if (!InteriorState.active || !root || !floor || !camera || tool === null || tool === DELETE_TOOL) {
    clearInteriorPreview();
    return;
  }
  previewRay.setFromCamera(pointerNDC, camera);

  if (tool === 'conveyor') {
    const from = InteriorState.conveyorFrom;
    if (!from) {
      clearInteriorPreview();
      return;
    }
    previewHits.length = 0;
    previewRay.intersectObjects(InteriorState.activeMeshes, false, previewHits);
    const record = previewHits.length > 0 ? recordOfMesh(currentList(), previewHits[0].object) : undefined;
    if (record) {
      const cell = recordCell(record);
      previewPoint.set(cell.x, 0, cell.z);
    } else if (!floorPointUnderPointer(root, floor)) {
      clearInteriorPreview();
      return;
    }
    const line = previewLine(root);
    const position = line.geometry.getAttribute('position') as Float32BufferAttribute;
    position.setXYZ(0, from.x, 0.1, from.z);
    position.setXYZ(1, previewPoint.x, 0.1, previewPoint.z);
    position.needsUpdate = true;
    line.visible = true;
    if (InteriorState.bbGhostMesh) InteriorState.bbGhostMesh.visible = false;
    return;
  }

  hidePreviewLine();
  if (!floorPointUnderPointer(root, floor)) {
    clearInteriorPreview();
    return;
  }
  const x = toCell(previewPoint.x);
  const z = toCell(previewPoint.z);
  if (!insideGrid(InteriorState.halfExtent, x, z)) {
    clearInteriorPreview();
    return;
  }
  let ghost = InteriorState.bbGhostMesh as Mesh | null;
  if (!ghost || ghost.userData.ghostType !== tool) {
    removeAndDispose(ghost);
    ghost = makeGhost(tool);
    root.add(ghost);
    InteriorState.bbGhostMesh = ghost;
  }
  const look = moduleLook(tool);
  ghost.position.set(x, look.centerY, z);
  (ghost.material as MeshStandardMaterial).color.setHex(moduleAt(currentList(), x, z) ? GHOST_BLOCKED : look.color);
  ghost.visible = true;
}

/** Client-pixel point of a spot of the open floor (cell x, height y, cell z), for the browser tests. */
function floorScreenPoint(x: number, y: number, z: number): { x: number; y: number } | null {
  const root = InteriorState.root;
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
