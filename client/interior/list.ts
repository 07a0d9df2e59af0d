// Loading the open building's module list. Each opening is a visit of its own; an answer that
// arrives after the player left, opened another building or signed out belongs to an ended
// visit and is dropped.
import { getInterior } from '../core/api';
import { isCurrentSession, SessionState } from '../core/state';
import type { InteriorModule } from '../core/types';
import { readModuleList } from './edits';
import { rebuildInteriorMeshes } from './room';
import { hasUnsavedEdits, saveStamp } from './save';
import { InteriorState } from './state';

/** Bumped at every opening: a list answer belongs to the visit that asked for it. */
let visit = 0;

/** A new visit begins (the editor opens on a building). */
export function beginVisit(): void {
  visit += 1;
}

/** Asks the service for the open facility's list; the answer is used only by the same visit. */
export async function loadInteriorList(render: () => void): Promise<void> {
  const facilityId = InteriorState.facilityId;
  if (!InteriorState.active || facilityId === null) return;
  const myVisit = visit;
  const generation = SessionState.generation;
  const stillHere = () => isCurrentSession(generation) && InteriorState.active && InteriorState.facilityId === facilityId && visit === myVisit;
  InteriorState.listStatus = 'loading';
  render();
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
  render();
}
