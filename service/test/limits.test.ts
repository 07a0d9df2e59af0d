// What a hostile client costs the service and what it can do to other players: schema checks
// that stop at the first fault of each field, sign-in and registration limits that count refused
// bodies, wrong passwords that hold back the guesser and not the owner, and the client address
// taken from a proxy only when the operator named it.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { compileRequestValidator } from '../src/schema';
import { validationText } from '../src/validation';
import type { RunningServer } from '../src/server';
import { founder, register, startTestServer } from './helpers';

const tooMany = /^Trop de tentatives, réessayez dans [1-9]\d* s$/;

/** A POST from a given forwarded address (an X-Forwarded-For header), raw body allowed. */
async function post(url: string, path: string, body: unknown, forwardedFor?: string): Promise<{ status: number; body: any; retryAfter: string | null }> {
  const headers: Record<string, string> = { 'Content-Type': 'application/json' };
  if (forwardedFor) headers['X-Forwarded-For'] = forwardedFor;
  const res = await fetch(`${url}/api${path}`, { method: 'POST', headers, body: typeof body === 'string' ? body : JSON.stringify(body) });
  return { status: res.status, body: await res.json(), retryAfter: res.headers.get('retry-after') };
}

describe('schema checks stop at the first fault of each field', () => {
  const interior = compileRequestValidator({
    type: 'object',
    additionalProperties: false,
    required: ['modules'],
    properties: {
      modules: {
        type: 'array',
        maxItems: 400,
        items: { type: 'object', additionalProperties: false, required: ['moduleType', 'x'], properties: { moduleType: { type: 'string' }, x: { type: 'integer' } } },
      },
    },
  });
  const login = compileRequestValidator({
    type: 'object',
    additionalProperties: false,
    required: ['email', 'password'],
    properties: { email: { type: 'string', maxLength: 254 }, password: { type: 'string', minLength: 8 } },
  });
  const unknownKeys = (n: number) => Object.fromEntries(Array.from({ length: n }, (_, i) => [`k${i}`, i]));

  it.each([
    { what: '60 000 empty modules', check: interior, body: { modules: Array.from({ length: 60_000 }, () => ({})) }, issues: [['maxItems', '/modules']] },
    { what: '400 empty modules', check: interior, body: { modules: Array.from({ length: 400 }, () => ({})) }, issues: [['required', '/modules/0']] },
    { what: 'a module list with an unknown field in each entry', check: interior, body: { modules: Array.from({ length: 300 }, () => ({ moduleType: 'a', x: 1, y: 2 })) }, issues: [['additionalProperties', '/modules/0']] },
    {
      what: 'thousands of unknown keys beside two faulty fields',
      check: login,
      body: { ...unknownKeys(5000), email: 7, password: 'short' },
      issues: [['additionalProperties', ''], ['type', '/email'], ['minLength', '/password']],
    },
    { what: 'missing fields and unknown keys', check: login, body: unknownKeys(5000), issues: [['required', ''], ['required', ''], ['additionalProperties', '']] },
    { what: 'not an object', check: login, body: [1, 2, 3], issues: [['type', '']] },
  ])('$what: one issue per field at most', ({ check, body, issues }) => {
    expect(check(body)).toBe(false);
    expect(check.errors!.map((e) => [e.keyword, e.instancePath])).toEqual(issues);
  });

  it('names each faulty field in the refusal, as before', () => {
    expect(login({ email: 7, password: 'short' })).toBe(false);
    expect(validationText(login.errors!)).toBe("L'adresse e-mail doit être un texte ; Le mot de passe doit contenir au moins 8 caractères");
    expect(login({ email: 'a@b.c', password: 'long enough' })).toBe(true);
    expect(login.errors).toBeNull();
  });
});

describe('large hostile bodies are refused before they are parsed', () => {
  let server: RunningServer;
  let facility = '';
  let token = '';
  beforeAll(async () => {
    server = await startTestServer();
    const p = await founder(server.url);
    token = p.token;
    facility = (await p.ok('POST', '/surface/planets/p-1-1/facilities', { facilityType: 'mining_building', phi: 1, theta: 1 })).facility.id;
  });
  afterAll(async () => {
    await server.close();
  });

  const put = async (body: string) => {
    const res = await fetch(`${server.url}/api/surface/facilities/${facility}/interior`, { method: 'PUT', headers: { 'Content-Type': 'application/json', Authorization: `Bearer ${token}` }, body });
    return { status: res.status, body: await res.json() };
  };
  const nearLimit = (item: string) => `{"modules":[${Array(Math.floor((250 * 1024) / (item.length + 1))).fill(item).join(',')}]}`;

  it.each([
    ['empty modules', nearLimit('{}')],
    ['empty lists', nearLimit('[]')],
    ['one object of unknown keys', `{${Array.from({ length: 20_000 }, (_, i) => `"k${i}":0`).join(',')}}`],
  ])('an interior save of %s', async (_what, body) => {
    expect(await put(body)).toEqual({ status: 400, body: { error: 'invalid body: too many fields' } });
  });

  it('the largest interior a player may send is read as ever', async () => {
    const modules = Array.from({ length: 400 }, (_, i) => ({ id: `m-${100000 + i}`, moduleType: 'foundry', x: 0, z: 0, level: 1, direction: null }));
    const answer = await put(JSON.stringify({ modules }));
    // Refused by the floor's rules, which means it was parsed and checked.
    expect(answer).toEqual({ status: 400, body: { error: 'Module 2 : la case porte déjà un module' } });
  });

  it.each(['/auth/login', '/auth/register'])('%s takes no body larger than a name, an e-mail and a password need', async (path) => {
    const answer = await post(server.url, path, { email: 'a@b.c', password: 'x'.repeat(1024), username: 'someone', filler: 'y'.repeat(20_000) });
    expect(answer.status).toBe(413);
  });
});

describe('sign-in and registration limits', () => {
  const hostileBody = JSON.stringify(Object.fromEntries(Array.from({ length: 1000 }, (_, i) => [`k${i}`, i])));

  it.each([
    {
      what: 'sign-in',
      limits: { signInPerAddress: 3 },
      path: '/auth/login',
      honest: { email: 'nobody@example.test', password: 'whatever it is' },
    },
    {
      what: 'registration',
      limits: { registerPerAddress: 3 },
      path: '/auth/register',
      honest: { username: 'late_comer', email: 'late@example.test', password: 'long enough' },
    },
  ])('$what: refused bodies count, so the next honest attempt from that address waits', async ({ limits, path, honest }) => {
    const server = await startTestServer({ limits: { windowMs: 60_000, ...limits } });
    try {
      for (let i = 0; i < 3; i++) expect((await post(server.url, path, hostileBody)).status).toBe(400);
      const refused = await post(server.url, path, honest);
      expect(refused.status).toBe(429);
      expect(refused.body.error).toMatch(tooMany);
    } finally {
      await server.close();
    }
  });

  it('registrations are limited over a day as well as a minute', async () => {
    const server = await startTestServer({ limits: { registerPerAddress: 100, registerPerAddressPerDay: 2 } });
    try {
      for (let i = 0; i < 2; i++) expect((await post(server.url, '/auth/register', { username: `daily_${i}`, email: `daily${i}@example.test`, password: 'long enough' })).status).toBe(201);
      const refused = await post(server.url, '/auth/register', { username: 'daily_2', email: 'daily2@example.test', password: 'long enough' });
      expect(refused.status).toBe(429);
      expect(Number(refused.retryAfter)).toBeGreaterThan(23 * 3600);
    } finally {
      await server.close();
    }
  });

  it('a taken name and a taken e-mail get the same answer', async () => {
    const server = await startTestServer();
    try {
      await register(server.url, 'first_owner');
      const nameTaken = await post(server.url, '/auth/register', { username: 'FIRST_owner', email: 'fresh@example.test', password: 'long enough' });
      const emailTaken = await post(server.url, '/auth/register', { username: 'fresh_name', email: 'First_Owner@example.test', password: 'long enough' });
      expect(nameTaken.status).toBe(409);
      expect(emailTaken).toEqual(nameTaken);
      // The client shows it as its "already exists" message.
      expect(nameTaken.body.error).toMatch(/already exists/);
    } finally {
      await server.close();
    }
  });
});

describe('wrong passwords', () => {
  let server: RunningServer;
  const owner = { email: 'guarded@example.test', password: 'the right one' };
  beforeAll(async () => {
    // The test runs behind a named proxy (the loopback address), so each request can come from its own client address.
    server = await startTestServer({ trustProxies: ['127.0.0.1'], limits: { signInPerEmail: 3, signInPerAddress: 1000, windowMs: 60_000 } });
    expect((await post(server.url, '/auth/register', { username: 'guarded', ...owner })).status).toBe(201);
  });
  afterAll(async () => {
    await server.close();
  });

  it('hold back the guessing addresses, never the owner', async () => {
    const guess = (from: string, password = 'a wrong guess') => post(server.url, '/auth/login', { email: owner.email, password }, from);
    for (let i = 0; i < 3; i++) expect((await guess('203.0.113.7')).status).toBe(401);
    // That address waits, even with the right password.
    const held = await guess('203.0.113.7', owner.password);
    expect(held.status).toBe(429);
    expect(held.body.error).toMatch(tooMany);
    // The account is over its limit: a new address gets one try, then waits too.
    expect((await guess('203.0.113.8')).status).toBe(401);
    expect((await guess('203.0.113.8')).status).toBe(429);
    // The owner, from an address that has not failed, signs in.
    const signedIn = await post(server.url, '/auth/login', owner, '198.51.100.20');
    expect(signedIn.status).toBe(200);
    expect(signedIn.body.accessToken).toEqual(expect.any(String));
  });
});

describe('the client address behind a proxy', () => {
  it.each([
    { what: 'no proxy named: the header is ignored', trustProxies: [], refusedThird: true },
    { what: 'another proxy named: the header of this peer is ignored', trustProxies: ['192.0.2.1'], refusedThird: true },
    { what: 'this peer named as the proxy: each forwarded address counts on its own', trustProxies: ['127.0.0.1'], refusedThird: false },
  ])('$what', async ({ trustProxies, refusedThird }) => {
    const server = await startTestServer({ trustProxies, limits: { signInPerAddress: 2 } });
    try {
      const statuses: number[] = [];
      for (const from of ['198.51.100.1', '198.51.100.2', '198.51.100.3']) {
        statuses.push((await post(server.url, '/auth/login', { email: 'x@example.test', password: 'whatever' }, from)).status);
      }
      expect(statuses).toEqual([401, 401, refusedThird ? 429 : 401]);
    } finally {
      await server.close();
    }
  });
});
