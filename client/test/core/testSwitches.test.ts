import { describe, expect, it } from 'vitest';
import { readTestSwitches } from '../../core/testSwitches';

describe('readTestSwitches', () => {
  it.each([
    ['nothing asked', '', null, false],
    ['both switches among other parameters', '?vxService=http%3A%2F%2F127.0.0.1%3A4000&vxFlightFrames=15&vxView=frozen', 15, true],
    ['the shortest flight', '?vxFlightFrames=1', 1, false],
    ['the longest flight', '?vxFlightFrames=600', 600, false],
    ['zero frames is no flight speed', '?vxFlightFrames=0', null, false],
    ['too many frames', '?vxFlightFrames=601', null, false],
    ['not a whole number', '?vxFlightFrames=1.5', null, false],
    ['a negative number', '?vxFlightFrames=-15', null, false],
    ['text', '?vxFlightFrames=fast', null, false],
    ['an empty value', '?vxFlightFrames=', null, false],
    ['another view mode', '?vxView=FROZEN', null, false],
  ])('%s', (_label, search, frames, frozen) => {
    expect(readTestSwitches(search)).toEqual({ flightFrames: frames, frozenView: frozen });
  });
});
