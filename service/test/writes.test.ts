// Writes that should not happen: an interior saved unchanged, and invitation codes that outlive
// their inviter's membership.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { RunningServer } from '../src/server';
import { call, completeChain, founder, register, startTestServer } from './helpers';
import { connected, useSockets } from './sockets';

let server: RunningServer;
beforeAll(async () => {
  server = await startTestServer();
});
afterAll(async () => {
  await server.close();
});

describe('an interior saved unchanged', () => {
  const openSocket = useSockets();

  it('writes nothing, charges nothing and tells no one', async () => {
    const p = await founder(server.url);
    // Another session of the same player hears the company's surface changes.
    const other = await call(server.url, 'POST', '/auth/login', { email: `${p.username.toLowerCase()}@example.test`, password: 'correct horse' });
    const watcher = openSocket(server.url, other.body.accessToken);
    await connected(watcher);
    const updates: unknown[] = [];
    watcher.on('surface_update', (u: unknown) => updates.push(u));
    const { facility } = await p.ok('POST', '/surface/planets/p-1-1/facilities', { facilityType: 'mining_building', phi: 1, theta: 1 });
    const first = await p.ok('PUT', `/surface/facilities/${facility.id}/interior`, { modules: completeChain() });
    await expect.poll(() => updates).toHaveLength(2);
    const credits = (await p.ok('GET', '/economy/state')).company.credits;
    // The same list again, as the client sends it (with the ids it was given).
    const again = await p.ok('PUT', `/surface/facilities/${facility.id}/interior`, { modules: first.modules });
    expect(again.modules).toEqual(first.modules);
    expect((await p.ok('GET', `/surface/facilities/${facility.id}/interior`)).modules).toEqual(first.modules);
    expect((await p.ok('GET', '/economy/state')).company.credits).toBe(credits);
    await new Promise((resolve) => setTimeout(resolve, 300));
    expect(updates).toHaveLength(2);
    // A change is saved and announced as ever, even one that only reorders the list.
    const reordered = await p.ok('PUT', `/surface/facilities/${facility.id}/interior`, { modules: [...completeChain()].reverse() });
    expect(reordered.modules.map((m: { id: string }) => m.id)).not.toEqual(first.modules.map((m: { id: string }) => m.id));
    await expect.poll(() => updates).toHaveLength(3);
  });
});

describe('invitation codes', () => {
  it('of a player who leaves the empire are revoked', async () => {
    const host = await founder(server.url);
    const member = await register(server.url);
    const { token: toHost } = await host.ok('POST', '/coop/invite');
    await member.ok('POST', `/coop/join/${toHost}`);
    const { token: fromMember } = await member.ok('POST', '/coop/invite');
    const elsewhere = await founder(server.url);
    const { token: toElsewhere } = await elsewhere.ok('POST', '/coop/invite');
    await member.ok('POST', `/coop/join/${toElsewhere}`);
    // The member's code led into the empire it has left.
    expect(await (await register(server.url)).call('POST', `/coop/join/${fromMember}`)).toEqual({ status: 404, body: { error: 'invite not found' } });
  });

  it('can be revoked one by one or all at once, only by the one who made them', async () => {
    const owner = await founder(server.url);
    const codes: string[] = [];
    for (let i = 0; i < 3; i++) codes.push((await owner.ok('POST', '/coop/invite')).token);
    const stranger = await register(server.url);
    expect((await stranger.call('DELETE', `/coop/invites/${codes[0]}`)).status).toBe(404);
    expect(await owner.call('DELETE', `/coop/invites/${codes[0]}`)).toEqual({ status: 200, body: { ok: true } });
    expect((await owner.call('DELETE', `/coop/invites/${codes[0]}`)).status).toBe(404);
    expect(await owner.call('DELETE', '/coop/invites')).toEqual({ status: 200, body: { ok: true, revoked: 2 } });
    for (const code of codes) expect((await (await register(server.url)).call('POST', `/coop/join/${code}`)).status).toBe(404);
  });
});
