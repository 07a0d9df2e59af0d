// Market panel. Interim seam until the market panel issue lands.
import type { GalacticMarket, Id, ShipRoute, WarehouseInventory } from '../core/types';

export function renderMarketPanel(
  _market: GalacticMarket | null,
  _routes: ShipRoute[],
  _inventories: Map<Id, WarehouseInventory>,
  _tickSeconds: number,
  _onDelete: (routeId: Id) => void,
): void {}

export async function refreshMarketPanel(): Promise<void> {}

/** The scene's click on the market station. */
export function openMarketFromScene(): void {}
