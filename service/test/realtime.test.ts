// The realtime channel with a real socket.io client: handshake, presence, relayed activity,
// the acknowledged member list and surface announcements, all within one empire.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Socket } from 'socket.io-client';
import type { RunningServer } from '../src/server';
import { call, founder, register, startTestServer, type Client } from './helpers';
import { collect, connected, useSockets } from './sockets';

let server: RunningServer;

beforeAll(async () => {
  server = await startTestServer();
});
afterAll(async () => {
  await server.close();
});

const openSocket = useSockets();
const open = (token: string | undefined): Socket => openSocket(server.url, token);

/**
 * One acknowledged request on a socket. The service writes to a connection in order, so every
 * event it sent that socket before handling the request has arrived once the answer is back.
 */
const roundTrip = (socket: Socket) => socket.emitWithAck('request_state');

/** An owner and a member of one empire, and an outsider. */
async function empireOfTwo(): Promise<{ owner: Client; member: Client; outsider: Client }> {
  const owner = await founder(server.url);
  const member = await founder(server.url);
  const outsider = await founder(server.url);
  const { token } = await owner.ok('POST', '/coop/invite');
  await member.ok('POST', `/coop/join/${token}`);
  return { owner, member, outsider };
}

describe('handshake', () => {
  it.each([
    ['without a token', undefined],
    ['with an unknown token', 'not-a-token'],
  ])('is refused %s', async (_name, token) => {
    const socket = open(token);
    const error = await new Promise<Error>((resolve) => socket.once('connect_error', resolve));
    expect(error.message).toBe('unauthorized');
    expect(socket.connected).toBe(false);
  });
});

describe('within an empire', () => {
  it('announces a member coming online and going offline, once per player', async () => {
    const { owner, member } = await empireOfTwo();
    const watcher = open(owner.token);
    await connected(watcher);
    const presence = collect(watcher, 'member_presence');
    const first = open(member.token);
    await connected(first);
    await expect.poll(() => presence).toEqual([{ playerId: member.playerId, online: true }]);
    const second = open(member.token);
    await connected(second);
    // the second socket's answer comes after its arrival was handled, the watcher's after that
    await roundTrip(second);
    await roundTrip(watcher);
    expect(presence).toEqual([{ playerId: member.playerId, online: true }]);
    second.disconnect();
    first.disconnect();
    await expect.poll(() => presence.length).toBeGreaterThan(1);
    // the second socket left first: an announcement of its leaving would come before this one
    await roundTrip(watcher);
    expect(presence).toEqual([
      { playerId: member.playerId, online: true },
      { playerId: member.playerId, online: false },
    ]);
  });

  it('relays activity to the other members with the true sender, not to others', async () => {
    const { owner, member, outsider } = await empireOfTwo();
    const [o, m, x] = [open(owner.token), open(member.token), open(outsider.token)];
    await Promise.all([connected(o), connected(m), connected(x)]);
    const atOwner = collect(o, 'player_activity');
    const atSender = collect(m, 'player_activity');
    const atOutsider = collect(x, 'player_activity');
    const ack = await m.emitWithAck('player_activity', { activity: 'surface', planetId: 'p-1-1', planetName: 'Kepler', playerId: owner.playerId });
    expect(ack).toEqual({ ok: true });
    // The planet's name is the world's, whatever the sender wrote.
    const planetName = (await owner.ok('GET', '/world/system/1')).rings[0].planets[0].name;
    expect(planetName).not.toBe('Kepler');
    await expect.poll(() => atOwner).toEqual([{ activity: 'surface', planetId: 'p-1-1', planetName, playerId: member.playerId }]);
    // the relay went out before the acknowledgement: anything sent to these sockets is in by now
    await Promise.all([roundTrip(m), roundTrip(x)]);
    expect(atSender).toEqual([]);
    expect(atOutsider).toEqual([]);
  });

  it.each([
    ['a text', 'surface'],
    ['a list', ['surface']],
    ['null', null],
    ['an oversized object', { activity: 'system', filler: 'x'.repeat(5000) }],
  ])('drops an activity that is %s', async (_name, payload) => {
    const { owner, member } = await empireOfTwo();
    const [o, m] = [open(owner.token), open(member.token)];
    await Promise.all([connected(o), connected(m)]);
    const atOwner = collect(o, 'player_activity');
    const ack = (await m.emitWithAck('player_activity', payload)) as { error?: string };
    expect(ack.error).toMatch(/^invalid activity/);
    await roundTrip(o);
    expect(atOwner).toEqual([]);
    // The connection stays usable.
    expect(await m.emitWithAck('player_activity', { activity: 'system' })).toEqual({ ok: true });
  });

  it('acknowledges the member list with roles and presence', async () => {
    const { owner, member } = await empireOfTwo();
    const m = open(member.token);
    await connected(m);
    const state = (await m.emitWithAck('request_state')) as { members: unknown[] };
    expect(state.members).toEqual([
      { playerId: owner.playerId, username: owner.username, online: false, role: 'owner' },
      { playerId: member.playerId, username: member.username, online: true, role: 'member' },
    ]);
  });

  it("announces surface changes to the changing company's empire only, not back to the page that made them", async () => {
    const { owner, member, outsider } = await empireOfTwo();
    // the member also plays in a second window, signed in on its own
    const again = await call(server.url, 'POST', '/auth/login', { email: `${member.username.toLowerCase()}@example.test`, password: 'correct horse' });
    const [o, m, m2, x] = [open(owner.token), open(member.token), open(again.body.accessToken), open(outsider.token)];
    await Promise.all([connected(o), connected(m), connected(m2), connected(x)]);
    const seen = [o, m, m2, x].map((s) => collect(s, 'surface_update'));
    const { facility } = await member.ok('POST', '/surface/planets/p-2-1/facilities', { facilityType: 'mining_building', phi: 1, theta: 1 });
    await member.ok('PUT', `/surface/facilities/${facility.id}/interior`, { modules: [{ moduleType: 'foundry', x: 0, z: 0, level: 1, direction: null }] });
    await member.ok('DELETE', `/surface/facilities/${facility.id}`);
    const expected = [{ planetId: 'p-2-1' }, { planetId: 'p-2-1' }, { planetId: 'p-2-1' }];
    await expect.poll(() => seen[0]).toEqual(expected);
    await expect.poll(() => seen[2]).toEqual(expected);
    // the announcements left before the requests were answered
    await roundTrip(m);
    await roundTrip(x);
    expect(seen[1]).toEqual([]);
    expect(seen[3]).toEqual([]);
  });

  it('a connected player who joins an empire is announced there and reaches its members', async () => {
    const owner = await founder(server.url);
    const newcomer = await register(server.url);
    const [o, n] = [open(owner.token), open(newcomer.token)];
    await Promise.all([connected(o), connected(n)]);
    const presence = collect(o, 'member_presence');
    const activity = collect(o, 'player_activity');
    const { token } = await owner.ok('POST', '/coop/invite');
    await newcomer.ok('POST', `/coop/join/${token}`);
    await expect.poll(() => presence).toEqual([{ playerId: newcomer.playerId, online: true }]);
    await n.emitWithAck('player_activity', { activity: 'system' });
    await expect.poll(() => activity).toEqual([{ activity: 'system', playerId: newcomer.playerId }]);
    // The code was single-use.
    const late = await register(server.url);
    expect((await late.call('POST', `/coop/join/${token}`)).body).toEqual({ error: 'invite not found' });
  });
});
