import { beforeEach, describe, expect, it, vi } from 'vitest';

vi.mock('../../core/api', async (importOriginal) => ({
  ...(await importOriginal<typeof import('../../core/api')>()),
  getCompanyRoutes: vi.fn(),
  getShipRoutes: vi.fn(),
  deleteRoute: vi.fn(),
  deleteShipRoute: vi.fn(),
}));

import * as api from '../../core/api';
import { refreshRoutesPanel } from '../../hud/routesPanel';
import { refreshOpenPanel, toggleFloatPanel } from '../../hud/dock';
import { SessionState } from '../../core/state';
import { SystemObjects } from '../../system/context';
import type { CompanyRoute, ShipRoute } from '../../core/types';
import { freshHud, planet, type CallbackSpies } from './fixtures';

const getCompanyRoutes = vi.mocked(api.getCompanyRoutes);
const getShipRoutes = vi.mocked(api.getShipRoutes);
const deleteRoute = vi.mocked(api.deleteRoute);
const deleteShipRoute = vi.mocked(api.deleteShipRoute);

const content = () => document.getElementById('routes-content')!;
const lines = (selector: string) => [...content().querySelectorAll(selector)].map((n) => n.textContent);
const transport = (id: string, planetId: string): CompanyRoute => ({
  id,
  planetId,
  fromFacilityId: 'f1',
  fromFacilityType: 'mining_building',
  toFacilityId: 'f2',
  toFacilityType: 'warehouse',
});
const sale = (over: Partial<ShipRoute> = {}): ShipRoute => ({ id: 's-1', fromWarehouseId: 'f2', percentToSend: 25, planetId: 'p1', soldLastTick: { metal_ore: 2 }, ...over });

let cb: CallbackSpies;
beforeEach(() => {
  cb = freshHud();
  for (const m of [getCompanyRoutes, getShipRoutes, deleteRoute, deleteShipRoute]) m.mockReset();
  SessionState.currentSystem = { id: 1, seed: 1, starColor: 0, rings: [{ radius: 1, planets: [planet({ id: 'p1', name: 'Kessa' }), planet({ id: 'p2', name: 'Vorn' })] }] };
  SystemObjects.galacticMarket = { id: 'gm', orbitAngle: 0, basePrices: { metal_ore: 3 } };
});

describe('the ROUTES panel', () => {
  it('opening it lists transport routes by planet and the sales routes with what they bring', async () => {
    getCompanyRoutes.mockResolvedValue([transport('r1', 'p1'), transport('r2', 'p2'), transport('r3', 'p1')]);
    getShipRoutes.mockResolvedValue([sale()]);
    document.dispatchEvent(new KeyboardEvent('keydown', { key: '4' }));
    await vi.waitFor(() => expect(lines('.rp-planet-name')).toEqual(['Kessa', 'Vorn']));
    expect(content().textContent).not.toContain('Chargement');
    expect(lines('.rp-planet')[0]).toContain('Bâtiment minier → Entrepôt');
    expect(content().querySelectorAll('.rp-transport')).toHaveLength(3);
    expect(lines('.rp-sale .rp-link')).toEqual(['Kessa · Entrepôt']);
    expect(lines('.rp-sale .rp-revenue')).toEqual([`+${2 * 3 * 12} ¢/min`]);
    // a way to the planet
    content().querySelector<HTMLButtonElement>('.rp-planet .rp-go-btn')!.click();
    expect(cb.onVisitPlanet).toHaveBeenCalledWith('p1');
  });

  it('empty lists are said in plain words; a list that cannot be read says so and the other still shows', async () => {
    getCompanyRoutes.mockResolvedValue([]);
    getShipRoutes.mockRejectedValue(new Error('Service de jeu injoignable'));
    await refreshRoutesPanel();
    expect(lines('.rp-empty')).toEqual([
      'Aucune route de transport. Sur une surface, reliez un bâtiment minier à l’entrepôt avec l’outil Route (recherche Transport Réseau).',
      'Liste illisible : le service ne répond pas.',
    ]);
  });

  it.each([
    ['transport', '.rp-transport .rp-del-btn', deleteRoute, 'r1'],
    ['sales', '.rp-sale .rp-del-btn', deleteShipRoute, 's-1'],
  ] as const)('a %s route is deleted only after a confirming second click, then the panel reads again', async (_kind, selector, del, id) => {
    getCompanyRoutes.mockResolvedValue([transport('r1', 'p1')]);
    getShipRoutes.mockResolvedValue([sale()]);
    del.mockResolvedValue(undefined);
    await refreshRoutesPanel();
    const btn = content().querySelector<HTMLButtonElement>(selector)!;
    btn.click();
    expect(del).not.toHaveBeenCalled();
    expect(btn.textContent).toBe('Supprimer ?');
    getCompanyRoutes.mockResolvedValue([]);
    getShipRoutes.mockResolvedValue([]);
    btn.click();
    expect(del).toHaveBeenCalledWith(id);
    await vi.waitFor(() => expect(getCompanyRoutes).toHaveBeenCalledTimes(2));
  });

  it('while open it reads again at each economy refresh', async () => {
    getCompanyRoutes.mockResolvedValue([]);
    getShipRoutes.mockResolvedValue([]);
    toggleFloatPanel('routes');
    await vi.waitFor(() => expect(getCompanyRoutes).toHaveBeenCalledTimes(1));
    getCompanyRoutes.mockResolvedValue([transport('r9', 'p2')]);
    refreshOpenPanel();
    await vi.waitFor(() => expect(lines('.rp-planet-name')).toEqual(['Vorn']));
  });

  it.each([
    ['the later read answers first', ['later', 'earlier']],
    ['the answers come in order', ['earlier', 'later']],
  ] as const)('overlapping reads: %s, the later read stays on screen', async (_name, order) => {
    getShipRoutes.mockResolvedValue([]);
    const answers: Record<string, (routes: CompanyRoute[]) => void> = {};
    getCompanyRoutes
      .mockReturnValueOnce(new Promise((r) => (answers.earlier = r)))
      .mockReturnValueOnce(new Promise((r) => (answers.later = r)));
    const earlier = refreshRoutesPanel();
    const later = refreshRoutesPanel();
    const lists: Record<string, CompanyRoute[]> = { earlier: [], later: [transport('r1', 'p2')] };
    for (const which of order) {
      answers[which](lists[which]);
      await (which === 'earlier' ? earlier : later);
    }
    expect(lines('.rp-planet-name')).toEqual(['Vorn']);
  });

  it('entries that are not routes are left out', async () => {
    getCompanyRoutes.mockResolvedValue([null, 'x', { id: 'r1' }, transport('r2', 'p1')] as unknown as CompanyRoute[]);
    getShipRoutes.mockResolvedValue([null] as unknown as ShipRoute[]);
    await refreshRoutesPanel();
    expect(content().querySelectorAll('.rp-transport')).toHaveLength(1);
    expect(lines('.rp-empty')).toEqual(['Aucune route de vente. Un entrepôt en ouvre une dès qu’un bâtiment y livre.']);
  });
});
