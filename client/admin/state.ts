// The admin overlay's record: one instance for the page's life; it survives sign-out.

export type GizmoMode = 'translate' | 'rotate' | 'scale';
export type GizmoTargetType = 'extractor' | 'drone' | 'lampes';

/**
 * The account the panel offers for a one-click reset: the build setting VITE_ADMIN_PRESET_USER
 * (empty by default; an empty one makes the quick reset answer that a user name is needed).
 */
export const presetTargetUser: string = (import.meta.env.VITE_ADMIN_PRESET_USER ?? '').trim();

export const AdminState = {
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
};
