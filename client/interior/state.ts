import type { Line, Object3D } from 'three';
import type { Id, InteriorModule } from '../core/types';
import type { InteriorRoom } from './meshes';
import { restoreDefaults } from '../core/record';

/**
 * How far the open facility's module list is known: `loading` until this visit's request
 * answers, `ready` once it did (or once the player's own saved list is the latest), `failed`
 * when it could not be read, in which case nothing is saved over the stored list.
 */
export type InteriorListStatus = 'none' | 'loading' | 'ready' | 'failed';

function interiorDefaults() {
  return {
    active: false,
    facilityId: null as Id | null,
    facilityLevel: 1,
    selectedTool: null as string | null,
    conveyorFrom: null as { x: number; z: number } | null,
    bbGhostMesh: null as Object3D | null,
    conveyorPreviewLine: null as Line | null,
    /** The open building's room in the scene, while the editor is open. */
    room: null as InteriorRoom | null,
    halfExtent: 0,
    activeMeshes: [] as Object3D[],
    statusIndicators: [] as Object3D[],
    modulesByFac: new Map<Id, InteriorModule[]>(),
    saving: false,
    /** Whether the open facility's list may be edited and saved (see InteriorListStatus). */
    listStatus: 'none' as InteriorListStatus,
    /** The facility whose save is in flight. */
    savingFacilityId: null as Id | null,
    /** Facilities edited while a save was in flight: each gets one follow-up save of its latest list. */
    pendingSaves: new Set<Id>(),
  };
}

/** The interior editor: one instance for the page's life. */
export const InteriorState = interiorDefaults();

/** The view is going: the editor is closed with it (its scene parts are freed by their owner). */
export function closeInteriorRecord(): void {
  restoreDefaults(InteriorState, interiorDefaults(), ['active', 'facilityId', 'selectedTool']);
}

/** The whole record as at page load. */
export function resetInteriorState(): void {
  restoreDefaults(InteriorState, interiorDefaults());
}
