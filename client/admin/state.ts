// The admin overlay's record: one instance for the page's life; it survives sign-out. The gizmo's
// fields belong to the built scene and start afresh with each one.
import type { Object3D } from 'three';
import type { TransformControls } from 'three/examples/jsm/controls/TransformControls.js';
import type { Id } from '../core/types';
import { restoreDefaults } from '../core/record';

export type GizmoMode = 'translate' | 'rotate' | 'scale';
export type GizmoTargetType = 'extractor' | 'drone' | 'lampes';

/**
 * The account the panel offers for a one-click reset: the build setting VITE_ADMIN_PRESET_USER
 * (empty by default; an empty one makes the quick reset answer that a user name is needed).
 */
export const presetTargetUser: string = (import.meta.env.VITE_ADMIN_PRESET_USER ?? '').trim();

function adminDefaults() {
  return {
    menuOpen: false,
    targetUsername: presetTargetUser,
    resetCredits: 0,
    wipeActionLog: false,
    busy: false,
    lastFeedback: '',
    extractorGizmoEnabled: false,
    extractorGizmoMode: 'translate' as GizmoMode,
    gizmoTargetType: 'extractor' as GizmoTargetType,
    gizmoTargetIdx: 0,
    droneFrozen: false,
    /** The transform gizmo in the scene and its helper object, once made. */
    transformControls: null as TransformControls | null,
    transformGizmoHelper: null as Object3D | null,
    /** The facility the gizmo holds, kept across rebuilds of the markers. */
    gizmoTargetFacilityId: null as Id | null,
    /** The stand-in node the gizmo moves when it calibrates a deposit. */
    gizmoResourceNodeMarker: null as Object3D | null,
  };
}

export const AdminState = adminDefaults();

const GIZMO_FIELDS = ['transformControls', 'transformGizmoHelper', 'gizmoTargetFacilityId', 'gizmoResourceNodeMarker'] as const;

/** Forgets the gizmo of the scene that is going (its owner has freed it). */
export function resetAdminGizmoState(): void {
  restoreDefaults(AdminState, adminDefaults(), GIZMO_FIELDS);
}

/** The whole record as at page load. */
export function resetAdminState(): void {
  restoreDefaults(AdminState, adminDefaults());
}
