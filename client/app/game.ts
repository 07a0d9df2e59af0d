// The game itself, loaded by the page entry once the player is in (and fetched while the sign-in
// screen is shown): the 3D view and everything drawn over it, the shared records the test build
// exposes, the calibration records, and the wiring of the subsystems.
import { signOut, startClient } from './session';
import { wireSubsystems } from './wiring';
import { registerDebug } from '../core/debug';
import { CameraTween, RenderContext, SystemObjects } from '../system/context';
import { SurfaceState } from '../surface/state';
import { HudState } from '../hud/state';
import { pointerNDC } from '../system/view';
import { InteriorState } from '../interior/state';
import { AdminState } from '../admin/state';
import { loadCalibrationRecords } from '../admin/calibration';
import '../surface/probes';

registerDebug('RenderContext', RenderContext);
registerDebug('CameraTween', CameraTween);
registerDebug('SystemObjects', SystemObjects);
registerDebug('SurfaceState', SurfaceState);
registerDebug('HudState', HudState);
registerDebug('pointerNDC', pointerNDC);
registerDebug('InteriorState', InteriorState);
registerDebug('AdminState', AdminState);
registerDebug('signOut', signOut);

loadCalibrationRecords();
wireSubsystems();

export { startClient };
export { enterGame, showMainLayout } from './session';
