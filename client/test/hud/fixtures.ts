// Shared helpers for the HUD's DOM tests.
import { vi } from 'vitest';
import { createHud, destroyHud, type HudCallbacks } from '../../hud/hud';
import { SurfaceState } from '../../surface/state';
import { HudState } from '../../hud/state';
import { InteriorState } from '../../interior/state';
import type { Planet } from '../../core/types';

/** A medium terran planet without resources; fields can be overridden. */
export const planet = (over: Partial<Planet> = {}): Planet => ({
  id: 'p1',
  name: 'Kessa',
  angle: 0,
  biome: 'terran',
  size: 'medium',
  resources: [],
  ...over,
});

export type CallbackSpies = { [K in keyof Required<HudCallbacks>]: ReturnType<typeof vi.fn> };

export function spies(): CallbackSpies {
  return {
    onCardSelect: vi.fn(),
    onPlacementCancel: vi.fn(),
    onResearchTech: vi.fn(),
    onEnterSurface: vi.fn(),
    onExitSurface: vi.fn(),
    onLogout: vi.fn(),
    onLogoutEverywhere: vi.fn(),
    onVisitPlanet: vi.fn(),
  };
}

/** A fresh document with a HUD built with spy callbacks. */
export function freshHud(): CallbackSpies {
  destroyHud();
  document.body.replaceChildren();
  document.body.className = '';
  resetSurface();
  const cb = spies();
  createHud(cb as HudCallbacks);
  return cb;
}

export function resetSurface(): void {
  SurfaceState.buildMode = false;
  SurfaceState.activePlanetId = null;
  SurfaceState.facilities = [];
  SurfaceState.planetStats = null;
  HudState.tutorialOpen = false;
  HudState.tutorialStepIdx = 0;
  InteriorState.active = false;
}

/** Presses a key on the given target (the document body when none). */
export function press(key: string, target: EventTarget = document.body): void {
  target.dispatchEvent(new KeyboardEvent('keydown', { key, bubbles: true }));
}

export const openPanels = (): string[] =>
  [...document.querySelectorAll('.hud-float-panel.open')].map((p) => p.id.replace('hud-fp-', ''));

export const text = (id: string): string | null | undefined => document.getElementById(id)?.textContent;

export const NNBSP = '\u202f';
