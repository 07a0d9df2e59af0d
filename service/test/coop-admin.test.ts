// Invitations and empire membership; the administrator's player reset.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { io as connect } from 'socket.io-client';
import type { RunningServer } from '../src/server';
import { call, client, completeChain, founder, register, startTestServer, type Client } from './helpers';

let server: RunningServer;
let clock = Date.now();
let admin: Client;

beforeAll(async () => {
  server = await startTestServer({ admins: ['Chief_Admin'], now: () => clock });
  const a = await register(server.url, 'chief_admin');
  admin = a;
});
afterAll(async () => {
  await server.close();
});

async function members(p: Client): Promise<{ username: string; role: string }[]> {
  const socket = connect(server.url, { transports: ['websocket'], auth: { token: p.token }, reconnection: false, forceNew: true });
  try {
    const state = (await socket.emitWithAck('request_state')) as { members: { username: string; role: string }[] };
    return state.members.map(({ username, role }) => ({ username, role }));
  } finally {
    socket.disconnect();
  }
}

describe('invitations', () => {
  it('are random, and valid for 24 hours', async () => {
    const owner = await founder(server.url);
    const a = (await owner.ok('POST', '/coop/invite')).token;
    const b = (await owner.ok('POST', '/coop/invite')).token;
    expect(a).not.toBe(b);
    expect(a.length).toBeGreaterThanOrEqual(20);
    clock += 24 * 60 * 60 * 1000 - 1000;
    const early = await register(server.url);
    await early.ok('POST', `/coop/join/${a}`);
    clock += 2000;
    const late = await register(server.url);
    expect(await late.call('POST', `/coop/join/${b}`)).toEqual({ status: 404, body: { error: 'invite not found' } });
  });

  it('a member joining its own empire is told so, and the code stays unused', async () => {
    const owner = await founder(server.url);
    const { token } = await owner.ok('POST', '/coop/invite');
    expect(await owner.call('POST', `/coop/join/${token}`)).toEqual({ status: 409, body: { error: 'membership already exists' } });
    const other = await register(server.url);
    await other.ok('POST', `/coop/join/${token}`);
    expect((await members(owner)).map((m) => m.username)).toEqual([owner.username, other.username]);
  });

  it('an owner who leaves hands the empire to the longest-standing member', async () => {
    const owner = await founder(server.url);
    const first = await register(server.url);
    const second = await register(server.url);
    for (const p of [first, second]) {
      clock += 1000;
      await p.ok('POST', `/coop/join/${(await owner.ok('POST', '/coop/invite')).token}`);
    }
    const elsewhere = await founder(server.url);
    await owner.ok('POST', `/coop/join/${(await elsewhere.ok('POST', '/coop/invite')).token}`);
    expect(await members(first)).toEqual([
      { username: first.username, role: 'owner' },
      { username: second.username, role: 'member' },
    ]);
    expect(await members(owner)).toEqual([
      { username: elsewhere.username, role: 'owner' },
      { username: owner.username, role: 'member' },
    ]);
  });
});

describe('administration', () => {
  it('recognises the configured administrators, whatever the case', async () => {
    expect(await admin.ok('GET', '/admin/me')).toEqual({ admin: true, username: 'chief_admin' });
  });

  it('resets a player and reports the real counts', async () => {
    const p = await founder(server.url);
    // enough credits for two buildings, a technology and a paid interior
    await admin.ok('POST', '/admin/reset-player', { username: p.username, resetCreditsTo: 5000 });
    const a = await p.ok('POST', '/surface/planets/p-1-1/facilities', { facilityType: 'mining_building', phi: 1, theta: 1 });
    await p.ok('POST', '/surface/planets/p-2-1/facilities', { facilityType: 'mining_building', phi: 1, theta: 1 });
    await p.ok('POST', '/research/basic_transport');
    await p.ok('POST', '/surface/routes', { fromFacilityId: a.facility.id, toFacilityId: a.warehouse.id });
    await p.ok('PUT', `/surface/facilities/${a.facility.id}/interior`, { modules: completeChain() });
    server.tick(); // stock in both warehouses: plates on p-1-1, ore on p-2-1
    const other = await founder(server.url);
    const kept = await other.ok('POST', '/surface/planets/p-1-1/facilities', { facilityType: 'mining_building', phi: 1, theta: 1 });

    const report = await admin.ok('POST', '/admin/reset-player', { username: p.username, resetCreditsTo: 1600, wipeActionLog: true });
    expect(report).toEqual({
      result: {
        username: p.username,
        creditsAfterReset: 1600,
        wipedActionLog: true,
        deleted: {
          inventories: 2,
          facilities: 4,
          planetFacilities: 2,
          transportRoutes: 3, // one surface route and two ship routes
          marketOrders: 0,
          marketTrades: 0,
          contracts: 0,
          researchUnlocks: 1,
          actionLog: 7,
        },
      },
    });
    expect(await p.ok('GET', '/economy/state')).toMatchObject({ company: { credits: 1600 }, inventory: [] });
    expect((await p.ok('GET', '/surface/planets/p-1-1/facilities')).facilities).toEqual([]);
    expect(await p.ok('GET', '/research')).toEqual({ unlockedTechs: [] });
    expect((await p.ok('GET', '/ships/routes')).routes).toEqual([]);
    expect((await p.call('GET', `/surface/facilities/${a.facility.id}/interior`)).status).toBe(404);
    // Another company on the same planet is untouched.
    expect((await other.ok('GET', '/surface/planets/p-1-1/facilities')).facilities.map((f: any) => f.id)).toContain(kept.facility.id);
    // Without the wipe, the log stays.
    const again = await admin.ok('POST', '/admin/reset-player', { username: p.username });
    expect(again.result).toMatchObject({ creditsAfterReset: 0, wipedActionLog: false, deleted: { actionLog: 0, facilities: 0 } });
  });

  it('a player without a company gets no credits figure', async () => {
    const p = await register(server.url);
    const report = await admin.ok('POST', '/admin/reset-player', { username: p.username, resetCreditsTo: 50 });
    expect(report.result.creditsAfterReset).toBeUndefined();
    expect(await p.ok('GET', '/economy/state')).toEqual({ needsSetup: true });
  });

  it('a non-administrator is refused even with a valid session', async () => {
    const p = await register(server.url);
    const login = await call(server.url, 'POST', '/auth/login', { email: `${p.username}@example.test`, password: 'correct horse' });
    expect(await client(server.url, login.body.accessToken, p.username).call('GET', '/admin/me')).toEqual({ status: 403, body: { error: 'forbidden' } });
  });
});
