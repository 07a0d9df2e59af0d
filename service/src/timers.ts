// The service's own clockwork: the economy tick, and the removal of expired tokens and
// invitations (at start, then every so often). A failure of either is logged and the next round
// runs as usual.

export interface TimerSettings {
  /** Economy tick length; 0: no automatic tick. */
  tickMs: number;
  /** Time between two prunings; 0: only the one at start. */
  pruneMs: number;
  tick(): void;
  prune(): void;
  log(line: string): void;
}

/** Starts both; the pruning at start has run when this returns. Returns what stops them. */
export function startTimers(settings: TimerSettings): () => void {
  const { tickMs, pruneMs, log } = settings;
  const logged = (what: string, run: () => void) => (): void => {
    try {
      run();
    } catch (err) {
      log(`[service] ${what} failed: ${(err as Error).stack ?? String(err)}`);
    }
  };
  const tick = tickMs > 0 ? setInterval(logged('economy tick', settings.tick), tickMs) : null;
  const runPrune = logged('pruning', settings.prune);
  runPrune();
  // The pruning alone never keeps the process alive.
  const prune = pruneMs > 0 ? setInterval(runPrune, pruneMs) : null;
  prune?.unref();
  return () => {
    if (tick) clearInterval(tick);
    if (prune) clearInterval(prune);
  };
}
