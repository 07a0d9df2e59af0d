// The local game service: REST under /api, the realtime channel on /socket.io/ and the built
// client at /, all on one origin. `startServer` is what the command line and the tests use.
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import Fastify, { type FastifyInstance } from 'fastify';
import cors from '@fastify/cors';
import fastifyStatic from '@fastify/static';
import type { ServiceContext } from './common';
import { type Db, openDatabase } from './db';
import { clientAddress, proxyTrust } from './address';
import { lockDataFolder } from './lock';
import { installJsonBodyParser } from './bodyParser';
import { frameworkErrors, installErrorMap } from './errorMap';
import { requireSignIn } from './authHook';
import { lateRealtimeHooks } from './lateRealtime';
import { startTimers } from './timers';
import { type ApiRoute, collectApiRoutes } from './routeList';
import { compileRequestValidator } from './schema';
import { installRateLimits } from './limits';
import { type RateLimits, defaultRateLimits } from './limitSettings';
import { startRealtime } from './realtime';
import { pruneExpired, registerAuthRoutes } from './routes/auth';
import { registerAdminRoutes } from './routes/admin';
import { type GrantResult, grantAdmin, resolveStartAdmins } from './admins';
import { registerCoopRoutes } from './routes/coop';
import { registerCompanyRoutes } from './routes/company';
import { registerResearchRoutes } from './routes/research';
import { registerShipRoutes } from './routes/ships';
import { registerSurfaceRoutes } from './routes/surface';
import { runTick } from './tick';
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
  /** Every route under /api/, as registered. */
  routes: readonly ApiRoute[];
  close(): Promise<void>;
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
    frameworkErrors,
  });
  // Schemas refuse unknown fields and wrong types instead of dropping or converting them, and
  // stop at the first error of each field (see schema.ts).
  app.setValidatorCompiler(({ schema }) => compileRequestValidator(schema));

  installJsonBodyParser(app);
  installErrorMap(app, log);

  await app.register(cors, {
    origin: corsOrigins,
    methods: ['GET', 'POST', 'PUT', 'DELETE'],
    allowedHeaders: ['Authorization', 'Content-Type'],
  });

  const limits: RateLimits = { ...defaultRateLimits, ...options.limits };
  // The routes announce changes through hooks that reach the realtime side once it is started below.
  const realtimeHooks = lateRealtimeHooks(log);
  const ctx: ServiceContext = {
    db,
    world,
    admins: resolveStartAdmins(db, options.admins ?? [], log),
    placeAnywhere: options.placeAnywhere === true,
    realtime: realtimeHooks.hooks,
    log,
    now,
    limits,
  };
  const limiters = await installRateLimits(app, limits, now);
  const routes = collectApiRoutes(app);

  await app.register(
    async (api) => {
      requireSignIn(api, db, now);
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
  realtimeHooks.bind(realtime);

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
  // Expired tokens and invitations go at start and then every `pruneMs`; realtime connections
  // of the tokens that went are closed.
  const prune = () => {
    const pruned = pruneExpired(db, now());
    realtime.checkTokens();
    return pruned;
  };
  const stopTimers = startTimers({ tickMs, pruneMs: options.pruneMs ?? 60 * 60 * 1000, tick, prune, log });

  log(`[service] listening on ${url} · data ${location} · ${staticNote} · world seed ${world.system.seed}`);

  let closing: Promise<void> | null = null;
  return {
    url,
    port,
    tick,
    prune,
    promoteAdmin: (username) => grantAdmin(db, username, now()),
    routes,
    close: () => {
      closing ??= (async () => {
        stopTimers();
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
