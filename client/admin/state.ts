/** The admin overlay: one instance for the page's life; survives sign-out. */
export const AdminState = {
  menuOpen: false,
  targetUsername: '',
  resetCredits: 0,
  wipeActionLog: false,
  busy: false,
  lastFeedback: '',
  extractorGizmoEnabled: false,
  extractorGizmoMode: 'translate' as 'translate' | 'rotate' | 'scale',
  gizmoTargetType: 'extractor' as 'extractor' | 'drone' | 'lampes',
  gizmoTargetIdx: 0,
  droneFrozen: false,
};
