// Request limits: sign-in and registration each run scrypt, so a loop of them would take a core;
// the realtime member list reads the database. Counters live in @fastify/rate-limit's store
// (fixed windows, at most 5000 keys per limit, least recently used forgotten first).
import type { FastifyInstance, FastifyRequest } from 'fastify';
import rateLimit from '@fastify/rate-limit';
import { ApiError } from './common';
import { tooManyText } from './validation';

export interface RateLimits {
  /** Length of one counting window in milliseconds. */
  windowMs: number;
  /** Sign-in attempts per e-mail address and window. */
  signInPerEmail: number;
  /** Sign-in attempts per client address and window. */
  signInPerAddress: number;
  /** Registrations per client address and window. */
  registerPerAddress: number;
  /** `request_state` messages per player and window. */
  statePerPlayer: number;
}

export const defaultRateLimits: RateLimits = {
  windowMs: 60_000,
  signInPerEmail: 10,
  signInPerAddress: 60,
  registerPerAddress: 20,
  statePerPlayer: 30,
};

/** Counts one attempt under a key; resolves to null when allowed, else the seconds to wait. */
export type Limiter = (key: string) => Promise<number | null>;

export interface Limiters {
  signInByEmail: Limiter;
  signInByAddress: Limiter;
  registerByAddress: Limiter;
  stateByPlayer: Limiter;
}

/** Registers the plugin (no route is limited by default) and makes one limiter per rule. */
export async function installRateLimits(app: FastifyInstance, limits: RateLimits): Promise<Limiters> {
  await app.register(rateLimit, { global: false });
  const make = (max: number): Limiter => {
    // The key is chosen by the caller: an address, an e-mail, a player.
    const check = app.createRateLimit({ max, timeWindow: limits.windowMs, keyGenerator: (req) => (req as unknown as { limitKey: string }).limitKey });
    return async (key) => {
      const probe = { routeOptions: { config: {} }, limitKey: key } as unknown as FastifyRequest;
      const result = await check(probe);
      if (result.isAllowed || !result.isExceeded) return null;
      return Math.max(1, result.ttlInSeconds);
    };
  };
  return {
    signInByEmail: make(limits.signInPerEmail),
    signInByAddress: make(limits.signInPerAddress),
    registerByAddress: make(limits.registerPerAddress),
    stateByPlayer: make(limits.statePerPlayer),
  };
}

/** Throws the 429 refusal when the limiter says so. */
export async function enforce(limiter: Limiter, key: string): Promise<void> {
  const wait = await limiter(key);
  if (wait !== null) throw new TooMany(wait);
}

export class TooMany extends ApiError {
  constructor(readonly retryAfter: number) {
    super(429, tooManyText(retryAfter));
  }
}
