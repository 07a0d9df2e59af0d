// Accounts: registration, sign-in, sign-out and the bearer-token check of every other route.
// Passwords are kept as scrypt hashes with a salt of their own; access tokens are 256-bit random
// values of which only the SHA-256 hash is stored. A token lapses 30 days after its last use.
import crypto from 'node:crypto';
import { promisify } from 'node:util';
import type { FastifyInstance } from 'fastify';
import { ApiError, type Player, type ServiceContext, logAction, noBody, noQuery, sha256 } from '../common';
import type { Db } from '../db';
import { type Limiters, enforce } from '../limits';

/** A token is refused once this long has passed since it was last used. */
export const tokenLifetimeMs = 30 * 24 * 60 * 60 * 1000;
/** A token's lifetime is pushed back at most this often, so reads stay reads. */
const tokenRenewAfterMs = 24 * 60 * 60 * 1000;
/** Tokens kept per player: a new sign-in beyond them signs the oldest session out. */
export const tokensKeptPerPlayer = 20;

const scrypt = promisify(crypto.scrypt) as (password: string, salt: Buffer, keylen: number) => Promise<Buffer>;
const keyLength = 64;

export async function hashPassword(password: string, salt: Buffer): Promise<Buffer> {
  return scrypt(password, salt, keyLength);
}

export function issueToken(db: Db, playerId: number, now: number): string {
  const token = crypto.randomBytes(32).toString('base64url');
  db.prepare('INSERT INTO access_tokens (token_hash, player_id, created_at, expires_at) VALUES (?, ?, ?, ?)').run(sha256(token), playerId, now, now + tokenLifetimeMs);
  db.prepare(
    'DELETE FROM access_tokens WHERE player_id = ? AND token_hash IN (SELECT token_hash FROM access_tokens WHERE player_id = ? ORDER BY created_at DESC, rowid DESC LIMIT -1 OFFSET ?)',
  ).run(playerId, playerId, tokensKeptPerPlayer);
  return token;
}

/** The player holding an unexpired access token, or null; a use pushes the token's expiry back. */
export function playerForToken(db: Db, token: unknown, now: number): Player | null {
  if (typeof token !== 'string' || token.length === 0 || token.length > 256) return null;
  const hash = sha256(token);
  const row = db
    .prepare('SELECT p.id, p.username, p.empire_id, t.expires_at FROM access_tokens t JOIN players p ON p.id = t.player_id WHERE t.token_hash = ?')
    .get(hash) as { id: number; username: string; empire_id: number; expires_at: number } | undefined;
  if (!row || row.expires_at <= now) return null;
  if (row.expires_at - now < tokenLifetimeMs - tokenRenewAfterMs) {
    db.prepare('UPDATE access_tokens SET expires_at = ? WHERE token_hash = ?').run(now + tokenLifetimeMs, hash);
  }
  return { id: row.id, username: row.username, empireId: row.empire_id };
}

/** Removes expired access tokens and invitations; returns how many of each went. */
export function pruneExpired(db: Db, now: number): { tokens: number; invites: number } {
  return db.transaction(() => ({
    tokens: db.prepare('DELETE FROM access_tokens WHERE expires_at <= ?').run(now).changes,
    invites: db.prepare('DELETE FROM invites WHERE expires_at <= ?').run(now).changes,
  }))();
}

export function bearerToken(header: unknown): string | null {
  if (typeof header !== 'string') return null;
  const m = /^Bearer +(\S+) *$/i.exec(header);
  return m ? m[1] : null;
}

const usernamePattern = '^[A-Za-z0-9_-]{3,32}$';
// One @, no spaces, a dot in the domain: enough to catch typing mistakes without refusing real addresses.
const emailPattern = '^[^\\s@]+@[^\\s@]+\\.[^\\s@]+$';

const registerSchema = {
  body: {
    type: 'object',
    additionalProperties: false,
    required: ['username', 'email', 'password'],
    properties: {
      username: { type: 'string', pattern: usernamePattern },
      email: { type: 'string', maxLength: 254, pattern: emailPattern },
      password: { type: 'string', minLength: 8, maxLength: 1024 },
    },
  },
};

const loginSchema = {
  body: {
    type: 'object',
    additionalProperties: false,
    required: ['email', 'password'],
    properties: {
      email: { type: 'string', maxLength: 254 },
      password: { type: 'string', maxLength: 1024 },
    },
  },
};

// A fixed salt and hash for unknown e-mails, so a wrong address costs as much time as a wrong password.
const decoySalt = crypto.randomBytes(16);

export function registerAuthRoutes(app: FastifyInstance, ctx: ServiceContext, limiters: Limiters): void {
  const { db } = ctx;

  app.post<{ Body: { username: string; email: string; password: string } }>(
    '/auth/register',
    { schema: registerSchema, config: { public: true } },
    async (request, reply) => {
      await enforce(limiters.registerByAddress, request.ip);
      const { username, password } = request.body;
      const email = request.body.email.toLowerCase();
      const salt = crypto.randomBytes(16);
      const hash = await hashPassword(password, salt);
      const result = db.transaction(() => {
        if (db.prepare('SELECT 1 FROM players WHERE username = ?').get(username)) throw new ApiError(409, 'username already exists');
        if (db.prepare('SELECT 1 FROM players WHERE email = ?').get(email)) throw new ApiError(409, 'email already exists');
        const now = Date.now();
        // Every player starts as the owner of an empire of one.
        const empireId = Number(db.prepare('INSERT INTO empires (owner_id, created_at) VALUES (NULL, ?)').run(now).lastInsertRowid);
        const playerId = Number(
          db
            .prepare('INSERT INTO players (username, email, password_hash, password_salt, empire_id, joined_empire_at, created_at) VALUES (?, ?, ?, ?, ?, ?, ?)')
            .run(username, email, hash.toString('hex'), salt.toString('hex'), empireId, now, now).lastInsertRowid,
        );
        db.prepare('UPDATE empires SET owner_id = ? WHERE id = ?').run(playerId, empireId);
        logAction(db, playerId, 'register', { username });
        return { playerId, token: issueToken(db, playerId, ctx.now()) };
      })();
      reply.code(201);
      return { accessToken: result.token, player: { id: `u-${result.playerId}`, username } };
    },
  );

  app.post<{ Body: { email: string; password: string } }>('/auth/login', { schema: loginSchema, config: { public: true } }, async (request) => {
    const email = request.body.email.toLowerCase();
    // Per address against a loop over many accounts, per account against guessing one password.
    await enforce(limiters.signInByAddress, request.ip);
    await enforce(limiters.signInByEmail, email);
    const row = db.prepare('SELECT id, username, password_hash, password_salt FROM players WHERE email = ?').get(email) as
      | { id: number; username: string; password_hash: string; password_salt: string }
      | undefined;
    const salt = row ? Buffer.from(row.password_salt, 'hex') : decoySalt;
    const hash = await hashPassword(request.body.password, salt);
    const stored = row ? Buffer.from(row.password_hash, 'hex') : Buffer.alloc(keyLength);
    const same = stored.length === hash.length && crypto.timingSafeEqual(stored, hash);
    if (!row || !same) throw new ApiError(401, 'invalid email or password');
    const token = db.transaction(() => {
      logAction(db, row.id, 'login', {});
      return issueToken(db, row.id, ctx.now());
    })();
    return { accessToken: token, player: { id: `u-${row.id}`, username: row.username } };
  });

  // Signing out revokes the token the request carries (the player's other sessions stay) and
  // closes the realtime connections opened with it.
  app.post('/auth/logout', { schema: { querystring: noQuery, body: noBody } }, async (request) => {
    const token = bearerToken(request.headers.authorization);
    const hash = sha256(token ?? '');
    db.transaction(() => {
      db.prepare('DELETE FROM access_tokens WHERE token_hash = ?').run(hash);
      if (request.player) logAction(db, request.player.id, 'logout', {});
    })();
    ctx.realtime.tokenRevoked(hash);
    return { ok: true };
  });
}
