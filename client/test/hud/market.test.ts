import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

vi.mock('../../core/api', async (importOriginal) => ({
  ...(await importOriginal<typeof import('../../core/api')>()),
  getShipRoutes: vi.fn(),
  getWarehouseInventory: vi.fn(),
  deleteShipRoute: vi.fn(),
}));

import * as api from '../../core/api';
import { openMarketFromScene, refreshMarketPanel, renderMarketPanel } from '../../hud/market';
import { SystemObjects } from '../../system/context';
import { SessionState } from '../../core/state';
import type { GalacticMarket, ShipRoute, WarehouseInventory } from '../../core/types';
import { freshHud, openPanels } from './fixtures';
import { refreshOpenPanel, toggleFloatPanel } from '../../hud/dock';

const getShipRoutes = vi.mocked(api.getShipRoutes);
const getWarehouseInventory = vi.mocked(api.getWarehouseInventory);
const deleteShipRoute = vi.mocked(api.deleteShipRoute);

const market = (basePrices: Record<string, number> = { metal_ore: 3, metal_ingot: 8, metal_plate: 15 }): GalacticMarket => ({
  id: 'gm-1',
  orbitAngle: 0.4,
  basePrices,
});

const rows = (): HTMLElement => document.getElementById('market-rows') as HTMLElement;
const cells = (selector: string): string[] => [...rows().querySelectorAll(selector)].map((n) => n.textContent ?? '');
/** Each route row as [name, share, stock, revenue]. */
const routeRows = (): string[][] =>
  [...rows().querySelectorAll('.mp-route-row')].map((r) => (r.children.length ? [...r.children].map((c) => c.textContent ?? '') : [r.textContent ?? '']));

beforeEach(() => {
  freshHud();
  SystemObjects.galacticMarket = null;
  getShipRoutes.mockReset();
  getWarehouseInventory.mockReset();
  deleteShipRoute.mockReset();
});
afterEach(() => {
  SystemObjects.galacticMarket = null;
});

describe('renderMarketPanel', () => {
  it('without a market shows only the no-market text', () => {
    renderMarketPanel(null, [{ id: 's-1', fromWarehouseId: 'f-2', percentToSend: 25 }], new Map(), 5, () => {});
    expect(rows().querySelector('.mp-empty')?.textContent).toBe('Aucun marché galactique détecté dans ce système.Explorez pour en trouver un.');
    expect(rows().querySelector('.mp-empty br')).not.toBeNull();
    expect(rows().querySelector('.mp-section')).toBeNull();
  });

  it('lists the base prices in the map order, long names for known types and raw names for others', () => {
    renderMarketPanel(market({ metal_plate: 15, helium_3: 42, metal_ore: 3 }), [], new Map(), 5, () => {});
    expect(cells('.mp-price-table .mp-res')).toEqual(['Plaque de métal', 'helium_3', 'Minerai de métal']);
    expect(cells('.mp-price-table .mp-price')).toEqual(['15 ¢/u', '42 ¢/u', '3 ¢/u']);
    expect(cells('.mp-section-title')).toEqual(['PRIX DU MARCHÉ', 'VENTES ACTIVES (tick 5s · ×12/min)']);
    expect(cells('.mp-empty-routes')).toEqual(['Aucune route de vente active.']);
  });

  // stock, share, price table → the row the route shows
  const revenueCases: [string, WarehouseInventory, number, Record<string, number>, string[][]][] = [
    ['25% of 100 ore at 3', [{ resourceType: 'metal_ore', amount: 100 }], 25, { metal_ore: 3 }, [['Minerai de métal', '25%', '100 u', '+900 ¢/min']]],
    ['7 units at 25% ship 1 a tick', [{ resourceType: 'metal_plate', amount: 7 }], 25, { metal_plate: 15 }, [['Plaque de métal', '25%', '7 u', '+180 ¢/min']]],
    ['no base price earns nothing', [{ resourceType: 'metal_ingot', amount: 40 }], 50, { metal_ore: 3 }, [['Lingot de métal', '50%', '40 u', '+0 ¢/min']]],
    ['an empty stock still has its row', [{ resourceType: 'metal_ore', amount: 0 }, { resourceType: 'metal_plate', amount: 12 }], 10, { metal_ore: 3, metal_plate: 15 }, [
      ['Minerai de métal', '10%', '0 u', '+0 ¢/min'],
      ['Plaque de métal', '10%', '12 u', '+180 ¢/min'],
    ]],
    ['unknown type shown raw', [{ resourceType: 'xenon', amount: 8 }], 100, { xenon: 2 }, [['xenon', '100%', '8 u', '+192 ¢/min']]],
    ['a large stock is written without grouping', [{ resourceType: 'metal_ore', amount: 123456 }], 100, { metal_ore: 3 }, [['Minerai de métal', '100%', '123456 u', '+4444416 ¢/min']]],
  ];
  it.each(revenueCases)('%s', (_what, inventory, percent, prices, expected) => {
    renderMarketPanel(market(prices), [{ id: 's-1', fromWarehouseId: 'f-2', percentToSend: percent }], new Map([['f-2', inventory]]), 5, () => {});
    expect(routeRows()).toEqual(expected);
  });

  it('per-minute factor follows the tick length', () => {
    renderMarketPanel(market(), [{ id: 's-1', fromWarehouseId: 'f-2', percentToSend: 100 }], new Map([['f-2', [{ resourceType: 'metal_ore', amount: 1 }]]]), 7, () => {});
    expect(cells('.mp-section-title')[1]).toBe('VENTES ACTIVES (tick 7s · ×9/min)');
    expect(routeRows()[0][3]).toBe('+27 ¢/min');
  });

  it('a route with an empty or missing inventory reads "Entrepôt vide"; blocks keep the route order', () => {
    const routes: ShipRoute[] = [
      { id: 's-1', fromWarehouseId: 'f-2', percentToSend: 25 },
      { id: 's-9', fromWarehouseId: 'f-7', percentToSend: 25 },
    ];
    renderMarketPanel(market(), routes, new Map([['f-2', []]]), 5, () => {});
    const blocks = [...rows().querySelectorAll('.mp-route')];
    expect(blocks.map((b) => b.querySelector<HTMLElement>('.mp-del-btn')?.dataset.routeId)).toEqual(['s-1', 's-9']);
    expect(blocks.map((b) => b.querySelector('.mp-route-row')?.textContent)).toEqual(['Entrepôt vide', 'Entrepôt vide']);
    expect(blocks.map((b) => b.querySelector('.mp-route-head .label-up')?.textContent)).toEqual(['Route active', 'Route active']);
  });

  it('the delete button hands its route id to the handler', () => {
    const onDelete = vi.fn();
    renderMarketPanel(market(), [{ id: 's-4', fromWarehouseId: 'f-2', percentToSend: 25 }], new Map(), 5, onDelete);
    rows().querySelector<HTMLButtonElement>('.mp-del-btn')!.click();
    expect(onDelete).toHaveBeenCalledExactlyOnceWith('s-4');
  });

  it('service text is shown as text', () => {
    const hostile = '<img src=x onerror=alert(1)>';
    renderMarketPanel(market({ [hostile]: 1 }), [{ id: 's-1', fromWarehouseId: 'f-2', percentToSend: 25 }], new Map([['f-2', [{ resourceType: hostile, amount: 4 }]]]), 5, () => {});
    expect(rows().querySelector('img')).toBeNull();
    expect(cells('.mp-res')).toEqual([hostile]);
    expect(routeRows()[0][0]).toBe(hostile);
  });

  it('does nothing without the panel body', () => {
    document.getElementById('market-rows')!.remove();
    expect(() => renderMarketPanel(market(), [], new Map(), 5, () => {})).not.toThrow();
  });
});

describe('refreshMarketPanel', () => {
  it('reads routes and each source warehouse once; a failed inventory counts as empty', async () => {
    SystemObjects.galacticMarket = market();
    getShipRoutes.mockResolvedValue([
      { id: 's-1', fromWarehouseId: 'f-2', percentToSend: 25 },
      { id: 's-2', fromWarehouseId: 'f-2', percentToSend: 50 },
      { id: 's-3', fromWarehouseId: 'f-5', percentToSend: 25 },
    ]);
    getWarehouseInventory.mockImplementation(async (id) => {
      if (id === 'f-5') throw new Error('Entrepôt introuvable');
      return [{ resourceType: 'metal_ore', amount: 100 }];
    });
    await refreshMarketPanel();
    expect(getWarehouseInventory.mock.calls.map((c) => c[0]).sort()).toEqual(['f-2', 'f-5']);
    expect(routeRows()).toEqual([
      ['Minerai de métal', '25%', '100 u', '+900 ¢/min'],
      ['Minerai de métal', '50%', '100 u', '+1800 ¢/min'],
      ['Entrepôt vide'],
    ]);
  });

  it('failed route read shows no routes', async () => {
    SystemObjects.galacticMarket = market();
    getShipRoutes.mockRejectedValue(new Error('Erreur réseau'));
    await refreshMarketPanel();
    expect(cells('.mp-empty-routes')).toEqual(['Aucune route de vente active.']);
    expect(getWarehouseInventory).not.toHaveBeenCalled();
  });

  it('deleting asks the service and redraws; a failed delete redraws too', async () => {
    SystemObjects.galacticMarket = market();
    let routes: ShipRoute[] = [{ id: 's-1', fromWarehouseId: 'f-2', percentToSend: 25 }];
    getShipRoutes.mockImplementation(async () => routes);
    getWarehouseInventory.mockResolvedValue([{ resourceType: 'metal_ore', amount: 8 }]);
    deleteShipRoute.mockImplementationOnce(async () => {
      throw new Error('Accès refusé');
    });
    await refreshMarketPanel();
    rows().querySelector<HTMLButtonElement>('.mp-del-btn')!.click();
    await vi.waitFor(() => expect(getShipRoutes).toHaveBeenCalledTimes(2));
    await vi.waitFor(() => expect(rows().querySelectorAll('.mp-route')).toHaveLength(1));

    deleteShipRoute.mockImplementationOnce(async () => {
      routes = [];
    });
    rows().querySelector<HTMLButtonElement>('.mp-del-btn')!.click();
    await vi.waitFor(() => expect(cells('.mp-empty-routes')).toEqual(['Aucune route de vente active.']));
    expect(deleteShipRoute.mock.calls).toEqual([['s-1'], ['s-1']]);
  });

  it('entries of the route list that are not routes are left out; the panel still draws, also after a delete', async () => {
    SystemObjects.galacticMarket = market();
    const garbage = [null, 'text', { fromWarehouseId: 'f-9' }];
    let routes: unknown[] = [...garbage, { id: 's-1', fromWarehouseId: 'f-2', percentToSend: 25 }];
    getShipRoutes.mockImplementation(async () => routes as ShipRoute[]);
    getWarehouseInventory.mockResolvedValue([{ resourceType: 'metal_ore', amount: 8 }]);
    await refreshMarketPanel();
    expect(routeRows()).toEqual([['Minerai de métal', '25%', '8 u', '+72 ¢/min']]);
    expect(getWarehouseInventory.mock.calls.map((c) => c[0])).toEqual(['f-2']);

    // the redraw after a delete meets the same list (vitest fails the run on an unhandled rejection)
    deleteShipRoute.mockImplementationOnce(async () => {
      routes = [null];
    });
    rows().querySelector<HTMLButtonElement>('.mp-del-btn')!.click();
    await vi.waitFor(() => expect(cells('.mp-empty-routes')).toEqual(['Aucune route de vente active.']));
  });

  it('an answer that arrives after the session ended is dropped', async () => {
    SystemObjects.galacticMarket = market();
    let answer!: (routes: ShipRoute[]) => void;
    getShipRoutes.mockReturnValueOnce(new Promise((r) => (answer = r)));
    const pending = refreshMarketPanel();
    SessionState.generation += 1; // sign-out
    answer([{ id: 's-1', fromWarehouseId: 'f-2', percentToSend: 25 }]);
    getWarehouseInventory.mockResolvedValue([]);
    await pending;
    expect(rows().textContent).toBe('Chargement…');
  });

  // Two reads overlap: the one the market's load started (answered with the stock before the first
  // delivery) and the one a click started later (the stock now there). Whatever order the answers
  // come in, the panel ends on the later read's figures.
  it.each([
    ['the later read answers first', ['later', 'earlier']],
    ['the answers come in order', ['earlier', 'later']],
  ] as const)('overlapping reads: %s, the later read stays on screen', async (_name, order) => {
    SystemObjects.galacticMarket = market();
    const route = [{ id: 's-1', fromWarehouseId: 'f-2', percentToSend: 25 }];
    getShipRoutes.mockResolvedValue(route);
    const answers: Record<string, (inv: WarehouseInventory) => void> = {};
    getWarehouseInventory
      .mockReturnValueOnce(new Promise((r) => (answers.earlier = r)))
      .mockReturnValueOnce(new Promise((r) => (answers.later = r)));
    const earlier = refreshMarketPanel();
    const later = refreshMarketPanel();
    await vi.waitFor(() => expect(getWarehouseInventory).toHaveBeenCalledTimes(2));
    const stock: Record<string, WarehouseInventory> = { earlier: [], later: [{ resourceType: 'metal_ore', amount: 40 }] };
    for (const which of order) {
      answers[which](stock[which]);
      await (which === 'earlier' ? earlier : later);
    }
    expect(routeRows()).toEqual([['Minerai de métal', '25%', '40 u', '+360 ¢/min']]);
  });

  it('revenue follows what the route sold at the last tick, not the stock that sale left', async () => {
    SystemObjects.galacticMarket = market();
    // the tick just sold 6 ore and 1 plate, leaving 2 ore and no plates in the warehouse
    getShipRoutes.mockResolvedValue([{ id: 's-1', fromWarehouseId: 'f-2', percentToSend: 25, soldLastTick: { metal_ore: 6, metal_plate: 1 } }]);
    getWarehouseInventory.mockResolvedValue([
      { resourceType: 'metal_ore', amount: 2 },
      { resourceType: 'metal_plate', amount: 0 },
      { resourceType: 'metal_ingot', amount: 40 },
    ]);
    await refreshMarketPanel();
    expect(routeRows()).toEqual([
      ['Minerai de métal', '25%', '2 u', `+${6 * 3 * 12} ¢/min`],
      ['Plaque de métal', '25%', '0 u', `+${1 * 15 * 12} ¢/min`],
      // a resource the route did not sell brings nothing, whatever the stock
      ['Lingot de métal', '25%', '40 u', '+0 ¢/min'],
    ]);
  });

  it.each([
    ['the dock button', () => document.querySelector<HTMLElement>('.dock-btn[data-action="market"]')!.click()],
    ['the key 3', () => document.dispatchEvent(new KeyboardEvent('keydown', { key: '3' }))],
  ])('opening with %s reads the routes again', async (_how, open) => {
    SystemObjects.galacticMarket = market();
    getShipRoutes.mockResolvedValue([]);
    await refreshMarketPanel();
    expect(cells('.mp-empty-routes')).toEqual(['Aucune route de vente active.']);
    getShipRoutes.mockResolvedValue([{ id: 's-1', fromWarehouseId: 'f-2', percentToSend: 25, soldLastTick: { metal_ore: 1 } }]);
    getWarehouseInventory.mockResolvedValue([{ resourceType: 'metal_ore', amount: 3 }]);
    open();
    expect(openPanels()).toEqual(['market']);
    await vi.waitFor(() => expect(routeRows()).toEqual([['Minerai de métal', '25%', '3 u', '+36 ¢/min']]));
  });

  it('while open it reads again at each economy refresh; closed, it does not', async () => {
    SystemObjects.galacticMarket = market();
    getShipRoutes.mockResolvedValue([]);
    toggleFloatPanel('market');
    await vi.waitFor(() => expect(getShipRoutes).toHaveBeenCalledTimes(1));
    refreshOpenPanel();
    await vi.waitFor(() => expect(getShipRoutes).toHaveBeenCalledTimes(2));
    toggleFloatPanel('market');
    refreshOpenPanel();
    await Promise.resolve();
    expect(getShipRoutes).toHaveBeenCalledTimes(2);
  });

  it('a click on the station opens the panel and fills it; a second click closes it', async () => {
    SystemObjects.galacticMarket = market();
    getShipRoutes.mockResolvedValue([]);
    openMarketFromScene();
    expect(openPanels()).toEqual(['market']);
    await vi.waitFor(() => expect(cells('.mp-section-title')[0]).toBe('PRIX DU MARCHÉ'));
    openMarketFromScene();
    expect(openPanels()).toEqual([]);
  });
});
