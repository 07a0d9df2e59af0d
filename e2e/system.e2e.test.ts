// The star-system view in Chromium, through the real client against the local game service:
// click/drag, a wheel turn during a flight, resize, rebuilds. Drawing and planet clicks are a
// journey of both engines (system.journey.test.ts).
import { describe, expect, test } from 'vitest';
import { ORE_TYPE, planetHotspots } from '@vexmoor/rules/hotspots';
import {
  debug,
  serviceApi,
  newPage,
  registerAndFound,
  useServiceAndBrowser,
  waitForDebug,
  type Page,
  type ViewLook,
  SYSTEM_READY,
  VIEW_LOOK,
} from './harness';

// The view is drawn only where a test counts what drawing uploads: the rest reads the camera and
// the scene, which the frame loop keeps moving without drawing.
const env = useServiceAndBrowser({}, { flights: 'real', view: 'frozen' });

async function withPlayer(run: (page: Page) => Promise<void>, size?: { width: number; height: number }): Promise<void> {
  const page = await newPage(env.browser, size);
  try {
    await registerAndFound(page, env.service.url);
    await waitForSystem(page);
    await run(page);
  } finally {
    await page.context().close();
  }
}

/** Waits until the view is built, its pictures have arrived and the market station is in. */
async function waitForSystem(page: Page): Promise<void> {
  await waitForDebug(
    page,
    SYSTEM_READY,
    120_000,
  );
  await nextFrames(page, 3);
}

function nextFrames(page: Page, n: number): Promise<void> {
  return page.evaluate(
    (count) =>
      new Promise<void>((done) => {
        let left = count;
        const tick = () => (--left <= 0 ? done() : requestAnimationFrame(tick));
        requestAnimationFrame(tick);
      }),
    n,
  );
}

/** Screen point of planet `index` when the canvas (not a panel) is what lies there. */
async function clickablePlanetPoint(page: Page, index: number): Promise<{ x: number; y: number } | null> {
  return debug(page, `(() => {
    const p = vx.system.planetScreenPoint(${index});
    if (!p || p.x < 0 || p.y < 0 || p.x > innerWidth || p.y > innerHeight) return null;
    return document.elementFromPoint(p.x, p.y)?.id === 'solar-canvas' ? p : null;
  })()`);
}

async function firstClickablePlanet(page: Page, except: number[] = []): Promise<{ index: number; x: number; y: number }> {
  const count = await debug<number>(page, 'vx.system.SystemObjects.planetObjects.length');
  for (let i = 0; i < count; i++) {
    if (except.includes(i)) continue;
    const p = await clickablePlanetPoint(page, i);
    if (p) return { index: i, ...p };
  }
  throw new Error('no planet is clickable on screen');
}

/** The overview look: lights, visibility of orbits, rings and planets. */
function viewLook(page: Page) {
  return debug<ViewLook>(page, VIEW_LOOK);
}

describe('planet clicks', () => {
  test('a press, a 5-pixel move and a release pick nothing; a wheel turn during a flight stops it where it is', () =>
    withPlayer(async (page) => {
      const target = await firstClickablePlanet(page);
      await page.mouse.move(target.x, target.y);
      await page.mouse.down();
      await page.mouse.move(target.x + 5, target.y);
      await page.mouse.move(target.x, target.y);
      await page.mouse.up();
      await nextFrames(page, 2);
      expect(await viewLook(page)).toMatchObject({ ambient: 1.2, star: 4, key: null, orbits: true, active: null });

      await page.mouse.click(target.x, target.y);
      await debug(page, 'vx.system.CameraTween.lerpFactor = 0.02');
      await nextFrames(page, 3);
      await page.mouse.wheel(0, 120);
      const stopped = await debug<{ goal: boolean; enabled: boolean; off: number }>(
        page,
        `(() => {
          const po = vx.system.SystemObjects.planetObjects[${target.index}];
          const goal = po.worldPos.clone().add({ x: 0, y: 0.3 * po.radius, z: 2.8 * po.radius });
          return {
            goal: vx.system.CameraTween.lerpToPos !== null,
            enabled: vx.system.RenderContext.controls.enabled,
            off: vx.system.RenderContext.camera.position.distanceTo(goal),
          };
        })()`,
      );
      expect(stopped.goal).toBe(false);
      expect(stopped.enabled).toBe(true);
      await nextFrames(page, 10);
      const later = await debug<number>(
        page,
        `(() => {
          const po = vx.system.SystemObjects.planetObjects[${target.index}];
          return vx.system.RenderContext.camera.position.distanceTo(po.worldPos.clone().add({ x: 0, y: 0.3 * po.radius, z: 2.8 * po.radius }));
        })()`,
      );
      // The camera no longer closes in on the planet (the wheel's own zoom may move it a little).
      expect(stopped.off).toBeGreaterThan(1);
      expect(later).toBeGreaterThan(stopped.off * 0.8);
      // The click itself did enter the planet's surface: build mode stays on.
      expect((await viewLook(page)).ambient).toBe(10);
    }), 180_000);
});

describe('size and rebuilds', () => {
  test('a window resize keeps the aspect of both cameras and the drawing buffer in step', () =>
    withPlayer(async (page) => {
      await page.setViewportSize({ width: 1000, height: 640 });
      await waitForDebug(
        page,
        `Math.abs(vx.system.RenderContext.camera.aspect - document.getElementById('solar-canvas').clientWidth / document.getElementById('solar-canvas').clientHeight) < 1e-9`,
      );
      const sizes = await debug<{ css: number[]; buffer: number[]; ratio: number; aspect: number; bgAspect: number }>(
        page,
        `(() => {
          const c = document.getElementById('solar-canvas');
          const rc = vx.system.RenderContext;
          return {
            css: [c.clientWidth, c.clientHeight],
            buffer: [c.width, c.height],
            ratio: rc.renderer.getPixelRatio(),
            aspect: rc.camera.aspect,
            bgAspect: rc.bgCamera.aspect,
          };
        })()`,
      );
      expect(sizes.bgAspect).toBe(sizes.aspect);
      expect(sizes.aspect).toBeCloseTo(sizes.css[0] / sizes.css[1], 9);
      expect(sizes.buffer).toEqual([Math.floor(sizes.css[0] * sizes.ratio), Math.floor(sizes.css[1] * sizes.ratio)]);
    }), 180_000);

  test('ten rebuilds free everything: the renderer counts come back to those of the first build', () =>
    withPlayer(async (page) => {
      // one frame drawn first: a build's geometries and textures reach the GPU when it is drawn
      const memory = () =>
        debug<{ geometries: number; textures: number }>(page, '(vx.system.drawScene(), { ...vx.system.RenderContext.renderer.info.memory })');
      const counts: { geometries: number; textures: number }[] = [];
      const leftovers: unknown[] = [];
      // the player's first build is drawn too before its teardown, like every rebuild below
      await memory();
      for (let i = 0; i < 10; i++) {
        await debug(page, 'vx.system.showStarSystem()');
        leftovers.push(await debug(page, 'vx.system.ViewState.lastTeardownLeftover'));
        await waitForSystem(page);
        counts.push(await memory());
      }
      expect(counts[0].geometries).toBeGreaterThan(10);
      expect(counts[9]).toEqual(counts[0]);
      // Each teardown freed every geometry and texture of the view; the page keeps its one
      // renderer, whose own lookup textures (one or two) stay and never grow in number.
      expect(leftovers.every((l) => JSON.stringify(l) === JSON.stringify(leftovers[0]))).toBe(true);
      expect((leftovers[0] as { geometries: number }).geometries).toBe(0);
      expect((leftovers[0] as { textures: number }).textures).toBeLessThanOrEqual(2);
      expect(await page.locator('#solar-canvas').count()).toBe(1);
    }), 180_000);
});

describe('a session of visits', () => {
  const { call } = serviceApi(env);

  test('ten planet surfaces and an interior, then back: the renderer holdings and the heap come back to those of the star system', () =>
    withPlayer(async (page) => {
      // a mining building on the first planet with ore, so that one visit opens an interior
      const planets = await debug<any[]>(page, 'vx.SystemObjects.planetObjects.map((po) => po.planet)');
      const orePlanet = planets.findIndex((p) => planetHotspots(p).some((h) => h.resourceType === ORE_TYPE));
      const ore = planetHotspots(planets[orePlanet]).find((h) => h.resourceType === ORE_TYPE)!;
      const token = await page.evaluate(() => localStorage.getItem('vx_token'));
      const placed = await call('POST', `/surface/planets/${planets[orePlanet].id}/facilities`, token, { facilityType: 'mining_building', phi: ore.phi, theta: ore.theta });
      expect(placed.status).toBeLessThan(300);
      const cdp = await page.context().newCDPSession(page);
      // what the renderer holds once a frame is drawn (a build reaches the GPU when drawn), and the heap after a collection
      const holdings = async () => {
        const counts = await debug<number[]>(page, '(vx.system.drawScene(), [vx.RenderContext.renderer.info.memory.geometries, vx.RenderContext.renderer.info.memory.textures])');
        await cdp.send('HeapProfiler.collectGarbage');
        const heap = (await cdp.send('Runtime.getHeapUsage')) as { usedSize: number };
        return { counts, heap: heap.usedSize };
      };
      const inSystem = 'vx.SurfaceState.buildMode === false && vx.CameraTween.lerpToPos === null';
      const visit = async (index: number, interior: boolean) => {
        await debug(page, `vx.surfaceEntry.enter(${index})`);
        await waitForDebug(page, `vx.SurfaceState.buildMode && vx.CameraTween.lerpToPos === null && vx.SurfaceState.activePlanetId === vx.SystemObjects.planetObjects[${index}].planet.id`, 120_000);
        if (interior) {
          await waitForDebug(page, 'vx.SurfaceState.facilityMarkers.size >= 2', 120_000);
          await debug(page, 'vx.system.drawScene()');
          const mine = await debug<string>(page, 'vx.SurfaceState.facilities.find((f) => f.facilityType === "mining_building").id');
          await debug(page, `vx.interior.enterInterior(${JSON.stringify(mine)})`);
          await waitForDebug(page, 'vx.InteriorState.active && vx.InteriorState.listStatus === "ready" && vx.CameraTween.lerpToPos === null', 120_000);
          await debug(page, 'vx.system.drawScene()');
          await debug(page, 'vx.interior.exitInterior()');
          await waitForDebug(page, '!vx.InteriorState.active && vx.CameraTween.lerpToPos === null', 120_000);
        }
        await nextFrames(page, 2);
        await debug(page, 'vx.system.drawScene()');
        await debug(page, 'vx.surfaceEntry.leaveSurface()');
        await waitForDebug(page, inSystem, 120_000);
      };
      // one visit first: what a surface loads once for good (the models, their programs) is in
      await visit(orePlanet, true);
      const before = await holdings();
      const tenVisits = async () => {
        for (let i = 0; i < 10; i++) await visit((orePlanet + i) % planets.length, i === 0);
        return holdings();
      };
      const after = await tenVisits();
      expect(after.counts).toEqual(before.counts);
      // the first visit of each planet keeps what is measured of it once (its picture's
      // brightness, its deposits); the engine's own compiled code and timing entries grow too
      expect(after.heap).toBeLessThan(before.heap * 1.1);
      // then flat: ten more visits leave nothing of theirs (a surface left behind is far more)
      const again = await tenVisits();
      expect(again.counts).toEqual(before.counts);
      expect(again.heap).toBeLessThan(after.heap * 1.03);
    }), 400_000);
});
