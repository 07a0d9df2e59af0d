// The open building's room in the scene: the module meshes and status lights drawn from its list
// under the floor's root, and the clearing of everything the editor put in the scene.
import type { Object3D } from 'three';
import type { InteriorModule } from '../core/types';
import { makeModuleMesh, makeStatusLight, removeAndDispose } from './meshes';
import { InteriorState } from './state';
import { chainStatus, statusLightColor, wiredCells } from './status';

/** The open facility's module list (empty while none is open). */
export function currentList(): InteriorModule[] {
  const id = InteriorState.facilityId;
  return id === null ? [] : (InteriorState.modulesByFac.get(id) ?? []);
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
  InteriorState.room?.dispose();
  InteriorState.room = null;
  InteriorState.halfExtent = 0;
}

/** Draws the open facility's list again: one mesh per record, a light above each module. */
export function rebuildInteriorMeshes(): void {
  const root = InteriorState.room?.root;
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

/** The record a module mesh stands for, found by its stored cell. */
export function recordOfMesh(list: readonly InteriorModule[], mesh: Object3D): InteriorModule | undefined {
  const x = mesh.userData.moduleX;
  const z = mesh.userData.moduleZ;
  for (const m of list) if (m.x === x && m.z === z) return m;
  return undefined;
}

/** The cell coordinate of a floor coordinate (never -0, which would print as a different cell). */
export function toCell(v: number): number {
  return Math.round(v) + 0;
}
