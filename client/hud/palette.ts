// Build palette and placement bar. The palette lists what can be built, by category, with the
// demolish switch and the way back off the surface; the placement bar explains the chosen tool
// (name, hint, cost and the balance after paying). The HUD only records and shows the tool: the
// clicks on the planet that place, link or demolish belong to the surface, which learns the tool
// through the callbacks. Nothing here checks the credits: a balance below zero is only shown, and
// the service refuses what the company cannot pay for.
import { tr } from '../core/locale';
import { isToolLocked, ResearchUnlocks, unlockedTools } from '@vexmoor/rules/research';
import { FacilityCatalogue, type FacilityEntry } from './catalogue';
import { button, el } from '../core/dom';
import { withChildren } from './dom';
import { icon } from './icons';
import { HudState } from './state';

export const PALETTE_ID = 'hud-build-palette';
export const PLACEMENT_BAR_ID = 'hud-placement-bar';
export const DEMOLISH_BUTTON_ID = 'hud-demolish-btn';
export const EXIT_SURFACE_BUTTON_ID = 'hud-exit-surface';

/** The demolish tool's name in `paletteTool`. */
export const DELETE_TOOL = 'delete';

/** The palette's categories and their cards, in order. */
export const PaletteCategories: readonly { label: string; types: readonly string[] }[] = [
  { get label() { return tr('palette.extraction'); }, types: ['mining_building'] },
  { get label() { return tr('palette.logistics'); }, types: ['route'] },
];

const PLACE_HINT = (): string => tr('palette.placeHint');
const ROUTE_HINT = (): string => tr('palette.routeHint');

const catalogueEntry = (type: string): FacilityEntry | null =>
  Object.prototype.hasOwnProperty.call(FacilityCatalogue, type) ? FacilityCatalogue[type] : null;

const cards = (): HTMLElement[] => [...document.querySelectorAll<HTMLElement>(`#${PALETTE_ID} .hud-build-card`)];

const setText = (id: string, text: string): void => {
  const node = document.getElementById(id);
  if (node) node.textContent = text;
};

// ---------------------------------------------------------------- building

/** One card; null for a type the catalogue does not know. */
function createCard(type: string): HTMLElement | null {
  const entry = catalogueEntry(type);
  if (!entry) return null;
  const locked = isToolLocked(type, []);
  const card = el('div', locked ? 'hud-build-card locked' : 'hud-build-card');
  card.dataset.facType = type;

  const iconSlot = el('div', 'bc-icon');
  iconSlot.append(icon(entry.icon, 20, entry.color));
  const info = withChildren(el('div', 'bc-info'), el('div', 'bc-name', undefined, [entry.label]), el('div', 'bc-prod ink-mute', undefined, [entry.prod]));
  const cost = el('div', 'bc-cost');
  // only a card that research can lock carries the mark; unlocked, it is hidden but keeps its place
  if (locked) cost.append(el('span', 'bc-lock', undefined, ['🔒']), ' ');
  cost.append(`${entry.cost}¢`);
  // a locked card says which research opens it (shown while the card is locked)
  const techs = ResearchUnlocks.filter((row) => row.tool === type).map((row) => tr(`tech.${row.tech}.name`));
  if (techs.length > 0) info.append(el('div', 'bc-lock-reason', undefined, [tr('palette.lockedBy', { tech: techs.join(', ') })]));

  card.append(iconSlot, info, cost);
  card.addEventListener('click', () => onCardClick(card, type));
  return card;
}

/** The palette, built closed with the cards that research locks marked `locked`. */
export function createBuildPalette(): HTMLElement {
  const palette = el('div', 'panel clip-cut hud-build-palette', { id: PALETTE_ID });
  const inner = el('div', 'bp-inner');
  inner.append(el('div', 'label-up text-cyan bp-title', undefined, [tr('palette.title')]));
  for (const category of PaletteCategories) {
    inner.append(el('div', 'bp-cat-label', undefined, [category.label]));
    for (const type of category.types) {
      const card = createCard(type);
      if (card) inner.append(card);
    }
  }

  const demolish = button('bp-action-btn bp-demolish', undefined, { id: DEMOLISH_BUTTON_ID });
  demolish.append(icon('alert', 12, 'var(--danger)'), tr('palette.demolish'));
  demolish.addEventListener('click', () => onDemolishClick(demolish));
  const leave = button('bp-action-btn bp-surface', tr('palette.surface'), { id: EXIT_SURFACE_BUTTON_ID });
  leave.addEventListener('click', () => HudState.callbacks.onExitSurface?.());
  inner.append(withChildren(el('div', 'bp-footer'), demolish, leave));

  palette.append(inner);
  palette.addEventListener('animationend', (e) => {
    // The slide-out ends: stop displaying the palette (a child's animation bubbles here too).
    if (e.target === palette && palette.classList.contains('closing')) palette.classList.remove('closing');
  });
  return palette;
}

/** The placement bar, shown only while it carries `active`. */
export function createPlacementBar(): HTMLElement {
  const cancel = button('pb-cancel-btn', tr('palette.cancel'), { id: 'pb-cancel' });
  cancel.addEventListener('click', () => {
    cancelPlacement();
    HudState.callbacks.onPlacementCancel?.();
  });
  return withChildren(
    el('div', 'panel clip-cut hud-placement-bar', { id: PLACEMENT_BAR_ID }),
    el('div', 'pb-icon', { id: 'pb-icon-svg' }),
    withChildren(
      el('div', 'pb-text'),
      el('div', 'label-up pb-name', { id: 'pb-name' }, [tr('palette.placementMode')]),
      el('div', 'mono ink-mute pb-hint', { id: 'pb-hint' }, [tr('palette.clickPlanet')]),
    ),
    withChildren(
      el('div', 'pb-figures'),
      el('div', 'mono text-amber pb-cost', { id: 'pb-cost' }, ['—']),
      el('div', 'mono ink-mute pb-balance', { id: 'pb-balance' }, ['—']),
    ),
    cancel,
  );
}

// ---------------------------------------------------------------- clicks

function onCardClick(card: HTMLElement, type: string): void {
  if (card.classList.contains('locked')) return;
  if (HudState.paletteTool === type) {
    cancelPlacement();
    HudState.callbacks.onPlacementCancel?.();
    return;
  }
  selectTool(type);
  HudState.callbacks.onCardSelect?.(type);
}

function onDemolishClick(demolish: HTMLElement): void {
  const on = demolish.classList.toggle('active');
  if (on) {
    HudState.paletteTool = DELETE_TOOL;
    // A click on the planet now demolishes: nothing may still announce a placement.
    for (const card of cards()) {
      card.classList.add('dimmed');
      card.classList.remove('selected');
    }
    document.getElementById(PLACEMENT_BAR_ID)?.classList.remove('active');
    HudState.callbacks.onCardSelect?.(DELETE_TOOL);
  } else {
    HudState.paletteTool = null;
    for (const card of cards()) card.classList.remove('dimmed');
    HudState.callbacks.onPlacementCancel?.();
  }
}

// ---------------------------------------------------------------- operations

/** Makes `type` the palette's tool: marks its card, shows the placement bar with its name and hint. */
export function selectTool(type: string): void {
  HudState.paletteTool = type;
  // one tool at a time: choosing a card ends the demolish look
  document.getElementById(DEMOLISH_BUTTON_ID)?.classList.remove('active');
  for (const card of cards()) {
    if (card.classList.contains('locked')) continue;
    const chosen = card.dataset.facType === type;
    card.classList.toggle('selected', chosen);
    card.classList.toggle('dimmed', !chosen);
  }

  const bar = document.getElementById(PLACEMENT_BAR_ID);
  bar?.classList.add('active');
  const entry = catalogueEntry(type);
  if (entry) {
    document.getElementById('pb-icon-svg')?.replaceChildren(icon(entry.icon, 20, entry.color));
    setText('pb-name', tr('palette.mode', { name: entry.label }));
  }
  if (type === 'route') {
    setText('pb-hint', ROUTE_HINT());
    setText('pb-cost', tr('palette.free'));
    setText('pb-balance', '');
  } else {
    setText('pb-hint', PLACE_HINT());
  }
}

/** Chooses `type` and shows its cost and the balance left after paying it; a negative balance is only shown. */
export function showPlacementCost(type: string, credits: number): void {
  const entry = catalogueEntry(type);
  if (!entry) return;
  selectTool(type);
  setText('pb-cost', `\u2212${entry.cost} ¢`);
  followPlacementBalance(credits);
}

/** The balance moved (an economy refresh): the placement bar's "balance after" follows it. */
export function followPlacementBalance(credits: number): void {
  const type = HudState.paletteTool;
  if (type === null || type === DELETE_TOOL || type === 'route' || !Number.isFinite(credits)) return;
  const entry = catalogueEntry(type);
  if (!entry) return;
  setText('pb-balance', tr('palette.balanceAfter', { amount: credits - entry.cost }));
}

/** Ends the placement or demolish mode: no tool, no card marks, placement bar and demolish look off. */
export function cancelPlacement(): void {
  HudState.paletteTool = null;
  for (const card of document.querySelectorAll('.hud-build-card')) card.classList.remove('selected', 'dimmed');
  document.getElementById(PLACEMENT_BAR_ID)?.classList.remove('active');
  document.getElementById(DEMOLISH_BUTTON_ID)?.classList.remove('active');
}

/** Locks exactly the cards whose tool no researched technology unlocks; other cards are left alone. */
export function applyResearchLocks(unlockedTechs: readonly string[]): void {
  const tools = unlockedTools(unlockedTechs);
  for (const card of cards()) {
    const type = card.dataset.facType ?? '';
    if (!ResearchUnlocks.some((row) => row.tool === type)) continue;
    const locked = !tools.has(type);
    card.classList.toggle('locked', locked);
    card.querySelector('.bc-lock')?.classList.toggle('bc-lock-off', !locked);
  }
}

/** Opens the palette, or closes it when it is open. */
export function toggleBuildPalette(buildButton: HTMLElement | null): void {
  const palette = document.getElementById(PALETTE_ID);
  if (!palette) return;
  if (palette.classList.contains('open')) {
    closeBuildPalette(buildButton);
    return;
  }
  palette.classList.remove('closing');
  palette.classList.add('open');
  buildButton?.classList.add('dock-active');
}

/** Slides the palette out when it is open; `closing` stays until the slide-out has ended. */
export function closeBuildPalette(buildButton?: HTMLElement | null): void {
  const palette = document.getElementById(PALETTE_ID);
  if (!palette || !palette.classList.contains('open')) return;
  palette.classList.remove('open');
  palette.classList.add('closing');
  buildButton?.classList.remove('dock-active');
}
