// The page start's one wiring step: it hands each lower layer the operations of the layers above
// it, so that no module needs to import upwards. Called once, before the first screen.
import { setScreenCallbacks } from './screens';
import { enterGame, refreshEconomy, showMainLayout } from './session';
import { enterSurface } from './surfaceEntry';
import { setSystemHooks } from '../system/hooks';
import { clearSurfaceScene, rebuildSurfaceMarkers } from '../surface/rebuild';
import { handleSurfaceClick } from '../surface/clicks';
import { updateSurfaceFrame } from '../surface/frame';
import { updateDrones } from '../surface/routes';
import { setSurfaceHooks } from '../surface/hooks';
import { resetSurfaceScene } from '../surface/state';
import { closeInteriorRecord } from '../interior/state';
import { ensureSurfaceModelTemplate } from '../surface/models';
import { enterInterior, renderInteriorPanel } from '../interior/editor';
import { clearInteriorScene } from '../interior/room';
import { handleInteriorClick } from '../interior/tools';
import { clearInteriorPreview, updateInteriorPreview } from '../interior/preview';
import { openMarketFromScene, refreshMarketPanel, renderMarketPanel } from '../hud/market';
// the ROUTES panel registers what it reads when it opens
import '../hud/routesPanel';
import { hidePlanetPanel } from '../hud/planetPanel';
import { renderTutorial } from '../hud/tutorial';
import { adminGizmoClick, attachAdminGizmo, clearAdminGizmo, renderAdminOverlay } from './adminTools';
import { setCalibrationHooks } from '../admin/calibration';

export function wireSubsystems(): void {
  setScreenCallbacks({ onSignedIn: enterGame, onCompanyFounded: showMainLayout });
  setSystemHooks({
    updateDrones,
    updateSurfaceFrame,
    updateInteriorPreview,
    clearInteriorPreview,
    interiorClick: handleInteriorClick,
    surfaceClick: handleSurfaceClick,
    marketClick: openMarketFromScene,
    planetClick: enterSurface,
    sceneShown: () => {
      renderAdminOverlay();
      renderTutorial();
      renderInteriorPanel();
      hidePlanetPanel();
    },
    marketLoaded: (present) => {
      if (present) refreshMarketPanel().catch(() => {});
      else renderMarketPanel(null, [], new Map(), 5, () => {});
    },
    attachAdminGizmo,
    clearScene: () => {
      closeInteriorRecord();
      clearInteriorScene();
      clearAdminGizmo();
      clearSurfaceScene();
      resetSurfaceScene();
    },
  });
  setSurfaceHooks({
    enterInterior: (facilityId) => {
      enterInterior(facilityId).catch(() => {
        // the editor reports its own failures
      });
    },
    adminGizmoClick: (facilityId) => {
      adminGizmoClick(facilityId);
    },
  });
  setCalibrationHooks({ rebuildSurfaceMarkers, ensureSurfaceModelTemplate, refreshEconomy });
}
