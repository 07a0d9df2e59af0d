// HUD frame. Interim stub: replaced by the HUD issue; every operation does nothing.
import type { EconomyState, Planet, WarehouseInventory } from '../core/types';

export interface HudCallbacks {
  onCardSelect?: (tool: string) => void;
  onPlacementCancel?: () => void;
  onResearchTech?: (techId: string) => void;
  onEnterSurface?: () => void;
  onExitSurface?: () => void;
  onLogout?: () => void;
}

export function createHud(_callbacks: HudCallbacks): void {}
export function destroyHud(): void {}
export function setSurfaceMode(_on: boolean): void {}
export function syncSurfaceHud(_planet: Planet): void {}
export function showPlanetBar(_name: string): void {}
export function hidePlanetBar(): void {}
export function updateResourceCells(_eco: EconomyState | null): void {}
export function updateWarehouseCells(_inventory: WarehouseInventory): void {}
export function revealAdminButton(_onClick: () => void): void {}
export function setPlayerBadge(_name: string): void {}
export function toggleFloatPanel(_id: string): void {}
export function closeFloatPanel(_id: string): void {}
