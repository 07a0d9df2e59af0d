// Accounts: registration, sign-in and the bearer-token check of every other route.
// Passwords are kept as scrypt hashes with a salt of their own; access tokens are 256-bit random
// values of which only the SHA-256 hash is stored.
import crypto from 'node:crypto';
import { promisify } from 'node:util';
import type { FastifyInstance } from 'fastify';
import { ApiError, type Player, type ServiceContext, logAction, sha256 } from '../common';
import type { Db } from '../db';

const scrypt = promisify(crypto.scrypt) as (password: string, salt: Buffer, keylen: number) => Promise<Buffer>;
const keyLength = 64;

export async function hashPassword(password: string, salt: Buffer): Promise<Buffer> {
  return scrypt(password, salt, keyLength);
}

export function issueToken(db: Db, playerId: number): string {
  const token = crypto.randomBytes(32).toString('base64url');
  db.prepare('INSERT INTO access_tokens (token_hash, player_id, created_at) VALUES (?, ?, ?)').run(sha256(token), playerId, Date.now());
  return token;
}

/** The player holding an access token, or null. */
export function playerForToken(db: Db, token: unknown): Player | null {
  if (typeof token !== 'string' || token.length === 0 || token.length > 256) return null;
  const row = db
    .prepare('SELECT p.id, p.username, p.empire_id FROM access_tokens t JOIN players p ON p.id = t.player_id WHERE t.token_hash = ?')
    .get(sha256(token)) as { id: number; username: string; empire_id: number } | undefined;
  return row ? { id: row.id, username: row.username, empireId: row.empire_id } : null;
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

export function registerAuthRoutes(app: FastifyInstance, ctx: ServiceContext): void {
  const { db } = ctx;

  app.post<{ Body: { username: string; email: string; password: string } }>(
    '/auth/register',
    { schema: registerSchema, config: { public: true } },
    async (request, reply) => {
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
        return { playerId, token: issueToken(db, playerId) };
      })();
      reply.code(201);
      return { accessToken: result.token, player: { id: `u-${result.playerId}`, username } };
    },
  );

  app.post<{ Body: { email: string; password: string } }>('/auth/login', { schema: loginSchema, config: { public: true } }, async (request) => {
    const email = request.body.email.toLowerCase();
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
      return issueToken(db, row.id);
    })();
    return { accessToken: token, player: { id: `u-${row.id}`, username: row.username } };
  });
}
