// Realtime connections for the suites, opened as the game client opens them (WebSocket only, no
// reconnection, each on a manager of its own) and closed after every test of the suite.
import { afterEach } from 'vitest';
import { io as connect, type Socket } from 'socket.io-client';

/**
 * Registers the closing of every connection after each test (of the file, or of the describe
 * block it is called in) and returns the function that opens one: with no token, none is sent;
 * with `forwardedFor`, the handshake carries that X-Forwarded-For header.
 */
export function useSockets(): (url: string, token: string | undefined, forwardedFor?: string) => Socket {
  const sockets: Socket[] = [];
  afterEach(() => {
    for (const s of sockets.splice(0)) s.disconnect();
  });
  return (url, token, forwardedFor) => {
    const socket = connect(url, {
      transports: ['websocket'],
      auth: token === undefined ? {} : { token },
      reconnection: false,
      forceNew: true,
      ...(forwardedFor ? { extraHeaders: { 'X-Forwarded-For': forwardedFor } } : {}),
    });
    sockets.push(socket);
    return socket;
  };
}

/** Resolves 'connect' or the connect_error message. */
export function handshake(socket: Socket): Promise<string> {
  return new Promise((resolve) => {
    socket.once('connect', () => resolve('connect'));
    socket.once('connect_error', (err) => resolve(err.message));
  });
}

/** Resolves once the socket is connected; rejects with the connect_error. */
export function connected(socket: Socket): Promise<void> {
  return new Promise((resolve, reject) => {
    if (socket.connected) return resolve();
    socket.once('connect', () => resolve());
    socket.once('connect_error', reject);
  });
}

/** Collects the events of one name a socket receives. */
export function collect(socket: Socket, event: string): unknown[] {
  const seen: unknown[] = [];
  socket.on(event, (payload: unknown) => seen.push(payload));
  return seen;
}
