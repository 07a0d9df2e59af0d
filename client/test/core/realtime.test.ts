// @vitest-environment node
// Listener lists (isolation, handles) and the connection against a real Socket.IO server.
import { createServer, type Server as HttpServer } from 'node:http';
import type { AddressInfo } from 'node:net';
import { afterAll, afterEach, beforeAll, describe, expect, test, vi } from 'vitest';
import { Server, type Socket as ServerSocket } from 'socket.io';
import * as rt from '../../core/realtime';
import { ConnectionState, subscribeConnection } from '../../core/connection';

describe('listener lists', () => {
  afterEach(() => rt.initRealtime());

  test('a listener that raises is reported with its list text and the others still run, in order', () => {
    const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
    const calls: string[] = [];
    const failure = new Error('listener broke');
    rt.subscribePlayerActivity(() => {
      calls.push('first');
      throw failure;
    });
    rt.subscribePlayerActivity((p) => calls.push(`second:${p.playerId}`));
    rt.dispatch(rt.RealtimeListeners.activity, { playerId: 7 });
    expect(calls).toEqual(['first', 'second:7']);
    expect(errors).toHaveBeenCalledWith('[WS] Activity listener error:', failure);
    errors.mockRestore();
  });

  test('an unsubscribe handle removes one occurrence, once', () => {
    const seen: number[] = [];
    const listener = (p: number) => seen.push(p);
    const first = rt.subscribeSurfaceUpdate(listener);
    const second = rt.subscribeSurfaceUpdate(listener);
    rt.dispatch(rt.RealtimeListeners.surfaceUpdate, 1);
    first();
    first();
    rt.dispatch(rt.RealtimeListeners.surfaceUpdate, 2);
    second();
    rt.dispatch(rt.RealtimeListeners.surfaceUpdate, 3);
    expect(seen).toEqual([1, 1, 2]);
  });

  test('a listener that unsubscribes while the event runs does not skip its neighbour', () => {
    const seen: string[] = [];
    const off = rt.subscribeMemberPresence(() => {
      seen.push('a');
      off();
    });
    rt.subscribeMemberPresence(() => seen.push('b'));
    rt.dispatch(rt.RealtimeListeners.presence, {});
    expect(seen).toEqual(['a', 'b']);
  });

  test('requestSharedState without a connection rejects at once; sendPlayerActivity does nothing', async () => {
    rt.closeRealtime();
    expect(() => rt.sendPlayerActivity({ activity: 'system' })).not.toThrow();
    await expect(rt.requestSharedState()).rejects.toThrow('WebSocket not connected');
  });
});

describe('connection', () => {
  let http: HttpServer;
  let io: Server;
  const connections: ServerSocket[] = [];

  beforeAll(async () => {
    http = createServer();
    io = new Server(http);
    io.on('connection', (socket) => {
      connections.push(socket);
      socket.on('request_state', (ack: (answer: unknown) => void) => ack({ members: [{ playerId: 1, username: 'a', online: true, role: 'owner' }] }));
    });
    await new Promise<void>((done) => http.listen(0, '127.0.0.1', done));
    vi.stubEnv('VITE_REALTIME_ORIGIN', `http://127.0.0.1:${(http.address() as AddressInfo).port}/`);
    vi.spyOn(console, 'log').mockImplementation(() => {});
    vi.spyOn(console, 'warn').mockImplementation(() => {});
  });

  afterAll(async () => {
    rt.closeRealtime();
    vi.unstubAllEnvs();
    vi.restoreAllMocks();
    await new Promise<void>((done) => io.close(() => done()));
  });

  const until = async (check: () => boolean) => {
    for (let i = 0; i < 400 && !check(); i++) await new Promise((r) => setTimeout(r, 10));
    expect(check()).toBe(true);
  };

  test('connects over WebSocket with the token, keeps a live connection, hands events to the lists and closes', async () => {
    rt.connectRealtime('token-A');
    await until(() => connections.length === 1 && !!rt.realtimeSocket()?.connected);
    const server = connections[0];
    expect(server.handshake.auth).toEqual({ token: 'token-A' });
    expect(server.conn.transport.name).toBe('websocket');
    expect(console.log).toHaveBeenCalledWith('[WS] Connected');

    // connecting again while connected keeps the connection and its token
    const socket = rt.realtimeSocket();
    rt.connectRealtime('token-B');
    expect(rt.realtimeSocket()).toBe(socket);

    const updates: unknown[] = [];
    const off = rt.subscribeSurfaceUpdate((p) => updates.push(p));
    server.emit('surface_update', { planetId: 'p-1' });
    server.emit('delta', { anything: true });
    await until(() => updates.length === 1);
    expect(updates).toEqual([{ planetId: 'p-1' }]);
    off();

    const answer = await rt.requestSharedState();
    expect(answer.members[0].role).toBe('owner');

    const activity = new Promise((done) => server.once('player_activity', done));
    rt.sendPlayerActivity({ activity: 'surface', planetId: 'p-1', planetName: 'Ka' });
    expect(await activity).toEqual({ activity: 'surface', planetId: 'p-1', planetName: 'Ka' });

    rt.closeRealtime();
    expect(rt.realtimeSocket()).toBeNull();
    await until(() => server.disconnected);
    await expect(rt.requestSharedState()).rejects.toThrow('WebSocket not connected');

    // the next session connects afresh with its own token
    rt.connectRealtime('token-C');
    await until(() => connections.length === 2 && !!rt.realtimeSocket()?.connected);
    expect(connections[1].handshake.auth).toEqual({ token: 'token-C' });
  });

  test('a request made while the connection is still coming up waits for it; without the wait it is refused', async () => {
    rt.closeRealtime();
    rt.connectRealtime('token-E');
    expect(rt.realtimeSocket()?.connected).toBe(false);
    await expect(rt.requestSharedState()).rejects.toThrow('WebSocket not connected');
    const answer = await rt.requestSharedState(5000);
    expect(answer.members[0].username).toBe('a');
  });

  test('a connection the service closes itself (as when it shuts down) comes back by itself with the same token', async () => {
    rt.closeRealtime();
    const before = connections.length;
    rt.connectRealtime('token-D');
    await until(() => connections.length === before + 1 && !!rt.realtimeSocket()?.connected);
    connections[before].disconnect(true);
    await until(() => rt.realtimeSocket()?.connected === false);
    expect(console.warn).toHaveBeenCalledWith('[WS] Disconnected:', 'io server disconnect');
    await until(() => connections.length === before + 2 && !!rt.realtimeSocket()?.connected);
    expect(connections[before + 1].handshake.auth).toEqual({ token: 'token-D' });

    // closing the channel ends the pending retry as well
    connections[before + 1].disconnect(true);
    await until(() => rt.realtimeSocket()?.connected === false);
    const dropped = rt.realtimeSocket()!;
    const reconnect = vi.spyOn(dropped, 'connect');
    rt.closeRealtime();
    // The retry was due one second after the drop; timers run in the order they fall due, so
    // once this later one has run, the retry's moment has passed. A retry calls connect at
    // once, here, whatever the network then takes.
    await new Promise((r) => setTimeout(r, 1500));
    expect(reconnect).not.toHaveBeenCalled();
    expect(dropped.active).toBe(false);
    expect(connections).toHaveLength(before + 2);
  });
});

describe('a service that goes away and comes back', () => {
  // a service of its own, on a port it keeps across its restart
  let port = 0;
  let io: Server | null = null;
  const seen: { token: unknown }[] = [];
  async function start(): Promise<void> {
    const http = createServer();
    io = new Server(http);
    io.on('connection', (socket) => seen.push({ token: socket.handshake.auth.token }));
    await new Promise<void>((done) => http.listen(port, '127.0.0.1', done));
    port = (http.address() as AddressInfo).port;
  }
  const stop = () => new Promise<void>((done) => (io ? io.close(() => done()) : done()));
  const until = async (check: () => boolean, ms = 4000) => {
    for (let i = 0; i < ms / 10 && !check(); i++) await new Promise((r) => setTimeout(r, 10));
    expect(check()).toBe(true);
  };

  afterAll(async () => {
    rt.closeRealtime();
    vi.unstubAllEnvs();
    await stop();
  });

  test('a REST answer starts an attempt at once, on the same connection object; the state follows', async () => {
    vi.spyOn(console, 'log').mockImplementation(() => {});
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    await start();
    vi.stubEnv('VITE_REALTIME_ORIGIN', `http://127.0.0.1:${port}`);
    const states: string[] = [];
    const off = subscribeConnection((c) => states.push(c.realtime));
    rt.connectRealtime('token-K');
    // a channel still coming up is not started over
    const first = rt.realtimeSocket()!;
    const restart = vi.spyOn(first, 'disconnect');
    rt.reconnectNow(Date.now() + 120_000);
    expect(restart).not.toHaveBeenCalled();
    restart.mockRestore();
    await until(() => !!rt.realtimeSocket()?.connected);
    const socket = rt.realtimeSocket();
    await stop();
    await until(() => rt.realtimeSocket()?.connected === false);
    // let the back-off grow past what the test will wait for
    await new Promise((r) => setTimeout(r, 3500));
    await start();
    const before = seen.length;
    rt.reconnectNow();
    await until(() => !!rt.realtimeSocket()?.connected, 1500);
    expect(rt.realtimeSocket()).toBe(socket);
    expect(seen.slice(before)).toEqual([{ token: 'token-K' }]);
    expect(states[0]).toBe('up');
    expect(states.at(-1)).toBe('up');
    expect(states).toContain('down');
    // a kick while connected does nothing
    rt.reconnectNow(Date.now() + 60_000);
    await new Promise((r) => setTimeout(r, 200));
    expect(seen.length).toBe(before + 1);
    off();
    rt.closeRealtime();
    expect(ConnectionState.realtime).toBe('off');
  }, 15_000);
});

test.each([
  { name: 'a configured origin, trailing slash removed', configured: 'https://rt.example/ ', host: true, origin: 'https://rt.example' },
  { name: 'inside the host: the desktop origin', configured: '', host: true, origin: 'http://localhost:3000' },
  { name: 'a web page: its own origin', configured: undefined, host: false, origin: undefined },
  { name: 'the runtime override wins', configured: 'https://rt.example', host: true, runtime: { realtimeOrigin: 'http://127.0.0.1:3001/' }, origin: 'http://127.0.0.1:3001' },
  { name: 'a runtime override that is no text is ignored', configured: '', host: true, runtime: { realtimeOrigin: 3001 }, origin: 'http://localhost:3000' },
])('realtime origin: $name', ({ configured, host, runtime, origin }) => {
  vi.stubEnv('VITE_DESKTOP_ORIGIN', '');
  expect(rt.realtimeOrigin(configured, host, runtime)).toBe(origin);
  vi.unstubAllEnvs();
});
