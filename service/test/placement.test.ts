// Where mining buildings may stand, and which routes may be drawn, with the deposit rule on (as
// the service runs for players): the same deposits the client's placement ghost snaps to.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { SNAP_ANGLE, planetHotspots, type Hotspot } from '@vexmoor/rules/hotspots';
import { facilityCost } from '@vexmoor/rules/facilities';
import type { RunningServer } from '../src/server';
import { founder, startTestServer, type Client } from './helpers';

let server: RunningServer;
let ore: Hotspot[];
let other: Hotspot[];
let planetId: string;

beforeAll(async () => {
  server = await startTestServer({ placeAnywhere: false });
  const p = await founder(server.url);
  const system = await p.ok('GET', '/world/system/1');
  const planet = system.rings.flatMap((r: any) => r.planets).find((pl: any) => {
    const all = planetHotspots(pl);
    return all.filter((h) => h.resourceType === 'metal_ore').length >= 2 && all.some((h) => h.resourceType !== 'metal_ore');
  });
  planetId = planet.id;
  ore = planetHotspots(planet).filter((h) => h.resourceType === 'metal_ore');
  other = planetHotspots(planet).filter((h) => h.resourceType !== 'metal_ore');
});
afterAll(async () => {
  await server.close();
});

/** A place `angle` radians from a deposit, turned along the meridian. */
function near(h: Hotspot, angle: number): { phi: number; theta: number } {
  const phi = h.phi + (h.phi + angle < Math.PI ? angle : -angle);
  return { phi, theta: h.theta };
}

const place = (p: Client, at: { phi: number; theta: number }) =>
  p.call('POST', `/surface/planets/${planetId}/facilities`, { facilityType: 'mining_building', phi: at.phi, theta: at.theta });

describe('mining buildings stand on free metal ore deposits', () => {
  it('a building placed within the snap angle stands exactly on the deposit, and costs its price', async () => {
    const p = await founder(server.url);
    const before = (await p.ok('GET', '/economy/state')).company.credits;
    const answer = await place(p, near(ore[0], SNAP_ANGLE * 0.5));
    expect(answer.status).toBe(201);
    expect(answer.body.facility.phi).toBeCloseTo(ore[0].phi, 12);
    expect(answer.body.facility.theta).toBeCloseTo(ore[0].theta, 12);
    expect((await p.ok('GET', '/economy/state')).company.credits).toBe(before - facilityCost('mining_building'));
  });

  it.each([
    ['beyond the snap angle of every ore deposit', () => near(ore[0], SNAP_ANGLE * 1.5)],
    ['on a deposit of another resource', () => other[0]],
  ])('%s: 409 in French, nothing built or paid', async (_what, at) => {
    const p = await founder(server.url);
    const before = (await p.ok('GET', '/economy/state')).company.credits;
    const answer = await place(p, at());
    expect(answer.status).toBe(409);
    expect(answer.body.error).toBe('Placez le bâtiment sur un gisement de minerai.');
    expect((await p.ok('GET', `/surface/planets/${planetId}/facilities`)).facilities).toEqual([]);
    expect((await p.ok('GET', '/economy/state')).company.credits).toBe(before);
  });

  it('a deposit the company already works is refused; the other deposit and other companies are not', async () => {
    const p = await founder(server.url);
    expect((await place(p, ore[0])).status).toBe(201);
    const again = await place(p, near(ore[0], 0.01));
    expect(again.status).toBe(409);
    expect(again.body.error).toBe('Ce gisement de minerai est déjà exploité.');
    expect((await place(p, ore[1])).status).toBe(201);
    const q = await founder(server.url);
    expect((await place(q, ore[0])).status).toBe(201);
  });

  it('a demolished building frees its deposit', async () => {
    const p = await founder(server.url);
    const first = (await p.ok('POST', `/surface/planets/${planetId}/facilities`, { facilityType: 'mining_building', phi: ore[0].phi, theta: ore[0].theta })).facility;
    await p.ok('DELETE', `/surface/facilities/${first.id}`);
    expect((await place(p, ore[0])).status).toBe(201);
  });

  it('the snap follows directions, so a deposit near theta 0 is reached from just below 2π', async () => {
    const h = [...ore].sort((a, b) => a.theta - b.theta)[0];
    const p = await founder(server.url);
    const answer = await place(p, { phi: h.phi, theta: h.theta - 0.05 + (h.theta < 0.05 ? 2 * Math.PI : 0) });
    expect(answer.status).toBe(201);
  });
});

describe('routes', () => {
  it.each([
    ['to itself', (a: string) => [a, a], 400],
    ['twice, either way round', (a: string, b: string) => [b, a], 409],
  ] as const)('a route %s is refused', async (_what, ends, status) => {
    const p = await founder(server.url);
    const placed = (await p.ok('POST', `/surface/planets/${planetId}/facilities`, { facilityType: 'mining_building', phi: ore[0].phi, theta: ore[0].theta }));
    await p.ok('POST', '/research/basic_transport');
    const a = placed.facility.id;
    const b = placed.warehouse.id;
    await p.ok('POST', '/surface/routes', { fromFacilityId: a, toFacilityId: b });
    const [from, to] = ends(a, b);
    expect((await p.call('POST', '/surface/routes', { fromFacilityId: from, toFacilityId: to })).status).toBe(status);
  });
});
