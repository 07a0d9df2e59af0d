// The ROUTES panel: the company's transport routes, planet by planet (what each joins, its drone),
// and its sales routes (source warehouse, share, what it brought at the last tick), each with a
// way to fly to its planet and to delete it after a confirmation. Read again whenever the panel
// opens and, while it is open, at every economy refresh; an older read never draws over a newer one.
import { deleteRoute, deleteShipRoute, getCompanyRoutes, getShipRoutes } from '../core/api';
import { tr } from '../core/locale';
import { isCurrentSession, SessionState } from '../core/state';
import type { CompanyRoute, Id, ShipRoute } from '../core/types';
import { SystemObjects } from '../system/context';
import { FacilityCatalogue } from './catalogue';
import { button, el } from '../core/dom';
import { confirmBeforeAction, withChildren } from './dom';
import { finiteNumber } from '../core/guards';
import { readableShipRoutes, routeRevenue, perMinuteFactor, MARKET_TICK_SECONDS } from './market';
import { showNotice } from './notice';
import { orderedReads, registerPanelRefresh } from './panelRefresh';
import { HudState } from './state';

export const ROUTES_CONTENT_ID = 'routes-content';

/** A drone flies each transport route out and back. */
const DRONES_PER_ROUTE = 1;

/** What the panel shows; a list the service could not give is null. */
export interface RoutesData {
  transport: CompanyRoute[] | null;
  sales: ShipRoute[] | null;
}

function planetName(planetId: Id): string {
  for (const ring of SessionState.currentSystem?.rings ?? []) {
    for (const planet of ring?.planets ?? []) if (planet?.id === planetId) return String(planet.name ?? planetId);
  }
  return String(planetId);
}

const facilityLabel = (type: string): string =>
  Object.prototype.hasOwnProperty.call(FacilityCatalogue, type) ? FacilityCatalogue[type].label : type;

function goButton(planetId: Id): HTMLButtonElement {
  const go = button('rp-go-btn', tr('routes.go'));
  go.title = tr('routes.goHint', { planet: planetName(planetId) });
  go.addEventListener('click', () => HudState.callbacks.onVisitPlanet?.(planetId));
  return go;
}

function deleteButton(onConfirmed: () => void): HTMLButtonElement {
  const del = button('rp-del-btn', '✕');
  del.title = tr('routes.delete');
  confirmBeforeAction(del, tr('routes.deleteConfirm'), onConfirmed);
  return del;
}

const isRoute = (r: unknown): r is CompanyRoute => !!r && typeof r === 'object' && (r as CompanyRoute).id !== undefined && (r as CompanyRoute).planetId !== undefined;

function transportSection(routes: CompanyRoute[] | null, onDelete: (kind: 'transport' | 'sales', id: Id) => void): HTMLElement {
  const section = withChildren(el('div', 'fp-section rp-section'), el('div', 'fp-section-title rp-section-title', undefined, [tr('routes.transportTitle')]));
  if (routes === null) return withChildren(section, el('div', 'rp-empty rp-failed', undefined, [tr('routes.unreadable')]));
  const list = routes.filter(isRoute);
  if (list.length === 0) return withChildren(section, el('div', 'rp-empty', undefined, [tr('routes.noTransport', { tech: tr('tech.basic_transport.name') })]));
  const byPlanet = new Map<Id, CompanyRoute[]>();
  for (const r of list) {
    const group = byPlanet.get(r.planetId) ?? [];
    group.push(r);
    byPlanet.set(r.planetId, group);
  }
  for (const [planetId, group] of byPlanet) {
    const block = withChildren(
      el('div', 'rp-planet'),
      withChildren(el('div', 'rp-planet-head'), el('span', 'rp-planet-name', undefined, [planetName(planetId)]), goButton(planetId)),
    );
    for (const r of group) {
      block.append(
        withChildren(
          el('div', 'rp-row rp-transport'),
          el('span', 'rp-link', undefined, [`${facilityLabel(String(r.fromFacilityType))} → ${facilityLabel(String(r.toFacilityType))}`]),
          el('span', 'rp-drones ink-mute', undefined, [tr('routes.drones', { n: DRONES_PER_ROUTE })]),
          deleteButton(() => onDelete('transport', r.id)),
        ),
      );
    }
    section.append(block);
  }
  return section;
}

function salesSection(routes: ShipRoute[] | null, onDelete: (kind: 'transport' | 'sales', id: Id) => void): HTMLElement {
  const section = withChildren(el('div', 'fp-section rp-section'), el('div', 'fp-section-title rp-section-title', undefined, [tr('routes.salesTitle')]));
  if (routes === null) return withChildren(section, el('div', 'rp-empty rp-failed', undefined, [tr('routes.unreadable')]));
  const list = readableShipRoutes(routes);
  if (list.length === 0) return withChildren(section, el('div', 'rp-empty', undefined, [tr('routes.noSales')]));
  const prices = SystemObjects.galacticMarket?.basePrices ?? {};
  const factor = perMinuteFactor(MARKET_TICK_SECONDS);
  for (const r of list) {
    const sold = r.soldLastTick && typeof r.soldLastTick === 'object' ? Object.keys(r.soldLastTick) : [];
    let perMinute = 0;
    for (const type of sold) {
      const price = Object.prototype.hasOwnProperty.call(prices, type) ? finiteNumber(prices[type]) : null;
      perMinute += routeRevenue(r, type, null, null, price, factor);
    }
    const planetId = r.planetId;
    section.append(
      withChildren(
        el('div', 'rp-row rp-sale'),
        el('span', 'rp-link', undefined, [`${planetId === undefined ? '—' : planetName(planetId)} · ${facilityLabel('warehouse')}`]),
        el('span', 'rp-share ink-mute mono', undefined, [`${finiteNumber(r.percentToSend) ?? '—'} %`]),
        el('span', 'rp-revenue text-green mono', undefined, [`+${perMinute} ¢/min`]),
        planetId === undefined ? el('span') : goButton(planetId),
        deleteButton(() => onDelete('sales', r.id)),
      ),
    );
  }
  return section;
}

/** Replaces the panel's content (nothing happens without it). */
export function renderRoutesPanel(data: RoutesData, onDelete: (kind: 'transport' | 'sales', id: Id) => void): void {
  const content = document.getElementById(ROUTES_CONTENT_ID);
  if (!content) return;
  content.className = 'rp-content';
  content.replaceChildren(transportSection(data.transport, onDelete), salesSection(data.sales, onDelete));
}

const routesReads = orderedReads();

/**
 * Reads both lists again and redraws; a list that cannot be read says so, the other still shows.
 * An answer is dropped once a read started after it has drawn.
 */
export async function refreshRoutesPanel(): Promise<void> {
  const session = SessionState.generation;
  const mayDraw = routesReads();
  const [transport, sales] = await Promise.all([
    getCompanyRoutes().then(
      (r) => (Array.isArray(r) ? r : []),
      () => null,
    ),
    getShipRoutes().then(
      (r) => (Array.isArray(r) ? r : []),
      () => null,
    ),
  ]);
  if (!isCurrentSession(session) || !mayDraw()) return;
  renderRoutesPanel({ transport, sales }, (kind, id) => {
    const request = kind === 'transport' ? deleteRoute(id) : deleteShipRoute(id);
    request
      .catch((err: unknown) => {
        if (isCurrentSession(session)) showNotice(err instanceof Error ? err.message : String(err), true);
      })
      .then(() => refreshRoutesPanel())
      .catch((err: unknown) => console.error('[routes] redraw failed:', err));
  });
}

registerPanelRefresh('routes', refreshRoutesPanel);
