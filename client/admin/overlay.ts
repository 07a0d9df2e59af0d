// Admin overlay, gizmos and player reset. Interim seam until the admin issue lands.

/** Redraws the admin panel from AdminState. */
export function renderAdminOverlay(): void {}

/** Attaches the gizmo to the right object, or detaches it. */
export function attachAdminGizmo(): void {}
