import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { PerspectiveCamera, Scene, Vector3 } from 'three';
import type { Planet } from '../../core/types';

vi.mock('../../surface/surface', () => ({ reloadSurface: vi.fn(async () => {}) }));
vi.mock('../../surface/clicks', () => ({ handleSurfaceClick: vi.fn(() => false) }));
vi.mock('../../surface/frame', () => ({ updateSurfaceFrame: vi.fn() }));
vi.mock('../../surface/rebuild', () => ({ clearSurfaceScene: vi.fn(), rebuildSurfaceMarkers: vi.fn(async () => {}) }));
vi.mock('../../interior/editor', () => ({ exitInterior: vi.fn() }));
vi.mock('../../interior/tools', () => ({ handleInteriorClick: vi.fn() }));
vi.mock('../../interior/preview', () => ({ updateInteriorPreview: vi.fn(), clearInteriorPreview: vi.fn() }));
vi.mock('../../interior/room', () => ({ clearInteriorScene: vi.fn() }));
vi.mock('../../hud/market', () => ({ openMarketFromScene: vi.fn() }));
vi.mock('../../hud/tutorial', () => ({ renderTutorial: vi.fn() }));
vi.mock('../../admin/overlay', () => ({ attachAdminGizmo: vi.fn(), renderAdminOverlay: vi.fn() }));

const surface = { ...(await import('../../surface/surface')), ...(await import('../../surface/clicks')) };
const interior = { ...(await import('../../interior/editor')), ...(await import('../../interior/tools')) };
const market = await import('../../hud/market');
const { attachPointerListeners } = await import('../../system/input');
const { CameraTween, RenderContext, SystemObjects } = await import('../../system/context');
const { buildPlanetObject, clearPlanetTextureCache } = await import('../../system/planets');
const { createGalacticMarketObject } = await import('../../system/station');
const { SurfaceState } = await import('../../surface/state');
const { HudState } = await import('../../hud/state');
const { InteriorState } = await import('../../interior/state');
const { ViewState } = await import('../../system/view');
const { setSystemHooks } = await import('../../system/hooks');
const { enterSurface } = await import('../../app/surfaceEntry');
// The page start's wiring of the clicks, with the real way onto a surface.
setSystemHooks({
  interiorClick: interior.handleInteriorClick,
  surfaceClick: surface.handleSurfaceClick,
  marketClick: market.openMarketFromScene,
  planetClick: enterSurface,
});

// Two planets on one orbit of 100 map units (15 scene units): A at +X, B at +Z. The camera
// looks at A from 20 units in front; B is far to the side.
const planetA: Planet = { id: 'A', name: 'Aro', angle: 0, biome: 'desert', size: 'medium', resources: [] };
const planetB: Planet = { id: 'B', name: 'Bel', angle: Math.PI / 2, biome: 'ice', size: 'small', resources: [] };
const W = 800;
const H = 600;
let canvas: HTMLCanvasElement;
let detach: () => void;

function pointer(type: string, x: number, y: number, button = 0): void {
  canvas.dispatchEvent(new PointerEvent(type, { clientX: x, clientY: y, button, bubbles: true }));
}

/** Press at (x, y), move through the given offsets, release at the last point. */
function gesture(x: number, y: number, moves: [number, number][] = [], button = 0): void {
  pointer('pointerdown', x, y, button);
  let [cx, cy] = [x, y];
  for (const [dx, dy] of moves) {
    [cx, cy] = [x + dx, y + dy];
    pointer('pointermove', cx, cy, button);
  }
  pointer('pointerup', cx, cy, button);
}

function lookAt(target: Vector3): void {
  const camera = RenderContext.camera!;
  camera.position.set(target.x, target.y, target.z + 20);
  camera.lookAt(target);
  camera.updateMatrixWorld();
  // The renderer brings world matrices up to date every frame; these tests draw no frames.
  RenderContext.scene!.updateMatrixWorld();
}

beforeEach(() => {
  vi.clearAllMocks();
  const scene = new Scene();
  RenderContext.scene = scene;
  RenderContext.camera = new PerspectiveCamera(55, W / H, 0.1, 5000);
  for (const p of [planetA, planetB]) SystemObjects.planetObjects.push(buildPlanetObject(scene, p, 100).planetObject);
  lookAt(SystemObjects.planetObjects[0].worldPos);
  canvas = document.createElement('canvas');
  canvas.getBoundingClientRect = () => ({ left: 0, top: 0, width: W, height: H, right: W, bottom: H, x: 0, y: 0, toJSON: () => ({}) });
  document.body.append(canvas);
  detach = attachPointerListeners(canvas);
});

afterEach(() => {
  detach();
  canvas.remove();
  SystemObjects.planetObjects.length = 0;
  SystemObjects.galacticMarket = null;
  SystemObjects.galacticMarketObject = null;
  RenderContext.scene = null;
  RenderContext.camera = null;
  RenderContext.suppressNextClick = false;
  SurfaceState.buildMode = false;
  SurfaceState.activePlanetId = null;
  SurfaceState.selectedPlanet = null;
  InteriorState.active = false;
  CameraTween.lerpToPos = null;
  CameraTween.lerpToTarget = null;
  ViewState.enteredPlanet = null;
  clearPlanetTextureCache();
});

describe('click or drag', () => {
  it.each<[string, [number, number][], number, boolean]>([
    ['no movement', [], 0, true],
    ['4 pixels on x', [[4, 0]], 0, true],
    ['4 pixels on both axes', [[-4, 4]], 0, true],
    ['5 pixels on y and back again', [[0, 5], [0, 0]], 0, false],
    ['5 pixels on x', [[5, 0]], 0, false],
    ['right button without movement', [], 2, true],
    ['middle button without movement', [], 1, true],
  ])('%s: planet entered = %s', (_label, moves, button, entered) => {
    gesture(W / 2, H / 2, moves, button);
    expect(SurfaceState.activePlanetId).toBe(entered ? 'A' : null);
    expect(surface.reloadSurface).toHaveBeenCalledTimes(entered ? 1 : 0);
  });

  it('a new press forgets an earlier drag', () => {
    gesture(W / 2, H / 2, [[30, 0]]);
    gesture(W / 2, H / 2);
    expect(SurfaceState.activePlanetId).toBe('A');
  });
});

describe('click dispatch', () => {
  it('enters a planet: build mode, flight to 2.82 r from its centre, surface reload', () => {
    gesture(W / 2, H / 2);
    const a = SystemObjects.planetObjects[0];
    expect(SurfaceState).toMatchObject({ buildMode: true, activePlanetId: 'A', selectedPlanet: planetA });
    expect(HudState.paletteTool).toBeNull();
    expect(ViewState.enteredPlanet).toBe(a);
    expect(CameraTween.lerpToTarget!.equals(a.worldPos)).toBe(true);
    expect(CameraTween.lerpToPos!.distanceTo(a.worldPos) / a.radius).toBeCloseTo(Math.hypot(0.3, 2.8), 9);
    expect(interior.exitInterior).toHaveBeenCalledWith({ restoreCamera: false, refreshSurface: false });
    expect(surface.reloadSurface).toHaveBeenCalledWith(planetA);
  });

  it('does nothing on empty space or on the planet whose surface is open', () => {
    gesture(5, 5);
    expect(SurfaceState.buildMode).toBe(false);
    gesture(W / 2, H / 2);
    gesture(W / 2, H / 2);
    expect(surface.reloadSurface).toHaveBeenCalledTimes(1);
  });

  it('offers the click to the surface first, then switches to another planet, hidden or not', () => {
    gesture(W / 2, H / 2);
    const a = SystemObjects.planetObjects[0];
    const b = SystemObjects.planetObjects[1];
    b.mesh.visible = false;
    lookAt(b.worldPos);
    gesture(W / 2, H / 2);
    expect(surface.handleSurfaceClick).toHaveBeenCalledWith(expect.anything(), a);
    expect(SurfaceState.activePlanetId).toBe('B');
    expect(ViewState.enteredPlanet).toBe(b);
  });

  it('stops when the surface takes the click', () => {
    gesture(W / 2, H / 2);
    vi.mocked(surface.handleSurfaceClick).mockReturnValueOnce(true);
    lookAt(SystemObjects.planetObjects[1].worldPos);
    gesture(W / 2, H / 2);
    expect(SurfaceState.activePlanetId).toBe('A');
  });

  it('gives every click to the open interior editor and nothing else', () => {
    InteriorState.active = true;
    gesture(W / 2, H / 2);
    expect(interior.handleInteriorClick).toHaveBeenCalledTimes(1);
    expect(SurfaceState.buildMode).toBe(false);
  });

  it('opens the market when the station is hit, before the planet behind it', () => {
    const station = createGalacticMarketObject({ id: 'm1', orbitAngle: 0 });
    station.position.set(15, 0, 8);
    RenderContext.scene!.add(station);
    RenderContext.scene!.updateMatrixWorld();
    SystemObjects.galacticMarketObject = station;
    SystemObjects.galacticMarket = { id: 'm1', orbitAngle: 0, basePrices: {} };
    gesture(W / 2, H / 2);
    expect(market.openMarketFromScene).toHaveBeenCalledTimes(1);
    expect(SurfaceState.buildMode).toBe(false);
  });

  it('swallows the release that ends a gizmo drag, once', () => {
    RenderContext.suppressNextClick = true;
    gesture(W / 2, H / 2);
    expect(SurfaceState.buildMode).toBe(false);
    expect(RenderContext.suppressNextClick).toBe(false);
    gesture(W / 2, H / 2);
    expect(SurfaceState.buildMode).toBe(true);
  });

  it('a press during a flight stops it where it is', () => {
    gesture(W / 2, H / 2);
    expect(CameraTween.lerpToPos).not.toBeNull();
    pointer('pointerdown', 10, 10);
    expect(CameraTween.lerpToPos).toBeNull();
    canvas.dispatchEvent(new WheelEvent('wheel', { deltaY: 100 }));
    expect(CameraTween.lerpToTarget).toBeNull();
  });
});
