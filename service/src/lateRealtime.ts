// The routes are registered before the realtime side exists (it needs the HTTP server they make
// up), so they are handed hooks that forward to it once it is bound. Until then an announcement
// goes nowhere. Announcements follow a committed change: a failure to announce is logged, never
// turned into a failed answer for a change that did happen.
import type { RealtimeHooks } from './common';

export interface LateRealtimeHooks {
  /** What the routes call. */
  hooks: RealtimeHooks;
  /** Sends the announcements to the realtime side from now on. */
  bind(target: RealtimeHooks): void;
}

export function lateRealtimeHooks(log: (line: string) => void): LateRealtimeHooks {
  let target: RealtimeHooks = { surfaceChanged() {}, playerMoved() {}, tokenRevoked() {} };
  const announce = (send: () => void): void => {
    try {
      send();
    } catch (err) {
      log(`[service] realtime announcement failed: ${(err as Error).stack ?? String(err)}`);
    }
  };
  return {
    hooks: {
      surfaceChanged: (playerId, planetId, actorTokenHash) => announce(() => target.surfaceChanged(playerId, planetId, actorTokenHash)),
      playerMoved: (playerId, from, to) => announce(() => target.playerMoved(playerId, from, to)),
      tokenRevoked: (tokenHash) => announce(() => target.tokenRevoked(tokenHash)),
    },
    bind(next) {
      target = next;
    },
  };
}
