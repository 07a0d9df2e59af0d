// Test builds only: switches the browser tests put in the page's address, to spend no time on
// what a test does not look at. Release builds read none and behave as if all were absent.
//
// - `vxFlightFrames=N` (1 to 600): every camera flight lands in about N frames whatever its
//   length, instead of covering its usual share of the remaining way each frame. Tests that
//   study a flight leave it out and see the real pace.
// - `vxView=frozen`: the frame loop runs as usual (flights, spin, drones, the controller, the
//   objects' positions for picking) but the 3D view is drawn only when asked
//   (`vxDebug.system.drawScene()`), for tests that never look at the picture.
// - `vxNebulae=now`: a new sky's nebula clouds are all painted in the first frame instead of a
//   few each frame. On a software renderer every frame is slow, so the paced picture took seven
//   seconds of a test's start; the picture itself is the same.
// - `vxWebGL=off`: the 3D view's canvas gives no WebGL context, as in a browser that blocks
//   WebGL or on drivers the engine refuses (for the desktop host, whose WebGL cannot be turned
//   off from the outside).
// Anything else in those parameters is ignored: the page then behaves as in a release build.

export interface TestSwitchSettings {
  /** Frames a flight should take, or null for the real pace. */
  flightFrames: number | null;
  /** The 3D view is drawn only on demand. */
  frozenView: boolean;
  /** A new sky's nebulae are painted in one frame. */
  nebulaeAtOnce: boolean;
  /** The 3D view gets no WebGL context. */
  noWebGL: boolean;
}

export const MAX_FLIGHT_FRAMES = 600;

/** Reads the switches from a page address's query string (`?a=b&…`). */
export function readTestSwitches(search: string): TestSwitchSettings {
  const params = new URLSearchParams(search);
  const frames = params.get('vxFlightFrames');
  const n = frames !== null && /^\d+$/.test(frames) ? Number(frames) : NaN;
  return {
    flightFrames: n >= 1 && n <= MAX_FLIGHT_FRAMES ? n : null,
    frozenView: params.get('vxView') === 'frozen',
    nebulaeAtOnce: params.get('vxNebulae') === 'now',
    noWebGL: params.get('vxWebGL') === 'off',
  };
}

/** The switches of this page (never set in a release build). */
export const TestSwitches: TestSwitchSettings =
  __VX_TEST_BUILD__ && typeof location !== 'undefined' ? readTestSwitches(location.search) : { flightFrames: null, frozenView: false, nebulaeAtOnce: false, noWebGL: false };
