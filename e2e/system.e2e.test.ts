// The star-system view in Chromium, through the real client against the local game service:
// drawing, sameness across clients, planet clicks and flights, click/drag, resize, rebuilds.
import { join } from 'node:path';
import { PNG } from 'pngjs';
import { describe, expect, test } from 'vitest';
import {
  consoleLines,
  debug,
  newPage,
  registerAndFound,
  screenshotDir,
  useServiceAndBrowser,
  waitForDebug,
  type Page,
} from './harness';

const env = useServiceAndBrowser();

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
    (vx) =>
      vx.system?.RenderContext.animId !== null &&
      vx.system.SystemObjects.planetObjects.length > 0 &&
      vx.system.SystemObjects.galacticMarketObject !== null &&
      vx.system.texturesReady(),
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

interface Image {
  width: number;
  height: number;
  data: Buffer;
}

async function screenshot(page: Page, path?: string): Promise<Image> {
  const buffer = await page.screenshot({ type: 'png', path, timeout: 120_000 });
  return PNG.sync.read(buffer);
}

/** Hides everything but the 3D canvas, so screenshots show only what the view draws. */
async function onlyCanvas(page: Page): Promise<void> {
  await page.addStyleTag({ content: 'body * { visibility: hidden !important } #solar-canvas { visibility: visible !important }' });
}

function luma(img: Image, x: number, y: number): number {
  const i = (Math.round(y) * img.width + Math.round(x)) * 4;
  return 0.2126 * img.data[i] + 0.7152 * img.data[i + 1] + 0.0722 * img.data[i + 2];
}

/** Share of pixels differing by more than `tolerance` in any channel. */
function differingShare(a: Image, b: Image, tolerance = 8): number {
  expect([a.width, a.height]).toEqual([b.width, b.height]);
  let differing = 0;
  for (let i = 0; i < a.data.length; i += 4) {
    if (
      Math.abs(a.data[i] - b.data[i]) > tolerance ||
      Math.abs(a.data[i + 1] - b.data[i + 1]) > tolerance ||
      Math.abs(a.data[i + 2] - b.data[i + 2]) > tolerance
    ) {
      differing++;
    }
  }
  return differing / (a.width * a.height);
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

async function waitForLanding(page: Page): Promise<void> {
  await waitForDebug(page, 'vx.system.CameraTween.lerpToPos === null', 120_000);
}

/** Makes flights quicker than the player's 6 % per frame, so they land within a slow test machine's patience. */
async function hurryFlight(page: Page, factor = 0.35): Promise<void> {
  await debug(page, `vx.system.CameraTween.lerpToPos && (vx.system.CameraTween.lerpFactor = ${factor})`);
}

/** The overview look: lights, visibility of orbits, rings and planets. */
function viewLook(page: Page) {
  return debug<{
    ambient: number;
    star: number;
    key: boolean | null;
    orbits: boolean;
    rings: boolean;
    shown: string[];
    active: string | null;
  }>(
    page,
    `(() => {
      const { RenderContext: rc, SystemObjects: so } = vx.system;
      return {
        ambient: rc.ambientLight.intensity,
        star: rc.starLight.intensity,
        key: rc.surfaceKeyLight ? rc.surfaceKeyLight.visible : null,
        orbits: so.orbitalRingObjects.every((o) => o.visible),
        rings: so.planetRingObjects.every((o) => o.visible),
        shown: so.planetObjects.filter((po) => po.mesh.visible).map((po) => String(po.planet.id)),
        active: vx.SurfaceState.activePlanetId === null ? null : String(vx.SurfaceState.activePlanetId),
      };
    })()`,
  );
}

async function planetId(page: Page, index: number): Promise<string> {
  return debug<string>(page, `String(vx.system.SystemObjects.planetObjects[${index}].planet.id)`);
}

describe('system view drawing', () => {
  test('draws the star bright at the centre in front of a starry sky, the same on two clients', async () => {
    const frozen: Image[] = [];
    for (const name of ['first', 'second']) {
      await withPlayer(async (page) => {
        if (name === 'first') await screenshot(page, join(screenshotDir(), 'system-overview.png'));
        await debug(page, 'vx.system.freeze()');
        await onlyCanvas(page);
        const img = await screenshot(page);
        frozen.push(img);
        const errors = consoleLines(page).filter((l) => /\[VX\]|pageerror|THREE/.test(l));
        expect(errors).toEqual([]);
      });
    }
    const [a, b] = frozen;
    // The overview looks at the star, so the centre of the canvas is its glowing core.
    expect(luma(a, a.width / 2, a.height / 2)).toBeGreaterThan(200);
    // Not a blank canvas: a starry sky and lit planets give many distinct colours.
    const colours = new Set<number>();
    for (let i = 0; i < a.data.length; i += 4) colours.add((a.data[i] << 16) | (a.data[i + 1] << 8) | a.data[i + 2]);
    expect(colours.size).toBeGreaterThan(2000);
    // Two players, two browser contexts, one world: the same picture.
    expect(differingShare(a, b)).toBeLessThan(0.001);
  }, 400_000);
});

describe('planet clicks', () => {
  test('a click flies to the planet, lands exactly, switches to the build look; a second planet click switches planets', () =>
    withPlayer(async (page) => {
      const first = await firstClickablePlanet(page);
      await page.mouse.click(first.x, first.y);
      await hurryFlight(page);
      await waitForLanding(page);
      const landing = await debug<{ off: number; targetOff: number; enabled: boolean }>(
        page,
        `(() => {
          const po = vx.system.SystemObjects.planetObjects[${first.index}];
          const cam = vx.system.RenderContext.camera.position;
          const goal = po.worldPos.clone().add({ x: 0, y: 0.3 * po.radius, z: 2.8 * po.radius });
          return {
            off: cam.distanceTo(goal),
            targetOff: vx.system.RenderContext.controls.target.distanceTo(po.worldPos),
            enabled: vx.system.RenderContext.controls.enabled,
          };
        })()`,
      );
      // Landed on the goal itself, not merely within the 0.08 end distance.
      expect(landing.off).toBeLessThan(1e-6);
      expect(landing.targetOff).toBeLessThan(1e-6);
      expect(landing.enabled).toBe(true);
      const firstId = await planetId(page, first.index);
      expect(await viewLook(page)).toEqual({
        ambient: 10,
        star: 20,
        key: true,
        orbits: false,
        rings: false,
        shown: [firstId],
        active: firstId,
      });
      await nextFrames(page, 2);
      await screenshot(page, join(screenshotDir(), 'system-build-mode.png'));

      // Back out to the overview (without leaving build mode), then click a hidden planet.
      await debug(
        page,
        `(() => {
          const { RenderContext: rc, CameraTween: ct } = vx.system;
          rc.controls.maxDistance = 600;
          rc.controls.enabled = false;
          ct.lerpToPos = ct.overviewPose.position.clone();
          ct.lerpToTarget = ct.overviewPose.target.clone();
        })()`,
      );
      await hurryFlight(page);
      await waitForLanding(page);
      const from = await debug<{ x: number; y: number }>(page, `vx.system.planetScreenPoint(${first.index})`);
      let second: { index: number; x: number; y: number } | null = null;
      const count = await debug<number>(page, 'vx.system.SystemObjects.planetObjects.length');
      for (let i = 0; i < count && !second; i++) {
        if (i === first.index) continue;
        const p = await clickablePlanetPoint(page, i);
        if (p && Math.hypot(p.x - from.x, p.y - from.y) > 80) second = { index: i, ...p };
      }
      expect(second).not.toBeNull();
      expect(await debug(page, `vx.system.SystemObjects.planetObjects[${second!.index}].mesh.visible`)).toBe(false);
      await page.mouse.click(second!.x, second!.y);
      await hurryFlight(page);
      await waitForLanding(page);
      const secondId = await planetId(page, second!.index);
      expect(await viewLook(page)).toMatchObject({ ambient: 10, star: 20, key: true, shown: [secondId], active: secondId });
      expect(await debug(page, 'vx.system.RenderContext.scene.children.filter((c) => c.isDirectionalLight).length')).toBe(1);
    }), 300_000);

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
    }), 300_000);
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
    }), 300_000);

  test('ten rebuilds free everything: the renderer counts come back to those of the first build', () =>
    withPlayer(async (page) => {
      const memory = () =>
        debug<{ geometries: number; textures: number }>(page, '({ ...vx.system.RenderContext.renderer.info.memory })');
      const counts: { geometries: number; textures: number }[] = [];
      const leftovers: unknown[] = [];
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
    }), 900_000);
});
