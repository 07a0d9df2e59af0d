import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { Material, Mesh } from 'three';
import type { GalacticMarket, StarSystem } from '../../core/types';

// The test machine has no WebGL: a stand-in renderer records the draws and the settings.
vi.mock('three', async (importOriginal) => {
  const three = await importOriginal<typeof import('three')>();
  class FakeRenderer {
    domElement: HTMLCanvasElement;
    shadowMap = { enabled: false };
    info = { memory: { geometries: 0, textures: 0 } };
    renderLists = { dispose: () => {} };
    autoClear = true;
    toneMapping = 0;
    toneMappingExposure = 1;
    outputColorSpace = '';
    pixelRatio = 1;
    size: [number, number] = [0, 0];
    clearColor: [number, number] = [0, 0];
    disposed = false;
    constructor(options: { canvas: HTMLCanvasElement }) {
      this.domElement = options.canvas;
    }
    setPixelRatio(r: number): void {
      this.pixelRatio = r;
    }
    getPixelRatio(): number {
      return this.pixelRatio;
    }
    setSize(w: number, h: number): void {
      this.size = [w, h];
    }
    getSize(target: { set(x: number, y: number): unknown }): unknown {
      return target.set(this.size[0], this.size[1]);
    }
    setClearColor(c: number, a: number): void {
      this.clearColor = [c, a];
    }
    render(): void {}
    // what the sky's one-time drawing of the nebulae into a cube picture asks of a renderer
    coordinateSystem = three.WebGLCoordinateSystem;
    xr = { enabled: false };
    reversedDepthBuffer = false;
    getRenderTarget(): null {
      return null;
    }
    setRenderTarget(): void {}
    initTexture(): void {}
    getActiveCubeFace(): number {
      return 0;
    }
    getActiveMipmapLevel(): number {
      return 0;
    }
    getClearColor<T>(target: T): T {
      return target;
    }
    getClearAlpha(): number {
      return this.clearColor[1];
    }
    clear(): void {}
    clearDepth(): void {}
    dispose(): void {
      this.disposed = true;
    }
    forceContextLoss(): void {}
  }
  return { ...three, WebGLRenderer: FakeRenderer };
});
vi.mock('../../core/api', () => ({ getStarSystem: vi.fn(), getSystemMarket: vi.fn() }));
const three = await import('three');
const api = await import('../../core/api');
const { SessionState } = await import('../../core/state');
const { setSystemHooks } = await import('../../system/hooks');
const { resetSurfaceScene } = await import('../../surface/state');
// What the page start connects to the view: recorded here; the scene's end resets the surface, as on the page.
const hooks = { sceneShown: vi.fn(), marketLoaded: vi.fn(), attachAdminGizmo: vi.fn(), clearScene: vi.fn(resetSurfaceScene) };
setSystemHooks(hooks);
const { showStarSystem, loadStarSystem } = await import('../../system/scene');
const { forgetKeptNebulae, nebulaeReady, stepNebulae } = await import('../../system/nebulaBake');
const { teardownScene } = await import('../../system/teardown');
const { applyBuildModeScene } = await import('../../system/buildMode');
const { CameraTween, RenderContext, SystemObjects } = await import('../../system/context');
const { SurfaceState } = await import('../../surface/state');

// Three orbits: the middle one is the largest, the last one (which frames the start pose) has
// no planets. A giant ocean planet and a gas planet wear rings; the small ice planet does not.
const system: StarSystem = {
  id: 1,
  seed: 42,
  starColor: '#ffcc66',
  rings: [
    {
      radius: 100,
      planets: [
        { id: 'p1', name: 'Aro', angle: 0, biome: 'ice', size: 'small', resources: [] },
        { id: 'p2', name: 'Bel', angle: Math.PI, biome: 'ocean', size: 'giant', resources: [] },
      ],
    },
    { radius: 400, planets: [{ id: 'p3', name: 'Cys', angle: 1, biome: 'gas', size: 'medium', resources: [] }] },
    { radius: 200, planets: [] },
  ],
};
const market: GalacticMarket = { id: 'm1', orbitAngle: 0, basePrices: {} };

let tab: HTMLElement;

/** Lets the market answer (or failure) be handled. */
async function settle(): Promise<void> {
  for (let i = 0; i < 5; i++) await Promise.resolve();
}

beforeEach(() => {
  vi.clearAllMocks();
  vi.stubGlobal('requestAnimationFrame', vi.fn(() => 7));
  vi.stubGlobal('cancelAnimationFrame', vi.fn());
  vi.spyOn(three.ImageLoader.prototype, 'loadAsync').mockReturnValue(new Promise(() => {}));
  tab = document.createElement('div');
  tab.id = 'tab-map';
  document.body.append(tab);
  SessionState.currentSystem = system;
});

afterEach(() => {
  teardownScene();
  tab.remove();
  SessionState.currentSystem = null;
  SystemObjects.galacticMarket = null;
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

describe('showStarSystem', () => {
  it('shows the notice and builds nothing without a system', () => {
    SessionState.currentSystem = null;
    showStarSystem();
    expect(tab.textContent).toBe('Aucun système chargé.');
    expect(tab.querySelector('canvas')).toBeNull();
    expect(RenderContext.scene).toBeNull();
  });

  it('builds the scene in a fresh canvas and brings the overlays and panels in line with it', async () => {
    vi.mocked(api.getSystemMarket).mockResolvedValue(market);
    showStarSystem();
    const canvas = tab.querySelector('canvas');
    expect(canvas?.id).toBe('solar-canvas');
    expect(RenderContext.renderer?.domElement).toBe(canvas);
    expect(hooks.sceneShown).toHaveBeenCalledTimes(1);
    expect(api.getSystemMarket).toHaveBeenCalledWith(1);

    // The last orbit (200 map units, 30 scene units) frames the start pose, not the largest.
    expect(CameraTween.overviewPose!.position.toArray()).toEqual([0, 0.7 * 30, 1.15 * 30]);
    expect(RenderContext.camera!.position.distanceTo(CameraTween.overviewPose!.position)).toBeLessThan(1e-9);
    // the three orbits in one draw: circles of 128 segments at 100, 400 and 200 map units
    expect(SystemObjects.orbitLines!.parent).toBe(RenderContext.scene);
    const orbit = SystemObjects.orbitLines!.geometry.getAttribute('position');
    expect(orbit.count).toBe(3 * 128 * 2);
    const radii = new Set<number>();
    for (let i = 0; i < orbit.count; i++) radii.add(Math.round(Math.hypot(orbit.getX(i), orbit.getY(i), orbit.getZ(i)) * 1e3) / 1e3);
    expect([...radii]).toEqual([15, 60, 30]);
    expect(SystemObjects.planetObjects.map((po) => po.planet.id)).toEqual(['p1', 'p2', 'p3']);
    expect(SystemObjects.planetRingObjects).toHaveLength(2);
    expect(SystemObjects.planetObjects[1].worldPos.x).toBeCloseTo(-15, 9);
    expect([RenderContext.ambientLight!.intensity, RenderContext.starLight!.intensity]).toEqual([1.2, 4]);
    expect(RenderContext.controls!.minDistance).toBe(1.5);
    expect(RenderContext.controls!.maxDistance).toBe(600);

    await settle();
    const station = SystemObjects.galacticMarketObject!;
    expect(station.parent).toBe(RenderContext.scene);
    expect(station.position.toArray()).toEqual([9.5, 0, 0]);
    expect(SystemObjects.galacticMarket).toBe(market);
    expect(hooks.marketLoaded.mock.calls).toEqual([[true]]);
  });

  it.each<[string, () => Promise<GalacticMarket | null>]>([
    ['the request fails', () => Promise.reject(new Error('Serveur indisponible'))],
    ['the answer holds no market', () => Promise.resolve(null)],
  ])('shows the empty market panel when %s', async (_label, answer) => {
    vi.mocked(api.getSystemMarket).mockImplementation(answer as () => Promise<GalacticMarket>);
    showStarSystem();
    await settle();
    expect(SystemObjects.galacticMarketObject).toBeNull();
    expect(hooks.marketLoaded.mock.calls).toEqual([[false]]);
  });

  /** Two builds in a row; the first build's market answer is held and handed back to the test. */
  async function twoBuildsWithALateFirstMarketAnswer(): Promise<(m: GalacticMarket | null) => void> {
    let late: (m: GalacticMarket | null) => void = () => {};
    vi.mocked(api.getSystemMarket).mockReturnValueOnce(new Promise((resolve) => (late = resolve as (m: GalacticMarket | null) => void)));
    showStarSystem();
    vi.mocked(api.getSystemMarket).mockResolvedValueOnce(market);
    showStarSystem();
    await settle();
    return late;
  }

  it('draws every see-through two-sided material in one pass', async () => {
    // three.js draws a transparent two-sided material twice a frame, back faces then front, and
    // looks its program up again before each pass; the view's flat rings and cards need neither.
    vi.mocked(api.getSystemMarket).mockResolvedValue(market);
    showStarSystem();
    await settle();
    const twoPass: string[] = [];
    for (const root of [RenderContext.scene!, RenderContext.bgScene!]) {
      root.traverse((o) => {
        const material = (o as Mesh).material as Material | Material[] | undefined;
        for (const m of material === undefined ? [] : Array.isArray(material) ? material : [material]) {
          if (m.transparent && m.side === three.DoubleSide && !m.forceSinglePass) twoPass.push(`${o.type} ${m.type}`);
        }
      });
    }
    expect(SystemObjects.planetRingObjects.length).toBeGreaterThan(0);
    expect(twoPass).toEqual([]);
  });

  it('replaces the station on a later answer', async () => {
    const late = await twoBuildsWithALateFirstMarketAnswer();
    const first = SystemObjects.galacticMarketObject!;
    expect(first.parent).toBe(RenderContext.scene);

    // Answers land on whatever scene exists when they arrive, replacing its station.
    late({ ...market, orbitAngle: Math.PI / 2 });
    await settle();
    const second = SystemObjects.galacticMarketObject!;
    expect(second).not.toBe(first);
    expect(first.parent).toBeNull();
    expect(second.parent).toBe(RenderContext.scene);
    expect(second.position.z).toBeCloseTo(9.5, 9);
  });

  it('takes the station away when a later answer holds no market', async () => {
    const late = await twoBuildsWithALateFirstMarketAnswer();
    const station = SystemObjects.galacticMarketObject!;
    late(null);
    await settle();
    expect(station.parent).toBeNull();
    expect(SystemObjects.galacticMarketObject).toBeNull();
    expect(SystemObjects.galacticMarket).toBeNull();
    expect(hooks.marketLoaded).toHaveBeenLastCalledWith(false);
  });

  it('teardown leaves the view\'s records as before the first build, the star light and the market included', async () => {
    vi.mocked(api.getSystemMarket).mockResolvedValue(market);
    showStarSystem();
    await settle();
    expect([RenderContext.starLight, SystemObjects.galacticMarket]).toEqual([expect.anything(), market]);
    teardownScene();
    expect(Object.entries(RenderContext).filter(([, v]) => v !== null && v !== false)).toEqual([]);
    expect(SystemObjects).toEqual({ planetObjects: [], orbitLines: null, planetRingObjects: [], galacticMarket: null, galacticMarketObject: null });
    expect(CameraTween).toEqual({ lerpToPos: null, lerpToTarget: null, lerpFactor: 0.06, overviewPose: null, baseBuildReturnPose: null });
  });

  it('keeps the market record but adds no station when the scene is gone before the answer', async () => {
    let answer: (m: GalacticMarket) => void = () => {};
    vi.mocked(api.getSystemMarket).mockReturnValue(new Promise((resolve) => (answer = resolve)));
    showStarSystem();
    teardownScene();
    answer(market);
    await settle();
    expect(SystemObjects.galacticMarket).toBe(market);
    expect(SystemObjects.galacticMarketObject).toBeNull();
    expect(hooks.marketLoaded).not.toHaveBeenCalledWith(true);
  });

  it('rebuilds with build mode off, the system lighting and no key light from the old scene', async () => {
    vi.mocked(api.getSystemMarket).mockResolvedValue(market);
    showStarSystem();
    const oldRenderer = RenderContext.renderer as unknown as { disposed: boolean };
    SurfaceState.buildMode = true;
    SurfaceState.activePlanetId = 'p2';
    applyBuildModeScene();
    const oldKey = RenderContext.surfaceKeyLight;
    expect(oldKey).not.toBeNull();

    const canvas = RenderContext.renderer!.domElement;
    showStarSystem();
    // The one renderer and canvas of the page pass to the new map area; nothing is forced out.
    expect(RenderContext.renderer).toBe(oldRenderer);
    expect(oldRenderer.disposed).toBe(false);
    expect(tab.querySelector('canvas')).toBe(canvas);
    expect(SurfaceState.buildMode).toBe(false);
    expect(SurfaceState.activePlanetId).toBeNull();
    expect(RenderContext.surfaceKeyLight).toBeNull();
    expect([RenderContext.ambientLight!.intensity, RenderContext.starLight!.intensity]).toEqual([1.2, 4]);
    expect(SystemObjects.orbitLines!.visible).toBe(true);
    expect(SystemObjects.planetObjects.every((po) => po.mesh.visible)).toBe(true);

    SurfaceState.buildMode = true;
    SurfaceState.activePlanetId = 'p1';
    applyBuildModeScene();
    expect(RenderContext.surfaceKeyLight).not.toBe(oldKey);
    expect(RenderContext.surfaceKeyLight!.parent).toBe(RenderContext.scene);
  });

  it('draws the nebulae once for a sky: a rebuild of the same seed reuses the picture, another seed replaces and frees it', () => {
    const layer = () => RenderContext.bgScene!.getObjectByName('nebulae') as InstanceType<typeof three.Mesh>;
    const picture = () => (layer().material as InstanceType<typeof three.ShaderMaterial>).uniforms.sky.value;
    const finish = () => {
      while (!nebulaeReady()) stepNebulae(RenderContext.renderer!);
    };
    const freed = vi.spyOn(three.WebGLCubeRenderTarget.prototype, 'dispose');
    forgetKeptNebulae();
    freed.mockClear();
    showStarSystem();
    finish();
    const first = picture();
    expect(first).toBeInstanceOf(three.CubeTexture);
    expect(layer().visible).toBe(true);
    const uploads = vi.spyOn(RenderContext.renderer!, 'initTexture');

    showStarSystem();
    // shown with the first frame, nothing drawn again
    expect([nebulaeReady(), layer().visible, picture()]).toEqual([true, true, first]);
    expect(uploads).not.toHaveBeenCalled();
    expect(freed).not.toHaveBeenCalled();

    SessionState.currentSystem = { ...system, seed: 43 };
    showStarSystem();
    finish();
    expect(picture()).not.toBe(first);
    // one upload per cloud of the new sky, 3 to 5 clouds in each of 12 clusters
    expect(uploads.mock.calls.length).toBeGreaterThanOrEqual(36);
    expect(uploads.mock.calls.length).toBeLessThanOrEqual(60);
    expect(freed).toHaveBeenCalledTimes(1);
    // once baked into the cube picture, the clouds' canvases give their pixels back
    const canvases = uploads.mock.calls.map(([texture]) => (texture as InstanceType<typeof three.Texture>).image as HTMLCanvasElement);
    expect(canvases.filter((c) => c.width !== 0 || c.height !== 0)).toEqual([]);
  });

  it('shows the view before the nebulae: they come a few clouds a frame, and a rebuild midway frees the clouds painted so far', () => {
    showStarSystem();
    forgetKeptNebulae();
    const renderer = RenderContext.renderer!;
    // every look at the clock moves it by 5 ms: two or three clouds fit in the 12 ms of a frame
    let clock = 0;
    vi.spyOn(performance, 'now').mockImplementation(() => (clock += 5));
    let painted = 0;
    const freedClouds = vi.fn();
    vi.spyOn(renderer, 'initTexture').mockImplementation((texture) => {
      painted++;
      texture.addEventListener('dispose', freedClouds);
    });
    showStarSystem();
    const layer = RenderContext.bgScene!.getObjectByName('nebulae')!;
    // the build drew its first frame, which took the first share of clouds
    expect([nebulaeReady(), layer.visible]).toEqual([false, false]);
    const afterFirstFrame = painted;
    expect(afterFirstFrame).toBeGreaterThanOrEqual(1);
    expect(afterFirstFrame).toBeLessThan(5);
    stepNebulae(renderer);
    expect(painted).toBeGreaterThan(afterFirstFrame);
    expect(freedClouds).not.toHaveBeenCalled();

    const before = painted;
    showStarSystem(); // a rebuild before the picture is done
    expect(freedClouds).toHaveBeenCalledTimes(before);
    expect(nebulaeReady()).toBe(false); // the new build draws its own
    while (!nebulaeReady()) stepNebulae(renderer);
    expect(RenderContext.bgScene!.getObjectByName('nebulae')!.visible).toBe(true);
  });

  it('with the test build switch for it, the first frame paints every cloud and shows the layer', async () => {
    const { TestSwitches } = await import('../../core/testSwitches');
    forgetKeptNebulae();
    let clock = 0;
    vi.spyOn(performance, 'now').mockImplementation(() => (clock += 5));
    TestSwitches.nebulaeAtOnce = true;
    try {
      showStarSystem();
      expect([nebulaeReady(), RenderContext.bgScene!.getObjectByName('nebulae')!.visible]).toEqual([true, true]);
    } finally {
      TestSwitches.nebulaeAtOnce = false;
    }
  });
});

describe('loadStarSystem', () => {
  it('keeps the map as it was when the request fails', async () => {
    showStarSystem();
    const canvas = tab.querySelector('canvas');
    vi.mocked(api.getStarSystem).mockRejectedValue(new Error('Serveur indisponible'));
    await loadStarSystem();
    expect(tab.querySelector('canvas')).toBe(canvas);
    expect(RenderContext.scene).not.toBeNull();
  });

  it('stores a good answer and shows it', async () => {
    SessionState.currentSystem = null;
    vi.mocked(api.getStarSystem).mockResolvedValue(system);
    await loadStarSystem();
    expect(api.getStarSystem).toHaveBeenCalledWith(1);
    expect(SessionState.currentSystem).toBe(system);
    expect(SystemObjects.planetObjects).toHaveLength(3);
  });
});
