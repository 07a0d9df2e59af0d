// The service under abuse: token lifetime and sign-out, request limits, bounded tables, names and
// angles as stored, and the upgrade of a data folder written before these rules.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import Database from 'better-sqlite3';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { actionLogKept, logAction, sha256 } from '../src/common';
import { migrations, openDatabase } from '../src/db';
import { tokenLifetimeMs } from '../src/routes/auth';
import type { RunningServer } from '../src/server';
import { call, founder, register, startTestServer, type Client } from './helpers';
import { handshake, useSockets } from './sockets';

const day = 24 * 60 * 60 * 1000;
const open = useSockets();

describe('access tokens', () => {
  let server: RunningServer;
  let clock = Date.now();
  beforeAll(async () => {
    server = await startTestServer({ now: () => clock });
  });
  afterAll(async () => {
    await server.close();
  });

  it('lapse 30 days after their last use, are refused by REST and realtime alike, then pruned', async () => {
    const p = await founder(server.url);
    clock += 29 * day;
    expect((await p.call('GET', '/economy/state')).status).toBe(200); // renews: 30 days from now
    clock += 29 * day;
    expect((await p.call('GET', '/economy/state')).status).toBe(200);
    expect(await handshake(open(server.url, p.token))).toBe('connect');
    clock += tokenLifetimeMs + 1;
    expect(await p.call('GET', '/economy/state')).toEqual({ status: 401, body: { error: 'unauthorized' } });
    expect(await handshake(open(server.url, p.token))).toBe('unauthorized');
    expect(server.prune().tokens).toBeGreaterThanOrEqual(1);
    // The account itself is untouched: signing in again works.
    const again = await call(server.url, 'POST', '/auth/login', { email: `${p.username.toLowerCase()}@example.test`, password: 'correct horse' });
    expect(again.status).toBe(200);
  });

  it('sign-out revokes only the token it carries and closes the realtime connections made with it', async () => {
    const p = await founder(server.url);
    const second = (await call(server.url, 'POST', '/auth/login', { email: `${p.username.toLowerCase()}@example.test`, password: 'correct horse' })).body.accessToken;
    const socket = open(server.url, p.token);
    const other = open(server.url, second);
    expect(await handshake(socket)).toBe('connect');
    expect(await handshake(other)).toBe('connect');
    const closed = new Promise<string>((resolve) => socket.once('disconnect', resolve));
    expect(await p.call('POST', '/auth/logout')).toEqual({ status: 200, body: { ok: true } });
    expect(await closed).toBe('io server disconnect');
    expect((await p.call('GET', '/economy/state')).status).toBe(401);
    expect((await p.call('POST', '/auth/logout')).status).toBe(401);
    expect((await call(server.url, 'GET', '/economy/state', undefined, second)).status).toBe(200);
    expect(other.connected).toBe(true);
  });

  it('a player keeps the 20 most recent sign-ins; the oldest session ends', async () => {
    const p = await register(server.url);
    const tokens = [p.token];
    for (let i = 0; i < 20; i++) {
      clock += 1;
      tokens.push((await call(server.url, 'POST', '/auth/login', { email: `${p.username.toLowerCase()}@example.test`, password: 'correct horse' })).body.accessToken);
    }
    const statuses = await Promise.all(tokens.map(async (t) => (await call(server.url, 'GET', '/economy/state', undefined, t)).status));
    expect(statuses).toEqual([401, ...Array(20).fill(200)]);
  });
});

describe('request limits', () => {
  const tooMany = /^Trop de tentatives, réessayez dans [1-9]\d* s$/;
  const login = (url: string, email: string, password = 'wrong password') => call(url, 'POST', '/auth/login', { email, password });

  it.each([
    {
      what: 'sign-in attempts on one account',
      limits: { signInPerEmail: 3 },
      attempt: (url: string) => login(url, 'target@example.test'),
      refusedBefore: 401,
      // Another account from the same address is not held back.
      unaffected: (url: string) => login(url, 'someone.else@example.test'),
      unaffectedStatus: 401,
    },
    {
      what: 'sign-in attempts from one address over many accounts',
      limits: { signInPerAddress: 3 },
      attempt: (url: string, i: number) => login(url, `guess${i}@example.test`),
      refusedBefore: 401,
      unaffected: (url: string) => call(url, 'POST', '/auth/register', { username: 'still_open', email: 'still@example.test', password: 'long enough' }),
      unaffectedStatus: 201,
    },
    {
      what: 'registrations from one address',
      limits: { registerPerAddress: 3 },
      attempt: (url: string, i: number) => call(url, 'POST', '/auth/register', { username: `bulk_${i}`, email: `bulk${i}@example.test`, password: 'long enough' }),
      refusedBefore: 201,
      unaffected: (url: string) => login(url, 'bulk0@example.test', 'long enough'),
      unaffectedStatus: 200,
    },
  ])('$what: 429 in French once over the limit, until the window ends', async ({ limits, attempt, refusedBefore, unaffected, unaffectedStatus }) => {
    const server = await startTestServer({ limits: { windowMs: 4000, ...limits } });
    try {
      for (let i = 0; i < 3; i++) expect((await attempt(server.url, i)).status).toBe(refusedBefore);
      const refused = await attempt(server.url, 3);
      expect(refused.status).toBe(429);
      expect(refused.body).toEqual({ error: expect.stringMatching(tooMany) });
      expect((await unaffected(server.url)).status).toBe(unaffectedStatus);
      await new Promise((resolve) => setTimeout(resolve, 4100));
      expect((await attempt(server.url, 4)).status).toBe(refusedBefore);
    } finally {
      await server.close();
    }
  });

  it('the refusal carries Retry-After in seconds', async () => {
    const server = await startTestServer({ limits: { signInPerEmail: 1, windowMs: 20_000 } });
    try {
      await login(server.url, 'a@example.test');
      const res = await fetch(`${server.url}/api/auth/login`, { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify({ email: 'A@example.test', password: 'x' }) });
      expect(res.status).toBe(429);
      const wait = Number(res.headers.get('retry-after'));
      expect(wait).toBeGreaterThanOrEqual(19);
      expect(wait).toBeLessThanOrEqual(20);
      expect(await res.json()).toEqual({ error: `Trop de tentatives, réessayez dans ${wait} s` });
    } finally {
      await server.close();
    }
  });

  it('request_state is answered with the French refusal once a player is over the limit', async () => {
    const server = await startTestServer({ limits: { statePerPlayer: 2, windowMs: 60_000 } });
    try {
      const p = await register(server.url);
      const socket = open(server.url, p.token);
      expect(await handshake(socket)).toBe('connect');
      const first = (await socket.emitWithAck('request_state')) as { members: unknown[] };
      expect(first.members).toHaveLength(1);
      await socket.emitWithAck('request_state');
      const third = (await socket.emitWithAck('request_state')) as { error: string; retryAfter: number };
      expect(third).toEqual({ error: expect.stringMatching(tooMany), retryAfter: expect.any(Number) });
      // A second connection of the same player shares the count.
      const again = open(server.url, p.token);
      expect(await handshake(again)).toBe('connect');
      expect(((await again.emitWithAck('request_state')) as { error?: string }).error).toMatch(tooMany);
    } finally {
      await server.close();
    }
  });
});

describe('bounded tables', () => {
  let server: RunningServer;
  let clock = Date.now();
  beforeAll(async () => {
    server = await startTestServer({ now: () => clock });
  });
  afterAll(async () => {
    await server.close();
  });

  it('a player holds at most 20 open invitations; used and expired ones free their place and are pruned', async () => {
    const owner = await founder(server.url);
    const codes: string[] = [];
    for (let i = 0; i < 20; i++) codes.push((await owner.ok('POST', '/coop/invite')).token);
    const refused = await owner.call('POST', '/coop/invite');
    expect(refused.status).toBe(429);
    expect(refused.body.error).toMatch(/^Trop d'invitations en cours/);
    const joiner = await register(server.url);
    await joiner.ok('POST', `/coop/join/${codes[0]}`);
    // Used once: the code is spent for everyone, and its place is free again.
    expect((await (await register(server.url)).call('POST', `/coop/join/${codes[0]}`)).status).toBe(404);
    await owner.ok('POST', '/coop/invite');
    clock += day + 1;
    expect(server.prune().invites).toBe(21);
    expect((await (await register(server.url)).call('POST', `/coop/join/${codes[1]}`)).status).toBe(404);
    await owner.ok('POST', '/coop/invite');
  });

  it('the action log keeps the latest entries of each player', () => {
    const { db } = openDatabase(':memory:');
    try {
      db.prepare("INSERT INTO empires (owner_id, created_at) VALUES (NULL, 0)").run();
      for (const name of ['busy', 'quiet']) {
        db.prepare("INSERT INTO players (username, email, password_hash, password_salt, empire_id, joined_empire_at, created_at) VALUES (?, ?, '', '', 1, 0, 0)").run(name, `${name}@x.io`);
      }
      logAction(db, 2, 'register', {});
      for (let i = 0; i < actionLogKept + 5; i++) logAction(db, 1, 'act', { i });
      const busy = db.prepare('SELECT detail FROM action_log WHERE player_id = 1 ORDER BY id').all() as { detail: string }[];
      expect(busy).toHaveLength(actionLogKept);
      expect(JSON.parse(busy[0].detail)).toEqual({ i: 5 });
      expect(JSON.parse(busy[busy.length - 1].detail)).toEqual({ i: actionLogKept + 4 });
      expect(db.prepare('SELECT COUNT(*) AS n FROM action_log WHERE player_id = 2').get()).toEqual({ n: 1 });
    } finally {
      db.close();
    }
  });
});

describe('what is stored', () => {
  let server: RunningServer;
  let p: Client;
  beforeAll(async () => {
    server = await startTestServer({ admins: ['angle_admin'] });
    p = await register(server.url, 'angle_admin');
  });
  afterAll(async () => {
    await server.close();
  });

  it('a company name is stored trimmed, however much blank surrounds it', async () => {
    const name = 'N'.repeat(60);
    const created = await p.ok('POST', '/economy/company', { name: `${' '.repeat(150)}${name}\u00a0${' '.repeat(150)}` });
    expect(created.company.name).toBe(name);
    expect((await p.ok('GET', '/economy/state')).company.name).toBe(name);
  });

  it.each([
    ['just below 2π', 2 * Math.PI - 1e-15, 2 * Math.PI - 1e-15],
    ['exactly 2π', 2 * Math.PI, 0],
    ['a little below 0', -0.5, 2 * Math.PI - 0.5],
    ['two turns', 4 * Math.PI, 0],
    ['inside the range', 1.25, 1.25],
  ])('an azimuth %s is accepted and stored in [0, 2π)', async (_what, theta, stored) => {
    const placed = await p.ok('POST', '/surface/planets/p-1-1/facilities', { facilityType: 'mining_building', phi: 1, theta });
    expect(placed.facility.theta).toBeCloseTo(stored, 12);
    expect(placed.facility.theta).toBeGreaterThanOrEqual(0);
    expect(placed.facility.theta).toBeLessThan(2 * Math.PI);
    await p.ok('POST', '/admin/reset-player', { username: p.username, resetCreditsTo: 1000 });
  });
});

describe('a data folder from before these rules', () => {
  it('gives issued tokens 30 days from their issue and trims stored company names', async () => {
    const data = fs.mkdtempSync(path.join(os.tmpdir(), 'vexmoor-upgrade-'));
    try {
      const issued = Date.now() - 2 * day;
      const old = new Database(path.join(data, 'vexmoor.sqlite'));
      old.exec('CREATE TABLE schema_version (version INTEGER NOT NULL); INSERT INTO schema_version VALUES (1);');
      old.exec(migrations[0]);
      old.exec("INSERT INTO empires (owner_id, created_at) VALUES (1, 0)");
      old.exec("INSERT INTO players (username, email, password_hash, password_salt, empire_id, joined_empire_at, created_at) VALUES ('old_timer', 'old@x.io', '', '', 1, 0, 0)");
      old.prepare('INSERT INTO access_tokens (token_hash, player_id, created_at) VALUES (?, 1, ?)').run(sha256('kept-token'), issued);
      old.prepare('INSERT INTO access_tokens (token_hash, player_id, created_at) VALUES (?, 1, ?)').run(sha256('stale-token'), issued - 40 * day);
      old.prepare('INSERT INTO companies (player_id, name, credits, created_at) VALUES (1, ?, 1000, 0)').run(`   Old Name\u3000${' '.repeat(300)}`);
      old.close();
      const server = await startTestServer({ data });
      try {
        const state = await call(server.url, 'GET', '/economy/state', undefined, 'kept-token');
        expect(state.status).toBe(200);
        expect(state.body.company.name).toBe('Old Name');
        expect((await call(server.url, 'GET', '/economy/state', undefined, 'stale-token')).status).toBe(401);
      } finally {
        await server.close();
      }
      const after = new Database(path.join(data, 'vexmoor.sqlite'), { readonly: true });
      try {
        // The stale token went at start; the kept one lapses 30 days after its issue, renewed by the read above.
        expect(after.prepare('SELECT COUNT(*) AS n FROM access_tokens').get()).toEqual({ n: 1 });
        expect(after.prepare('SELECT version FROM schema_version').get()).toEqual({ version: migrations.length });
      } finally {
        after.close();
      }
    } finally {
      fs.rmSync(data, { recursive: true, force: true });
    }
  });
});
