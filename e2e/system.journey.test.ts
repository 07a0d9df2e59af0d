// The star-system view in both engines (see journey.ts): it draws (a starry sky, the star bright
// at the centre, the same picture for two players), and a real click on a planet flies there
// and switches to the build look; a click on a second planet switches planets.
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { PNG } from 'pngjs';
import { describe, expect, test } from 'vitest';
import {
  appFile,
  debug,
  nextFrames,
  pointerClick,
  recording,
  registerAndFound,
  screenshotDir,
  useJourney,
  waitForDebug,
  withTab,
  type Tab,
} from './journey';
import { SYSTEM_READY, VIEW_LOOK, type ViewLook } from './harness';

// The view is drawn when a picture is taken (and by the freeze that stills it for the comparison),
// not in every frame: the frame loop still moves everything the clicks and flights use, and the
// quality journey covers the loop's own drawing in both engines. On the software renderer a
// view drawn in every frame kept almost both cores busy for the whole file.
const env = useJourney({ page: { view: 'frozen' } });

const SIZE = { width: 1024, height: 600 };

async function withPlayer(run: (tab: Tab) => Promise<void>, quality?: string): Promise<void> {
  await withTab(
    env,
    async (tab) => {
      if (quality) {
        await tab.goto(appFile(env, 'favicon.svg'));
        await tab.evaluate((q) => localStorage.setItem('vx_quality', q), quality);
      }
      await registerAndFound(tab, env);
      await waitForSystem(tab);
      await run(tab);
    },
    SIZE,
  );
}

/** Waits until the view is built, its pictures have arrived and the market station is in. */
async function waitForSystem(tab: Tab): Promise<void> {
  await waitForDebug(
    tab,
    SYSTEM_READY,
    120_000,
  );
  await nextFrames(tab, 3);
}

interface Image {
  width: number;
  height: number;
  data: Buffer;
}

async function screenshot(tab: Tab, picture?: string): Promise<Image> {
  const png = await tab.screenshot();
  if (picture) writeFileSync(join(screenshotDir(), tab.engine === 'host' ? `host-${picture}` : picture), png);
  return PNG.sync.read(png);
}

/** Hides everything but the 3D canvas, so screenshots show only what the view draws. */
async function onlyCanvas(tab: Tab): Promise<void> {
  await tab.evaluate(() => {
    const style = document.createElement('style');
    style.textContent = 'body * { visibility: hidden !important } #solar-canvas { visibility: visible !important }';
    document.head.append(style);
  });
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
function clickablePlanetPoint(tab: Tab, index: number): Promise<{ x: number; y: number } | null> {
  return debug(tab, `(() => {
    const p = vx.system.planetScreenPoint(${index});
    if (!p || p.x < 2 || p.y < 2 || p.x > innerWidth - 2 || p.y > innerHeight - 2) return null;
    return document.elementFromPoint(p.x, p.y)?.id === 'solar-canvas' ? p : null;
  })()`);
}

async function waitForLanding(tab: Tab): Promise<void> {
  await waitForDebug(tab, 'vx.system.CameraTween.lerpToPos === null', 120_000);
}

/** Makes flights quicker than the player's 6 % per frame, so they land within a slow test machine's patience. */
async function hurryFlight(tab: Tab, factor = 0.35): Promise<void> {
  await debug(tab, `vx.system.CameraTween.lerpToPos && (vx.system.CameraTween.lerpFactor = ${factor})`);
}

/** The overview look: lights, visibility of orbits, rings and planets. */
function viewLook(tab: Tab) {
  return debug<ViewLook>(tab, VIEW_LOOK);
}

const planetId = (tab: Tab, index: number) => debug<string>(tab, `String(vx.system.SystemObjects.planetObjects[${index}].planet.id)`);

describe('system view drawing', () => {
  test('draws the star bright at the centre in front of a starry sky, the same for two players', async () => {
    const frozen: Image[] = [];
    for (const name of ['first', 'second']) {
      await withPlayer(async (tab) => {
        // the opening flight has landed: the camera is where every player's first look ends
        await waitForLanding(tab);
        if (name === 'first') await screenshot(tab, 'system-overview.png');
        await debug(tab, 'vx.system.freeze()');
        await onlyCanvas(tab);
        // the engine shows the still frame on its next paint
        await nextFrames(tab, 2);
        frozen.push(await screenshot(tab));
        // no picture failed, nothing raised, no error from the renderer (its notes on missing
        // optional extensions, which differ between engines, are warnings)
        const errors = (await recording(tab)).console.filter((l) => /^(error|pageerror):|\[VX\]/.test(l));
        expect(errors).toEqual([]);
        await tab.evaluate(() => localStorage.removeItem('vx_quality'));
        // High, pinned before the view is made: one drawing resolution for both players (the
        // automatic rule may stand at another step for each), and edges smoothed even on a
        // software renderer, where a sub-pixel difference between two builds would otherwise
        // turn whole pixels
      }, 'high');
    }
    const [a, b] = frozen;
    // The overview looks at the star, so the centre of the canvas is its glowing core.
    expect(luma(a, a.width / 2, a.height / 2)).toBeGreaterThan(200);
    // Not a blank canvas: a starry sky and lit planets give many distinct colours.
    const colours = new Set<number>();
    for (let i = 0; i < a.data.length; i += 4) colours.add((a.data[i] << 16) | (a.data[i + 1] << 8) | a.data[i + 2]);
    expect(colours.size).toBeGreaterThan(2000);
    // Two players, one world: the same picture.
    expect(differingShare(a, b)).toBeLessThan(0.001);
  }, 210_000);
});

describe('planet clicks', () => {
  test('a click flies to the planet, lands exactly, switches to the build look; a second planet click switches planets', () =>
    withPlayer(async (tab) => {
      const count = await debug<number>(tab, 'vx.system.SystemObjects.planetObjects.length');
      let first: { index: number; x: number; y: number } | null = null;
      for (let i = 0; i < count && !first; i++) {
        const p = await clickablePlanetPoint(tab, i);
        if (p) first = { index: i, ...p };
      }
      expect(first).not.toBeNull();
      await pointerClick(tab, first!.x, first!.y);
      await hurryFlight(tab);
      await waitForLanding(tab);
      const landing = await debug<{ off: number; targetOff: number; enabled: boolean }>(
        tab,
        `(() => {
          const po = vx.system.SystemObjects.planetObjects[${first!.index}];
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
      const firstId = await planetId(tab, first!.index);
      expect(await viewLook(tab)).toEqual({ ambient: 10, star: 20, key: true, orbits: false, rings: false, shown: [firstId], active: firstId });
      await nextFrames(tab, 2);
      await screenshot(tab, 'system-build-mode.png');

      // Back out to the overview (without leaving build mode), then click a hidden planet.
      await debug(
        tab,
        `(() => {
          const { RenderContext: rc, CameraTween: ct } = vx.system;
          rc.controls.maxDistance = 600;
          rc.controls.enabled = false;
          ct.lerpToPos = ct.overviewPose.position.clone();
          ct.lerpToTarget = ct.overviewPose.target.clone();
        })()`,
      );
      await hurryFlight(tab);
      await waitForLanding(tab);
      const from = await debug<{ x: number; y: number }>(tab, `vx.system.planetScreenPoint(${first!.index})`);
      let second: { index: number; x: number; y: number } | null = null;
      for (let i = 0; i < count && !second; i++) {
        if (i === first!.index) continue;
        const p = await clickablePlanetPoint(tab, i);
        if (p && Math.hypot(p.x - from.x, p.y - from.y) > 80) second = { index: i, ...p };
      }
      expect(second).not.toBeNull();
      expect(await debug(tab, `vx.system.SystemObjects.planetObjects[${second!.index}].mesh.visible`)).toBe(false);
      await pointerClick(tab, second!.x, second!.y);
      await hurryFlight(tab);
      await waitForLanding(tab);
      const secondId = await planetId(tab, second!.index);
      expect(await viewLook(tab)).toMatchObject({ ambient: 10, star: 20, key: true, shown: [secondId], active: secondId });
      expect(await debug(tab, 'vx.system.RenderContext.scene.children.filter((c) => c.isDirectionalLight).length')).toBe(1);
    }), 210_000);
});
