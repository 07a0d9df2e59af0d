import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { ConnectionState, noteRealtime, noteRest } from '../../core/connection';
import { destroyHud } from '../../hud/hud';
import { REALTIME_GRACE_MS } from '../../hud/connectionBadge';
import { freshHud } from './fixtures';

const badge = () => document.getElementById('hud-connection')!;
const shown = () => (badge().hidden ? null : badge().textContent);

beforeEach(() => {
  vi.useFakeTimers();
  Object.assign(ConnectionState, { restReachable: true, realtime: 'up' });
  freshHud();
});
afterEach(() => {
  destroyHud();
  vi.useRealTimers();
  Object.assign(ConnectionState, { restReachable: true, realtime: 'off' });
});

describe('the top bar tells the player when the service is away', () => {
  it('an unreachable service shows at once and clears when an answer comes', () => {
    expect(shown()).toBeNull();
    noteRest(false);
    expect(shown()).toBe('Service injoignable — nouvel essai…');
    noteRest(true);
    expect(shown()).toBeNull();
  });

  it('a realtime channel down shows after a short grace, not for a brief drop', () => {
    noteRealtime('down');
    expect(shown()).toBeNull();
    vi.advanceTimersByTime(REALTIME_GRACE_MS - 100);
    noteRealtime('up');
    vi.advanceTimersByTime(1000);
    expect(shown()).toBeNull();
    noteRealtime('down');
    vi.advanceTimersByTime(REALTIME_GRACE_MS);
    expect(shown()).toBe('Temps réel coupé — reconnexion…');
    // the service away says more than the channel: its line wins until it answers again
    noteRest(false);
    expect(shown()).toBe('Service injoignable — nouvel essai…');
    noteRest(true);
    noteRealtime('up');
    expect(shown()).toBeNull();
  });

  it('after destroyHud a change touches nothing and leaves no timer', () => {
    destroyHud();
    noteRealtime('down');
    noteRest(false);
    expect(vi.getTimerCount()).toBe(0);
    expect(document.getElementById('hud-connection')).toBeNull();
  });
});
