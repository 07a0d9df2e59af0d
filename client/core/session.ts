// The session: which screen comes first, the main layout and its six HUD callbacks, the two
// refresh timers, and sign-out. The page is never reloaded; each screen replaces the root.
import type { EconomyState, StarSystem } from './types';
import {
  checkAdmin,
  currentToken,
  forgetToken,
  getEconomyState,
  getMarketBook,
  getMyOrders,
  getPlanetStats,
  getResearch,
  getWarehouseInventory,
  researchTech,
} from './api';
import { closeRealtime, connectRealtime, sendPlayerActivity, subscribeSurfaceUpdate } from './realtime';
import { el, replaceRoot } from './dom';
import { showCompanySetup, showSignIn } from './screens';
import {
  createHud,
  destroyHud,
  hidePlanetBar,
  revealAdminButton,
  setPlayerBadge,
  setSurfaceMode,
  updateResourceCells,
  updateWarehouseCells,
  type HudCallbacks,
} from '../hud/hud';
import { hidePlanetPanel } from '../hud/planetPanel';
import { cancelPlacement, showPlacementCost } from '../hud/palette';
import { renderResearchTree } from '../hud/research';
import { renderTutorial } from '../hud/tutorial';
import { CameraTween, RenderContext, SystemObjects } from '../system/context';
import { loadStarSystem } from '../system/scene';
import { setCameraDistanceLimits, tweenCameraTo } from '../system/camera';
import { applyBuildModeScene } from '../system/buildMode';
import { SurfaceState } from '../surface/state';
import { clearSurfaceScene, reloadSurface } from '../surface/surface';
import { ensureSurfaceModelTemplate } from '../surface/models';
import { exitInterior } from '../interior/editor';
import { AdminState } from '../admin/state';
import { renderAdminOverlay } from '../admin/overlay';

export const ECONOMY_REFRESH_MS = 5000;
export const WAREHOUSE_REFRESH_MS = 3000;

/** The session record: one instance for the page's life. */
export const SessionState = {
  ecoState: null as EconomyState | null,
  currentSystem: null as StarSystem | null,
  autoRefreshTimer: null as ReturnType<typeof setInterval> | null,
  warehouseRefreshTimer: null as ReturnType<typeof setInterval> | null,
  isAdminSession: false,
};

/** Handle of the main layout's surface-update subscription, kept until sign-out. */
let surfaceUpdateHandle: (() => void) | null = null;

export function startClient(): void {
  if (currentToken()) void enterGame();
  else showSignIn('login');
}

/** Company setup when the service says the player has none, the main layout otherwise (also on any failure). */
export async function enterGame(): Promise<void> {
  let needsSetup = false;
  try {
    const state = await getEconomyState();
    needsSetup = !!state && state.needsSetup === true;
  } catch {
    needsSetup = false;
  }
  if (needsSetup) showCompanySetup();
  else showMainLayout();
}

function overlay(id: string): HTMLDivElement {
  return el('div', 'layout-overlay', { id, hidden: true });
}

function mainLayoutMarkup(): HTMLDivElement {
  return el('div', 'main-layout', undefined, [
    el('div', 'content-area', undefined, [
      el('div', undefined, { id: 'tab-map' }),
      overlay('admin-overlay'),
      overlay('tutorial-overlay'),
      overlay('base-build-overlay'),
    ]),
  ]);
}

function stopTimers(): void {
  if (SessionState.autoRefreshTimer !== null) clearInterval(SessionState.autoRefreshTimer);
  if (SessionState.warehouseRefreshTimer !== null) clearInterval(SessionState.warehouseRefreshTimer);
  SessionState.autoRefreshTimer = null;
  SessionState.warehouseRefreshTimer = null;
}

function onSurfaceUpdate(payload: unknown): void {
  const active = SurfaceState.activePlanetId;
  if (active === null || active === undefined) return;
  const planetId = payload && typeof payload === 'object' ? (payload as { planetId?: unknown }).planetId : undefined;
  if (planetId !== undefined && planetId !== null && planetId !== active) return;
  if (SurfaceState.selectedPlanet) void reloadSurface(SurfaceState.selectedPlanet);
}

function activePlanetObject() {
  const id = SurfaceState.activePlanetId;
  if (id === null) return undefined;
  return SystemObjects.planetObjects.find((o) => o.planet.id === id);
}

async function economyTick(): Promise<void> {
  void refreshEconomy();
  if (!SurfaceState.buildMode || SurfaceState.activePlanetId === null) return;
  const object = activePlanetObject();
  if (!object) return;
  try {
    SurfaceState.planetStats = await getPlanetStats(object.planet.id);
  } catch {
    // statistics keep their last value
  }
}

async function warehouseTick(): Promise<void> {
  if (!SurfaceState.buildMode || SurfaceState.activePlanetId === null) return;
  const warehouse = SurfaceState.facilities.find((f) => f.facilityType === 'warehouse');
  if (!warehouse) return;
  try {
    updateWarehouseCells(await getWarehouseInventory(warehouse.id));
  } catch {
    // the cells keep their last values
  }
}

async function adminCheckThenStarSystem(): Promise<void> {
  SessionState.isAdminSession = await checkAdmin();
  if (SessionState.isAdminSession) {
    revealAdminButton(() => {
      AdminState.menuOpen = true;
      renderAdminOverlay();
    });
  }
  await loadStarSystem();
}

export const hudCallbacks: Required<HudCallbacks> = {
  onCardSelect,
  onPlacementCancel,
  onResearchTech,
  onEnterSurface,
  onExitSurface,
  onLogout: () => signOut(),
};

export function showMainLayout(): void {
  const token = currentToken();
  if (token) connectRealtime(token);
  // a layout written again replaces the previous one's subscription and timers instead of doubling them
  surfaceUpdateHandle?.();
  surfaceUpdateHandle = subscribeSurfaceUpdate(onSurfaceUpdate);
  stopTimers();

  replaceRoot(mainLayoutMarkup());
  createHud(hudCallbacks);
  setSurfaceMode(false);
  const eco = SessionState.ecoState;
  if (eco) {
    if (eco.company) setPlayerBadge(eco.company.name);
    updateResourceCells(eco);
  }

  void adminCheckThenStarSystem().catch((err) => console.error('[VX] star system failed:', err));
  void refreshEconomy();
  SessionState.autoRefreshTimer = setInterval(() => void economyTick(), ECONOMY_REFRESH_MS);
  SessionState.warehouseRefreshTimer = setInterval(() => void warehouseTick(), WAREHOUSE_REFRESH_MS);
  for (const name of ['extractor', 'research', 'drone']) {
    void ensureSurfaceModelTemplate(name).catch((err) => console.error('[surface] model preload failed:', name, err));
  }
  void prefetchMarket();
}

function ecoCredits(): number {
  const credits = SessionState.ecoState?.company?.credits;
  return typeof credits === 'number' ? credits : 0;
}

async function redrawResearch(): Promise<void> {
  const research = await getResearch();
  if (research && Array.isArray(research.unlockedTechs)) renderResearchTree(research.unlockedTechs, ecoCredits());
}

/** Reads the economy and research state into the HUD; a failure keeps the last values, silently. */
export async function refreshEconomy(): Promise<void> {
  try {
    const state = await getEconomyState();
    SessionState.ecoState = state;
    updateResourceCells(state);
    if (state?.company) setPlayerBadge(state.company.name);
    await redrawResearch();
  } catch {
    // background refresh: the HUD keeps its last values
  }
}

/** Warms the market book and the player's orders; the answers are not used. */
export async function prefetchMarket(): Promise<void> {
  await Promise.allSettled([getMarketBook('grain', 'region-1'), getMyOrders()]);
}

function onCardSelect(tool: string): void {
  SurfaceState.selectedTool = tool;
  if (tool === 'delete' || tool === 'route') return;
  const credits = SurfaceState.planetStats?.credits;
  showPlacementCost(tool, typeof credits === 'number' ? credits : 0);
}

function onPlacementCancel(): void {
  SurfaceState.selectedTool = null;
  cancelPlacement();
}

async function onResearchTech(techId: string): Promise<void> {
  try {
    await researchTech(techId);
    await redrawResearch();
  } catch {
    // the tree stays as it was
  }
}

function onEnterSurface(): void {
  const planet = SurfaceState.selectedPlanet;
  if (!planet) return;
  const object = SystemObjects.planetObjects.find((o) => o.planet.id === planet.id);
  if (!object) return;
  exitInterior({ restoreCamera: false, refreshSurface: false });
  SurfaceState.buildMode = true;
  SurfaceState.activePlanetId = planet.id;
  SurfaceState.selectedTool = null;
  SurfaceState.routePending = null;
  setCameraDistanceLimits(object.radius);
  if (RenderContext.controls) RenderContext.controls.enabled = false;
  CameraTween.lerpFactor = 0.06;
  CameraTween.lerpToTarget = object.worldPos.clone();
  // the flight ends slightly above the planet and 2.8 radii in front of it
  const pose = object.worldPos.clone();
  pose.y += 0.3 * object.radius;
  pose.z += 2.8 * object.radius;
  CameraTween.lerpToPos = pose;
  applyBuildModeScene();
  renderTutorial();
  void reloadSurface(planet);
  sendPlayerActivity({ activity: 'surface', planetId: planet.id, planetName: planet.name });
}

function onExitSurface(): void {
  if (SurfaceState.activePlanetId === null) return;
  const remembered = activePlanetObject()?.planet ?? null;
  exitInterior({ restoreCamera: false, refreshSurface: false });
  SurfaceState.buildMode = false;
  SurfaceState.activePlanetId = null;
  SurfaceState.selectedTool = null;
  SurfaceState.routePending = null;
  SurfaceState.consumedHotspotKeys.clear();
  clearSurfaceScene();
  SurfaceState.facilities.length = 0;
  SurfaceState.routes.length = 0;
  setCameraDistanceLimits(null);
  tweenCameraTo(CameraTween.overviewPose);
  applyBuildModeScene();
  hidePlanetPanel();
  hidePlanetBar();
  cancelPlacement();
  setSurfaceMode(false);
  sendPlayerActivity({ activity: 'system' });
  if (remembered) renderTutorial();
}

/** Ends the session without reloading the page and shows the login tab. */
export function signOut(): void {
  forgetToken();
  stopTimers();
  surfaceUpdateHandle?.();
  surfaceUpdateHandle = null;
  closeRealtime();
  destroyHud();
  showSignIn('login');
}
