// Request limits: sign-in and registration each run scrypt, so a loop of them would take a core;
// the realtime member list reads the database. Counters live in @fastify/rate-limit's store
// (fixed windows, at most 5000 keys per limit, least recently used forgotten first).
import type { FastifyInstance, FastifyRequest } from 'fastify';
import rateLimit from '@fastify/rate-limit';
import { ApiError } from './common';
import type { RateLimits } from './limitSettings';
import { tooManyText } from './validation';

/** Counts one attempt under a key; resolves to null when allowed, else the seconds to wait. */
export type Limiter = (key: string) => Promise<number | null>;

export interface Limiters {
  signInByAddress: Limiter;
  registerByAddress: Limiter;
  registerByAddressPerDay: Limiter;
  stateByPlayer: Limiter;
  /** Wrong passwords, per account and per account and address. */
  wrongPasswords: WindowCounter;
}

const day = 24 * 60 * 60 * 1000;

/** Registers the plugin (no route is limited by default) and makes one limiter per rule. */
export async function installRateLimits(app: FastifyInstance, limits: RateLimits, now: () => number = Date.now): Promise<Limiters> {
  await app.register(rateLimit, { global: false });
  const make = (max: number, timeWindow = limits.windowMs): Limiter => {
    // The key is chosen by the caller: an address, an e-mail, a player.
    const check = app.createRateLimit({ max, timeWindow, keyGenerator: (req) => (req as unknown as { limitKey: string }).limitKey });
    return async (key) => {
      const probe = { routeOptions: { config: {} }, limitKey: key } as unknown as FastifyRequest;
      const result = await check(probe);
      if (result.isAllowed || !result.isExceeded) return null;
      return Math.max(1, result.ttlInSeconds);
    };
  };
  return {
    signInByAddress: make(limits.signInPerAddress),
    registerByAddress: make(limits.registerPerAddress),
    registerByAddressPerDay: make(limits.registerPerAddressPerDay, day),
    stateByPlayer: make(limits.statePerPlayer),
    wrongPasswords: new WindowCounter(limits.windowMs, now),
  };
}

/**
 * Counts events per key in fixed windows, and can be read without counting (the sign-in checks
 * read before the password is tried and count only a wrong one). At most `maxKeys` keys are
 * kept, the least recently used forgotten first.
 */
export class WindowCounter {
  private readonly windows = new Map<string, { start: number; count: number }>();

  constructor(
    private readonly windowMs: number,
    private readonly now: () => number = Date.now,
    private readonly maxKeys = 5000,
  ) {}

  /** The count of the key's current window and the seconds until it ends. */
  read(key: string): { count: number; retryAfter: number } {
    const w = this.windows.get(key);
    const t = this.now();
    if (!w || t - w.start >= this.windowMs) return { count: 0, retryAfter: 0 };
    return { count: w.count, retryAfter: Math.max(1, Math.ceil((w.start + this.windowMs - t) / 1000)) };
  }

  add(key: string): void {
    const t = this.now();
    const w = this.windows.get(key);
    this.windows.delete(key);
    this.windows.set(key, w && t - w.start < this.windowMs ? { start: w.start, count: w.count + 1 } : { start: t, count: 1 });
    if (this.windows.size > this.maxKeys) this.windows.delete(this.windows.keys().next().value!);
  }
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
