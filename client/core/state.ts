// The session record: one instance for the page's life, created at load and imported by
// reference. `generation` grows at every sign-in and sign-out; work that waits on the network
// notes it before waiting and drops its answer when a new session began meanwhile.
import type { EconomyState, StarSystem } from './types';
import { restoreDefaults } from './record';

function sessionDefaults() {
  return {
    ecoState: null as EconomyState | null,
    currentSystem: null as StarSystem | null,
    autoRefreshTimer: null as ReturnType<typeof setInterval> | null,
    warehouseRefreshTimer: null as ReturnType<typeof setInterval> | null,
    isAdminSession: false,
    generation: 0,
  };
}

export const SessionState = sessionDefaults();

/** What the record held at sign-in is forgotten at sign-out; the generation only ever grows. */
const SIGNED_IN_FIELDS = ['ecoState', 'currentSystem', 'autoRefreshTimer', 'warehouseRefreshTimer', 'isAdminSession'] as const;

/**
 * The signed-in player's figures, star system and rights are forgotten (the timers must have
 * been stopped): the next player's layout starts from nothing rather than from the last one's.
 */
export function resetSessionState(): void {
  restoreDefaults(SessionState, sessionDefaults(), SIGNED_IN_FIELDS);
}

/** Starts a new session generation: answers of the previous one will be dropped. */
export function nextSessionGeneration(): number {
  SessionState.generation += 1;
  return SessionState.generation;
}

/** True while the session that noted `generation` is still the current one. */
export function isCurrentSession(generation: number): boolean {
  return SessionState.generation === generation;
}
