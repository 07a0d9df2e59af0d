// The realtime channel under abuse: connection caps per player and per address, activity capped
// per player and relayed only as the client knows it, connections closed when their token ends,
// signing out everywhere, and a database failure during a handshake.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import Database from 'better-sqlite3';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Socket } from 'socket.io-client';
import { tokenLifetimeMs, tokenMaxAgeMs } from '../src/routes/auth';
import type { RunningServer } from '../src/server';
import { call, founder, register, startTestServer, type Client } from './helpers';
import { collect, handshake, useSockets } from './sockets';

const day = 24 * 60 * 60 * 1000;
const open = useSockets();

function closedByServer(socket: Socket): Promise<string> {
  return new Promise((resolve) => socket.once('disconnect', resolve));
}

const settle = () => new Promise((resolve) => setTimeout(resolve, 200));

async function empireOfTwo(url: string): Promise<{ owner: Client; member: Client }> {
  const owner = await founder(url);
  const member = await founder(url);
  const { token } = await owner.ok('POST', '/coop/invite');
  await member.ok('POST', `/coop/join/${token}`);
  return { owner, member };
}

describe('connection caps', () => {
  let server: RunningServer;
  beforeAll(async () => {
    server = await startTestServer({ trustProxies: ['127.0.0.1'], limits: { socketsPerPlayer: 2, socketsPerAddress: 3 } });
  });
  afterAll(async () => {
    await server.close();
  });

  it('a player holds a limited number of connections; a closed one frees its place', async () => {
    const p = await register(server.url);
    const [a, b] = [open(server.url, p.token), open(server.url, p.token)];
    expect(await Promise.all([handshake(a), handshake(b)])).toEqual(['connect', 'connect']);
    expect(await handshake(open(server.url, p.token))).toBe('too many connections for this player');
    a.disconnect();
    await settle();
    expect(await handshake(open(server.url, p.token))).toBe('connect');
  });

  it('an address holds a limited number of connections, whoever signs in', async () => {
    const players = await Promise.all([1, 2, 3, 4].map(() => register(server.url)));
    for (const p of players.slice(0, 3)) expect(await handshake(open(server.url, p.token, '203.0.113.9'))).toBe('connect');
    expect(await handshake(open(server.url, players[3].token, '203.0.113.9'))).toBe('too many connections from this address');
    expect(await handshake(open(server.url, players[3].token, '203.0.113.10'))).toBe('connect');
  });
});

describe('activity', () => {
  let server: RunningServer;
  let planet: { id: string; name: string };
  beforeAll(async () => {
    server = await startTestServer({ limits: { activityPerPlayerPerSecond: 3 } });
    const p = await register(server.url);
    const system = await p.ok('GET', '/world/system/1');
    planet = system.rings[0].planets[0];
  });
  afterAll(async () => {
    await server.close();
  });

  async function watched(): Promise<{ sender: Socket; seen: unknown[]; member: Client; owner: Client }> {
    const { owner, member } = await empireOfTwo(server.url);
    const [o, sender] = [open(server.url, owner.token), open(server.url, member.token)];
    expect(await Promise.all([handshake(o), handshake(sender)])).toEqual(['connect', 'connect']);
    return { sender, seen: collect(o, 'player_activity'), member, owner };
  }

  it('is relayed as the client knows it: the planet name from the world, nothing else the sender added', async () => {
    const { sender, seen, member, owner } = await watched();
    const ack = await sender.emitWithAck('player_activity', { activity: 'surface', planetId: planet.id, planetName: '<b>Fake</b>', playerId: owner.playerId, html: 'x' });
    expect(ack).toEqual({ ok: true });
    await expect.poll(() => seen).toEqual([{ activity: 'surface', planetId: planet.id, planetName: planet.name, playerId: member.playerId }]);
  });

  it.each([
    ['an unknown kind', { activity: 'dancing' }, 'invalid activity: unknown kind'],
    ['no kind', { planetId: 'p-1-1' }, 'invalid activity: unknown kind'],
    ['an unknown planet', { activity: 'surface', planetId: 'p-99-9', planetName: 'Nowhere' }, 'invalid activity: unknown planet'],
    ['a surface without a planet', { activity: 'surface', planetName: 'Somewhere' }, 'invalid activity: unknown planet'],
  ])('with %s is refused and not relayed', async (_what, payload, error) => {
    const { sender, seen } = await watched();
    expect(await sender.emitWithAck('player_activity', payload)).toEqual({ error });
    await settle();
    expect(seen).toEqual([]);
  });

  it('the same activity again is not relayed; a change is', async () => {
    const { sender, seen } = await watched();
    const surface = { activity: 'surface', planetId: planet.id, planetName: planet.name };
    for (const payload of [surface, surface, { activity: 'system' }]) {
      expect(await sender.emitWithAck('player_activity', payload)).toEqual({ ok: true });
    }
    await expect.poll(() => seen.map((a) => (a as { activity: string }).activity)).toEqual(['surface', 'system']);
    await settle();
    expect(seen).toHaveLength(2);
  });

  it('is capped per player, however many connections it uses', async () => {
    const { sender, seen, member } = await watched();
    const second = open(server.url, member.token);
    expect(await handshake(second)).toBe('connect');
    const answers: unknown[] = [];
    for (let i = 0; i < 8; i++) {
      const via = i % 2 === 0 ? sender : second;
      answers.push(await via.emitWithAck('player_activity', i % 2 === 0 ? { activity: 'system' } : { activity: 'surface', planetId: planet.id }));
    }
    const relayedCount = answers.filter((a) => (a as { ok?: boolean }).ok).length;
    expect(relayedCount).toBeLessThanOrEqual(3);
    expect(answers).toContainEqual({ error: 'too many activity messages' });
    await settle();
    expect(seen.length).toBeLessThanOrEqual(3);
  });
});

describe('connections end with their token', () => {
  let server: RunningServer;
  let clock = Date.now();
  beforeAll(async () => {
    server = await startTestServer({ now: () => clock, tokenCheckMs: 0 });
  });
  afterAll(async () => {
    await server.close();
  });

  it('a token lapses 90 days after its issue, however often it is used', async () => {
    const p = await register(server.url);
    const issued = clock;
    while (clock + 20 * day < issued + tokenMaxAgeMs) {
      clock += 20 * day;
      expect((await p.call('GET', '/economy/state')).status).toBe(200);
    }
    clock = issued + tokenMaxAgeMs;
    expect((await p.call('GET', '/economy/state')).status).toBe(401);
  });

  it('an expired token closes its connections at the next check', async () => {
    const p = await register(server.url);
    const other = await register(server.url);
    const [socket, kept] = [open(server.url, p.token), open(server.url, other.token)];
    expect(await Promise.all([handshake(socket), handshake(kept)])).toEqual(['connect', 'connect']);
    // The other player's token is used just before the clock moves on.
    clock += tokenLifetimeMs - day;
    expect((await other.call('GET', '/economy/state')).status).toBe(200);
    clock += 2 * day;
    const closed = closedByServer(socket);
    server.prune();
    expect(await closed).toBe('io server disconnect');
    await settle();
    expect(kept.connected).toBe(true);
  });

  it('the oldest session pushed out by a new sign-in loses its connections', async () => {
    const p = await register(server.url);
    const socket = open(server.url, p.token);
    expect(await handshake(socket)).toBe('connect');
    const closed = closedByServer(socket);
    for (let i = 0; i < 20; i++) {
      clock += 1;
      expect((await call(server.url, 'POST', '/auth/login', { email: `${p.username.toLowerCase()}@example.test`, password: 'correct horse' })).status).toBe(200);
    }
    expect(await closed).toBe('io server disconnect');
  });

  it('signing out everywhere ends every session of the player and its connections, no one else’s', async () => {
    const p = await register(server.url);
    const second = (await call(server.url, 'POST', '/auth/login', { email: `${p.username.toLowerCase()}@example.test`, password: 'correct horse' })).body.accessToken as string;
    const bystander = await register(server.url);
    const [a, b, c] = [open(server.url, p.token), open(server.url, second), open(server.url, bystander.token)];
    expect(await Promise.all([handshake(a), handshake(b), handshake(c)])).toEqual(['connect', 'connect', 'connect']);
    const closed = Promise.all([closedByServer(a), closedByServer(b)]);
    expect(await call(server.url, 'POST', '/auth/logout-all', undefined, second)).toEqual({ status: 200, body: { ok: true, sessions: 2 } });
    expect(await closed).toEqual(['io server disconnect', 'io server disconnect']);
    for (const token of [p.token, second]) expect((await call(server.url, 'GET', '/economy/state', undefined, token)).status).toBe(401);
    expect((await bystander.call('GET', '/economy/state')).status).toBe(200);
    expect(c.connected).toBe(true);
    expect((await call(server.url, 'POST', '/auth/logout-all', undefined, second)).status).toBe(401);
  });
});

it('connections are checked for expired tokens on their own', async () => {
  let clock = Date.now();
  const server = await startTestServer({ now: () => clock, tokenCheckMs: 100 });
  try {
    const p = await register(server.url);
    const socket = open(server.url, p.token);
    expect(await handshake(socket)).toBe('connect');
    const closed = closedByServer(socket);
    clock += tokenLifetimeMs + 1;
    expect(await closed).toBe('io server disconnect');
  } finally {
    await server.close();
  }
});

it('a database failure during a handshake ends that connection only, with a log line', async () => {
  const data = fs.mkdtempSync(path.join(os.tmpdir(), 'vexmoor-realtime-db-'));
  const lines: string[] = [];
  const server = await startTestServer({ data, log: (line) => lines.push(line) });
  try {
    const p = await founder(server.url);
    const kept = open(server.url, p.token);
    expect(await handshake(kept)).toBe('connect');
    const side = new Database(path.join(data, 'vexmoor.sqlite'));
    try {
      side.exec('ALTER TABLE access_tokens RENAME TO access_tokens_away');
      expect(await handshake(open(server.url, p.token))).toBe('internal error');
      expect(lines.some((l) => l.startsWith('[service] realtime connection failed: '))).toBe(true);
      side.exec('ALTER TABLE access_tokens_away RENAME TO access_tokens');
    } finally {
      side.close();
    }
    // The service and the connection that was open carry on.
    expect(kept.connected).toBe(true);
    expect(await handshake(open(server.url, p.token))).toBe('connect');
    expect((await p.call('GET', '/economy/state')).status).toBe(200);
  } finally {
    await server.close();
    fs.rmSync(data, { recursive: true, force: true });
  }
});
