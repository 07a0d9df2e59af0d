// The HUD frame: top bar, planet bar, dock, floating panels, keyboard shortcuts and the two body
// classes. Every element goes straight into the body and is found again by its fixed id, so an
// update that arrives after destroyHud (a late timer or answer) finds nothing and does nothing.
import type { EconomyState, Planet, WarehouseInventory } from '../core/types';
import { registerDebug } from '../core/debug';
import { onLocaleChange, tr } from '../core/locale';
import { ReliefPerTick, ReliefThreshold, reliefGrant } from '@vexmoor/rules/economy';
import { InteriorState } from '../interior/state';
import { SurfaceState } from '../surface/state';
import { HudResources, WarehouseResourceStyles } from './catalogue';
import { button, el, formatFrench, withChildren } from './dom';
import { finiteNumber } from '../core/guards';
import { detachEmpirePanel, loadEmpirePanel } from './empire';
import { icon } from './icons';
import { clearNotice, showNotice } from './notice';
import {
  cancelPlacement,
  closeBuildPalette,
  createBuildPalette,
  createPlacementBar,
  PALETTE_ID,
  PLACEMENT_BAR_ID,
  toggleBuildPalette,
} from './palette';
import { createLanguageControl } from './language';
import { createQualityControl } from './quality';
import { createPlanetPanel, hidePlanetPanel, PLANET_PANEL_ID, updatePlanetPanel } from './planetPanel';
import { HudState, resetHudState, type FloatPanelId, type HudCallbacks } from './state';
import { renderTutorial, toggleTutorial } from './tutorial';

export type { HudCallbacks } from './state';

const UNKNOWN_RESOURCE_COLOR = '#64748b';

interface DockEntry {
  action: FloatPanelId | 'build';
  icon: string;
  label: string;
  key: string;
}

const DOCK: readonly DockEntry[] = [
  { action: 'empire', icon: 'empire', get label() { return tr('hud.dockEmpire'); }, key: '1' },
  { action: 'research', icon: 'research', get label() { return tr('hud.dockResearch'); }, key: '2' },
  { action: 'market', icon: 'market', get label() { return tr('hud.dockMarket'); }, key: '3' },
  { action: 'routes', icon: 'fleet', get label() { return tr('hud.dockRoutes'); }, key: '4' },
  { action: 'build', icon: 'mine', get label() { return tr('hud.dockBuild'); }, key: '5' },
];

interface FloatPanelEntry {
  id: FloatPanelId;
  title: string;
  icon: string;
  bodyId: string;
}

export const FLOAT_PANELS: readonly FloatPanelEntry[] = [
  { id: 'empire', get title() { return tr('hud.panelEmpire'); }, icon: 'empire', bodyId: 'empire-content' },
  { id: 'research', get title() { return tr('hud.panelResearch'); }, icon: 'research', bodyId: 'research-content' },
  { id: 'market', get title() { return tr('hud.panelMarket'); }, icon: 'market', bodyId: 'market-rows' },
  { id: 'routes', get title() { return tr('hud.panelRoutes'); }, icon: 'fleet', bodyId: 'routes-content' },
];

/** What each key does while no text field has the focus; every other key does nothing. */
const KEY_ACTIONS: Readonly<Record<string, () => void>> = {
  '1': () => toggleFloatPanel('empire'),
  '2': () => toggleFloatPanel('research'),
  '3': () => toggleFloatPanel('market'),
  '4': () => toggleFloatPanel('routes'),
  escape: () => {
    // inside a building the interior editor takes Escape: it leaves the building
    if (InteriorState.active) return;
    if (HudState.paletteTool !== null) {
      cancelPlacement();
      HudState.callbacks.onPlacementCancel?.();
    } else if (HudState.openPanel !== null) {
      closeFloatPanel(HudState.openPanel);
    }
  },
};

const floatPanelId = (id: string): string => `hud-fp-${id}`;
const buildButton = (): HTMLElement | null => document.querySelector<HTMLElement>('.hud-dock .dock-btn[data-action="build"]');

// ---------------------------------------------------------------- building

function createTopBar(): HTMLElement {
  const logo = withChildren(
    el('div', 'panel clip-cut hud-logo'),
    el('div', 'logo-hex', '⨉'),
    el('span', 'label-up text-cyan hud-logo-word', 'QUORLANE'),
  );

  const resources = el('div', 'panel clip-cut hud-resources');
  HudResources.forEach((res, i) => {
    if (i > 0) resources.append(el('div', 'res-sep'));
    const iconSlot = el('span', 'res-icon');
    iconSlot.append(icon(res.icon, 22, res.color));
    resources.append(
      withChildren(
        el('div', 'res-cell'),
        iconSlot,
        withChildren(
          el('div', 'res-lines mono'),
          el('div', 'res-value', '—', `hud-res-${res.key}`),
          el('div', 'res-rate', '', `hud-rate-${res.key}`),
        ),
      ),
    );
  });

  const help = button('panel clip-cut hud-help-btn', '?', 'hud-tutorial-btn');
  help.title = tr('hud.tutorial');
  help.setAttribute('aria-label', tr('hud.tutorial'));
  help.addEventListener('click', () => toggleTutorial());

  const admin = button('hp-admin-btn hidden', undefined, 'hp-admin-btn');
  admin.append(icon('settings', 12, 'var(--amber)'), ' ADMIN');
  const logout = button('hp-logout-btn', tr('hud.logout'), 'hp-logout-btn');
  logout.addEventListener('click', () => HudState.callbacks.onLogout?.());
  const logoutEverywhere = button('hp-logout-btn', tr('hud.logoutAll'), 'hp-logout-all-btn');
  logoutEverywhere.title = tr('hud.logoutAllHint');
  logoutEverywhere.setAttribute('aria-label', logoutEverywhere.title);
  logoutEverywhere.addEventListener('click', () => HudState.callbacks.onLogoutEverywhere?.());

  const player = withChildren(
    el('div', 'panel clip-cut hud-player'),
    el('div', 'hp-avatar', '?', 'hud-player-avatar'),
    withChildren(
      el('div', 'hp-info'),
      el('div', 'hp-name', '—', 'hud-player-name'),
      withChildren(el('div', 'xp-bar'), el('div', 'xp-fill')),
    ),
    withChildren(el('div', 'hp-actions'), admin, withChildren(el('div', 'hp-signout'), logout, logoutEverywhere)),
  );

  return withChildren(el('div', 'hud-topbar'), logo, resources, createQualityControl(), createLanguageControl(), help, player);
}

function createPlanetBar(): HTMLElement {
  const bar = withChildren(
    el('div', 'hud-planet-bar', undefined, 'hud-planet-bar'),
    el('span', 'hud-planet-name', '—', 'hud-planet-bar-name'),
    el('div', 'hud-warehouse-cells', undefined, 'hud-warehouse-cells'),
  );
  bar.style.display = 'none';
  return bar;
}

function createDock(): HTMLElement {
  const dock = el('div', 'hud-dock');
  for (const entry of DOCK) {
    const btn = button('panel clip-cut-lg dock-btn');
    btn.dataset.action = entry.action;
    btn.append(icon(entry.icon, 22, 'var(--cyan)'), el('span', 'label-up dock-label', entry.label), el('span', 'dock-kbd', entry.key));
    btn.addEventListener('click', () => {
      if (entry.action === 'build') toggleBuildPalette(btn);
      else toggleFloatPanel(entry.action);
    });
    dock.append(btn);
  }
  return dock;
}

function createFloatPanel(entry: FloatPanelEntry): HTMLElement {
  const close = button('fp-close', '✕');
  close.dataset.panel = entry.id;
  close.addEventListener('click', () => closeFloatPanel(entry.id));
  const head = withChildren(
    el('div', 'fp-head'),
    el('div', 'fp-accent-bar'),
    icon(entry.icon, 18, 'var(--cyan)'),
    el('div', 'fp-title', entry.title),
    close,
  );
  const body = withChildren(el('div', 'fp-body'), el('div', 'ink-mute fp-loading', tr('hud.loadingEllipsis'), entry.bodyId));
  return withChildren(el('div', 'panel clip-cut hud-float-panel', undefined, floatPanelId(entry.id)), head, body);
}

function onKeyDown(e: KeyboardEvent): void {
  const target = e.target;
  if (target instanceof HTMLInputElement || target instanceof HTMLTextAreaElement) return;
  const key = typeof e.key === 'string' ? e.key.toLowerCase() : '';
  if (Object.prototype.hasOwnProperty.call(KEY_ACTIONS, key)) KEY_ACTIONS[key]();
}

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
  clearNotice();
  if (HudState.keyHandler) document.removeEventListener('keydown', HudState.keyHandler);
  stopLocaleRedraw?.();
  stopLocaleRedraw = null;
  // no tool, no panel, no callbacks; the next player to sign in on this page starts the
  // tutorial closed, at its first step
  resetHudState();
}

// ---------------------------------------------------------------- surface HUD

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
  document.getElementById('hud-warehouse-cells')?.replaceChildren();
}

// ---------------------------------------------------------------- figures

/** Seconds between two ticks of the service. */
const TICK_SECONDS = 5;

/**
 * Under the credits: the relief a company below the threshold receives each tick, with the rule
 * in the cell's tooltip; nothing at or above it.
 */
function showRelief(credits: number): void {
  const line = document.getElementById('hud-rate-credits');
  const cell = line?.closest<HTMLElement>('.res-cell');
  if (!line || !cell) return;
  const amount = reliefGrant(credits);
  if (amount <= 0) {
    line.textContent = '';
    cell.removeAttribute('title');
    return;
  }
  line.textContent = tr('reliefLine', { amount });
  cell.title = tr('reliefHint', { threshold: ReliefThreshold, amount: ReliefPerTick, seconds: TICK_SECONDS });
}

/** Writes the economy state into the top bar's cells; a missing or unreadable figure keeps its cell. */
export function updateResourceCells(eco: EconomyState | null | undefined): void {
  if (!eco) return;
  const inventory = Array.isArray(eco.inventory) ? eco.inventory : [];
  for (const res of HudResources) {
    const cell = document.getElementById(`hud-res-${res.key}`);
    if (!cell) continue;
    if (res.key === 'credits') {
      const credits = finiteNumber(eco.company?.credits);
      if (credits !== null) {
        cell.textContent = formatFrench(credits);
        showRelief(credits);
      }
      continue;
    }
    const entry = inventory.find((item) => item?.resourceType === res.key);
    cell.textContent = entry ? String(entry.amount) : '0';
  }
}

function warehouseGroup(resourceType: string, amount: number): HTMLElement[] {
  const style = Object.prototype.hasOwnProperty.call(WarehouseResourceStyles, resourceType)
    ? WarehouseResourceStyles[resourceType]
    : null;
  const dot = el('span', 'wh-dot');
  dot.style.background = style ? style.color : UNKNOWN_RESOURCE_COLOR;
  return [
    el('span', 'wh-sep'),
    withChildren(
      el('span', 'wh-cell'),
      dot,
      el('span', 'wh-amount', formatFrench(amount)),
      el('span', 'wh-label', style ? style.label : resourceType),
    ),
  ];
}

/** Rewrites the warehouse cells: one group per resource with a stock above 0, in list order. */
export function updateWarehouseCells(inventory: WarehouseInventory): void {
  const cells = document.getElementById('hud-warehouse-cells');
  if (!cells || !Array.isArray(inventory)) return;
  const nodes: HTMLElement[] = [];
  for (const entry of inventory) {
    const amount = finiteNumber(entry?.amount);
    if (amount === null || amount <= 0) continue;
    nodes.push(...warehouseGroup(String(entry.resourceType), amount));
  }
  cells.replaceChildren(...nodes);
}

/** Shows the ADMIN button and makes it call `onClick`. */
export function revealAdminButton(onClick: () => void): void {
  const admin = document.getElementById('hp-admin-btn');
  if (!admin) return;
  admin.classList.remove('hidden');
  admin.onclick = () => onClick();
}

/** The company name in the badge, and its first character, upper-cased, in the avatar. */
export function setPlayerBadge(name: string): void {
  const text = typeof name === 'string' ? name : String(name ?? '');
  const nameCell = document.getElementById('hud-player-name');
  if (nameCell) nameCell.textContent = text;
  const avatar = document.getElementById('hud-player-avatar');
  if (avatar) avatar.textContent = (Array.from(text)[0] ?? '?').toUpperCase();
}

// ---------------------------------------------------------------- floating panels

const isFloatPanelId = (id: string): id is FloatPanelId => FLOAT_PANELS.some((p) => p.id === id);

/** Opens the panel, or closes it when it is the open one; at most one panel is open. */
export function toggleFloatPanel(id: string): void {
  const panel = document.getElementById(floatPanelId(id));
  if (!panel || !isFloatPanelId(id)) return;
  const wasOpen = panel.classList.contains('open');
  const empireWasOpen = HudState.openPanel === 'empire';
  for (const open of document.querySelectorAll('.hud-float-panel.open')) open.classList.remove('open');
  if (empireWasOpen) detachEmpirePanel();
  HudState.openPanel = null;
  if (!wasOpen) {
    panel.classList.add('open');
    HudState.openPanel = id;
    if (id === 'empire') loadEmpirePanel();
  }
}

export function closeFloatPanel(id: string): void {
  document.getElementById(floatPanelId(id))?.classList.remove('open');
  if (HudState.openPanel === id) {
    if (id === 'empire') detachEmpirePanel();
    HudState.openPanel = null;
  }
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
