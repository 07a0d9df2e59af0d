// The local game service: REST under /api, the realtime channel on /socket.io/ and the built
// client at /, all on one origin. `startServer` is what the command line and the tests use.
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import Fastify, { type FastifyError, type FastifyInstance } from 'fastify';
import cors from '@fastify/cors';
import fastifyStatic from '@fastify/static';
import { ApiError, type RealtimeHooks, type ServiceContext } from './common';
import { type Db, openDatabase } from './db';
import { clientAddress, proxyTrust } from './address';
import { lockDataFolder } from './lock';
import { compileRequestValidator } from './schema';
import { TooMany, installRateLimits } from './limits';
import { type RateLimits, defaultRateLimits } from './limitSettings';
import { startRealtime } from './realtime';
import { bearerToken, playerForToken, pruneExpired, registerAuthRoutes } from './routes/auth';
import { registerAdminRoutes } from './routes/admin';
import { type GrantResult, grantAdmin, resolveStartAdmins } from './admins';
import { registerCoopRoutes } from './routes/coop';
import { registerCompanyRoutes } from './routes/company';
import { registerResearchRoutes } from './routes/research';
import { registerShipRoutes } from './routes/ships';
import { registerSurfaceRoutes } from './routes/surface';
import { runTick } from './tick';
import { validationText } from './validation';
import { type World, loadWorld } from './world';

export interface ServerOptions {
  /** TCP port; 0 picks a free one. Default 3000. */
  port?: number;
  /** Default 127.0.0.1. */
  host?: string;
  /** Data folder, or ':memory:' for a database that lives as long as the server. */
  data: string;
  /**
   * User names given administrator rights for this run; only accounts that exist at start count
   * (a name without one is logged as a warning). Stored administrators come from "admin add".
   */
  admins?: string[];
  /** Seed of the star system generated at the first start of a data folder. Default 1. */
  seed?: number;
  /** Economy tick length in milliseconds; 0 stops the automatic tick (see `tick`). Default 5000. */
  tickMs?: number;
  /** The built client served at /; default the repository's dist/. */
  staticDir?: string;
  /** Origins allowed by CORS. Default the desktop host's and the client development server's. */
  corsOrigins?: string[];
  /** Where the start line and failures go; default the console. Pass a no-op to silence. */
  log?: (line: string) => void;
  /** Clock in milliseconds; default Date.now. */
  now?: () => number;
  /** Request limits; each one left out keeps its default. */
  limits?: Partial<RateLimits>;
  /** How often expired tokens and invitations are removed, in milliseconds; 0: only at start. Default one hour. */
  pruneMs?: number;
  /** Told how long each automatic or requested tick took, in milliseconds. */
  onTick?: (ms: number) => void;
  /**
   * Lets mining buildings stand anywhere instead of only on a free metal ore deposit: for tests of
   * other rules that place buildings at arbitrary angles. Default false.
   */
  placeAnywhere?: boolean;
  /**
   * Addresses of reverse proxies (a TLS front) whose X-Forwarded-For is believed for the client's
   * address. Default none: the connection's own address counts.
   */
  trustProxies?: string[];
  /** Time-outs of the HTTP side; each one left out keeps its default. */
  timeouts?: Partial<Timeouts>;
  /** How often the realtime connections' tokens are checked for expiry, in milliseconds. Default one minute. */
  tokenCheckMs?: number;
}

export interface Timeouts {
  /** A request's headers must have arrived this long after it began. */
  headersMs: number;
  /** A whole request, body included, must have arrived this long after it began. */
  requestMs: number;
  /** A connection with nothing coming or going for this long is closed. */
  idleMs: number;
  /** At a stop, requests under way get this long to finish before their connections are cut. */
  stopGraceMs: number;
}

export const defaultTimeouts: Timeouts = { headersMs: 10_000, requestMs: 30_000, idleMs: 60_000, stopGraceMs: 5_000 };

export interface RunningServer {
  url: string;
  port: number;
  /** Runs one economy tick now (tests drive the economy with it). */
  tick(): void;
  /** Removes expired tokens and invitations now. */
  prune(): { tokens: number; invites: number };
  /** Promotes an existing account, as the "admin add" command does (for in-memory databases). */
  promoteAdmin(username: string): GrantResult;
  close(): Promise<void>;
}

/** Bodies above this many characters are scanned for their number of objects, lists and keys. */
const structureScanFrom = 16 * 1024;
/** Objects and lists ('{', '['), and keys (':'), a body may hold; characters inside texts count too. */
const maxStructures = 4096;

function withinStructureLimit(text: string): boolean {
  let opens = 0;
  let keys = 0;
  for (let i = 0; i < text.length; i++) {
    const c = text.charCodeAt(i);
    if (c === 0x7b || c === 0x5b) {
      if (++opens > maxStructures) return false;
    } else if (c === 0x3a && ++keys > maxStructures) return false;
  }
  return true;
}

export const defaultCorsOrigins = ['vexmoor://app', 'http://localhost:5173'];
export const defaultStaticDir = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../dist');

export async function startServer(options: ServerOptions): Promise<RunningServer> {
  const log = options.log ?? ((line: string) => console.log(line));
  const tickMs = options.tickMs ?? 5000;
  const corsOrigins = options.corsOrigins ?? defaultCorsOrigins;
  const staticDir = path.resolve(options.staticDir ?? defaultStaticDir);
  const now = options.now ?? Date.now;

  const timeouts: Timeouts = { ...defaultTimeouts, ...options.timeouts };
  const trust = proxyTrust(options.trustProxies ?? []);

  const unlock = options.data === ':memory:' ? () => {} : lockDataFolder(options.data);
  let db: Db;
  let location: string;
  let world: World;
  try {
    ({ db, location } = openDatabase(options.data));
    try {
      world = loadWorld(db, options.seed ?? 1);
    } catch (err) {
      db.close();
      throw err;
    }
  } catch (err) {
    unlock();
    throw err;
  }

  const app: FastifyInstance = Fastify({
    logger: false,
    bodyLimit: 256 * 1024,
    // A body sent slowly, or a connection left open, would otherwise hold memory and a socket
    // for ever and keep the service from stopping. The time-outs are checked this often.
    requestTimeout: timeouts.requestMs,
    connectionTimeout: timeouts.idleMs,
    http: { headersTimeout: timeouts.headersMs, connectionsCheckingInterval: Math.max(50, Math.min(1000, Math.floor(timeouts.headersMs / 4))) },
    trustProxy: (address: string) => trust(address),
    // Refuse unknown fields and wrong types instead of dropping or converting them.
    // A path that is not valid URI encoding never reaches a route.
    frameworkErrors: (error, _request, reply) => {
      const answer = reply as unknown as { code(status: number): { send(body: unknown): void } };
      answer.code(400).send({ error: error.code === 'FST_ERR_BAD_URL' ? 'invalid url' : 'invalid request' });
    },
  });
  // Schemas stop at the first error of each field (see schema.ts).
  app.setValidatorCompiler(({ schema }) => compileRequestValidator(schema));

  // The client sends Content-Type: application/json on every request, bodiless ones included.
  app.removeContentTypeParser('application/json');
  app.addContentTypeParser('application/json', { parseAs: 'string' }, (_request, body, done) => {
    const text = typeof body === 'string' ? body : body.toString('utf8');
    if (text.trim() === '') {
      done(null, undefined);
      return;
    }
    // Parsing costs by the object and key: a large body with more of them than any request of
    // the game holds (an interior of 400 modules has about 2 800) is refused unread.
    if (text.length > structureScanFrom && !withinStructureLimit(text)) {
      done(new ApiError(400, 'invalid body: too many fields'), undefined);
      return;
    }
    try {
      done(null, JSON.parse(text));
    } catch {
      done(new ApiError(400, 'invalid JSON body'), undefined);
    }
  });

  app.setErrorHandler((error: FastifyError, request, reply) => {
    if (error instanceof TooMany) reply.header('Retry-After', String(error.retryAfter));
    if (error instanceof ApiError) return reply.code(error.status).send({ error: error.message });
    // A schema failure says, in French and field by field, what to change.
    if (error.validation) return reply.code(400).send({ error: validationText(error.validation, error.validationContext) });
    const status = error.statusCode ?? 500;
    if (status === 413) return reply.code(413).send({ error: 'invalid body: too large' });
    if (status === 415) return reply.code(415).send({ error: 'invalid content type: application/json expected' });
    if (status >= 400 && status < 500) return reply.code(status).send({ error: `invalid request: ${error.code ?? 'bad request'}` });
    log(`[service] ${request.method} ${request.url} failed: ${error.stack ?? error.message}`);
    return reply.code(500).send({ error: 'internal error' });
  });

  app.setNotFoundHandler((request, reply) => {
    reply.code(404).send({ error: request.url.startsWith('/api/') ? 'route not found' : 'page not found' });
  });

  await app.register(cors, {
    origin: corsOrigins,
    methods: ['GET', 'POST', 'PUT', 'DELETE'],
    allowedHeaders: ['Authorization', 'Content-Type'],
  });

  const announce = (send: () => void): void => {
    try {
      send();
    } catch (err) {
      log(`[service] realtime announcement failed: ${(err as Error).stack ?? String(err)}`);
    }
  };
  // The realtime side is created before the routes so they can announce changes through it.
  const limits: RateLimits = { ...defaultRateLimits, ...options.limits };
  let realtimeHooks: RealtimeHooks = { surfaceChanged() {}, playerMoved() {}, tokenRevoked() {} };
  const ctx: ServiceContext = {
    db,
    world,
    admins: resolveStartAdmins(db, options.admins ?? [], log),
    placeAnywhere: options.placeAnywhere === true,
    // Announcements follow a committed change: a failure to announce is logged, never turned into
    // a failed answer for a change that did happen.
    realtime: {
      surfaceChanged: (playerId, planetId, actorTokenHash) => announce(() => realtimeHooks.surfaceChanged(playerId, planetId, actorTokenHash)),
      playerMoved: (playerId, from, to) => announce(() => realtimeHooks.playerMoved(playerId, from, to)),
      tokenRevoked: (tokenHash) => announce(() => realtimeHooks.tokenRevoked(tokenHash)),
    },
    log,
    now,
    limits,
  };
  const limiters = await installRateLimits(app, limits, now);

  await app.register(
    async (api) => {
      api.decorateRequest('player', null);
      api.addHook('onRequest', async (request) => {
        if (request.routeOptions.config?.public) return;
        const player = playerForToken(db, bearerToken(request.headers.authorization), now());
        if (!player) throw new ApiError(401, 'unauthorized');
        request.player = player;
      });
      registerAuthRoutes(api, ctx, limiters);
      registerCompanyRoutes(api, ctx);
      registerSurfaceRoutes(api, ctx);
      registerResearchRoutes(api, ctx);
      registerShipRoutes(api, ctx);
      registerCoopRoutes(api, ctx);
      registerAdminRoutes(api, ctx);
    },
    { prefix: '/api' },
  );

  let staticNote: string;
  if (fs.existsSync(path.join(staticDir, 'index.html'))) {
    await app.register(fastifyStatic, { root: staticDir, prefix: '/', wildcard: true, index: ['index.html'] });
    staticNote = `client ${staticDir}`;
  } else {
    staticNote = `no client build served (${staticDir} has no index.html)`;
  }

  const realtime = startRealtime(app.server, db, corsOrigins, log, {
    now,
    stateLimiter: limiters.stateByPlayer,
    world,
    limits,
    clientAddress: (remote, forwardedFor) => clientAddress(remote, forwardedFor, trust),
    tokenCheckMs: options.tokenCheckMs ?? 60_000,
  });
  realtimeHooks = realtime;

  try {
    await app.listen({ port: options.port ?? 3000, host: options.host ?? '127.0.0.1' });
  } catch (err) {
    await realtime.close();
    await app.close().catch(() => {});
    db.close();
    unlock();
    throw err;
  }
  const address = app.server.address();
  const port = typeof address === 'object' && address ? address.port : (options.port ?? 3000);
  const host = options.host ?? '127.0.0.1';
  const url = `http://${host.includes(':') ? `[${host}]` : host}:${port}`;

  const tick = (): void => {
    const start = performance.now();
    runTick(db, world);
    options.onTick?.(performance.now() - start);
  };
  const timer =
    tickMs > 0
      ? setInterval(() => {
          try {
            tick();
          } catch (err) {
            log(`[service] economy tick failed: ${(err as Error).stack ?? String(err)}`);
          }
        }, tickMs)
      : null;
  // Expired tokens and invitations go at start and then every `pruneMs`; realtime connections
  // of the tokens that went are closed.
  const prune = () => {
    const pruned = pruneExpired(db, now());
    realtime.checkTokens();
    return pruned;
  };
  const runPrune = (): void => {
    try {
      prune();
    } catch (err) {
      log(`[service] pruning failed: ${(err as Error).stack ?? String(err)}`);
    }
  };
  runPrune();
  const pruneMs = options.pruneMs ?? 60 * 60 * 1000;
  const pruneTimer = pruneMs > 0 ? setInterval(runPrune, pruneMs) : null;
  pruneTimer?.unref();

  log(`[service] listening on ${url} · data ${location} · ${staticNote} · world seed ${world.system.seed}`);

  let closing: Promise<void> | null = null;
  return {
    url,
    port,
    tick,
    prune,
    promoteAdmin: (username) => grantAdmin(db, username, now()),
    close: () => {
      closing ??= (async () => {
        if (timer) clearInterval(timer);
        if (pruneTimer) clearInterval(pruneTimer);
        await realtime.close();
        // Idle connections close at once; requests under way get a moment to finish, then their
        // connections are cut, so a client that never finishes cannot hold the stop.
        const cut = setTimeout(() => app.server.closeAllConnections(), timeouts.stopGraceMs);
        try {
          await app.close();
        } finally {
          clearTimeout(cut);
          db.close();
          unlock();
        }
      })();
      return closing;
    },
  };
}
