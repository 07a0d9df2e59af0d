// Build palette and placement bar: the palette's frame, its sliding open and closed, and the end of
// a placement. The cards, the demolish switch and the placement bar's contents come with the
// palette's own issue; until then `showPlacementCost` and `applyResearchLocks` do nothing.
import { el } from './dom';
import { HudState } from './state';

export const PALETTE_ID = 'hud-build-palette';
export const PLACEMENT_BAR_ID = 'hud-placement-bar';

/** The palette, built closed: a column that the cards are written into. */
export function createBuildPalette(): HTMLElement {
  const palette = el('div', 'panel clip-cut hud-build-palette', undefined, PALETTE_ID);
  const inner = el('div', 'bp-inner');
  inner.append(el('div', 'label-up text-cyan bp-title', 'CONSTRUCTION'));
  palette.append(inner);
  palette.addEventListener('animationend', (e) => {
    // The slide-out ends: stop displaying the palette (a child's animation bubbles here too).
    if (e.target === palette && palette.classList.contains('closing')) palette.classList.remove('closing');
  });
  return palette;
}

/** The placement bar, shown only while it carries `active`. */
export function createPlacementBar(): HTMLElement {
  return el('div', 'panel clip-cut hud-placement-bar', undefined, PLACEMENT_BAR_ID);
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

/** Ends the placement or demolish mode: no tool, no card marks, placement bar and demolish look off. */
export function cancelPlacement(): void {
  HudState.paletteTool = null;
  for (const card of document.querySelectorAll('.hud-build-card')) card.classList.remove('selected', 'dimmed');
  document.getElementById(PLACEMENT_BAR_ID)?.classList.remove('active');
  document.getElementById('hud-demolish-btn')?.classList.remove('active');
}

/** Interim seam: shows the chosen tool's cost and the balance after it (palette issue). */
export function showPlacementCost(_tool: string, _credits: number): void {}

/** Interim seam: locks the cards whose technology is not researched yet (palette issue). */
export function applyResearchLocks(_unlocked: string[]): void {}
