// The realtime channel (socket.io): presence and activity within an empire, the acknowledged
// member list, and surface change announcements. A socket joins the room of its empire; the
// handshake's `auth.token` is checked like a bearer token.
import type { Server as HttpServer } from 'node:http';
import { Server, type Socket } from 'socket.io';
import { type Player, type RealtimeHooks, sha256, wireId } from './common';
import type { Db } from './db';
import type { Limiter } from './limits';
import { playerForToken } from './routes/auth';
import { tooManyText } from './validation';

/** Largest `player_activity` payload relayed, as JSON text. */
export const maxActivityBytes = 2048;
/** A socket may relay this many activity messages a second; the rest are dropped. */
const activityPerSecond = 20;

const empireRoom = (empireId: number): string => `empire:${empireId}`;

interface SocketData {
  player: Player;
  /** Hash of the access token the socket signed in with, to close it when the token is revoked. */
  tokenHash: string;
  activityWindowStart: number;
  activityCount: number;
}

export interface Realtime extends RealtimeHooks {
  io: Server;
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
}

export function startRealtime(server: HttpServer, db: Db, corsOrigins: string[], log: (line: string) => void, options: RealtimeOptions): Realtime {
  const io = new Server(server, {
    cors: { origin: corsOrigins, methods: ['GET', 'POST'], allowedHeaders: ['Authorization', 'Content-Type'] },
    maxHttpBufferSize: 64 * 1024,
  });
  // Open sockets per player, to tell a player's first connection and last disconnection.
  const socketsOf = new Map<number, number>();

  const empireOf = (playerId: number): number | null => {
    const row = db.prepare('SELECT empire_id FROM players WHERE id = ?').get(playerId) as { empire_id: number } | undefined;
    return row ? row.empire_id : null;
  };

  io.use((socket, next) => {
    const auth = socket.handshake.auth as Record<string, unknown> | undefined;
    const player = playerForToken(db, auth?.token, options.now());
    if (!player) {
      next(new Error('unauthorized'));
      return;
    }
    const data: SocketData = { player, tokenHash: sha256(auth?.token as string), activityWindowStart: 0, activityCount: 0 };
    socket.data = data;
    next();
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

  io.on('connection', (socket: Socket) => {
    const data = socket.data as SocketData;
    const player = data.player;
    const playerId = wireId('u', player.id);
    // The empire may have changed since the token was issued.
    player.empireId = empireOf(player.id) ?? player.empireId;
    socket.join(empireRoom(player.empireId));
    const count = (socketsOf.get(player.id) ?? 0) + 1;
    socketsOf.set(player.id, count);
    if (count === 1) io.to(empireRoom(player.empireId)).emit('member_presence', { playerId, online: true });

    socket.on('player_activity', guarded('player_activity', (payload: unknown, ack?: unknown) => {
      const answer = (value: object) => {
        if (typeof ack === 'function') ack(value);
      };
      const now = Date.now();
      if (now - data.activityWindowStart >= 1000) {
        data.activityWindowStart = now;
        data.activityCount = 0;
      }
      data.activityCount += 1;
      if (data.activityCount > activityPerSecond) return answer({ error: 'too many activity messages' });
      if (!isPlainObject(payload)) return answer({ error: 'invalid activity: a plain object is expected' });
      let text: string;
      try {
        text = JSON.stringify(payload);
      } catch {
        return answer({ error: 'invalid activity' });
      }
      if (Buffer.byteLength(text) > maxActivityBytes) return answer({ error: 'invalid activity: too large' });
      // The sender is who the socket signed in as, whatever the payload says.
      const relayed = { ...(JSON.parse(text) as Record<string, unknown>), playerId };
      socket.to(empireRoom(player.empireId)).emit('player_activity', relayed);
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
      const left = (socketsOf.get(player.id) ?? 1) - 1;
      if (left > 0) {
        socketsOf.set(player.id, left);
        return;
      }
      socketsOf.delete(player.id);
      io.to(empireRoom(player.empireId)).emit('member_presence', { playerId, online: false });
    });
  });

  return {
    io,
    surfaceChanged(playerId: number, planetId: string): void {
      const empireId = empireOf(playerId);
      if (empireId !== null) io.to(empireRoom(empireId)).emit('surface_update', { planetId });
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
      io.disconnectSockets(true);
      io.engine.close();
    },
  };
}
