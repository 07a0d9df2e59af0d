// The top bar's connection line: shown while the game service cannot be reached or the realtime
// channel is down, and gone once both are back. A channel that is only coming up (just after
// sign-in, a short drop) gets a moment before the line shows.
import { ConnectionState, subscribeConnection, type ConnectionSnapshot } from '../core/connection';
import { tr } from '../core/locale';
import { el } from '../core/dom';

export const CONNECTION_BADGE_ID = 'hud-connection';

/** A realtime channel down for less than this is not reported. */
export const REALTIME_GRACE_MS = 2500;

let unsubscribe: (() => void) | null = null;
let graceTimer: ReturnType<typeof setTimeout> | null = null;

export function createConnectionBadge(): HTMLElement {
  const badge = el('div', 'panel clip-cut hud-connection', { id: CONNECTION_BADGE_ID });
  badge.setAttribute('role', 'status');
  badge.hidden = true;
  return badge;
}

/** What the line says for a state, or null when all is well. */
export function connectionText(state: Readonly<ConnectionSnapshot>, realtimeLongDown: boolean): string | null {
  if (!state.restReachable) return tr('hud.connection.serviceDown');
  if (state.realtime === 'down' && realtimeLongDown) return tr('hud.connection.realtimeDown');
  return null;
}

function draw(realtimeLongDown: boolean): void {
  const badge = document.getElementById(CONNECTION_BADGE_ID);
  if (!badge) return;
  const text = connectionText(ConnectionState, realtimeLongDown);
  badge.hidden = text === null;
  badge.textContent = text ?? '';
}

function follow(): void {
  if (graceTimer !== null) clearTimeout(graceTimer);
  graceTimer = null;
  draw(false);
  if (ConnectionState.realtime === 'down') {
    graceTimer = setTimeout(() => {
      graceTimer = null;
      draw(true);
    }, REALTIME_GRACE_MS);
  }
}

/** Starts following the connection state (createHud). */
export function watchConnection(): void {
  unwatchConnection();
  unsubscribe = subscribeConnection(follow);
  follow();
}

/** Stops following it (destroyHud). */
export function unwatchConnection(): void {
  unsubscribe?.();
  unsubscribe = null;
  if (graceTimer !== null) clearTimeout(graceTimer);
  graceTimer = null;
}
