// The clicks of the editor's tools on the open room (place, demolish, draw a conveyor) and the
// save that follows every change: the facility's whole list is sent at once.
import { Raycaster, type Ray } from 'three';
import { tr } from '../core/locale';
import type { Id, InteriorModule } from '../core/types';
import { showNotice } from '../hud/notice';
import { DELETE_TOOL } from './catalogue';
import { conveyorClick, deleteAt, newModuleId, placeModule } from './edits';
import { renderInteriorPanel } from './editor';
import { currentList, rebuildInteriorMeshes, recordOfMesh, toCell } from './room';
import { notLoadedText, saveInterior as saveList } from './save';
import { InteriorState } from './state';

const loadingText = (): string => tr('interior.loadingNotice');
const clickRay = new Raycaster();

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
  const root = InteriorState.room?.root;
  const floor = InteriorState.room?.floor;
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
