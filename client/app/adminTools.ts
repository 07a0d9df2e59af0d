// The administrators' tools (panel, gizmo, drone calibration preview, with three's transform
// gizmo) travel in a script of their own, fetched the first time an administrator's session
// needs them: a player's page never loads them. Part of the page start.
import { SessionState } from '../core/state';
import { AdminState } from '../admin/state';

type AdminTools = typeof import('../admin/overlay');

let loading: Promise<AdminTools> | null = null;
let tools: AdminTools | null = null;

function loadTools(): Promise<AdminTools> {
  loading ??= import('../admin/overlay').then(
    (module) => (tools = module),
    (err: unknown) => {
      // A failed fetch is tried again at the next call.
      loading = null;
      throw err;
    },
  );
  return loading;
}

/** Redraws the admin panel; an administrator's first call fetches the tools first. */
export function renderAdminOverlay(): void {
  if (tools) {
    tools.renderAdminOverlay();
    return;
  }
  if (!SessionState.isAdminSession) return;
  loadTools().then(
    (t) => t.renderAdminOverlay(),
    (err) => console.error('[VX] admin tools could not be loaded:', err),
  );
}

/** The gizmo follows the build-mode look; before the tools are loaded there is no gizmo. */
export function attachAdminGizmo(): void {
  tools?.attachAdminGizmo();
}

/** The scene is going: the gizmo is freed; before the tools are loaded there is none. */
export function clearAdminGizmo(): void {
  tools?.clearAdminGizmo();
}

/** The surface's admin click rule; only a loaded panel can have its gizmo on. */
export function adminGizmoClick(facilityId: string | number): boolean {
  return tools ? tools.adminGizmoClick(facilityId) : false;
}

/**
 * Sign-out closes what the tools opened over the page: the drone calibration preview, with its
 * own renderer, and lets frozen drones fly again, since the next player on this page (an
 * administrator or not) has no gizmo on them. The panel's other settings stay for the next
 * administrator's session.
 */
export function closeAdminWindows(): void {
  tools?.closeDroneCalibration();
  AdminState.droneFrozen = false;
}
