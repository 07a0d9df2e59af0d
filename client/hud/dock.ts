// The dock along the bottom, its floating panels (one open at a time) and the keyboard
// shortcuts: 1 to 4 open and close the panels, 5 the build palette, Escape cancels the chosen
// build tool first, then closes the open panel. Keys typed into a text field are ignored. A panel
// reads its content again whenever it opens (panelRefresh.ts).
import { tr } from '../core/locale';
import { button, el } from '../core/dom';
import { withChildren } from './dom';
import { detachEmpirePanel, loadEmpirePanel } from './empire';
import { icon } from './icons';
import { cancelPlacement, toggleBuildPalette } from './palette';
import { refreshPanel } from './panelRefresh';
import { HudState, type FloatPanelId } from './state';
import { InteriorState } from '../interior/state';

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
  // the BUILD button's key, where the button itself can be used: on a surface, outside a building
  '5': () => {
    const classes = document.body.classList;
    if (classes.contains('surface-mode') && !classes.contains('interior-mode')) toggleBuildPalette(buildButton());
  },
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

export const floatPanelId = (id: string): string => `hud-fp-${id}`;
export const buildButton = (): HTMLElement | null => document.querySelector<HTMLElement>('.hud-dock .dock-btn[data-action="build"]');

export function createDock(): HTMLElement {
  const dock = el('div', 'hud-dock');
  for (const entry of DOCK) {
    const btn = button('panel clip-cut-lg dock-btn');
    btn.dataset.action = entry.action;
    btn.append(icon(entry.icon, 22, 'var(--cyan)'), el('span', 'label-up dock-label', undefined, [entry.label]), el('span', 'dock-kbd', undefined, [entry.key]));
    btn.addEventListener('click', () => {
      if (entry.action === 'build') toggleBuildPalette(btn);
      else toggleFloatPanel(entry.action);
    });
    dock.append(btn);
  }
  return dock;
}

export function createFloatPanel(entry: FloatPanelEntry): HTMLElement {
  const close = button('fp-close', '✕');
  close.dataset.panel = entry.id;
  close.addEventListener('click', () => closeFloatPanel(entry.id));
  const head = withChildren(
    el('div', 'fp-head'),
    el('div', 'fp-accent-bar'),
    icon(entry.icon, 18, 'var(--cyan)'),
    el('div', 'fp-title', undefined, [entry.title]),
    close,
  );
  const body = withChildren(el('div', 'fp-body'), el('div', 'ink-mute fp-loading', { id: entry.bodyId }, [tr('hud.loadingEllipsis')]));
  return withChildren(el('div', 'panel clip-cut hud-float-panel', { id: floatPanelId(entry.id) }), head, body);
}

export function onKeyDown(e: KeyboardEvent): void {
  const target = e.target;
  if (target instanceof HTMLInputElement || target instanceof HTMLTextAreaElement) return;
  const key = typeof e.key === 'string' ? e.key.toLowerCase() : '';
  if (Object.prototype.hasOwnProperty.call(KEY_ACTIONS, key)) KEY_ACTIONS[key]();
}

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
    else refreshPanel(id);
  }
}

/** The economy refresh: the open panel (other than the empire's, which follows its own events) reads again. */
export function refreshOpenPanel(): void {
  const open = HudState.openPanel;
  if (open !== null && open !== 'empire') refreshPanel(open);
}

export function closeFloatPanel(id: string): void {
  document.getElementById(floatPanelId(id))?.classList.remove('open');
  if (HudState.openPanel === id) {
    if (id === 'empire') detachEmpirePanel();
    HudState.openPanel = null;
  }
}
