// Accounts: registration, sign-in, sign-out and the bearer-token check of every other route.
// Passwords are kept as scrypt hashes with a salt of their own; access tokens are 256-bit random
// values of which only the SHA-256 hash is stored. A token lapses 30 days after its last use and,
// however often used, 90 days after its issue.
import crypto from 'node:crypto';
import { promisify } from 'node:util';
import type { FastifyInstance, FastifyRequest } from 'fastify';
import { ApiError, type Player, type ServiceContext, logAction, noBody, noQuery, playerOf, sha256 } from '../common';
import type { Db } from '../db';
import { type Limiters, TooMany, enforce } from '../limits';

/** A token is refused once this long has passed since it was last used. */
export const tokenLifetimeMs = 30 * 24 * 60 * 60 * 1000;
/** A token is refused this long after it was issued, however recently it was used. */
export const tokenMaxAgeMs = 90 * 24 * 60 * 60 * 1000;
/** A token's lifetime is pushed back at most this often, so reads stay reads. */
const tokenRenewAfterMs = 24 * 60 * 60 * 1000;
/** Tokens kept per player: a new sign-in beyond them signs the oldest session out. */
export const tokensKeptPerPlayer = 20;

const scrypt = promisify(crypto.scrypt) as (password: string, salt: Buffer, keylen: number) => Promise<Buffer>;
const keyLength = 64;

export async function hashPassword(password: string, salt: Buffer): Promise<Buffer> {
  return scrypt(password, salt, keyLength);
}

/** Issues a token; `evicted` are the hashes of the oldest sessions it ended (their sockets are to be closed). */
export function issueToken(db: Db, playerId: number, now: number): { token: string; evicted: string[] } {
  const token = crypto.randomBytes(32).toString('base64url');
  db.prepare('INSERT INTO access_tokens (token_hash, player_id, created_at, expires_at) VALUES (?, ?, ?, ?)').run(sha256(token), playerId, now, now + Math.min(tokenLifetimeMs, tokenMaxAgeMs));
  const evicted = (
    db
      .prepare('SELECT token_hash FROM access_tokens WHERE player_id = ? ORDER BY created_at DESC, rowid DESC LIMIT -1 OFFSET ?')
      .all(playerId, tokensKeptPerPlayer) as { token_hash: string }[]
  ).map((r) => r.token_hash);
  const remove = db.prepare('DELETE FROM access_tokens WHERE token_hash = ?');
  for (const hash of evicted) remove.run(hash);
  return { token, evicted };
}

/** Whether a token (by its hash) is still valid at `now`, without counting as a use. */
export function tokenValid(db: Db, hash: string, now: number): boolean {
  const row = db.prepare('SELECT expires_at FROM access_tokens WHERE token_hash = ?').get(hash) as { expires_at: number } | undefined;
  return row !== undefined && row.expires_at > now;
}

/** The player holding an unexpired access token, or null; a use pushes the token's expiry back. */
export function playerForToken(db: Db, token: unknown, now: number): Player | null {
  if (typeof token !== 'string' || token.length === 0 || token.length > 256) return null;
  const hash = sha256(token);
  const row = db
    .prepare('SELECT p.id, p.username, p.empire_id, t.created_at, t.expires_at FROM access_tokens t JOIN players p ON p.id = t.player_id WHERE t.token_hash = ?')
    .get(hash) as { id: number; username: string; empire_id: number; created_at: number; expires_at: number } | undefined;
  if (!row || row.expires_at <= now || row.created_at + tokenMaxAgeMs <= now) return null;
  // The expiry moves with use, never past the token's greatest age.
  const renewed = Math.min(now + tokenLifetimeMs, row.created_at + tokenMaxAgeMs);
  if (renewed - row.expires_at > tokenRenewAfterMs) {
    db.prepare('UPDATE access_tokens SET expires_at = ? WHERE token_hash = ?').run(renewed, hash);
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

/** The hash of the access token a request was made with (its page's sockets carry the same), or null. */
export function actingTokenHash(request: { headers: { authorization?: unknown } }): string | null {
  const token = bearerToken(request.headers.authorization);
  return token ? sha256(token) : null;
}

export function bearerToken(header: unknown): string | null {
  if (typeof header !== 'string') return null;
  const m = /^Bearer +(\S+) *$/i.exec(header);
  return m ? m[1] : null;
}

// Letters of any script (accents included, also typed as a letter and its combining mark), digits, _ and -.
const usernamePattern = '^[\\p{L}\\p{M}\\p{N}_-]{3,32}$';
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

/** Sign-in and registration bodies hold a name, an e-mail and a password of at most 1024 characters. */
const authBodyLimit = 16 * 1024;

/** The one answer to a registration whose name or e-mail is taken: it does not say which. */
export const accountTakenText = 'username or email already exists';
/** The refusal of a wrong e-mail or password, in the words the player reads. */
export const wrongPasswordText = 'E-mail ou mot de passe incorrect';

export function registerAuthRoutes(app: FastifyInstance, ctx: ServiceContext, limiters: Limiters): void {
  const { db } = ctx;
  const revoked = (hashes: string[]) => {
    for (const hash of hashes) ctx.realtime.tokenRevoked(hash);
  };

  // Registration runs scrypt: every attempt from an address counts, a refused body as well, and
  // is counted before the body is even read.
  const countRegistration = async (request: FastifyRequest) => {
    await enforce(limiters.registerByAddress, request.ip);
    await enforce(limiters.registerByAddressPerDay, request.ip);
  };

  app.post<{ Body: { username: string; email: string; password: string } }>(
    '/auth/register',
    { schema: registerSchema, config: { public: true }, onRequest: countRegistration, bodyLimit: authBodyLimit },
    async (request, reply) => {
      const { password } = request.body;
      // one spelling per name: "Zoé" typed with a combining accent is the same name as with é
      const username = request.body.username.normalize('NFC');
      const email = request.body.email.toLowerCase();
      const salt = crypto.randomBytes(16);
      const hash = await hashPassword(password, salt);
      // A taken name or e-mail gets one answer, after the same work as a registration: the
      // password is hashed first either way, and the refusal is written to the existing
      // account's action log, a committed write like the new account's.
      const result = db.transaction(() => {
        const taken = db.prepare('SELECT id FROM players WHERE username = ? OR email = ? ORDER BY id LIMIT 1').get(username, email) as { id: number } | undefined;
        if (taken) {
          logAction(db, taken.id, 'register_refused', {});
          return null;
        }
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
        return { playerId, token: issueToken(db, playerId, ctx.now()).token };
      })();
      if (!result) throw new ApiError(409, accountTakenText);
      reply.code(201);
      return { accessToken: result.token, player: { id: `u-${result.playerId}`, username } };
    },
  );

  app.post<{ Body: { email: string; password: string } }>(
    '/auth/login',
    {
      schema: loginSchema,
      config: { public: true },
      bodyLimit: authBodyLimit,
      // Per address against a loop over many accounts, refused bodies included.
      onRequest: async (request) => enforce(limiters.signInByAddress, request.ip),
    },
    async (request) => {
      const email = request.body.email.toLowerCase();
      // Wrong passwords slow the guesser, not the owner: an address that failed too often on this
      // account waits, and while the account as a whole is over the limit so does every address
      // that has failed on it; an address without a failure here still signs in.
      const pair = `${email}\n${request.ip}`;
      const mine = limiters.wrongPasswords.read(pair);
      const account = limiters.wrongPasswords.read(email);
      const max = ctx.limits.signInPerEmail;
      if (mine.count >= max) throw new TooMany(mine.retryAfter);
      if (mine.count > 0 && account.count >= max) throw new TooMany(account.retryAfter);
      const row = db.prepare('SELECT id, username, password_hash, password_salt FROM players WHERE email = ?').get(email) as
        | { id: number; username: string; password_hash: string; password_salt: string }
        | undefined;
      const salt = row ? Buffer.from(row.password_salt, 'hex') : decoySalt;
      const hash = await hashPassword(request.body.password, salt);
      const stored = row ? Buffer.from(row.password_hash, 'hex') : Buffer.alloc(keyLength);
      const same = stored.length === hash.length && crypto.timingSafeEqual(stored, hash);
      if (!row || !same) {
        limiters.wrongPasswords.add(pair);
        limiters.wrongPasswords.add(email);
        throw new ApiError(401, wrongPasswordText);
      }
      const issued = db.transaction(() => {
        logAction(db, row.id, 'login', {});
        return issueToken(db, row.id, ctx.now());
      })();
      revoked(issued.evicted);
      return { accessToken: issued.token, player: { id: `u-${row.id}`, username: row.username } };
    },
  );

  // Signing out revokes the token the request carries (the player's other sessions stay) and
  // closes the realtime connections opened with it.
  app.post('/auth/logout', { schema: { querystring: noQuery, body: noBody } }, async (request) => {
    const token = bearerToken(request.headers.authorization);
    const hash = sha256(token ?? '');
    db.transaction(() => {
      db.prepare('DELETE FROM access_tokens WHERE token_hash = ?').run(hash);
      if (request.player) logAction(db, request.player.id, 'logout', {});
    })();
    revoked([hash]);
    return { ok: true };
  });

  // Signing out everywhere revokes every token of the player, this one included, and closes
  // all of the player's realtime connections.
  app.post('/auth/logout-all', { schema: { querystring: noQuery, body: noBody } }, async (request) => {
    const player = playerOf(request);
    const hashes = db.transaction(() => {
      const rows = db.prepare('SELECT token_hash FROM access_tokens WHERE player_id = ?').all(player.id) as { token_hash: string }[];
      db.prepare('DELETE FROM access_tokens WHERE player_id = ?').run(player.id);
      logAction(db, player.id, 'logout_all', { sessions: rows.length });
      return rows.map((r) => r.token_hash);
    })();
    revoked(hashes);
    return { ok: true, sessions: hashes.length };
  });
}
