// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { readTestSwitches } from '../../core/testSwitches';

describe('readTestSwitches', () => {
  it.each([
    ['nothing asked', '', null, false, false],
    ['every switch among other parameters', '?vxService=http%3A%2F%2F127.0.0.1%3A4000&vxFlightFrames=15&vxView=frozen&vxNebulae=now', 15, true, true],
    ['the shortest flight', '?vxFlightFrames=1', 1, false, false],
    ['the longest flight', '?vxFlightFrames=600', 600, false, false],
    ['zero frames is no flight speed', '?vxFlightFrames=0', null, false, false],
    ['too many frames', '?vxFlightFrames=601', null, false, false],
    ['not a whole number', '?vxFlightFrames=1.5', null, false, false],
    ['a negative number', '?vxFlightFrames=-15', null, false, false],
    ['text', '?vxFlightFrames=fast', null, false, false],
    ['an empty value', '?vxFlightFrames=', null, false, false],
    ['another view mode', '?vxView=FROZEN', null, false, false],
    ['another nebula pace', '?vxNebulae=1', null, false, false],
  ])('%s', (_label, search, frames, frozen, nebulae) => {
    expect(readTestSwitches(search)).toEqual({ flightFrames: frames, frozenView: frozen, nebulaeAtOnce: nebulae, noWebGL: false });
  });

  it.each([
    ['?vxWebGL=off', true],
    ['?vxWebGL=OFF', false],
    ['?vxWebGL=', false],
  ])('the no-WebGL switch: %s', (search, off) => {
    expect(readTestSwitches(search).noWebGL).toBe(off);
  });
});
