// Property test: every route gets random and hostile bodies, paths, query strings, methods and
// headers, mixed with plausible game actions that change the stored state. Whatever arrives, the
// service answers without a 500, keeps running, and its data stays consistent: no negative
// credits, nothing left hanging on a facility or a company that is gone.
import http from 'node:http';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import Database from 'better-sqlite3';
import fc from 'fast-check';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { io as connect, type Socket } from 'socket.io-client';
import type { RunningServer } from '../src/server';
import { call, founder, register, startTestServer } from './helpers';

let server: RunningServer;
let data: string;
// Tokens by role; a sign-out in the run replaces the token it revoked.
const tokens: Record<'player' | 'admin' | 'spare', string> = { player: '', admin: '', spare: '' };
const passwords = 'correct horse';
const emails: Record<string, string> = {};

beforeAll(async () => {
  data = fs.mkdtempSync(path.join(os.tmpdir(), 'vexmoor-hostile-'));
  server = await startTestServer({ data, admins: ['hostile_admin'] });
  for (const r of server.routes) routes.push({ method: r.method, path: r.path.replace(/^\/api/, ''), fields: r.bodyFields });
  const player = await founder(server.url, 'hostile_player');
  const admin = await register(server.url, 'hostile_admin');
  const spare = await founder(server.url, 'hostile_spare');
  tokens.player = player.token;
  tokens.admin = admin.token;
  tokens.spare = spare.token;
  for (const [role, name] of [['player', 'hostile_player'], ['admin', 'hostile_admin'], ['spare', 'hostile_spare']]) emails[role] = `${name}@example.test`;
  // Something to act on: facilities on two planets, a route and a chain.
  const a = await player.ok('POST', '/surface/planets/p-1-1/facilities', { facilityType: 'mining_building', phi: 1, theta: 1 });
  await player.ok('POST', '/research/basic_transport');
  await player.ok('POST', '/surface/routes', { fromFacilityId: a.facility.id, toFacilityId: a.warehouse.id });
  await spare.ok('POST', '/surface/planets/p-2-1/facilities', { facilityType: 'mining_building', phi: 2, theta: 5 });
});
afterAll(async () => {
  await server?.close();
  fs.rmSync(data, { recursive: true, force: true });
});

interface RawRequest {
  method: string;
  path: string;
  headers: Record<string, string>;
  body?: string;
}

interface RawAnswer {
  status: number;
  text: string;
  contentType: string;
}

/** Whether a request sets its own transfer encoding, and so frames its body its own way. */
function ownFraming(headers: Record<string, string>): boolean {
  return Object.keys(headers).some((h) => h.toLowerCase() === 'transfer-encoding');
}

/**
 * Sends exactly what it is given (no client-side clean-up); null when Node refuses to send it.
 * Each request has a connection of its own and a body its length: Node sends the body of a GET,
 * HEAD, DELETE or OPTIONS without any framing, and on a shared connection the service would
 * then read that body as the next request and its answer would reach the request after. Only a
 * sample that sets its own transfer encoding frames its body its own (lying) way.
 */
function send(req: RawRequest): Promise<RawAnswer | null> {
  const url = new URL(server.url);
  const headers = { ...req.headers };
  if (req.body !== undefined && !ownFraming(headers)) headers['Content-Length'] = String(Buffer.byteLength(req.body));
  return new Promise((resolve, reject) => {
    let r: http.ClientRequest;
    try {
      r = http.request({ host: url.hostname, port: url.port, method: req.method, path: req.path, headers, agent: false, timeout: 10_000 }, (res) => {
        const chunks: Buffer[] = [];
        res.on('data', (c: Buffer) => chunks.push(c));
        res.on('end', () => resolve({ status: res.statusCode ?? 0, text: Buffer.concat(chunks).toString('utf8'), contentType: String(res.headers['content-type'] ?? '') }));
        res.on('error', reject);
      });
    } catch {
      resolve(null); // a header or path Node itself will not put on the wire
      return;
    }
    r.on('timeout', () => r.destroy(new Error(`no answer within 10 s: ${req.method} ${req.path}`)));
    // Node's HTTP parser drops a connection whose framing headers lie (a made-up transfer encoding):
    // status 0, and the caller checks that the service is still there.
    r.on('error', (err) => (/no answer within/.test(err.message) ? reject(err) : resolve({ status: 0, text: err.message, contentType: '' })));
    if (req.body !== undefined) r.write(req.body);
    r.end();
  });
}

// Route templates: method, path with :params, and the body fields each one knows, from the
// service's own list (filled when the server starts, before any sample is drawn).
const routes: { method: string; path: string; fields: string[] }[] = [];
/** The routes that end the caller's session (one of them, or all of them). */
const signOuts = new Set(['/auth/logout', '/auth/logout-all']);

const hostileText = fc.oneof(
  fc.string({ maxLength: 40 }),
  fc.string({ unit: 'grapheme', maxLength: 40 }),
  fc.string({ unit: 'binary', maxLength: 20 }),
  fc.constantFrom('', ' ', '..', '../../etc/passwd', '%', '%00', '%E0%A4%A', '%2F', '__proto__', 'constructor', 'null', '1e400', "' OR 1=1 --", '<script>', '\u202e', '\ud800'),
  fc.constant('x'.repeat(5000)),
);
// Ids that exist, almost exist or cannot exist.
const idText = fc.oneof(
  fc.nat({ max: 40 }).map((n) => `f-${n}`),
  fc.nat({ max: 5 }).map((n) => `s-${n}`),
  fc.constantFrom('p-1-1', 'p-2-1', 'p-9-9', '1', '2', 'basic_transport', 'metallurgy', 'advanced_mining', 'logistics', 'f-0', 'f-01', 'f--1', 'f-99999999999999999999'),
  hostileText,
);
function safeEncode(text: string): string {
  try {
    return encodeURIComponent(text);
  } catch {
    return text; // a lone surrogate has no encoding: sent as it is
  }
}
const hostileValue = fc.oneof(
  fc.jsonValue({ maxDepth: 3 }),
  hostileText,
  fc.constantFrom(-0, -1, 1e308, -1e308, Number.MAX_SAFE_INTEGER + 2, 3.5, Math.PI, 2 * Math.PI, 7, -7, 0.5, true, null),
  idText,
);
// Angles and modules close to what the game sends, so the actions often go through.
const angle = fc.double({ min: -7, max: 13, noNaN: true, noDefaultInfinity: true });
const module = fc.record({
  moduleType: fc.constantFrom('extractor', 'foundry', 'constructor', 'landing_pad', 'conveyor', 'reactor'),
  x: fc.integer({ min: -6, max: 56 }),
  z: fc.integer({ min: -6, max: 56 }),
  level: fc.integer({ min: 0, max: 3 }),
  direction: fc.oneof(fc.constant(null), fc.tuple(fc.integer({ min: -5, max: 5 }), fc.integer({ min: -5, max: 5 })).map(([a, b]) => `${a},${b}`), hostileText),
});
const plausible: Record<string, fc.Arbitrary<unknown>> = {
  facilityType: fc.constantFrom('mining_building', 'warehouse', 'depot', 'smelter'),
  phi: angle,
  theta: angle,
  modules: fc.array(module, { maxLength: 12 }),
  fromFacilityId: idText,
  toFacilityId: idText,
  username: fc.constantFrom('hostile_player', 'hostile_spare', 'HOSTILE_PLAYER', 'nobody'),
  resetCreditsTo: fc.integer({ min: -5, max: 5000 }),
  wipeActionLog: fc.boolean(),
  name: fc.oneof(hostileText, fc.string({ minLength: 1, maxLength: 70 })),
  email: fc.oneof(fc.constantFrom('hostile_player@example.test', 'new@example.test'), hostileText),
  password: fc.oneof(fc.constant(passwords), hostileText),
};

const bodyFor = (fields: string[]): fc.Arbitrary<string | undefined> =>
  fc.oneof(
    // The route's own fields, each plausible or hostile, some missing, sometimes one extra.
    { weight: 5, arbitrary: fc
      .tuple(
        fc.record(Object.fromEntries(fields.map((f) => [f, fc.oneof({ weight: 3, arbitrary: plausible[f] ?? hostileValue }, { weight: 1, arbitrary: hostileValue })])), { requiredKeys: [] }),
        rarely(fc.tuple(hostileText, hostileValue)),
      )
      .map(([body, extra]) => JSON.stringify(extra ? { ...body, [extra[0]]: extra[1] } : body)) },
    fc.jsonValue({ maxDepth: 4 }).map((v) => JSON.stringify(v)),
    fc.constant(undefined),
    fc.constantFrom('', '{', '{"a":', 'null', '[]', '"text"', '{"__proto__":{"polluted":1}}', '{"constructor":{"prototype":{"x":1}}}', '\u0000', '{}'.padEnd(300_000, ' ')),
    hostileText,
  );

/** Null three times in four: most requests keep the route's own method, path and headers. */
function rarely<T>(arb: fc.Arbitrary<T>): fc.Arbitrary<T | null> {
  return fc.oneof({ weight: 3, arbitrary: fc.constant(null) }, { weight: 1, arbitrary: arb });
}

const contentType = rarely(fc.constantFrom('', 'application/json; charset=utf-8', 'text/plain', 'application/x-www-form-urlencoded', 'multipart/form-data; boundary=x', 'application/json; charset=utf-16', 'APPLICATION/JSON', 'foo'));
// Mostly a real player's token, sometimes none or a made-up one.
const authorization = fc.oneof(
  { weight: 1, arbitrary: fc.constant(null) },
  { weight: 4, arbitrary: fc.constantFrom('player', 'admin', 'spare').map((role) => ({ role })) },
  {
    weight: 1,
    arbitrary: fc.oneof(hostileText, fc.constant(`Bearer ${'A'.repeat(300)}`), fc.constant('Bearer'), fc.constant('bearer  x ')).map((raw) => ({ raw })),
  },
);

// Built once the route list is known.
const hostileRequest = () =>
  fc
    .record({
      route: fc.constantFrom(...routes),
      method: rarely(fc.constantFrom('GET', 'POST', 'PUT', 'DELETE', 'PATCH', 'HEAD', 'OPTIONS')),
      id: idText,
      rawId: fc.boolean(),
      pathMangle: rarely(fc.constantFrom('//', '/..', '/%2e%2e', '/extra', '?', '#x', '%20', '/%')),
      query: rarely(fc.oneof(fc.constantFrom('resource=metal_ore&region=x', 'debug=1', 'a=%', 'resource=a&resource=b', '__proto__[x]=1'), hostileText.map(safeEncode))),
      contentType,
      authorization,
      extraHeader: rarely(fc.tuple(fc.constantFrom('x-forwarded-for', 'origin', 'accept', 'content-encoding', 'transfer-encoding', 'x-junk'), hostileText)),
    })
    .chain((r) => bodyFor(r.route.fields).map((body) => ({ ...r, body })));

// A game action of the right shape with plausible values, so the stored state keeps changing
// (credits spent, facilities placed and deleted, interiors saved, players reset).
const plausibleRequest = () =>
  fc
    .record({
      route: fc.constantFrom(...routes.filter((r) => !signOuts.has(r.path) && r.path !== '/auth/register')),
      id: idText,
      authorization: fc.constantFrom('player', 'admin', 'spare').map((role) => ({ role })),
    })
    .chain((r) =>
      fc
        .record(Object.fromEntries(r.route.fields.map((f) => [f, plausible[f] ?? hostileValue])))
        .map((body) => ({ ...r, rawId: false, method: null, pathMangle: null, query: null, contentType: null, extraHeader: null, body: r.route.fields.length ? JSON.stringify(body) : undefined })),
    );

const request = () => fc.oneof({ weight: 2, arbitrary: hostileRequest() }, { weight: 1, arbitrary: plausibleRequest() });

type Sample = ReturnType<typeof hostileRequest> extends fc.Arbitrary<infer T> ? T : never;

function build(s: Sample): { raw: RawRequest; role: string | null } {
  const pathText = s.route.path.replace(/:[A-Za-z]+/g, s.rawId ? s.id : safeEncode(s.id));
  const headers: Record<string, string> = {};
  headers['Content-Type'] = s.contentType ?? 'application/json';
  let role: string | null = null;
  if (s.authorization && 'role' in s.authorization) {
    role = s.authorization.role;
    headers.Authorization = `Bearer ${tokens[s.authorization.role as keyof typeof tokens]}`;
  } else if (s.authorization) {
    headers.Authorization = s.authorization.raw;
  }
  if (s.extraHeader) headers[s.extraHeader[0]] = s.extraHeader[1];
  return {
    raw: { method: s.method ?? s.route.method, path: `/api${pathText}${s.pathMangle ?? ''}${s.query ? `?${s.query}` : ''}`, headers, body: s.body },
    role,
  };
}

/** What the service answers a role's current token (200 while its session lasts). */
async function sessionStatus(role: string): Promise<number> {
  return (await call(server.url, 'GET', '/economy/state', undefined, tokens[role as keyof typeof tokens])).status;
}

/** Whatever the store holds must hang together. */
function checkConsistency(): void {
  const db = new Database(path.join(data, 'vexmoor.sqlite'), { readonly: true, fileMustExist: true });
  try {
    const q = (sql: string) => db.prepare(sql).get() as { n: number };
    expect(q('SELECT COUNT(*) AS n FROM companies WHERE credits < 0').n, 'negative credits').toBe(0);
    expect(q('SELECT COUNT(*) AS n FROM facilities f LEFT JOIN companies c ON c.id = f.company_id WHERE c.id IS NULL').n, 'facility without company').toBe(0);
    expect(q('SELECT COUNT(*) AS n FROM routes r LEFT JOIN facilities a ON a.id = r.from_facility_id LEFT JOIN facilities b ON b.id = r.to_facility_id WHERE a.id IS NULL OR b.id IS NULL').n, 'route without facility').toBe(0);
    expect(q('SELECT COUNT(*) AS n FROM interior_modules m LEFT JOIN facilities f ON f.id = m.facility_id WHERE f.id IS NULL').n, 'module without facility').toBe(0);
    expect(q('SELECT COUNT(*) AS n FROM inventory i LEFT JOIN facilities f ON f.id = i.warehouse_id WHERE f.id IS NULL').n, 'stock without warehouse').toBe(0);
    expect(q('SELECT COUNT(*) AS n FROM ship_routes s LEFT JOIN facilities f ON f.id = s.warehouse_id WHERE f.id IS NULL').n, 'ship route without warehouse').toBe(0);
    expect(q("SELECT COUNT(*) AS n FROM facilities WHERE NOT (phi BETWEEN 0 AND 3.141592653589794 AND theta >= 0 AND theta < 6.283185307179586)").n, 'angle out of range').toBe(0);
    expect(q('SELECT COUNT(*) AS n FROM companies WHERE length(name) = 0 OR name <> trim(name)').n, 'untrimmed company name').toBe(0);
    expect(db.pragma('foreign_key_check')).toEqual([]);
    expect(db.pragma('integrity_check', { simple: true })).toBe('ok');
  } finally {
    db.close();
  }
}

describe('hostile requests on every route', () => {
  it('never answer 500, always answer JSON errors, and leave the data consistent', async () => {
    let sent = 0;
    const reached = new Set<string>();
    const statuses = new Map<number, number>();
    await fc.assert(
      fc.asyncProperty(request(), async (s) => {
        const { raw, role } = build(s);
        const answer = await send(raw);
        if (answer === null) return;
        sent += 1;
        reached.add(`${s.route.method} ${s.route.path}`);
        if (answer.status === 0) {
          expect((await call(server.url, 'GET', '/research')).status, `still up after ${raw.method} ${raw.path}`).toBe(401);
        } else {
          statuses.set(answer.status, (statuses.get(answer.status) ?? 0) + 1);
          expect(answer.status, `${raw.method} ${raw.path}`).toBeGreaterThanOrEqual(200);
          expect(answer.status, `${raw.method} ${raw.path} ${answer.text.slice(0, 200)}`).toBeLessThan(500);
          // HEAD has no body; a preflight without its headers is refused by the CORS layer in plain text.
          if (answer.status >= 400 && raw.method !== 'HEAD' && raw.method !== 'OPTIONS') {
            const parsed = JSON.parse(answer.text) as { error?: unknown };
            expect(typeof parsed.error, answer.text.slice(0, 200)).toBe('string');
          }
        }
        // A sign-out in the run revoked a token the next samples use: sign that player in again.
        // A sign-out whose body went without framing (its own transfer encoding) can have been
        // carried out as a request without a body while its answer is the refusal of the body's
        // bytes read as the next request: the session is then looked at, not assumed.
        const logout = role !== null && signOuts.has(s.route.path);
        let signedOut = logout && answer.status === 200;
        if (logout && !signedOut && ownFraming(raw.headers)) signedOut = (await sessionStatus(role)) === 401;
        if (signedOut) {
          const again = await call(server.url, 'POST', '/auth/login', { email: emails[role!], password: passwords });
          expect(again.status, `${role} signs in again`).toBe(200);
          tokens[role as keyof typeof tokens] = again.body.accessToken;
        }
        // A sign-in of the run is the player's newest session: the oldest ones end once it has
        // more than it keeps, so the samples go on with the newest.
        if (s.route.path === '/auth/login' && answer.status === 200) {
          const who = (JSON.parse(answer.text) as { player: { username: string } }).player.username;
          const signedIn = (Object.keys(emails) as (keyof typeof tokens)[]).find((r) => emails[r] === `${who.toLowerCase()}@example.test`);
          if (signedIn) tokens[signedIn] = (JSON.parse(answer.text) as { accessToken: string }).accessToken;
        }
        // Nothing but a sign-out ends a session.
        if (role && !signedOut) {
          expect(await sessionStatus(role), `the ${role}'s session after ${raw.method} ${raw.path} answered ${answer.status}`).toBe(200);
        }
        if (sent % 100 === 0) server.tick();
      }),
      { numRuns: 2000, interruptAfterTimeLimit: 120_000 },
    );
    // Plenty went through and plenty was refused.
    expect(sent).toBeGreaterThan(1000);
    expect([...statuses.keys()].some((st) => st >= 200 && st < 300)).toBe(true);
    expect(statuses.get(400) ?? 0).toBeGreaterThan(50);
    // Every route the service has got requests, the ones added after this test was written too.
    expect(routes.filter((r) => !reached.has(`${r.method} ${r.path}`)).map((r) => `${r.method} ${r.path}`)).toEqual([]);
    // Still up and still itself.
    expect((await call(server.url, 'GET', '/economy/state', undefined, tokens.player)).status).toBe(200);
    checkConsistency();
  }, 240_000);

  it('realtime messages of any shape leave the socket and the process working', async () => {
    const socket: Socket = connect(server.url, { transports: ['websocket'], auth: { token: tokens.spare }, reconnection: false, forceNew: true });
    try {
      await new Promise<void>((resolve, reject) => {
        socket.once('connect', () => resolve());
        socket.once('connect_error', reject);
      });
      await fc.assert(
        fc.asyncProperty(
          fc.constantFrom('player_activity', 'request_state', 'member_presence', 'surface_update', 'delta', 'x'),
          fc.array(fc.oneof(fc.jsonValue({ maxDepth: 4 }), hostileText), { maxLength: 3 }),
          fc.boolean(),
          async (event, args, withAck) => {
            // Only the two messages the service answers get an acknowledgement to wait for.
            // (the activity's acknowledgement is its second argument: one payload at most then).
            if (withAck && event === 'request_state') await socket.timeout(1000).emitWithAck(event, ...args).catch(() => undefined);
            else if (withAck && event === 'player_activity') await socket.timeout(1000).emitWithAck(event, ...args.slice(0, 1)).catch(() => undefined);
            else socket.emit(event, ...args);
          },
        ),
        { numRuns: 300 },
      );
      const state = (await socket.timeout(2000).emitWithAck('request_state')) as { members?: unknown[] };
      expect(state.members).toHaveLength(1);
      expect(socket.connected).toBe(true);
    } finally {
      socket.disconnect();
    }
    expect((await call(server.url, 'GET', '/research', undefined, tokens.player)).status).toBe(200);
    checkConsistency();
  }, 120_000);
});
