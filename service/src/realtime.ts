// The realtime channel (socket.io): presence and activity within an empire, the acknowledged
// member list, and surface change announcements. A socket joins the room of its empire; the
// handshake's `auth.token` is checked like a bearer token.
import type { Server as HttpServer } from 'node:http';
import { Server, type Socket } from 'socket.io';
import { type Player, type RealtimeHooks, sha256, wireId } from './common';
import type { Db } from './db';
import type { Limiter } from './limits';
import type { RateLimits } from './limitSettings';
import { playerForToken, tokenValid } from './routes/auth';
import type { World } from './world';
import { tooManyText } from './validation';

/** Largest `player_activity` payload accepted, as JSON text. */
export const maxActivityBytes = 2048;

const empireRoom = (empireId: number): string => `empire:${empireId}`;

interface SocketData {
  player: Player;
  /** Hash of the access token the socket signed in with, to close it when the token ends. */
  tokenHash: string;
  /** The client address its connection is counted under. */
  address: string;
}

export interface Realtime extends RealtimeHooks {
  io: Server;
  /** Closes the connections whose token has expired or is gone. */
  checkTokens(): void;
  close(): Promise<void>;
}

function isPlainObject(value: unknown): value is Record<string, unknown> {
  if (value === null || typeof value !== 'object' || Array.isArray(value)) return false;
  const proto = Object.getPrototypeOf(value);
  return proto === Object.prototype || proto === null;
}

export interface RealtimeOptions {
  now(): number;
  /** Counts `request_state` messages per player. */
  stateLimiter: Limiter;
  /** Planet names are taken from here, never from the sender. */
  world: World;
  limits: Pick<RateLimits, 'socketsPerPlayer' | 'socketsPerAddress' | 'activityPerPlayerPerSecond'>;
  /** The client address of a handshake, from its connection's address and X-Forwarded-For. */
  clientAddress(remote: string | undefined, forwardedFor: string | string[] | undefined): string;
  /** How often the connections' tokens are checked for expiry, in milliseconds; 0: only when asked. */
  tokenCheckMs: number;
}

/** Counts per key; a key at zero is removed. */
function bump(map: Map<string | number, number>, key: string | number, by: number): number {
  const n = (map.get(key) ?? 0) + by;
  if (n > 0) map.set(key, n);
  else map.delete(key);
  return n;
}

export function startRealtime(server: HttpServer, db: Db, corsOrigins: string[], log: (line: string) => void, options: RealtimeOptions): Realtime {
  const { limits, world } = options;
  const io = new Server(server, {
    cors: { origin: corsOrigins, methods: ['GET', 'POST'], allowedHeaders: ['Authorization', 'Content-Type'] },
    maxHttpBufferSize: 64 * 1024,
  });
  // Open sockets per player (to tell a player's first connection and last disconnection, and to
  // cap them) and per client address.
  const socketsOf = new Map<string | number, number>();
  const socketsAt = new Map<string | number, number>();
  // Activity relayed per player within the current second, and the last one relayed: the same
  // activity again is not passed on (each one redraws every member's panel).
  const activityWindow = new Map<number, { start: number; count: number }>();
  const lastActivity = new Map<number, string>();

  const empireOf = (playerId: number): number | null => {
    const row = db.prepare('SELECT empire_id FROM players WHERE id = ?').get(playerId) as { empire_id: number } | undefined;
    return row ? row.empire_id : null;
  };

  const overCap = (playerId: number, address: string): string | null => {
    if ((socketsOf.get(playerId) ?? 0) >= limits.socketsPerPlayer) return 'too many connections for this player';
    if ((socketsAt.get(address) ?? 0) >= limits.socketsPerAddress) return 'too many connections from this address';
    return null;
  };

  io.use((socket, next) => {
    // A failure here (the database) refuses this connection only, never the process.
    try {
      const auth = socket.handshake.auth as Record<string, unknown> | undefined;
      const player = playerForToken(db, auth?.token, options.now());
      if (!player) return next(new Error('unauthorized'));
      const address = options.clientAddress(socket.conn.remoteAddress, socket.handshake.headers['x-forwarded-for']);
      const refusal = overCap(player.id, address);
      if (refusal) return next(new Error(refusal));
      const data: SocketData = { player, tokenHash: sha256(auth?.token as string), address };
      socket.data = data;
      next();
    } catch (err) {
      log(`[service] realtime connection failed: ${(err as Error).stack ?? String(err)}`);
      next(new Error('internal error'));
    }
  });

  // A failing handler is logged and leaves the socket and the process running.
  const guarded =
    <A extends unknown[]>(name: string, handler: (...args: A) => void) =>
    (...args: A): void => {
      try {
        handler(...args);
      } catch (err) {
        log(`[service] realtime ${name} failed: ${(err as Error).stack ?? String(err)}`);
      }
    };

  /** What a member's activity becomes when relayed, or the refusal; the planet's name comes from the world. */
  const readActivity = (payload: unknown): { relay: { activity: string; planetId?: string; planetName?: string }; key: string } | { error: string } => {
    if (!isPlainObject(payload)) return { error: 'invalid activity: a plain object is expected' };
    let text: string;
    try {
      text = JSON.stringify(payload);
    } catch {
      return { error: 'invalid activity' };
    }
    if (Buffer.byteLength(text) > maxActivityBytes) return { error: 'invalid activity: too large' };
    if (payload.activity === 'system') return { relay: { activity: 'system' }, key: 'system' };
    if (payload.activity === 'surface') {
      const planet = typeof payload.planetId === 'string' ? world.planets.get(payload.planetId) : undefined;
      if (!planet) return { error: 'invalid activity: unknown planet' };
      return { relay: { activity: 'surface', planetId: planet.id, planetName: planet.name }, key: `surface:${planet.id}` };
    }
    return { error: 'invalid activity: unknown kind' };
  };

  const onConnection = (socket: Socket): void => {
    const data = socket.data as SocketData;
    const player = data.player;
    const playerId = wireId('u', player.id);
    // The empire may have changed since the token was issued.
    player.empireId = empireOf(player.id) ?? player.empireId;
    // Handshakes that passed the check together may overshoot the caps: the late ones go.
    if (overCap(player.id, data.address)) {
      socket.disconnect(true);
      return;
    }
    socket.join(empireRoom(player.empireId));
    bump(socketsAt, data.address, 1);
    const count = bump(socketsOf, player.id, 1);
    if (count === 1) io.to(empireRoom(player.empireId)).emit('member_presence', { playerId, online: true });

    socket.on('player_activity', guarded('player_activity', (payload: unknown, ack?: unknown) => {
      const answer = (value: object) => {
        if (typeof ack === 'function') ack(value);
      };
      const now = Date.now();
      let window = activityWindow.get(player.id);
      if (!window || now - window.start >= 1000) activityWindow.set(player.id, (window = { start: now, count: 0 }));
      window.count += 1;
      if (window.count > limits.activityPerPlayerPerSecond) return answer({ error: 'too many activity messages' });
      const read = readActivity(payload);
      if ('error' in read) return answer({ error: read.error });
      if (lastActivity.get(player.id) === read.key) return answer({ ok: true });
      lastActivity.set(player.id, read.key);
      // The sender is who the socket signed in as, whatever the payload says.
      socket.to(empireRoom(player.empireId)).emit('player_activity', { ...read.relay, playerId });
      answer({ ok: true });
    }));

    socket.on('request_state', guarded('request_state', (...args: unknown[]) => {
      const ack = args[args.length - 1];
      if (typeof ack !== 'function') return;
      options.stateLimiter(wireId('u', player.id)).then(
        (wait) => {
          if (wait !== null) ack({ error: tooManyText(wait), retryAfter: wait });
          else answerState(ack as (answer: object) => void);
        },
        (err: Error) => log(`[service] realtime request_state failed: ${err.stack ?? String(err)}`),
      );
    }));

    // The member list of the socket's empire, read when the answer goes out.
    const answerState = guarded('request_state', (ack: (answer: object) => void) => {
      if (!socket.connected) return;
      const empire = db.prepare('SELECT id, owner_id FROM empires WHERE id = ?').get(player.empireId) as { id: number; owner_id: number | null } | undefined;
      const members = db.prepare('SELECT id, username FROM players WHERE empire_id = ? ORDER BY joined_empire_at, id').all(player.empireId) as {
        id: number;
        username: string;
      }[];
      ack({
        empireId: `e-${player.empireId}`,
        members: members.map((m) => ({
          playerId: wireId('u', m.id),
          username: m.username,
          online: (socketsOf.get(m.id) ?? 0) > 0,
          role: empire && empire.owner_id === m.id ? 'owner' : 'member',
        })),
      });
    });

    socket.on('disconnect', () => {
      bump(socketsAt, data.address, -1);
      if (bump(socketsOf, player.id, -1) > 0) return;
      activityWindow.delete(player.id);
      lastActivity.delete(player.id);
      io.to(empireRoom(player.empireId)).emit('member_presence', { playerId, online: false });
    });
  };

  io.on('connection', (socket: Socket) => {
    // A failure while setting the connection up (the database) ends this connection only.
    try {
      onConnection(socket);
    } catch (err) {
      log(`[service] realtime connection failed: ${(err as Error).stack ?? String(err)}`);
      socket.disconnect(true);
    }
  });

  const checkTokens = (): void => {
    const now = options.now();
    const valid = new Map<string, boolean>();
    for (const socket of io.sockets.sockets.values()) {
      const data = socket.data as SocketData | undefined;
      if (!data) continue;
      let ok = valid.get(data.tokenHash);
      if (ok === undefined) valid.set(data.tokenHash, (ok = tokenValid(db, data.tokenHash, now)));
      if (!ok) socket.disconnect(true);
    }
  };
  const tokenTimer =
    options.tokenCheckMs > 0
      ? setInterval(() => {
          try {
            checkTokens();
          } catch (err) {
            log(`[service] realtime token check failed: ${(err as Error).stack ?? String(err)}`);
          }
        }, options.tokenCheckMs)
      : null;
  tokenTimer?.unref();

  return {
    io,
    checkTokens,
    surfaceChanged(playerId: number, planetId: string, actorTokenHash?: string | null): void {
      const empireId = empireOf(playerId);
      if (empireId === null) return;
      // The acting page reloads on its own answer; a second reload from the echo would cost a
      // whole surface read. Its other sessions (other tokens) and the other members hear it.
      const own: string[] = [];
      if (actorTokenHash) {
        for (const socket of io.sockets.sockets.values()) {
          if ((socket.data as SocketData | undefined)?.tokenHash === actorTokenHash) own.push(socket.id);
        }
      }
      io.to(empireRoom(empireId)).except(own).emit('surface_update', { planetId });
    },
    playerMoved(playerId: number, fromEmpireId: number, toEmpireId: number): void {
      let moved = false;
      for (const socket of io.sockets.sockets.values()) {
        const data = socket.data as SocketData | undefined;
        if (!data || data.player.id !== playerId) continue;
        socket.leave(empireRoom(fromEmpireId));
        data.player.empireId = toEmpireId;
        socket.join(empireRoom(toEmpireId));
        moved = true;
      }
      if (!moved) return;
      // The new empire has not seen where the player is.
      lastActivity.delete(playerId);
      const id = wireId('u', playerId);
      io.to(empireRoom(fromEmpireId)).emit('member_presence', { playerId: id, online: false });
      io.to(empireRoom(toEmpireId)).emit('member_presence', { playerId: id, online: true });
    },
    tokenRevoked(tokenHash: string): void {
      for (const socket of io.sockets.sockets.values()) {
        const data = socket.data as SocketData | undefined;
        if (data && data.tokenHash === tokenHash) socket.disconnect(true);
      }
    },
    // The HTTP server belongs to the REST side, which closes it; only the sockets end here.
    close: async () => {
      if (tokenTimer) clearInterval(tokenTimer);
      io.disconnectSockets(true);
      io.engine.close();
    },
  };
}
