// The HUD on a planet's surface: the body class and the planet panel's button, the planet bar,
// and what the interior editor puts away over the surface and gives back.
import type { Planet } from '../core/types';
import { tr } from '../core/locale';
import { InteriorState } from '../interior/state';
import { SurfaceState } from '../surface/state';
import { el } from '../core/dom';
import { withChildren } from './dom';
import { buildButton, closeFloatPanel, floatPanelId, toggleFloatPanel } from './dock';
import { detachEmpirePanel } from './empire';
import { cancelPlacement, closeBuildPalette, PALETTE_ID, toggleBuildPalette } from './palette';
import { hidePlanetPanel, updatePlanetPanel } from './planetPanel';
import { HudState } from './state';

export function createPlanetBar(): HTMLElement {
  const bar = withChildren(
    el('div', 'hud-planet-bar', { id: 'hud-planet-bar' }),
    el('span', 'hud-planet-name', { id: 'hud-planet-bar-name' }, ['—']),
    el('div', 'hud-warehouse-cells', { id: 'hud-warehouse-cells' }),
  );
  bar.style.display = 'none';
  return bar;
}

/** Turns the surface HUD on or off; off also closes every floating panel and the palette. */
export function setSurfaceMode(on: boolean): void {
  document.body.classList.toggle('surface-mode', on);
  if (!on) {
    for (const panel of document.querySelectorAll('.hud-float-panel.open')) panel.classList.remove('open');
    if (HudState.openPanel === 'empire') detachEmpirePanel();
    HudState.openPanel = null;
    closeBuildPalette(buildButton());
  }
  const surfaceButton = document.getElementById('pp-enter-surface');
  if (surfaceButton) surfaceButton.textContent = on ? tr('hud.leaveSurface') : tr('hud.enterSurface');
}

const overlaps = (a: DOMRect, b: DOMRect): boolean =>
  a.width > 0 && a.height > 0 && b.width > 0 && b.height > 0 && a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;

/**
 * The interior editor opens over the surface: the build palette slides out, and the floating
 * panel that lies over the editor's own panel (`editorArea`, in client pixels) closes; what was
 * put away comes back with `restoreSurfaceHud`. A second opening (another building, from inside)
 * keeps what the first one put away.
 */
export function stowSurfaceHud(editorArea: DOMRect | null): void {
  const palette = document.getElementById(PALETTE_ID);
  if (!palette) return;
  const stowed = HudState.stowed ?? { palette: false, panel: null };
  if (palette.classList.contains('open')) {
    stowed.palette = true;
    closeBuildPalette(buildButton());
  }
  const open = HudState.openPanel;
  const panel = open === null ? null : document.getElementById(floatPanelId(open));
  if (open !== null && panel && editorArea && overlaps(panel.getBoundingClientRect(), editorArea)) {
    stowed.panel = open;
    closeFloatPanel(open);
  }
  HudState.stowed = stowed;
}

/**
 * The interior editor closed: with `giveBack`, the palette and the panel it put away come back
 * (a panel only when no other was opened since); without, they stay closed (the surface is being
 * left as well).
 */
export function restoreSurfaceHud(giveBack = true): void {
  const stowed = HudState.stowed;
  HudState.stowed = null;
  if (!stowed || !giveBack) return;
  const palette = document.getElementById(PALETTE_ID);
  if (stowed.palette && palette && !palette.classList.contains('open')) toggleBuildPalette(buildButton());
  if (stowed.panel !== null && HudState.openPanel === null) toggleFloatPanel(stowed.panel);
}

/** After a surface load: the surface HUD follows whether that planet's surface is really shown. */
export function syncSurfaceHud(planet: Planet): void {
  if (planet && SurfaceState.buildMode && SurfaceState.activePlanetId === planet.id && !InteriorState.active) {
    setSurfaceMode(true);
    updatePlanetPanel(planet, SurfaceState.planetStats, SurfaceState.facilities);
  } else {
    hidePlanetPanel();
    cancelPlacement();
    setSurfaceMode(false);
  }
}

export function showPlanetBar(name: string): void {
  const bar = document.getElementById('hud-planet-bar');
  if (!bar) return;
  bar.style.display = '';
  const label = document.getElementById('hud-planet-bar-name');
  if (label) label.textContent = String(name ?? '');
}

export function hidePlanetBar(): void {
  const bar = document.getElementById('hud-planet-bar');
  if (bar) bar.style.display = 'none';
  const cells = document.getElementById('hud-warehouse-cells');
  cells?.replaceChildren();
  // the next showing measures its rates afresh
  if (cells) delete cells.dataset.warehouse;
}
