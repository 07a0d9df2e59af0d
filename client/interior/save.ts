// Saving a facility's module list: the whole list goes out and the service's answer (with its
// ids) replaces it. One save is in flight at a time; a facility edited meanwhile gets one
// follow-up save of its latest list once the answer is in, so the service always ends with
// the list the player sees. A list that could not be read is never saved over.
import { tr } from '../core/locale';
import { putInterior } from '../core/api';
import type { Id } from '../core/types';
import { showNotice } from '../hud/notice';
import { InteriorState } from './state';
import { readModuleList } from './edits';

const saveFailedText = (): string => tr('interior.saveFailed');
export const notLoadedText = (): string => tr('interior.notLoaded');

/** How many save answers each facility has had: a list read before the last one is older than it. */
const answers = new Map<Id, number>();

/** A stamp of the facility's saves; a list asked for under another stamp is older than what was saved since. */
export function saveStamp(facilityId: Id): number {
  return answers.get(facilityId) ?? 0;
}

function failureText(err: unknown): string {
  const message = err instanceof Error ? err.message : typeof err === 'string' ? err : '';
  return message.trim() ? message : saveFailedText();
}

/** True when the list of this facility may be saved: it is not the open facility's unread list. */
export function canSave(facilityId: Id): boolean {
  return !(InteriorState.active && InteriorState.facilityId === facilityId && InteriorState.listStatus !== 'ready');
}

/**
 * Sends the list of `facilityId`. `applied` runs when the service's list has replaced the local
 * one (the editor redraws if it still shows that facility). The promise ends with the last
 * follow-up save it started.
 */
export async function saveInterior(facilityId: Id, applied: (facilityId: Id) => void): Promise<void> {
  // A facility with edits still on their way holds the player's own list, made on a list that
  // was read: it is saved even while a reopened editor waits for the stored (older) one.
  if (!canSave(facilityId) && !hasUnsavedEdits(facilityId)) {
    showNotice(notLoadedText());
    return;
  }
  await send(facilityId, applied);
}

async function send(facilityId: Id, applied: (facilityId: Id) => void): Promise<void> {
  if (InteriorState.saving) {
    InteriorState.pendingSaves.add(facilityId);
    return;
  }
  const list = InteriorState.modulesByFac.get(facilityId) ?? [];
  InteriorState.saving = true;
  InteriorState.savingFacilityId = facilityId;
  try {
    const answer = readModuleList(await putInterior(facilityId, list));
    answers.set(facilityId, saveStamp(facilityId) + 1);
    // Edits made while this save was out are newer than its answer: keep them for the follow-up.
    if (!answer) showNotice(saveFailedText());
    else if (!InteriorState.pendingSaves.has(facilityId)) {
      InteriorState.modulesByFac.set(facilityId, answer);
      applied(facilityId);
    }
  } catch (err) {
    showNotice(failureText(err));
  } finally {
    InteriorState.saving = false;
    InteriorState.savingFacilityId = null;
  }
  const next = InteriorState.pendingSaves.values().next();
  if (!next.done) {
    // The follow-up carries edits made on a read list; a reopened editor still waiting for the
    // stored list must not refuse it, or those edits would be lost.
    InteriorState.pendingSaves.delete(next.value);
    await send(next.value, applied);
  }
}

/** True while a save of this facility is out or waiting to go: its local list is the newest. */
export function hasUnsavedEdits(facilityId: Id): boolean {
  return InteriorState.savingFacilityId === facilityId || InteriorState.pendingSaves.has(facilityId);
}
