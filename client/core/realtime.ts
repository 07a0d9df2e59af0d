// The one realtime connection to the game service (Socket.IO over WebSocket only), its four
// listener lists, which outlive any connection, and the two outgoing messages.
import { io, type Socket } from 'socket.io-client';
import { desktopOrigin, isDesktopHost } from './api';
import { ConnectionState, noteRealtime, onRestAnswer } from './connection';

export type Listener = (payload: any) => void;

export interface ListenerList {
  listeners: Listener[];
  /** The console text that opens a report of a listener that raised. */
  errorText: string;
}

export interface RealtimeLists {
  delta: ListenerList;
  presence: ListenerList;
  activity: ListenerList;
  surfaceUpdate: ListenerList;
}

/** The four lists; created empty by `initRealtime` at load and kept for the page's life. */
export const RealtimeListeners: RealtimeLists = createLists();

function createLists(): RealtimeLists {
  return {
    delta: { listeners: [], errorText: '[WS] Delta listener error:' },
    presence: { listeners: [], errorText: '[WS] Presence listener error:' },
    activity: { listeners: [], errorText: '[WS] Activity listener error:' },
    surfaceUpdate: { listeners: [], errorText: '[WS] SurfaceUpdate listener error:' },
  };
}

/** Empties the four lists (page load). */
export function initRealtime(): void {
  for (const list of Object.values(RealtimeListeners) as ListenerList[]) list.listeners.length = 0;
}

/** Runs every listener of a list in subscription order; one that raises never stops the others. */
export function dispatch(list: ListenerList, payload: unknown): void {
  for (const listener of list.listeners.slice()) {
    try {
      listener(payload);
    } catch (err) {
      console.error(list.errorText, err);
    }
  }
}

function subscribe(list: ListenerList, listener: Listener): () => void {
  list.listeners.push(listener);
  let done = false;
  return () => {
    if (done) return;
    done = true;
    const at = list.listeners.indexOf(listener);
    if (at >= 0) list.listeners.splice(at, 1);
  };
}

export function subscribeMemberPresence(listener: Listener): () => void {
  return subscribe(RealtimeListeners.presence, listener);
}

export function subscribePlayerActivity(listener: Listener): () => void {
  return subscribe(RealtimeListeners.activity, listener);
}

export function subscribeSurfaceUpdate(listener: Listener): () => void {
  return subscribe(RealtimeListeners.surfaceUpdate, listener);
}

/**
 * Where the realtime channel connects: the runtime override (`window.vxRuntime.realtimeOrigin`,
 * which the desktop program sets when it is told the service's address at start), else a build
 * setting, else the desktop origin inside the host, else this page's origin.
 */
export function realtimeOrigin(
  configured: string | undefined = import.meta.env.VITE_REALTIME_ORIGIN,
  desktopHost: boolean = isDesktopHost,
  runtime: { realtimeOrigin?: unknown } | null | undefined = typeof window !== 'undefined' ? window.vxRuntime : undefined,
): string | undefined {
  const override = runtime && typeof runtime.realtimeOrigin === 'string' ? runtime.realtimeOrigin.trim() : '';
  const value = override || (configured ?? '').trim();
  if (value) return value.endsWith('/') ? value.slice(0, -1) : value;
  if (desktopHost) return desktopOrigin();
  return undefined;
}

// The channel never gives up while the player is signed in: after an outage of any length it
// comes back by itself. Attempts start 1 s apart and double up to 10 s between them (each delay
// varies by half, so that many clients do not all come back at once).
export const REALTIME_OPTIONS = {
  transports: ['websocket'],
  reconnection: true,
  reconnectionDelay: 1000,
  reconnectionDelayMax: 10_000,
  reconnectionAttempts: Infinity,
};

/** A REST answer starts an attempt at once, at most this often. */
export const KICK_MIN_INTERVAL_MS = 2000;

let socket: Socket | null = null;
let serverDropTimer: ReturnType<typeof setTimeout> | null = null;

function cancelServerDropRetry(): void {
  if (serverDropTimer !== null) clearTimeout(serverDropTimer);
  serverDropTimer = null;
}

// A service that shuts down cleanly closes its sockets itself, and the protocol client does not
// retry such a close on its own: start again after the usual delay; from then on the client's
// own attempts (at most 10) take over while the service is away.
function retryAfterServerDrop(s: Socket): void {
  cancelServerDropRetry();
  serverDropTimer = setTimeout(() => {
    serverDropTimer = null;
    if (socket === s && !s.connected) s.connect();
  }, REALTIME_OPTIONS.reconnectionDelay);
}

let lastKick = -Infinity;

/**
 * The service answered a REST request while the channel is down: try at once instead of waiting
 * out the back-off. The same connection object starts over (its manager is closed and opened
 * again), so there is never a second connection; messages waiting to be sent stay queued.
 */
export function reconnectNow(now: number = Date.now()): void {
  const s = socket;
  // only a channel that was lost: one still coming up after sign-in is left to finish
  if (!s || s.connected || ConnectionState.realtime !== 'down' || now - lastKick < KICK_MIN_INTERVAL_MS) return;
  lastKick = now;
  cancelServerDropRetry();
  s.disconnect();
  s.connect();
}

onRestAnswer(() => reconnectNow());

/** The live connection object, or none. */
export function realtimeSocket(): Socket | null {
  return socket;
}

/** Opens a connection with the token unless one is connected already. */
export function connectRealtime(token: string): void {
  if (socket && socket.connected) return;
  cancelServerDropRetry();
  if (socket) {
    // a connection that gave up or is still trying with an old token is replaced, never doubled
    socket.removeAllListeners();
    socket.disconnect();
    socket = null;
  }
  const options = { ...REALTIME_OPTIONS, auth: { token } };
  const origin = realtimeOrigin();
  const s = origin ? io(origin, options) : io(options);
  s.on('connect', () => {
    console.log('[WS] Connected');
    if (socket === s) noteRealtime('up');
  });
  s.on('disconnect', (reason: string) => {
    console.warn('[WS] Disconnected:', reason);
    if (socket === s) noteRealtime('down');
    if (reason === 'io server disconnect') retryAfterServerDrop(s);
  });
  s.on('connect_error', () => {
    if (socket === s) noteRealtime('down');
  });
  s.on('delta', (payload: unknown) => dispatch(RealtimeListeners.delta, payload));
  s.on('member_presence', (payload: unknown) => dispatch(RealtimeListeners.presence, payload));
  s.on('player_activity', (payload: unknown) => dispatch(RealtimeListeners.activity, payload));
  s.on('surface_update', (payload: unknown) => dispatch(RealtimeListeners.surfaceUpdate, payload));
  socket = s;
}

/** Closes the connection, if any, and forgets it; the listener lists stay. */
export function closeRealtime(): void {
  cancelServerDropRetry();
  if (!socket) return;
  const s = socket;
  socket = null;
  s.disconnect();
  s.removeAllListeners();
  noteRealtime('off');
}

export interface PlayerActivity {
  activity: 'surface' | 'system';
  planetId?: unknown;
  planetName?: string;
}

/** Reports where the player is; kept by the protocol client while the link is down. */
export function sendPlayerActivity(payload: PlayerActivity): void {
  socket?.emit('player_activity', payload);
}

export const NOT_CONNECTED = 'WebSocket not connected';

/**
 * Asks for the empire's shared state. A connection that is still coming up (just after sign-in)
 * is waited for, at most `waitMs`; without a connection, or when it is not up in time, the
 * request rejects.
 */
export function requestSharedState(waitMs = 0): Promise<any> {
  const s = socket;
  if (!s) return Promise.reject(new Error(NOT_CONNECTED));
  const ask = (): Promise<unknown> => new Promise((resolve) => s.emit('request_state', (answer: unknown) => resolve(answer)));
  if (s.connected) return ask();
  if (!(waitMs > 0)) return Promise.reject(new Error(NOT_CONNECTED));
  return new Promise((resolve, reject) => {
    const onConnect = (): void => {
      clearTimeout(timer);
      ask().then(resolve);
    };
    const timer = setTimeout(() => {
      s.off('connect', onConnect);
      reject(new Error(NOT_CONNECTED));
    }, waitMs);
    s.once('connect', onConnect);
  });
}
