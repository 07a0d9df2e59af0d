// The HUD's life cycle: it builds the top bar (topBar.ts), the planet bar and panel, the dock with
// its floating panels and keys (dock.ts), the build palette and placement bar into the body, and
// takes them out again. Every element goes straight into the body and is found again by its fixed
// id, so an update that arrives after destroyHud (a late timer or answer) finds nothing and does
// nothing. The surface's HUD is in surfaceHud.ts.
import { registerDebug } from '../core/debug';
import { onLocaleChange } from '../core/locale';
import { SurfaceState } from '../surface/state';
import { el } from '../core/dom';
import { FLOAT_PANELS, createDock, createFloatPanel, onKeyDown, toggleFloatPanel } from './dock';
import { detachEmpirePanel } from './empire';
import { clearNotice, showNotice } from './notice';
import { createBuildPalette, createPlacementBar, PALETTE_ID, PLACEMENT_BAR_ID } from './palette';
import { createPlanetPanel, PLANET_PANEL_ID, updatePlanetPanel } from './planetPanel';
import { HudState, resetHudState, type HudCallbacks } from './state';
import { createPlanetBar, showPlanetBar, syncSurfaceHud } from './surfaceHud';
import { createTopBar, updateWarehouseCells } from './topBar';
import { unwatchConnection, watchConnection } from './connectionBadge';
import { resetRates } from './rates';
import { renderTutorial } from './tutorial';

export type { HudCallbacks } from './state';

// ---------------------------------------------------------------- life cycle

/**
 * After a change of language the texts on screen are already rewritten; what is drawn from the
 * surface's state (the planet panel's lists, the tutorial's step) is drawn again from it.
 */
function redrawForLocale(): void {
  const planet = SurfaceState.selectedPlanet;
  const panel = document.getElementById(PLANET_PANEL_ID);
  if (planet && panel && !panel.classList.contains('hidden')) updatePlanetPanel(planet, SurfaceState.planetStats, SurfaceState.facilities);
  renderTutorial();
}

/** Ends the redraw at a change of language; set while a HUD exists. */
let stopLocaleRedraw: (() => void) | null = null;

/** Builds the HUD over the 3D view; does nothing while a HUD already exists. */
export function createHud(callbacks: HudCallbacks): void {
  if (document.querySelector('.hud-topbar')) return;
  stopLocaleRedraw?.();
  stopLocaleRedraw = onLocaleChange(redrawForLocale);
  const tutorial = { open: HudState.tutorialOpen, step: HudState.tutorialStepIdx };
  if (HudState.keyHandler) document.removeEventListener('keydown', HudState.keyHandler);
  resetHudState();
  HudState.callbacks = { ...callbacks };
  HudState.tutorialOpen = tutorial.open;
  HudState.tutorialStepIdx = tutorial.step;
  document.body.classList.add('game-mode');
  document.body.append(
    createTopBar(),
    createPlanetBar(),
    createPlanetPanel(),
    el('div', 'hud-dock-glow'),
    createDock(),
    createBuildPalette(),
    createPlacementBar(),
    ...FLOAT_PANELS.map(createFloatPanel),
  );
  HudState.keyHandler = onKeyDown;
  document.addEventListener('keydown', onKeyDown);
  watchConnection();
}

/** Removes every HUD element, the body classes and the key handler. */
export function destroyHud(): void {
  document.body.classList.remove('game-mode', 'surface-mode');
  if (HudState.openPanel === 'empire') detachEmpirePanel();
  const selectors = [
    '.hud-topbar',
    '#hud-planet-bar',
    `#${PLANET_PANEL_ID}`,
    '.hud-dock-glow',
    '.hud-dock',
    '.hud-float-panel',
    `#${PALETTE_ID}`,
    `#${PLACEMENT_BAR_ID}`,
  ];
  for (const node of document.querySelectorAll(selectors.join(','))) node.remove();
  unwatchConnection();
  resetRates();
  clearNotice();
  if (HudState.keyHandler) document.removeEventListener('keydown', HudState.keyHandler);
  stopLocaleRedraw?.();
  stopLocaleRedraw = null;
  // no tool, no panel, no callbacks; the next player to sign in on this page starts the
  // tutorial closed, at its first step
  resetHudState();
}

registerDebug('hud', {
  state: HudState,
  syncSurfaceHud,
  showPlanetBar,
  updateWarehouseCells,
  toggleFloatPanel,
  renderTutorial,
  showNotice,
});
