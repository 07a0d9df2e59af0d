// Market panel: the system market's base prices and the company's active sales routes, each with
// the stock of its source warehouse and what that stock brings per minute at the current share.
// The panel keeps no state: every render replaces its content, and an older read never draws over a newer one.
import { tr } from '../core/locale';
import { deleteShipRoute, getShipRoutes, getWarehouseInventory } from '../core/api';
import { isCurrentSession, SessionState } from '../core/state';
import type { GalacticMarket, Id, ShipRoute, WarehouseInventory } from '../core/types';
import { SystemObjects } from '../system/context';
import { button, el } from '../core/dom';
import { withChildren } from './dom';
import { finiteNumber } from '../core/guards';
import { toggleFloatPanel } from './dock';
import { orderedReads, registerPanelRefresh } from './panelRefresh';

export const MARKET_ROWS_ID = 'market-rows';

/** Every caller renders with the service's 5 s tick. */
export const MARKET_TICK_SECONDS = 5;

/** Long names of resource types in this panel; any other type is shown by its raw type string. */
export const MarketResourceNames: Readonly<Record<string, string>> = {
  get metal_ore() { return tr('resource.long.metal_ore'); },
  get metal_ingot() { return tr('resource.long.metal_ingot'); },
  get metal_plate() { return tr('resource.long.metal_plate'); },
};

export function marketResourceName(type: string): string {
  return Object.prototype.hasOwnProperty.call(MarketResourceNames, type) ? MarketResourceNames[type] : type;
}

/** Ticks in one minute: 60 / tick length, rounded (12 for 5 s). */
export function perMinuteFactor(tickSeconds: number): number {
  return Math.round(60 / tickSeconds);
}

/**
 * Credits a minute that a route brings from one stock: the units shipped each tick (share of the
 * stock, rounded down) times the base price (0 when the market does not buy it) times the ticks a minute.
 */
export function routeRevenuePerMinute(amount: number, percent: number, price: number | null, factor: number): number {
  const shipped = Math.floor((amount * percent) / 100);
  return shipped * (price ?? 0) * factor;
}

/**
 * What a route brings from one resource, per minute: what the service says it sold at the last
 * tick, at the base price. The stock read now is what that sale left, so the share of it is used
 * only when the service reports no sales at all (an older service).
 */
export function routeRevenue(
  route: ShipRoute,
  type: string,
  amount: number | null,
  percent: number | null,
  price: number | null,
  factor: number,
): number {
  const sold = route.soldLastTick;
  if (sold && typeof sold === 'object') {
    const units = Object.prototype.hasOwnProperty.call(sold, type) ? finiteNumber(sold[type]) : 0;
    return (units ?? 0) * (price ?? 0) * factor;
  }
  return amount === null || percent === null ? 0 : routeRevenuePerMinute(amount, percent, price, factor);
}

function basePrice(market: GalacticMarket, type: string): number | null {
  const prices = market.basePrices;
  if (!prices || typeof prices !== 'object' || !Object.prototype.hasOwnProperty.call(prices, type)) return null;
  return finiteNumber(prices[type]);
}

const isId = (v: unknown): v is Id => typeof v === 'string' || (typeof v === 'number' && Number.isFinite(v));

/** The sales routes that can be shown: objects with an id (anything else in the list is left out). */
export function readableShipRoutes(list: unknown): ShipRoute[] {
  if (!Array.isArray(list)) return [];
  return list.filter((r): r is ShipRoute => !!r && typeof r === 'object' && isId((r as ShipRoute).id));
}

/** Plain number text: no grouping (the panel's figures are small), "—" for what is unreadable. */
const plain = (n: number | null): string => (n === null ? '—' : String(n));

function priceSection(market: GalacticMarket): HTMLElement {
  const table = el('table', 'mp-price-table');
  const prices = market.basePrices && typeof market.basePrices === 'object' ? market.basePrices : {};
  for (const type of Object.keys(prices)) {
    const row = el('tr');
    row.append(el('td', 'mp-res', undefined, [marketResourceName(type)]), el('td', 'mp-price', undefined, [`${plain(finiteNumber(prices[type]))} ¢/u`]));
    table.append(row);
  }
  return withChildren(el('div', 'fp-section mp-section'), el('div', 'fp-section-title mp-section-title', undefined, [tr('market.prices')]), table);
}

function routeBlock(
  market: GalacticMarket,
  route: ShipRoute,
  inventory: WarehouseInventory | undefined,
  factor: number,
  onDelete: (routeId: Id) => void,
): HTMLElement {
  const del = button('mp-del-btn', '✕');
  del.dataset.routeId = String(route.id);
  del.addEventListener('click', () => onDelete(route.id));
  const block = withChildren(
    el('div', 'mp-route'),
    withChildren(el('div', 'mp-route-head'), el('span', 'label-up mp-route-label', undefined, [tr('market.activeRoute')]), del),
  );
  const percent = finiteNumber(route.percentToSend);
  const entries = Array.isArray(inventory) ? inventory : [];
  if (entries.length === 0) {
    block.append(el('div', 'mp-route-row ink-mute mp-route-empty', undefined, [tr('market.emptyWarehouse')]));
    return block;
  }
  for (const entry of entries) {
    const type = String(entry?.resourceType ?? '');
    const amount = finiteNumber(entry?.amount);
    const revenue = routeRevenue(route, type, amount, percent, basePrice(market, type), factor);
    block.append(
      withChildren(
        el('div', 'mp-route-row'),
        el('span', 'mp-route-res', undefined, [marketResourceName(type)]),
        el('span', 'mp-route-pct ink-mute', undefined, [`${plain(percent)}%`]),
        el('span', 'mp-route-stock ink-mute', undefined, [`${plain(amount)} u`]),
        el('span', 'mp-route-rev text-green', undefined, [`+${revenue} ¢/min`]),
      ),
    );
  }
  return block;
}

/** Replaces the content of `market-rows`: prices and sales routes, or the no-market text. */
export function renderMarketPanel(
  market: GalacticMarket | null,
  routes: ShipRoute[],
  inventories: Map<Id, WarehouseInventory>,
  tickSeconds: number,
  onDelete: (routeId: Id) => void,
): void {
  const rows = document.getElementById(MARKET_ROWS_ID);
  if (!rows) return;
  rows.className = 'mp-rows';
  if (!market) {
    const empty = el('div', 'mp-empty');
    empty.append(tr('market.noMarket'), el('br'), tr('market.explore'));
    rows.replaceChildren(empty);
    return;
  }
  const factor = perMinuteFactor(tickSeconds);
  const title = el('div', 'fp-section-title mp-section-title', undefined, [tr('market.activeSales')]);
  title.append(el('span', 'ink-mute mp-tick-note', undefined, [`(tick ${tickSeconds}s · ×${factor}/min)`]));
  const sales = withChildren(el('div', 'fp-section mp-section'), title);
  const list = readableShipRoutes(routes);
  if (list.length === 0) sales.append(el('div', 'mp-empty-routes', undefined, [tr('market.noSales')]));
  for (const route of list) sales.append(routeBlock(market, route, inventories.get(route.fromWarehouseId), factor, onDelete));
  rows.replaceChildren(priceSection(market), sales);
}

const marketReads = orderedReads();

/**
 * Reads the routes and their warehouses' stock again and redraws; failed reads count as empty.
 * Answers that arrive after the session ended, or after a read started later has drawn, are dropped.
 */
export async function refreshMarketPanel(): Promise<void> {
  const session = SessionState.generation;
  const mayDraw = marketReads();
  const market = SystemObjects.galacticMarket;
  const routes = await getShipRoutes().then(readableShipRoutes, () => [] as ShipRoute[]);
  // routes sharing a source warehouse share one request and one map entry
  const warehouses = [...new Set(routes.map((r) => r.fromWarehouseId).filter(isId))];
  const stocks = await Promise.all(
    warehouses.map((id) =>
      getWarehouseInventory(id).then(
        (inventory) => (Array.isArray(inventory) ? inventory : []),
        () => [] as WarehouseInventory,
      ),
    ),
  );
  if (!isCurrentSession(session) || !mayDraw()) return;
  const inventories = new Map<Id, WarehouseInventory>(warehouses.map((id, i) => [id, stocks[i]]));
  renderMarketPanel(market, routes, inventories, MARKET_TICK_SECONDS, (routeId) => {
    deleteShipRoute(routeId)
      .catch(() => {})
      .then(() => refreshMarketPanel())
      .catch((err: unknown) => console.error('[market] redraw failed:', err));
  });
}

/** The scene's click on the market station: open (it then reads again) or close the panel. */
export function openMarketFromScene(): void {
  toggleFloatPanel('market');
}

registerPanelRefresh('market', refreshMarketPanel);
