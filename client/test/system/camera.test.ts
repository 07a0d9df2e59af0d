// @vitest-environment node
import { afterEach, describe, expect, it } from 'vitest';
import { PerspectiveCamera, Vector3 } from 'three';
import { CameraTween, RenderContext } from '../../system/context';
import { cancelCameraTween, flyToPlanet, setCameraDistanceLimits, stepCameraFlight, tweenCameraTo } from '../../system/camera';
import type { PlanetObject } from '../../system/context';
import { SurfaceState } from '../../surface/state';
import { TestSwitches } from '../../core/testSwitches';

interface FakeControls {
  minDistance: number;
  maxDistance: number;
  enabled: boolean;
  target: Vector3;
}

function fakeControls(): FakeControls {
  const controls = { minDistance: 0, maxDistance: Infinity, enabled: true, target: new Vector3() };
  RenderContext.controls = controls as unknown as typeof RenderContext.controls;
  return controls;
}

afterEach(() => {
  TestSwitches.flightFrames = null;
  RenderContext.camera = null;
  RenderContext.controls = null;
  SurfaceState.buildMode = false;
  CameraTween.lerpToPos = null;
  CameraTween.lerpToTarget = null;
  CameraTween.lerpFactor = 0.06;
});

describe('setCameraDistanceLimits', () => {
  it.each([
    ['overview', null, false, 1.5, 600],
    ['overview while building', null, true, 1.5, 600],
    ['small planet, minimum floor 1.5, build mode', 1, true, 1.5, 40],
    ['medium planet in build mode', 2, true, 2.36, 40],
    ['giant planet in build mode: 14 × minimum', 4.5, true, 5.31, 74.34],
    ['planet outside build mode keeps the far limit', 2, false, 2.36, 600],
  ])('%s', (_label, radius, build, min, max) => {
    const controls = fakeControls();
    SurfaceState.buildMode = build;
    setCameraDistanceLimits(radius);
    expect(controls.minDistance).toBeCloseTo(min, 9);
    expect(controls.maxDistance).toBeCloseTo(max, 9);
  });

  it('does nothing without a controller', () => {
    expect(() => setCameraDistanceLimits(2)).not.toThrow();
  });
});

describe('camera flight', () => {
  it('lands exactly on its goals once within 0.08 and hands the controller back', () => {
    const controls = fakeControls();
    const camera = new PerspectiveCamera();
    camera.position.set(0, 50, 80);
    const goal = { position: new Vector3(30.5, 0.6, 5.6), target: new Vector3(30.5, 0, 0) };
    tweenCameraTo(goal);
    expect(controls.enabled).toBe(false);
    // The pose is copied: moving the caller's vectors does not move the goal.
    goal.position.set(0, 0, 0);
    let frames = 0;
    while (CameraTween.lerpToPos && frames < 1000) {
      stepCameraFlight(camera, controls);
      frames++;
    }
    expect(camera.position.equals(new Vector3(30.5, 0.6, 5.6))).toBe(true);
    expect(controls.target.equals(new Vector3(30.5, 0, 0))).toBe(true);
    expect(controls.enabled).toBe(true);
    expect(CameraTween.lerpToTarget).toBeNull();
    // About 95 % of a 100-unit way is covered in 48 frames, so this flight takes well under 150.
    expect(frames).toBeGreaterThan(48);
    expect(frames).toBeLessThan(150);
  });

  it('stops where it is when cancelled, keeping a custom factor', () => {
    const controls = fakeControls();
    const camera = new PerspectiveCamera();
    tweenCameraTo({ position: new Vector3(100, 0, 0), target: new Vector3(1, 0, 0) });
    CameraTween.lerpFactor = 0.2;
    stepCameraFlight(camera, controls);
    const here = camera.position.clone();
    cancelCameraTween();
    stepCameraFlight(camera, controls);
    expect(camera.position.equals(here)).toBe(true);
    expect(controls.enabled).toBe(true);
    expect(CameraTween.lerpFactor).toBe(0.2);
  });

  it('ignores a missing pose', () => {
    tweenCameraTo(null);
    expect(CameraTween.lerpToPos).toBeNull();
  });
});

describe('flight pace asked by a test build', () => {
  /** Frames until the flight started by `start` lands, the camera starting at `from`. */
  function framesToLand(from: Vector3, start: () => void): number {
    const controls = fakeControls();
    const camera = new PerspectiveCamera();
    camera.position.copy(from);
    RenderContext.camera = camera;
    start();
    let frames = 0;
    while (CameraTween.lerpToPos && frames < 1000) {
      stepCameraFlight(camera, controls);
      frames++;
    }
    return frames;
  }
  const planet = { worldPos: new Vector3(40, 0, 0), radius: 2 } as PlanetObject;

  it.each([
    ['a short flight', new Vector3(40, 2, 10)],
    ['a long flight', new Vector3(0, 300, 400)],
  ])('lands %s to a planet in the asked 15 frames (the real pace takes far longer)', (_label, from) => {
    const fly = () => flyToPlanet(planet);
    const real = framesToLand(from, fly);
    TestSwitches.flightFrames = 15;
    expect(framesToLand(from, fly)).toBeGreaterThanOrEqual(14);
    expect(framesToLand(from, fly)).toBeLessThanOrEqual(16);
    expect(real).toBeGreaterThan(40);
  });

  it('never slows a flight that the real pace lands sooner', () => {
    const from = new Vector3(0, 0, 10);
    const goal = { position: new Vector3(0, 0, 9.7), target: new Vector3() };
    const real = framesToLand(from, () => tweenCameraTo(goal));
    TestSwitches.flightFrames = 600;
    expect(framesToLand(from, () => tweenCameraTo(goal))).toBe(real);
  });
});
