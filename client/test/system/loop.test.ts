import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { Mesh, MeshStandardMaterial, Object3D, PerspectiveCamera, PointLight, Scene, SphereGeometry, Vector3 } from 'three';
import type { Planet } from '../../core/types';
import type { PlanetObject } from '../../system/context';

const calls: string[] = [];
const { renderFrame, startRenderLoop } = await import('../../system/loop');
const { CameraTween, RenderContext, SystemObjects, resetSystemRecords } = await import('../../system/context');
const { ViewState, resetViewState } = await import('../../system/view');
const { SurfaceState, resetSurfaceState } = await import('../../surface/state');
const { AdminState, resetAdminState } = await import('../../admin/state');
const { InteriorState, resetInteriorState } = await import('../../interior/state');
const { setSystemHooks } = await import('../../system/hooks');
setSystemHooks({
  updateSurfaceFrame: (po: { planet: Planet } | null, t: number) => void calls.push(`surface ${po ? po.planet.id : 'none'} ${t}`),
  updateDrones: (t: number) => void calls.push(`drones ${t}`),
  updateInteriorPreview: () => void calls.push('interior preview'),
  clearInteriorPreview: () => void calls.push('interior clear'),
});

function planetObject(id: string, size: string): PlanetObject {
  const material = new MeshStandardMaterial();
  const planet: Planet = { id, name: id, angle: 0, biome: 'barren', size, resources: [] };
  return { mesh: new Mesh(new SphereGeometry(1), material), material, atmoMesh: null, planet, worldPos: new Vector3(), radius: 1 };
}

let now = 0;
let canvas: HTMLCanvasElement;
const frameCallbacks: FrameRequestCallback[] = [];

beforeEach(() => {
  calls.length = 0;
  now = 1000;
  frameCallbacks.length = 0;
  vi.spyOn(performance, 'now').mockImplementation(() => now);
  vi.stubGlobal('requestAnimationFrame', (cb: FrameRequestCallback) => {
    calls.push('request');
    frameCallbacks.push(cb);
    return frameCallbacks.length;
  });
  const camera = new PerspectiveCamera();
  camera.position.set(0, 0, 10);
  RenderContext.camera = camera;
  RenderContext.bgCamera = new PerspectiveCamera();
  RenderContext.scene = new Scene();
  RenderContext.bgScene = new Scene();
  RenderContext.controls = {
    target: new Vector3(),
    enabled: true,
    update: () => calls.push('controls'),
  } as unknown as typeof RenderContext.controls;
  canvas = document.createElement('canvas');
  document.body.append(canvas);
  RenderContext.renderer = {
    domElement: canvas,
    autoClear: true,
    clear: () => calls.push('clear'),
    clearDepth: () => calls.push('clear depth'),
    render: (scene: Scene) => calls.push(scene === RenderContext.bgScene ? 'draw sky' : 'draw scene'),
  } as unknown as typeof RenderContext.renderer;
  SystemObjects.planetObjects.push(planetObject('g', 'giant'), planetObject('l', 'large'), planetObject('m', 'medium'));
  ViewState.starCore = new Mesh();
});

afterEach(() => {
  canvas.remove();
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
  resetSystemRecords();
  resetSurfaceState();
  resetAdminState();
  resetInteriorState();
  resetViewState();
});

describe('renderFrame', () => {
  it('runs its steps in the fixed order and draws the sky under the scene', () => {
    SurfaceState.buildMode = true;
    SurfaceState.activePlanetId = 'm';
    startRenderLoop();
    expect(calls).toEqual(['request', 'drones 0', 'surface m 0', 'controls', 'clear', 'draw sky', 'clear depth', 'draw scene']);
    expect(RenderContext.renderer!.autoClear).toBe(true);
    expect(RenderContext.animId).toBe(1);
  });

  it('still runs the surface hook, without an object, when the active planet is not in the scene', () => {
    SurfaceState.buildMode = true;
    SurfaceState.activePlanetId = 'gone';
    startRenderLoop();
    expect(calls).toContain('surface none 0');
    calls.length = 0;
    SurfaceState.buildMode = false;
    renderFrame();
    expect(calls.some((c) => c.startsWith('surface'))).toBe(false);
  });

  it('spins every planet but the open one by its rate, and pulses the star by 3 % at 0.7 rad/s', () => {
    SurfaceState.buildMode = true;
    SurfaceState.activePlanetId = 'm';
    startRenderLoop();
    now += 2000;
    renderFrame();
    expect(SystemObjects.planetObjects.map((po) => po.mesh.rotation.y)).toEqual([
      expect.closeTo(0.14, 12),
      expect.closeTo(0.2, 12),
      0,
    ]);
    expect(ViewState.starCore!.scale.x).toBeCloseTo(1 + 0.03 * Math.sin(1.4), 12);
    SurfaceState.buildMode = false;
    now += 1000;
    renderFrame();
    expect(SystemObjects.planetObjects[2].mesh.rotation.y).toBeCloseTo(0.16, 12);
  });

  it('skips frozen drones and clears a stale interior preview', () => {
    AdminState.droneFrozen = true;
    InteriorState.bbGhostMesh = new Object3D();
    startRenderLoop();
    expect(calls).toEqual(['request', 'interior clear', 'controls', 'clear', 'draw sky', 'clear depth', 'draw scene']);
    InteriorState.active = true;
    calls.length = 0;
    renderFrame();
    expect(calls).toContain('interior preview');
  });

  it('in a frozen view runs the frame, places the objects for picking and the camera, but draws nothing', async () => {
    const { TestSwitches } = await import('../../core/testSwitches');
    const moon = new Object3D();
    moon.position.set(3, 0, 0);
    RenderContext.scene!.add(moon);
    CameraTween.lerpToPos = new Vector3(0, 0, 0.1);
    CameraTween.lerpToTarget = new Vector3();
    TestSwitches.frozenView = true;
    try {
      startRenderLoop();
      expect(calls).toEqual(['request', 'drones 0', 'controls']);
      expect(moon.matrixWorld.elements[12]).toBe(3);
      const camera = RenderContext.camera!;
      expect(camera.matrixWorld.elements[14]).toBeCloseTo(camera.position.z, 12);
      expect(camera.position.z).toBeLessThan(10);
    } finally {
      TestSwitches.frozenView = false;
    }
  });

  it('keeps the loop going when a step fails, because the next frame was asked for first', () => {
    RenderContext.controls = {
      target: new Vector3(),
      enabled: true,
      update: () => {
        throw new Error('broken controller');
      },
    } as unknown as typeof RenderContext.controls;
    expect(() => startRenderLoop()).toThrow('broken controller');
    expect(frameCallbacks).toHaveLength(1);
  });

  it('draws nothing and ends the loop once its canvas left the page', () => {
    canvas.remove();
    renderFrame();
    expect(calls).toEqual([]);
    expect(RenderContext.animId).toBeNull();
    expect(frameCallbacks).toHaveLength(0);
  });

  it('moves the flight 6 % of the remaining way per frame, then lands exactly', () => {
    CameraTween.lerpToPos = new Vector3(0, 0, 0.1);
    CameraTween.lerpToTarget = new Vector3(1, 0, 0);
    RenderContext.controls!.enabled = false;
    startRenderLoop();
    expect(RenderContext.camera!.position.z).toBeCloseTo(10 + (0.1 - 10) * 0.06, 12);
    for (let i = 0; i < 200 && CameraTween.lerpToPos; i++) renderFrame();
    expect(RenderContext.camera!.position.toArray()).toEqual([0, 0, 0.1]);
    expect(RenderContext.controls!.target.toArray()).toEqual([1, 0, 0]);
    expect(RenderContext.controls!.enabled).toBe(true);
  });

  it('has the star cast shadows and the shadow map drawn only in frames that show a shadow receiver', async () => {
    const { markShadowReceiver, forgetShadowReceivers } = await import('../../system/lighting');
    const star = new PointLight();
    star.castShadow = true;
    RenderContext.starLight = star;
    const shadowMap = { needsUpdate: true };
    Object.assign(RenderContext.renderer!, { shadowMap });
    const holder = new Object3D();
    const floor = new Mesh();
    holder.add(floor);
    markShadowReceiver(floor);
    const seen = () => [star.castShadow, shadowMap.needsUpdate];
    try {
      renderFrame();
      expect(seen()).toEqual([false, false]); // the receiver is not in the scene
      RenderContext.scene!.add(holder);
      renderFrame();
      expect(seen()).toEqual([true, true]);
      holder.visible = false;
      renderFrame();
      expect(seen()).toEqual([false, false]);
    } finally {
      forgetShadowReceivers();
      RenderContext.starLight = null;
    }
  });
});
