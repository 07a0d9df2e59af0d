// Page entry. Settings are read in a fixed order before any screen exists: locale, API base and
// stored token, the realtime listener lists, the shared records, the calibration records; then
// the subsystems are wired together (the calibration hooks among them) and startClient picks
// the first screen.
import { initLocale } from '../core/locale';
import { initApi } from '../core/api';
import { initRealtime, RealtimeListeners, realtimeSocket } from '../core/realtime';
import { signOut, startClient } from './session';
import { SessionState } from '../core/state';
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

// Every sheet of client/style/ goes into the one output style sheet, in file-name order.
import.meta.glob('../style/*.css', { eager: true });

initLocale();
initApi();
initRealtime();

// The shared records live in their own modules, created when imported; the test build exposes them.
registerDebug('SessionState', SessionState);
registerDebug('RenderContext', RenderContext);
registerDebug('CameraTween', CameraTween);
registerDebug('SystemObjects', SystemObjects);
registerDebug('SurfaceState', SurfaceState);
registerDebug('HudState', HudState);
registerDebug('pointerNDC', pointerNDC);
registerDebug('InteriorState', InteriorState);
registerDebug('AdminState', AdminState);
registerDebug('signOut', signOut);
registerDebug('realtime', {
  lists: RealtimeListeners,
  connected: () => realtimeSocket()?.connected ?? false,
});

loadCalibrationRecords();
wireSubsystems();

startClient();
