import { describe, expect, it } from 'vitest';
import { Object3D } from 'three';
import { DepositOccupancy, SurfaceState, resetSurfaceScene, resetSurfaceState } from '../../surface/state';

describe('deposit occupancy', () => {
  it('derives the occupied deposits from the facilities on them', () => {
    const d = new DepositOccupancy();
    d.occupy('a', 'k1');
    d.occupy('b', 'k2');
    d.occupy('a', 'k3'); // a facility moved: its first deposit is free again
    expect([d.has('k1'), d.has('k2'), d.has('k3'), d.keyOf('a'), d.size]).toEqual([false, true, true, 'k3', 2]);
    d.release('b');
    d.release('unknown');
    expect([d.has('k2'), d.keyOf('b'), d.size]).toEqual([false, undefined, 1]);
  });

  it('keeps a deposit occupied while another facility still sits on it', () => {
    const d = new DepositOccupancy();
    d.occupy('a', 'k');
    d.occupy('b', 'k');
    d.release('a');
    expect(d.has('k')).toBe(true);
    d.release('b');
    expect(d.has('k')).toBe(false);
  });
});

describe('surface record resets', () => {
  it('the scene reset forgets the shown surface and keeps what outlives the scene, in the same lists and maps', () => {
    const markers = SurfaceState.facilityMarkers;
    const facilities = SurfaceState.facilities;
    SurfaceState.buildMode = true;
    SurfaceState.activePlanetId = 'p';
    SurfaceState.routePending = 'r';
    facilities.push({ id: 'f' } as never);
    markers.set('f', new Object3D());
    SurfaceState.occupiedDeposits.occupy('f', 'k');
    resetSurfaceScene();
    expect(SurfaceState.facilityMarkers).toBe(markers);
    expect(SurfaceState.facilities).toBe(facilities);
    expect([SurfaceState.buildMode, SurfaceState.activePlanetId, markers.size, facilities.length, SurfaceState.occupiedDeposits.size]).toEqual([false, null, 0, 0, 0]);
    expect(SurfaceState.routePending).toBe('r');
    resetSurfaceState();
    expect(SurfaceState.routePending).toBeNull();
  });
});
