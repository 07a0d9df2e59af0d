// What the client knows of its link to the game service: whether the last REST request reached it,
// and whether the realtime channel is up. REST and the realtime channel write here; the HUD reads
// it to tell the player, and the realtime channel tries again at once when REST gets through.

export interface ConnectionSnapshot {
  /** The last REST request got an answer (any status); false after a network failure. */
  restReachable: boolean;
  /** The realtime channel: up, down (reconnecting), or not wanted (no session). */
  realtime: 'up' | 'down' | 'off';
}

type Listener = (state: Readonly<ConnectionSnapshot>) => void;

export const ConnectionState: ConnectionSnapshot = { restReachable: true, realtime: 'off' };

const listeners: Listener[] = [];
const restBackHooks: (() => void)[] = [];

function changed(): void {
  for (const listener of listeners.slice()) {
    try {
      listener(ConnectionState);
    } catch (err) {
      console.error('[connection] listener error:', err);
    }
  }
}

/** Calls `listener` at every change (not now); returns its unsubscribe. */
export function subscribeConnection(listener: Listener): () => void {
  listeners.push(listener);
  return () => {
    const at = listeners.indexOf(listener);
    if (at >= 0) listeners.splice(at, 1);
  };
}

/** A REST request got an answer (`true`) or failed on the network (`false`). */
export function noteRest(reachable: boolean): void {
  if (reachable) for (const hook of restBackHooks.slice()) hook();
  if (ConnectionState.restReachable === reachable) return;
  ConnectionState.restReachable = reachable;
  changed();
}

/** The realtime channel's state changed. */
export function noteRealtime(state: ConnectionSnapshot['realtime']): void {
  if (ConnectionState.realtime === state) return;
  ConnectionState.realtime = state;
  changed();
}

/** Runs `hook` after each REST answer (the realtime channel uses it to try again at once). */
export function onRestAnswer(hook: () => void): void {
  restBackHooks.push(hook);
}

/** The message of a request that failed because the service cannot be reached. */
export class ServiceUnreachableError extends Error {
  constructor(message: string) {
    super(message);
    this.name = 'ServiceUnreachableError';
  }
}
