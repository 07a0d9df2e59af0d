// Test helpers: a real server on an ephemeral port and a client that speaks like the game client
// (JSON content type on every request, bearer token when signed in).
import { type RunningServer, type ServerOptions, startServer } from '../src/server';

/** Request limits high enough for suites that register dozens of players a minute from one address. */
export const roomyLimits = {
  signInPerEmail: 1000,
  signInPerAddress: 1000,
  registerPerAddress: 1000,
  registerPerAddressPerDay: 100_000,
  statePerPlayer: 1000,
  socketsPerAddress: 10_000,
};

/** Per test server: the names the helper promotes the moment it registers them. */
const promotedOnRegistration = new Map<string, { server: RunningServer; names: Set<string> }>();

/**
 * A server on a free port with an in-memory database. `admins` works as --admin for accounts
 * that exist at start, and the helper's `register` then promotes those names as soon as it
 * creates them, as an operator would with "admin add" (registration alone grants nothing).
 */
export async function startTestServer(options: Partial<ServerOptions> = {}): Promise<RunningServer> {
  // Most suites place buildings at arbitrary angles; the placement suite turns the deposit rule on.
  const server = await startServer({ port: 0, data: ':memory:', tickMs: 0, staticDir: '/nonexistent-client-build', log: () => {}, placeAnywhere: true, ...options, limits: { ...roomyLimits, ...options.limits } });
  if (options.admins?.length) promotedOnRegistration.set(server.url, { server, names: new Set(options.admins.map((a) => a.toLowerCase())) });
  return server;
}

export interface Answer {
  status: number;
  body: any;
}

export async function call(base: string, method: string, path: string, body?: unknown, token?: string): Promise<Answer> {
  const headers: Record<string, string> = { 'Content-Type': 'application/json' };
  if (token) headers.Authorization = `Bearer ${token}`;
  const res = await fetch(`${base}/api${path}`, { method, headers, body: body === undefined ? undefined : JSON.stringify(body) });
  const text = await res.text();
  let parsed: unknown;
  try {
    parsed = JSON.parse(text);
  } catch {
    throw new Error(`${method} ${path} answered ${res.status} with a body that is not JSON: ${text.slice(0, 200)}`);
  }
  return { status: res.status, body: parsed };
}

export interface Client {
  token: string;
  username: string;
  /** The player's id on the wire ("u-…"), known for registered clients. */
  playerId?: string;
  call(method: string, path: string, body?: unknown): Promise<Answer>;
  /** Like call, but fails the test unless the status is 2xx; returns the body. */
  ok(method: string, path: string, body?: unknown): Promise<any>;
}

let serial = 0;

export async function register(base: string, name?: string, password = 'correct horse'): Promise<Client> {
  const username = name ?? `player_${process.pid}_${++serial}`;
  const answer = await call(base, 'POST', '/auth/register', { username, email: `${username.toLowerCase()}@example.test`, password });
  if (answer.status !== 201) throw new Error(`register ${username}: ${answer.status} ${JSON.stringify(answer.body)}`);
  const promoted = promotedOnRegistration.get(base);
  if (promoted?.names.has(username.toLowerCase())) promoted.server.promoteAdmin(username);
  return { ...client(base, answer.body.accessToken, username), playerId: answer.body.player.id };
}

export function client(base: string, token: string, username: string): Client {
  return {
    token,
    username,
    call: (method, path, body) => call(base, method, path, body, token),
    ok: async (method, path, body) => {
      const a = await call(base, method, path, body, token);
      if (a.status < 200 || a.status > 299) throw new Error(`${method} ${path}: ${a.status} ${JSON.stringify(a.body)}`);
      return a.body;
    },
  };
}

/** A registered player with a company. */
export async function founder(base: string, name?: string): Promise<Client> {
  const c = await register(base, name);
  await c.ok('POST', '/economy/company', { name: `${c.username} Mining` });
  return c;
}

/** One module of each required type in a row, linked by conveyors: a complete chain. */
export function completeChain(extractorLevels: number[] = [1]) {
  const modules: { moduleType: string; x: number; z: number; level: number; direction: string | null }[] = [];
  extractorLevels.forEach((level, i) => modules.push({ moduleType: 'extractor', x: -3, z: i - 2, level, direction: null }));
  modules.push({ moduleType: 'foundry', x: -1, z: 0, level: 1, direction: null });
  modules.push({ moduleType: 'constructor', x: 1, z: 0, level: 1, direction: null });
  modules.push({ moduleType: 'landing_pad', x: 3, z: 0, level: 1, direction: null });
  const conveyor = (sx: number, sz: number, dx: number, dz: number) => ({ moduleType: 'conveyor', x: sx + 50, z: sz + 50, level: 1, direction: `${dx},${dz}` });
  modules.push(conveyor(-3, -2, -1, 0), conveyor(-1, 0, 1, 0), conveyor(1, 0, 3, 0));
  return modules;
}
