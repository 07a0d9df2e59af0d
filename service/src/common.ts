// Shared pieces of the routes: the service context, error answers, wire ids, the signed-in
// player and company, and the action log.
import crypto from 'node:crypto';
import type { FastifyRequest } from 'fastify';
import type { Db } from './db';
import type { RateLimits } from './limitSettings';
import type { World } from './world';

/** What the realtime side offers to the REST routes. */
export interface RealtimeHooks {
  /**
   * Tells every member of the player's empire that a planet's surface changed, except the sockets
   * signed in with `actorTokenHash` (the page that made the change reloads after its answer).
   */
  surfaceChanged(playerId: number, planetId: string, actorTokenHash?: string | null): void;
  /** Moves a connected player's sockets to another empire and announces them there. */
  playerMoved(playerId: number, fromEmpireId: number, toEmpireId: number): void;
  /** Closes the sockets that signed in with an access token that was just revoked (its hash). */
  tokenRevoked(tokenHash: string): void;
}

export interface ServiceContext {
  db: Db;
  world: World;
  /** Ids of the accounts named with --admin that existed at start (administrators for this run). */
  admins: Set<number>;
  realtime: RealtimeHooks;
  log(line: string): void;
  /** Current time in milliseconds (a setting so invitation expiry can be tested). */
  now(): number;
  /** Mining buildings may stand anywhere (tests of other rules); otherwise only on a free ore deposit. */
  placeAnywhere: boolean;
  /** The request limits in force. */
  limits: RateLimits;
}

/** An answer with a status and an English error text (the client maps the text to French). */
export class ApiError extends Error {
  constructor(
    readonly status: number,
    message: string,
  ) {
    super(message);
  }
}

export const notFound = (what: string): ApiError => new ApiError(404, `${what} not found`);
export const forbidden = (): ApiError => new ApiError(403, 'forbidden');
export const insufficientCredits = (need: number): ApiError => new ApiError(402, `insufficient credits, need ${need}`);

// Wire ids are text: a letter prefix per kind and the row number ("f-12"), so clients can show and
// compare them as they are, and a facility id never collides with a route id.
export type IdKind = 'f' | 'r' | 'm' | 's' | 'u';

export function wireId(kind: IdKind, row: number): string {
  return `${kind}-${row}`;
}

/** The row number of a wire id of that kind, or null when the text is not one. */
export function rowId(kind: IdKind, text: unknown): number | null {
  if (typeof text !== 'string') return null;
  const m = /^([a-z])-([1-9]\d{0,14})$/.exec(text);
  if (!m || m[1] !== kind) return null;
  return Number(m[2]);
}

export interface Player {
  id: number;
  username: string;
  empireId: number;
}

export interface CompanyRow {
  id: number;
  player_id: number;
  name: string;
  credits: number;
}

declare module 'fastify' {
  interface FastifyRequest {
    player: Player | null;
  }
  interface FastifyContextConfig {
    /** Routes reachable without an access token. */
    public?: boolean;
  }
}

export function sha256(text: string): string {
  return crypto.createHash('sha256').update(text).digest('hex');
}

/** The signed-in player of a request (the auth hook has checked the token for non-public routes). */
export function playerOf(request: FastifyRequest): Player {
  if (!request.player) throw new ApiError(401, 'unauthorized');
  return request.player;
}

export function findCompany(db: Db, playerId: number): CompanyRow | undefined {
  return db.prepare('SELECT id, player_id, name, credits FROM companies WHERE player_id = ?').get(playerId) as CompanyRow | undefined;
}

/** The player's company; economy actions need one. */
export function companyOf(ctx: ServiceContext, request: FastifyRequest): { player: Player; company: CompanyRow } {
  const player = playerOf(request);
  const company = findCompany(ctx.db, player.id);
  if (!company) throw notFound('company');
  return { player, company };
}

/** Entries of the action log kept per player; older ones are dropped as new ones come. */
export const actionLogKept = 1000;

/** Appends to the player's action log and drops what falls beyond the last `actionLogKept` entries. */
export function logAction(db: Db, playerId: number, action: string, detail: Record<string, unknown>): void {
  const id = Number(db.prepare('INSERT INTO action_log (player_id, action, detail, at) VALUES (?, ?, ?, ?)').run(playerId, action, JSON.stringify(detail), Date.now()).lastInsertRowid);
  // Everything older than the last `actionLogKept` entries goes (a longer log from an older
  // service shrinks at its owner's next action); the walk is along the (player, id) index.
  db.prepare(
    'DELETE FROM action_log WHERE player_id = ? AND id <= (SELECT id FROM action_log WHERE player_id = ? AND id <= ? ORDER BY id DESC LIMIT 1 OFFSET ?)',
  ).run(playerId, playerId, id, actionLogKept);
}

export function unlockedTechs(db: Db, companyId: number): Set<string> {
  const rows = db.prepare('SELECT tech_id FROM research WHERE company_id = ?').all(companyId) as { tech_id: string }[];
  return new Set(rows.map((r) => r.tech_id));
}

// JSON schema pieces.
/** Bodiless requests: no body, an empty body or {} (the client sends a JSON content type on every request). */
export const noBody = { type: ['object', 'null'], additionalProperties: false, properties: {} } as const;
export const noQuery = { type: 'object', additionalProperties: false, properties: {} } as const;
export const idText = { type: 'string', minLength: 1, maxLength: 64 } as const;
export function params(...names: string[]): object {
  const properties: Record<string, object> = {};
  for (const n of names) properties[n] = idText;
  return { type: 'object', additionalProperties: false, required: names, properties };
}
