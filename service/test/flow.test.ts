// A player's whole way through the game against the real server, with ticks driven by hand.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { RunningServer } from '../src/server';
import { completeChain, register, startTestServer, type Client } from './helpers';

let server: RunningServer;
beforeAll(async () => {
  server = await startTestServer({ seed: 7 });
});
afterAll(async () => {
  await server.close();
});

describe('a player from registration to market sales', () => {
  let p: Client;
  let planetId: string;
  let mineId: string;
  let warehouseId: string;

  it('registers and is sent to company setup', async () => {
    p = await register(server.url, 'Ada_miner');
    expect(p.token).toMatch(/^[A-Za-z0-9_-]{43}$/);
    expect(await p.ok('GET', '/economy/state')).toEqual({ needsSetup: true });
  });

  it('founds a company whose name is kept as sent, trimmed', async () => {
    const name = '<img src=x onerror=alert(1)> & "Fils"';
    const created = await p.ok('POST', '/economy/company', { name: ` \u3000 ${name}  ` });
    expect(created.company).toMatchObject({ name, credits: 1000 });
    const state = await p.ok('GET', '/economy/state');
    expect(state).toMatchObject({ needsSetup: false, company: { name, credits: 1000 }, inventory: [] });
  });

  it('reads the star system and its market', async () => {
    const system = await p.ok('GET', '/world/system/1');
    expect(system.id).toBe(1);
    expect(system.rings.length).toBeGreaterThanOrEqual(5);
    const market = (await p.ok('GET', '/world/system/1/market')).market;
    expect(Object.keys(market.basePrices).sort()).toEqual(['metal_ingot', 'metal_ore', 'metal_plate']);
    const planet = system.rings.flatMap((r: any) => r.planets).find((pl: any) => pl.resources.some((r: any) => r.resourceType === 'metal_ore'));
    planetId = planet.id;
  });

  it('places a mining building; the planet gets a warehouse and the warehouse a ship route', async () => {
    const placed = await p.ok('POST', `/surface/planets/${planetId}/facilities`, { facilityType: 'mining_building', phi: 1.2, theta: 6.1 });
    mineId = placed.facility.id;
    const { facilities } = await p.ok('GET', `/surface/planets/${planetId}/facilities`);
    expect(facilities.map((f: any) => f.facilityType)).toEqual(['mining_building', 'warehouse']);
    expect(facilities[0]).toMatchObject({ id: mineId, phi: 1.2, theta: 6.1, level: 1 });
    warehouseId = facilities[1].id;
    expect(typeof warehouseId).toBe(typeof mineId);
    expect((await p.ok('GET', '/economy/state')).company.credits).toBe(700);
    expect((await p.ok('GET', '/ships/routes')).routes).toEqual([{ id: expect.any(String), fromWarehouseId: warehouseId, percentToSend: 25, planetId, soldLastTick: {} }]);

    // A second building on the same planet brings no second warehouse.
    await p.ok('POST', `/surface/planets/${planetId}/facilities`, { facilityType: 'mining_building', phi: 2, theta: 0 });
    const after = (await p.ok('GET', `/surface/planets/${planetId}/facilities`)).facilities;
    expect(after.filter((f: any) => f.facilityType === 'warehouse')).toHaveLength(1);
    expect((await p.ok('GET', '/economy/state')).company.credits).toBe(400);
    await p.ok('DELETE', `/surface/facilities/${after[2].id}`);
  });

  it('researches transport and links the building to the warehouse', async () => {
    expect(await p.ok('GET', '/research')).toEqual({ unlockedTechs: [] });
    await p.ok('POST', '/research/basic_transport');
    expect(await p.ok('GET', '/research')).toEqual({ unlockedTechs: ['basic_transport'] });
    expect((await p.ok('GET', '/economy/state')).company.credits).toBe(150);
    const { route } = await p.ok('POST', '/surface/routes', { fromFacilityId: mineId, toFacilityId: warehouseId });
    expect(await p.ok('GET', `/surface/planets/${planetId}/routes`)).toEqual({ routes: [{ id: route.id, fromFacilityId: mineId, toFacilityId: warehouseId }] });
    // the company's routes on every planet, with what each joins
    expect(await p.ok('GET', '/surface/routes')).toEqual({
      routes: [{ id: route.id, planetId, fromFacilityId: mineId, fromFacilityType: 'mining_building', toFacilityId: warehouseId, toFacilityType: 'warehouse' }],
    });
  });

  it('deletes a transport route and links the two again', async () => {
    const [route] = (await p.ok('GET', '/surface/routes')).routes;
    expect(await p.ok('DELETE', `/surface/routes/${route.id}`)).toEqual({ ok: true });
    expect((await p.ok('GET', '/surface/routes')).routes).toEqual([]);
    expect((await p.call('DELETE', `/surface/routes/${route.id}`)).status).toBe(404);
    await p.ok('POST', '/surface/routes', { fromFacilityId: mineId, toFacilityId: warehouseId });
    expect((await p.ok('GET', `/surface/planets/${planetId}/routes`)).routes).toHaveLength(1);
  });

  // Seed 7's first ore planet has richness 0.807: a building linked to its warehouse scrapes
  // floor(3 x 0.807) = 2 ore a tick without a complete chain, and a chain of two extractors digs
  // floor(8 x 0.807) = 6, of which its foundry smelts 4 into 2 ingots and its constructor presses 2 plates.
  it('without a complete chain the building scrapes ore; the ship route sells a quarter, rounded down', async () => {
    await p.ok('PUT', `/surface/facilities/${mineId}/interior`, { modules: [{ moduleType: 'extractor', x: 0, z: 0, level: 1, direction: null }] });
    expect((await p.ok('GET', '/economy/state')).company.credits, 'an extractor costs 50').toBe(100);
    server.tick(); // +2 ore, sells floor(0.5) = 0; relief +5 below 300 credits
    expect((await p.ok('GET', `/ships/warehouse/${warehouseId}/inventory`)).inventory).toEqual([{ resourceType: 'metal_ore', amount: 2 }]);
    server.tick(); // +2 ore = 4, sells 1 at 3 credits; relief +5
    const stats = await p.ok('GET', `/surface/planets/${planetId}/stats`);
    expect(stats).toEqual({
      planetId,
      credits: 113,
      perTick: { metal_ore: 1, credits: 3 },
      facilities: [
        { facilityId: mineId, active: false },
        { facilityId: warehouseId, active: true },
      ],
    });
  });

  it('lays out a complete chain once it can pay for it: the stored list comes back with ids and the building turns active', async () => {
    const modules = completeChain([1, 1]);
    expect((await p.call('PUT', `/surface/facilities/${mineId}/interior`, { modules })).status, 'five new modules and three conveyors cost 305').toBe(402);
    let credits = 0;
    for (let i = 0; i < 100 && credits < 305; i++) {
      server.tick();
      credits = (await p.ok('GET', '/economy/state')).company.credits;
    }
    expect(credits).toBeGreaterThanOrEqual(305);
    const saved = (await p.ok('PUT', `/surface/facilities/${mineId}/interior`, { modules })).modules;
    expect(saved.map(({ id: _id, ...rest }: any) => rest)).toEqual(modules);
    expect(new Set(saved.map((m: any) => m.id)).size).toBe(modules.length);
    expect((await p.ok('GET', `/surface/facilities/${mineId}/interior`)).modules).toEqual(saved);
    expect((await p.ok('GET', '/economy/state')).company.credits).toBe(credits - 305);

    const ore = (await p.ok('GET', `/ships/warehouse/${warehouseId}/inventory`)).inventory[0].amount;
    server.tick(); // +2 plates and +2 ore; sells floor((ore + 2) / 4) ore and floor(2 / 4) = 0 plates
    const sold = Math.floor((ore + 2) / 4);
    const stats = await p.ok('GET', `/surface/planets/${planetId}/stats`);
    expect(stats.perTick).toEqual({ metal_ore: 2 - sold, metal_plate: 2, credits: 3 * sold });
    expect(stats.facilities[0]).toEqual({ facilityId: mineId, active: true });
    expect((await p.ok('GET', '/economy/state')).inventory).toEqual([
      { resourceType: 'metal_ore', amount: ore + 2 - sold },
      { resourceType: 'metal_plate', amount: 2 },
    ]);
  });

  it('deleting the building removes its routes and keeps the warehouse stock', async () => {
    const answer = await p.ok('DELETE', `/surface/facilities/${mineId}`);
    expect(answer).toMatchObject({ ok: true, deletedRoutes: 1 });
    expect((await p.ok('GET', `/surface/planets/${planetId}/routes`)).routes).toEqual([]);
    expect((await p.call('GET', `/surface/facilities/${mineId}/interior`)).status).toBe(404);
    const [ore] = (await p.ok('GET', `/ships/warehouse/${warehouseId}/inventory`)).inventory;
    server.tick(); // no building: only sales, floor(ore / 4) ore and floor(2 / 4) = 0 plates
    const sold = Math.floor(ore.amount / 4);
    expect((await p.ok('GET', `/surface/planets/${planetId}/stats`)).perTick).toEqual({ metal_ore: -sold, credits: 3 * sold });
  });

  it('deletes its ship route: the warehouse stops selling', async () => {
    const [route] = (await p.ok('GET', '/ships/routes')).routes;
    expect(await p.ok('DELETE', `/ships/routes/${route.id}`)).toEqual({ ok: true });
    const before = (await p.ok('GET', `/ships/warehouse/${warehouseId}/inventory`)).inventory;
    server.tick();
    expect((await p.ok('GET', `/surface/planets/${planetId}/stats`)).perTick).toEqual({});
    expect((await p.ok('GET', `/ships/warehouse/${warehouseId}/inventory`)).inventory).toEqual(before);
  });

  it('signs in again with e-mail and password, whatever the e-mail case', async () => {
    const answer = await p.call('POST', '/auth/login', { email: 'ADA_MINER@example.test', password: 'correct horse' });
    expect(answer.status).toBe(200);
    expect(answer.body.accessToken).not.toBe(p.token);
  });
});

describe('the automatic tick', () => {
  it('runs every --tick-ms', async () => {
    const fast = await startTestServer({ tickMs: 40 });
    try {
      const p = await register(fast.url);
      await p.ok('POST', '/economy/company', { name: 'Tickers' });
      const { facility } = await p.ok('POST', '/surface/planets/p-1-1/facilities', { facilityType: 'mining_building', phi: 1, theta: 1 });
      expect(facility.id).toBeTruthy();
      await expect
        .poll(async () => (await p.ok('GET', '/economy/state')).inventory.find((e: any) => e.resourceType === 'metal_ore')?.amount ?? 0, { timeout: 5000 })
        .toBeGreaterThanOrEqual(2);
    } finally {
      await fast.close();
    }
  });
});
