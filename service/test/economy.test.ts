// The economy as a player lives it: a scripted company plays two hours of ticks in-process, and
// the ways a company could once get stuck are each played through to their way out.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { planetHotspots, type Hotspot } from '@vexmoor/rules/hotspots';
import { ResearchCatalogue } from '@vexmoor/rules/research';
import { interiorCharge } from '@vexmoor/rules/economy';
import type { RunningServer } from '../src/server';
import { completeChain, founder, register, startTestServer, type Client } from './helpers';

const TICKS_PER_MINUTE = 12; // 5 s ticks
const TECHS = ResearchCatalogue.map((t) => t.id);
const costOf = (id: string): number => ResearchCatalogue.find((t) => t.id === id)!.cost;

type Module = ReturnType<typeof completeChain>[number];

let server: RunningServer;
let admin: Client;
let orePlanets: { id: string; name: string; hotspots: Hotspot[] }[];
beforeAll(async () => {
  server = await startTestServer({ seed: 1, admins: ['eco_admin'] });
  admin = await register(server.url, 'eco_admin');
  const system = await admin.ok('GET', '/world/system/1');
  orePlanets = system.rings
    .flatMap((r: any) => r.planets)
    .map((p: any) => ({ id: p.id, name: p.name, hotspots: planetHotspots(p).filter((h) => h.resourceType === 'metal_ore') }))
    .filter((p: any) => p.hotspots.length > 0);
});
afterAll(async () => {
  await server.close();
});

const creditsOf = async (c: Client): Promise<number> => (await c.ok('GET', '/economy/state')).company.credits;
const ticks = (n: number): void => {
  for (let i = 0; i < n; i++) server.tick();
};

/** The layouts a building grows through, each a complete chain: more extractors, then the stages to match. */
function layout(step: number, level2: boolean): Module[] {
  const extractors = [1, 2, 2, 3, 3][step];
  const modules = completeChain(Array.from({ length: extractors }, () => (level2 ? 2 : 1)));
  const extra = (moduleType: string, x: number, z: number): Module => ({ moduleType, x, z, level: 1, direction: null });
  if (step >= 2) modules.push(extra('foundry', -1, 1));
  if (step >= 3) modules.push(extra('constructor', 1, 1));
  if (step >= 4) modules.push(extra('foundry', -1, 2), extra('constructor', 1, 2));
  return modules;
}

interface Site {
  planetId: string;
  mineId: string;
  warehouseId: string;
  step: number;
  level2: boolean;
  linked: boolean;
}

describe('a scripted company over two hours of ticks', () => {
  it('follows the tutorial, never gets stuck, grows its credits and reaches every technology', async () => {
    const p = await founder(server.url, 'eco_script');
    const sites: Site[] = [];
    const place = async (planet: (typeof orePlanets)[number], hotspot: Hotspot): Promise<Site> => {
      const placed = await p.ok('POST', `/surface/planets/${planet.id}/facilities`, { facilityType: 'mining_building', phi: hotspot.phi, theta: hotspot.theta });
      const facilities = (await p.ok('GET', `/surface/planets/${planet.id}/facilities`)).facilities;
      const warehouse = facilities.find((f: any) => f.facilityType === 'warehouse');
      const site = { planetId: planet.id, mineId: placed.facility.id, warehouseId: warehouse?.id, step: -1, level2: false, linked: false };
      sites.push(site);
      return site;
    };
    const link = async (site: Site): Promise<void> => {
      await p.ok('POST', '/surface/routes', { fromFacilityId: site.mineId, toFacilityId: site.warehouseId });
      site.linked = true;
    };
    const interiorOf = async (site: Site): Promise<Module[]> => (await p.ok('GET', `/surface/facilities/${site.mineId}/interior`)).modules;
    /** Saves the next layout when the balance covers it and leaves `keep` over; true when saved. */
    const grow = async (site: Site, keep: number, level2 = site.level2): Promise<boolean> => {
      const step = level2 !== site.level2 ? site.step : site.step + 1;
      if (step > 4) return false;
      const next = layout(step, level2);
      const cost = interiorCharge(await interiorOf(site), next);
      if ((await creditsOf(p)) < cost + keep) return false;
      await p.ok('PUT', `/surface/facilities/${site.mineId}/interior`, { modules: next });
      site.step = step;
      site.level2 = level2;
      return true;
    };

    // Tutorial: 1. onto the surface of the first planet with ore (what the surface load reads).
    const home = orePlanets[0];
    await p.ok('GET', `/surface/planets/${home.id}/facilities`);
    await p.ok('GET', `/surface/planets/${home.id}/stats`);
    expect(await p.ok('GET', '/research')).toEqual({ unlockedTechs: [] });
    // 2. a mining building on an ore deposit, 3. the warehouse placed with it,
    const first = await place(home, home.hotspots[0]);
    const homeFacilities = (await p.ok('GET', `/surface/planets/${home.id}/facilities`)).facilities;
    expect(homeFacilities.map((f: any) => [f.id, f.facilityType])).toEqual([
      [first.mineId, 'mining_building'],
      [expect.any(String), 'warehouse'],
    ]);
    expect(first.warehouseId).toBe(homeFacilities[1].id);
    expect(await creditsOf(p)).toBe(700);
    // 4. into the building: a first complete chain.
    expect(await grow(first, 0)).toBe(true);
    expect(await creditsOf(p)).toBe(700 - 305);

    const reachedAt = new Map<string, number>();
    const creditsByMinute: number[] = [];
    let lastCredits = await creditsOf(p);
    for (let minute = 1; minute <= 120; minute++) {
      ticks(TICKS_PER_MINUTE);
      const credits = await creditsOf(p);
      creditsByMinute.push(credits);
      // never stuck: either the company can build again or its balance is rising
      expect(credits >= 300 || credits > lastCredits, `stuck at minute ${minute} with ${credits} credits`).toBe(true);

      const next = TECHS.find((t) => !reachedAt.has(t));
      if (next && credits >= costOf(next)) {
        await p.ok('POST', `/research/${next}`);
        reachedAt.set(next, minute);
        if (next === 'basic_transport') for (const s of sites) if (!s.linked) await link(s);
      } else if (!next) {
        // every technology known: upgrade extractors, grow each building, then open new ones
        for (const s of sites) {
          if (!s.level2) await grow(s, 0, true);
          else await grow(s, 0);
        }
        if (sites.length < 4 && sites.every((s) => s.step >= 4) && (await creditsOf(p)) >= 300 + 305) {
          const used = new Set(sites.map((s) => s.planetId));
          const planet = orePlanets.find((pl) => !used.has(pl.id))!;
          const site = await place(planet, planet.hotspots[0]);
          await grow(site, 0);
          await link(site);
        }
      } else if (minute % 5 === 0 && reachedAt.has('basic_transport')) {
        // between technologies, grow the home building while keeping the next tech in sight
        await grow(first, Math.floor(costOf(next) / 2));
      }
      lastCredits = await creditsOf(p);
    }

    expect([...reachedAt.keys()]).toEqual(TECHS);
    expect(reachedAt.get('advanced_mining')).toBeLessThan(60);
    expect(sites.length).toBeGreaterThan(1);
    // credits grow: the second hour ends richer than the first, and far above the start
    expect(creditsByMinute[119]).toBeGreaterThan(creditsByMinute[59]);
    expect(creditsByMinute[119]).toBeGreaterThan(5000);
    // the warehouses deliver ingots and plates, not just ore
    const stock = (await p.ok('GET', `/ships/warehouse/${first.warehouseId}/inventory`)).inventory;
    expect(stock.find((e: any) => e.resourceType === 'metal_plate')?.amount).toBeGreaterThan(0);
    expect((await p.ok('GET', `/surface/planets/${home.id}/stats`)).perTick.credits).toBeGreaterThan(0);
  }, 60_000);
});

describe('ways out of what used to be dead ends', () => {
  it('two technologies first leaves 250 credits: relief brings it back to a mining building', async () => {
    const p = await founder(server.url);
    await p.ok('POST', '/research/basic_transport');
    await p.ok('POST', '/research/metallurgy');
    expect(await creditsOf(p)).toBe(250);
    ticks(9);
    expect(await creditsOf(p)).toBe(295);
    ticks(1);
    expect(await creditsOf(p)).toBe(300);
    ticks(5);
    expect(await creditsOf(p), 'relief stops at the price of a building').toBe(300);
    const hotspot = orePlanets[0].hotspots[0];
    await p.ok('POST', `/surface/planets/${orePlanets[0].id}/facilities`, { facilityType: 'mining_building', phi: hotspot.phi, theta: hotspot.theta });
  });

  it('an admin reset to 0 credits climbs back to 300 in 60 ticks', async () => {
    const p = await founder(server.url);
    await admin.ok('POST', '/admin/reset-player', { username: p.username, resetCreditsTo: 0 });
    ticks(59);
    expect(await creditsOf(p)).toBe(295);
    ticks(1);
    expect(await creditsOf(p)).toBe(300);
  });

  it('a deleted sales route comes back with the next facility or transport route on that planet', async () => {
    const p = await founder(server.url);
    const planet = orePlanets[0];
    const placed = await p.ok('POST', `/surface/planets/${planet.id}/facilities`, { facilityType: 'mining_building', phi: planet.hotspots[0].phi, theta: planet.hotspots[0].theta });
    const [route] = (await p.ok('GET', '/ships/routes')).routes;
    await p.ok('DELETE', `/ships/routes/${route.id}`);
    ticks(4);
    const stocked = (await p.ok('GET', `/ships/warehouse/${placed.warehouse.id}/inventory`)).inventory;
    expect(stocked[0].amount, 'the stock waits in the warehouse').toBeGreaterThan(0);
    const before = await creditsOf(p);
    ticks(1);
    expect(await creditsOf(p), 'nothing is sold without a route').toBe(before);

    await p.ok('POST', '/research/basic_transport');
    await p.ok('POST', '/surface/routes', { fromFacilityId: placed.facility.id, toFacilityId: placed.warehouse.id });
    expect((await p.ok('GET', '/ships/routes')).routes).toEqual([{ id: expect.any(String), fromWarehouseId: placed.warehouse.id, percentToSend: 25, planetId: planet.id, soldLastTick: expect.any(Object) }]);
    const afterResearch = await creditsOf(p);
    ticks(1);
    expect(await creditsOf(p)).toBeGreaterThan(afterResearch);

    // the same through a placement, and never a second route for one warehouse
    const [again] = (await p.ok('GET', '/ships/routes')).routes;
    await p.ok('DELETE', `/ships/routes/${again.id}`);
    expect((await p.ok('GET', '/ships/routes')).routes).toEqual([]);
    await p.ok('POST', `/surface/planets/${planet.id}/facilities`, { facilityType: 'mining_building', phi: planet.hotspots[1].phi, theta: planet.hotspots[1].theta });
    expect((await p.ok('GET', '/ships/routes')).routes).toEqual([{ id: expect.any(String), fromWarehouseId: placed.warehouse.id, percentToSend: 25, planetId: planet.id, soldLastTick: expect.any(Object) }]);
  });

  it('a sales route reports what it sold at the last tick, which is what the credits grew by', async () => {
    const p = await founder(server.url);
    const planet = orePlanets[0];
    await p.ok('POST', `/surface/planets/${planet.id}/facilities`, { facilityType: 'mining_building', phi: planet.hotspots[0].phi, theta: planet.hotspots[0].theta });
    const [fresh] = (await p.ok('GET', '/ships/routes')).routes;
    expect(fresh.soldLastTick, 'nothing sold before the first tick').toEqual({});
    const prices = (await p.ok('GET', '/world/system/1/market')).market.basePrices as Record<string, number>;
    for (let i = 0; i < 6; i++) {
      const before = await creditsOf(p);
      ticks(1);
      const gained = (await creditsOf(p)) - before;
      const [route] = (await p.ok('GET', '/ships/routes')).routes;
      const worth = Object.entries(route.soldLastTick as Record<string, number>).reduce((sum, [type, units]) => sum + units * prices[type], 0);
      // the relief (5 ¢ at most while below 300) comes on top of the sales
      expect(gained - worth, `tick ${i}`).toBeGreaterThanOrEqual(0);
      expect(gained - worth, `tick ${i}`).toBeLessThanOrEqual(5);
      if (i >= 3) expect(worth, 'the stock has grown enough to sell').toBeGreaterThan(0);
    }
  });

  it('modules cost credits: thirty drills are refused, and drills past the deposit add nothing', async () => {
    const p = await founder(server.url);
    const planet = orePlanets[0];
    const { facility } = await p.ok('POST', `/surface/planets/${planet.id}/facilities`, { facilityType: 'mining_building', phi: planet.hotspots[0].phi, theta: planet.hotspots[0].theta });
    const drills = Array.from({ length: 30 }, (_, i) => ({ moduleType: 'extractor', x: (i % 7) - 3, z: Math.floor(i / 7) - 3, level: 1, direction: null }));
    const refused = await p.call('PUT', `/surface/facilities/${facility.id}/interior`, { modules: drills });
    expect(refused).toEqual({ status: 402, body: { error: 'insufficient credits, need 1500' } });
    expect(await creditsOf(p), 'a refused save charges nothing').toBe(700);
    expect((await p.ok('GET', `/surface/facilities/${facility.id}/interior`)).modules).toEqual([]);

    await p.ok('PUT', `/surface/facilities/${facility.id}/interior`, { modules: completeChain([1, 1, 1]) });
    expect(await creditsOf(p)).toBe(700 - 405);
    ticks(1);
    const three = (await p.ok('GET', `/surface/planets/${planet.id}/stats`)).perTick;
    await admin.ok('POST', '/admin/reset-player', { username: p.username, resetCreditsTo: 1000 });
    const rebuilt = await p.ok('POST', `/surface/planets/${planet.id}/facilities`, { facilityType: 'mining_building', phi: planet.hotspots[0].phi, theta: planet.hotspots[0].theta });
    await p.ok('PUT', `/surface/facilities/${rebuilt.facility.id}/interior`, { modules: completeChain([1, 1, 1, 1, 1]) });
    ticks(1);
    const five = (await p.ok('GET', `/surface/planets/${planet.id}/stats`)).perTick;
    const delivered = (t: Record<string, number>) => ({ metal_ore: t.metal_ore ?? 0, metal_plate: t.metal_plate ?? 0 });
    // Both deliver (the equality is not two empty ticks), and the same.
    expect(delivered(three).metal_plate).toBeGreaterThan(0);
    expect(delivered(five)).toEqual(delivered(three));
  });
});
