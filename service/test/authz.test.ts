// A second player tries every action on the first one's things: never a silent success, and
// nothing of the owner's changes.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { RunningServer } from '../src/server';
import { completeChain, founder, register, startTestServer, type Client } from './helpers';

let server: RunningServer;
let owner: Client;
let intruder: Client;
const ids = { mine: '', other: '', warehouse: '', shipRoute: '', route: '' };

beforeAll(async () => {
  server = await startTestServer({ admins: ['authz_admin'] });
  const admin = await register(server.url, 'authz_admin');
  owner = await founder(server.url, 'owner_one');
  // enough credits for two buildings, a technology and a paid interior
  await admin.ok('POST', '/admin/reset-player', { username: 'owner_one', resetCreditsTo: 5000 });
  intruder = await founder(server.url, 'intruder_one');
  const a = await owner.ok('POST', '/surface/planets/p-1-1/facilities', { facilityType: 'mining_building', phi: 1, theta: 1 });
  ids.mine = a.facility.id;
  ids.warehouse = a.warehouse.id;
  ids.other = (await owner.ok('POST', '/surface/planets/p-1-1/facilities', { facilityType: 'mining_building', phi: 2, theta: 2 })).facility.id;
  await owner.ok('POST', '/research/basic_transport');
  ids.route = (await owner.ok('POST', '/surface/routes', { fromFacilityId: ids.mine, toFacilityId: ids.warehouse })).route.id;
  await owner.ok('PUT', `/surface/facilities/${ids.mine}/interior`, { modules: completeChain() });
  ids.shipRoute = (await owner.ok('GET', '/ships/routes')).routes[0].id;
  // The intruder has its own building and research, so refusals are about ownership, not about what it lacks.
  await intruder.ok('POST', '/research/basic_transport');
  await intruder.ok('POST', '/surface/planets/p-1-1/facilities', { facilityType: 'mining_building', phi: 1, theta: 1 });
  server.tick();
});
afterAll(async () => {
  await server.close();
});

async function ownerSnapshot() {
  return {
    facilities: await owner.ok('GET', '/surface/planets/p-1-1/facilities'),
    routes: await owner.ok('GET', '/surface/planets/p-1-1/routes'),
    interior: await owner.ok('GET', `/surface/facilities/${ids.mine}/interior`),
    ships: await owner.ok('GET', '/ships/routes'),
    allRoutes: await owner.ok('GET', '/surface/routes'),
    stock: await owner.ok('GET', `/ships/warehouse/${ids.warehouse}/inventory`),
    state: await owner.ok('GET', '/economy/state'),
  };
}

describe("another company's things", () => {
  const attempts: { what: string; method: string; path: () => string; body?: () => unknown }[] = [
    { what: 'delete a building', method: 'DELETE', path: () => `/surface/facilities/${ids.other}` },
    { what: 'delete the warehouse', method: 'DELETE', path: () => `/surface/facilities/${ids.warehouse}` },
    { what: 'read an interior', method: 'GET', path: () => `/surface/facilities/${ids.mine}/interior` },
    { what: 'replace an interior', method: 'PUT', path: () => `/surface/facilities/${ids.mine}/interior`, body: () => ({ modules: [] }) },
    { what: 'link two of its facilities', method: 'POST', path: () => '/surface/routes', body: () => ({ fromFacilityId: ids.other, toFacilityId: ids.warehouse }) },
    { what: 'link its own building to theirs', method: 'POST', path: () => '/surface/routes', body: () => ({ fromFacilityId: intruderMine, toFacilityId: ids.warehouse }) },
    { what: 'read a warehouse', method: 'GET', path: () => `/ships/warehouse/${ids.warehouse}/inventory` },
    { what: 'delete a ship route', method: 'DELETE', path: () => `/ships/routes/${ids.shipRoute}` },
    { what: 'delete a transport route', method: 'DELETE', path: () => `/surface/routes/${ids.route}` },
    { what: 'reset a player', method: 'POST', path: () => '/admin/reset-player', body: () => ({ username: 'owner_one', resetCreditsTo: 0 }) },
  ];
  let intruderMine = '';
  let before: Awaited<ReturnType<typeof ownerSnapshot>>;
  beforeAll(async () => {
    intruderMine = (await intruder.ok('GET', '/surface/planets/p-1-1/facilities')).facilities[0].id;
    before = await ownerSnapshot();
  });

  it.each(attempts)('cannot $what', async ({ method, path, body }) => {
    const answer = await intruder.call(method, path(), body?.());
    expect([403, 404]).toContain(answer.status);
    expect(answer.body.error).toMatch(/^(forbidden|.* not found)$/);
  });

  it('sees only its own facilities and routes on a shared planet', async () => {
    const facilities = (await intruder.ok('GET', '/surface/planets/p-1-1/facilities')).facilities;
    expect(facilities.map((f: any) => f.id)).not.toContain(ids.mine);
    expect(facilities.map((f: any) => f.facilityType).sort()).toEqual(['mining_building', 'warehouse']);
    expect((await intruder.ok('GET', '/surface/planets/p-1-1/routes')).routes).toEqual([]);
    expect((await intruder.ok('GET', '/surface/routes')).routes).toEqual([]);
    const stats = await intruder.ok('GET', '/surface/planets/p-1-1/stats');
    expect(stats.facilities.map((f: any) => f.facilityId)).not.toContain(ids.mine);
    expect((await intruder.ok('GET', '/ships/routes')).routes.map((r: any) => r.id)).not.toContain(ids.shipRoute);
  });

  it("leaves the owner's things exactly as they were", async () => {
    expect(await ownerSnapshot()).toEqual(before);
  });
});
