// Camera flights and the orbit controller's distance limits. A flight moves the camera and the
// orbit target a fixed share of the remaining way each frame, so it is counted in frames, not
// in time; a press or a wheel turn hands the camera straight back to the player.
import { Vector3, type PerspectiveCamera } from 'three';
import { CameraTween, FLIGHT_FACTOR, RenderContext, type CameraPose, type PlanetObject } from './context';
import { SurfaceState } from '../surface/state';
import { TestSwitches } from '../core/testSwitches';

export { FLIGHT_FACTOR };
/** A flight ends once the camera is this close to its goal. */
export const FLIGHT_END_DISTANCE = 0.08;
export const OVERVIEW_MIN_DISTANCE = 1.5;
export const OVERVIEW_MAX_DISTANCE = 600;

/** Zoom limits around a planet of radius r (or the whole system for null). */
export function cameraDistanceLimits(radius: number | null, buildMode: boolean): { min: number; max: number } {
  if (radius === null) return { min: OVERVIEW_MIN_DISTANCE, max: OVERVIEW_MAX_DISTANCE };
  const min = Math.max(OVERVIEW_MIN_DISTANCE, 1.18 * radius);
  return { min, max: buildMode ? Math.max(40, 14 * min) : OVERVIEW_MAX_DISTANCE };
}

export function setCameraDistanceLimits(radius: number | null): void {
  const controls = RenderContext.controls;
  if (!controls) return;
  const limits = cameraDistanceLimits(radius, SurfaceState.buildMode);
  controls.minDistance = limits.min;
  controls.maxDistance = limits.max;
}

/**
 * The share of the remaining way a flight of this length covers each frame: `normal`, unless a
 * test build was told how many frames a flight takes (then the share that brings the camera
 * within the end distance in that many frames; never slower than `normal`).
 */
export function flightFactor(normal: number, distance: number): number {
  const frames = TestSwitches.flightFrames;
  if (frames === null) return normal;
  const ratio = FLIGHT_END_DISTANCE / Math.max(distance, 2 * FLIGHT_END_DISTANCE);
  return Math.max(normal, 1 - Math.pow(ratio, 1 / frames));
}

/** How far the camera is from a flight's goal (0 before there is a camera). */
function distanceTo(goal: Vector3): number {
  return RenderContext.camera ? RenderContext.camera.position.distanceTo(goal) : 0;
}

export function cancelCameraTween(): void {
  CameraTween.lerpToPos = null;
  CameraTween.lerpToTarget = null;
  if (RenderContext.controls) RenderContext.controls.enabled = true;
}

export function tweenCameraTo(pose: CameraPose | null): void {
  if (!pose) return;
  if (RenderContext.controls) RenderContext.controls.enabled = false;
  CameraTween.lerpFactor = flightFactor(FLIGHT_FACTOR, distanceTo(pose.position));
  CameraTween.lerpToPos = pose.position.clone();
  CameraTween.lerpToTarget = pose.target.clone();
}

/** Starts the flight to a planet: the camera ends a little above it, about 2.82 r from its centre. */
export function flyToPlanet(planetObject: PlanetObject): void {
  const { worldPos, radius } = planetObject;
  if (RenderContext.controls) RenderContext.controls.enabled = false;
  const goal = new Vector3(worldPos.x, worldPos.y + 0.3 * radius, worldPos.z + 2.8 * radius);
  CameraTween.lerpFactor = flightFactor(FLIGHT_FACTOR, distanceTo(goal));
  CameraTween.lerpToTarget = worldPos.clone();
  CameraTween.lerpToPos = goal;
}

/** The part of the controller a flight drives. */
export interface FlightControls {
  target: Vector3;
  enabled: boolean;
}

/**
 * One frame of a running flight (nothing when none runs). Once within the end distance the
 * camera and target land exactly on their goals and the player gets the controller back.
 */
export function stepCameraFlight(camera: PerspectiveCamera, controls: FlightControls): void {
  const toPos = CameraTween.lerpToPos;
  const toTarget = CameraTween.lerpToTarget;
  if (!toPos || !toTarget) return;
  const f = CameraTween.lerpFactor;
  camera.position.lerp(toPos, f);
  controls.target.lerp(toTarget, f);
  camera.lookAt(controls.target);
  if (camera.position.distanceTo(toPos) < FLIGHT_END_DISTANCE) {
    camera.position.copy(toPos);
    controls.target.copy(toTarget);
    camera.lookAt(controls.target);
    controls.enabled = true;
    CameraTween.lerpToPos = null;
    CameraTween.lerpToTarget = null;
    CameraTween.lerpFactor = FLIGHT_FACTOR;
  }
}
