// The session flow, part of the page start: which screen comes first, the main layout and its
// seven HUD callbacks, the two refresh timers, sign-out and sign-out everywhere. The page is never reloaded; each
// screen replaces the root. Nothing below the page start imports this module.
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
  signOutEverywhereRequest,
  signOutRequest,
} from '../core/api';
import { closeRealtime, connectRealtime, subscribeSurfaceUpdate } from '../core/realtime';
import { el, replaceRoot } from '../core/dom';
import { tr } from '../core/locale';
import { showCompanySetup, showSignIn } from './screens';
import { SessionState, isCurrentSession, nextSessionGeneration, resetSessionState } from '../core/state';
import { enterSelectedSurface, enterSurface, leaveSurface } from './surfaceEntry';
import { createHud, destroyHud, type HudCallbacks } from '../hud/hud';
import { refreshOpenPanel } from '../hud/dock';
import { orderedReads } from '../hud/panelRefresh';
import { setSurfaceMode } from '../hud/surfaceHud';
import { revealAdminButton, setPlayerBadge, setResearchProgress, updateResourceCells, updateWarehouseCells } from '../hud/topBar';
import { cancelPlacement, followPlacementBalance, showPlacementCost } from '../hud/palette';
import { updatePlanetPanel } from '../hud/planetPanel';
import { InteriorState } from '../interior/state';
import { renderInteriorPanel } from '../interior/editor';
import { showNotice } from '../hud/notice';
import { renderResearchTree } from '../hud/research';
import { findPlanetObject } from '../system/context';
import { ResearchCatalogue } from '@vexmoor/rules/research';
import { loadStarSystem } from '../system/scene';
import { SurfaceState } from '../surface/state';
import { reloadSurface } from '../surface/surface';
import { ensureSurfaceModelTemplate } from '../surface/models';
import { AdminState } from '../admin/state';
import { closeAdminWindows, renderAdminOverlay } from './adminTools';

export const ECONOMY_REFRESH_MS = 5000;
export const WAREHOUSE_REFRESH_MS = 3000;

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

async function economyTick(): Promise<void> {
  void refreshEconomy();
  if (!SurfaceState.buildMode || SurfaceState.activePlanetId === null) return;
  const object = findPlanetObject(SurfaceState.activePlanetId);
  if (!object) return;
  const session = SessionState.generation;
  try {
    const stats = await getPlanetStats(object.planet.id);
    if (!isCurrentSession(session)) return;
    SurfaceState.planetStats = stats;
    // the planet panel shows the figures of the last tick, not those of the surface's loading
    if (SurfaceState.buildMode && SurfaceState.activePlanetId === object.planet.id && !InteriorState.active) {
      updatePlanetPanel(object.planet, stats, SurfaceState.facilities);
    }
  } catch {
    // statistics keep their last value
  }
}

async function warehouseTick(): Promise<void> {
  if (!SurfaceState.buildMode || SurfaceState.activePlanetId === null) return;
  const warehouse = SurfaceState.facilities.find((f) => f.facilityType === 'warehouse');
  if (!warehouse) return;
  const session = SessionState.generation;
  const startedAt = performance.now();
  try {
    const inventory = await getWarehouseInventory(warehouse.id);
    if (isCurrentSession(session)) updateWarehouseCells(inventory, warehouse.id, startedAt);
  } catch {
    // the cells keep their last values
  }
}

async function adminCheckThenStarSystem(): Promise<void> {
  const session = SessionState.generation;
  const isAdmin = await checkAdmin();
  // A previous player's answer must not show the ADMIN button to the next one.
  if (!isCurrentSession(session)) return;
  SessionState.isAdminSession = isAdmin;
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
  onEnterSurface: enterSelectedSurface,
  onExitSurface: leaveSurface,
  onLogout: () => signOut(),
  onLogoutEverywhere: () => void signOutEverywhere(),
  onVisitPlanet,
};

/** The ROUTES panel's way to a planet: the flight and the surface entry a click on it starts. */
function onVisitPlanet(planetId: string | number): void {
  const object = findPlanetObject(planetId);
  if (object) enterSurface(object);
}

export function showMainLayout(): void {
  nextSessionGeneration();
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

// The economy refresh every 5 s, the one after a purchase and the one at the layout's start can
// overlap: an answer is dropped once a read started after it has drawn, so older figures never come back.
const economyReads = orderedReads();
const researchReads = orderedReads();

async function redrawResearch(session: number): Promise<void> {
  const mayDraw = researchReads();
  const research = await getResearch();
  if (!isCurrentSession(session) || !mayDraw()) return;
  if (research && Array.isArray(research.unlockedTechs)) {
    renderResearchTree(research.unlockedTechs, ecoCredits());
    setResearchProgress(research.unlockedTechs.filter((id) => ResearchCatalogue.some((t) => t.id === id)).length, ResearchCatalogue.length);
  }
}

/** Reads the economy and research state into the HUD; a failure keeps the last values, silently. */
export async function refreshEconomy(): Promise<void> {
  const session = SessionState.generation;
  const mayDraw = economyReads();
  try {
    const state = await getEconomyState();
    // The answer of an ended session is dropped: the next player never sees the last one's company.
    if (!isCurrentSession(session) || !mayDraw()) return;
    SessionState.ecoState = state;
    updateResourceCells(state);
    if (state?.company) setPlayerBadge(state.company.name);
    if (typeof state?.company?.credits === 'number') followPlacementBalance(state.company.credits);
    // the interior editor's "balance after" follows the balance too
    if (InteriorState.active) renderInteriorPanel();
    refreshOpenPanel();
    await redrawResearch(session);
  } catch {
    // background refresh: the HUD keeps its last values
  }
}

/** Warms the market book and the player's orders; the answers are not used. */
export async function prefetchMarket(): Promise<void> {
  await Promise.allSettled([getMarketBook('grain', 'region-1'), getMyOrders()]);
}

function onCardSelect(tool: string): void {
  if (tool === 'delete' || tool === 'route') return;
  // the company's balance as last read, else the planet's figures
  const eco = SessionState.ecoState?.company?.credits;
  const credits = typeof eco === 'number' ? eco : SurfaceState.planetStats?.credits;
  showPlacementCost(tool, typeof credits === 'number' ? credits : 0);
}

function onPlacementCancel(): void {
  cancelPlacement();
}

async function onResearchTech(techId: string): Promise<void> {
  const session = SessionState.generation;
  try {
    await researchTech(techId);
  } catch (err) {
    // The tree stays as it was; the player reads why (already in French) unless the session ended.
    if (isCurrentSession(session)) showNotice(err instanceof Error ? err.message : String(err), true);
    return;
  }
  try {
    await redrawResearch(session);
  } catch {
    // the next economy refresh redraws the tree
  }
}

/**
 * Ends every session of the player on the service, then this one as a sign-out does. When the
 * service refuses or is away, the player stays signed in and is told so.
 */
export async function signOutEverywhere(): Promise<void> {
  const session = SessionState.generation;
  try {
    await signOutEverywhereRequest();
  } catch (err) {
    if (isCurrentSession(session)) showNotice(tr('session.logoutAllFailed', { error: err instanceof Error ? err.message : String(err) }), true);
    return;
  }
  if (isCurrentSession(session)) signOut();
}

/** Ends the session without reloading the page and shows the login tab. */
export function signOut(): void {
  nextSessionGeneration();
  // The service revokes the token (sent with it, not awaited); the client forgets it at once.
  void signOutRequest(currentToken());
  forgetToken();
  stopTimers();
  resetSessionState();
  surfaceUpdateHandle?.();
  surfaceUpdateHandle = null;
  closeRealtime();
  closeAdminWindows();
  destroyHud();
  showSignIn('login');
}
