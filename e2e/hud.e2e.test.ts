// The HUD's frame in Chromium against the local game service, at two window sizes, in the system
// view and on a surface. The top bar, the keyboard and sign-out are a journey of both engines
// (hud.journey.test.ts). Set VEXMOOR_SCREENSHOT_DIR to keep a picture of each layout checked.
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { describe, expect, test } from 'vitest';
import {
  useServiceAndBrowser,
  debug,
  registerAndFound,
  waitForDebug,
  withPage,
  type Page,
} from './harness';

const env = useServiceAndBrowser({}, { view: 'frozen' });


// The 3D view draws in software here, and its cost grows with the window: the behaviour tests use a
// small window, the frame tests the two sizes they check.
const SMALL = { width: 800, height: 500 };
// Software drawing on a busy two-core machine can take seconds per frame.
const SLOW = 90_000;

/** A page of the HUD's size, whose waits last two minutes. */
const withHudPage = (run: (page: Page) => Promise<void>, size = SMALL): Promise<void> => withPage(env.browser, run, { size, timeout: 120_000 });

/** Waits until the economy refresh has written the credits into the top bar. */
async function creditsShown(page: Page): Promise<string> {
  await page.waitForFunction(() => {
    const cell = document.getElementById('hud-res-credits');
    return !!cell && cell.textContent !== '—';
  });
  return (await page.locator('#hud-res-credits').textContent()) ?? '';
}

describe('frame', () => {
  type Box = { x: number; y: number; width: number; height: number };
  const overlaps = (a: Box, b: Box) => a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
  const inside = (a: Box, w: number, h: number) => a.x >= 0 && a.y >= 0 && a.x + a.width <= w && a.y + a.height <= h;
  const box = async (page: Page, selector: string): Promise<Box> => {
    const b = await page.locator(selector).boundingBox();
    if (!b) throw new Error(`${selector} is not displayed`);
    return b;
  };

  const shotDir = process.env.VEXMOOR_SCREENSHOT_DIR;
  const shoot = async (page: Page, name: string) => {
    if (!shotDir) return;
    mkdirSync(shotDir, { recursive: true });
    // finite animations (slide-ins, fades) are shown at their end, as a player sees them a moment later
    await page.screenshot({ path: join(shotDir, `hud-${name}.png`), animations: 'disabled', timeout: 120_000 });
  };

  test.each([
    [1280, 800],
    [1024, 600],
  ])('at %i x %i the HUD frames the 3D view in the system view and on a surface', (width, height) =>
    withHudPage(
      async (page) => {
        await registerAndFound(page, env.service.url);
        await creditsShown(page);
        await waitForDebug(page, 'vx.SystemObjects.planetObjects.length > 0');
        // every planet wears its picture, and the opening camera flight has ended
        await waitForDebug(page, 'vx.system.texturesReady()', 120_000);
        await waitForDebug(page, 'vx.CameraTween.lerpToPos === null', 120_000);

        const top = await box(page, '.hud-topbar');
        const dock = await box(page, '.hud-dock');
        expect(inside(top, width, height) && inside(dock, width, height)).toBe(true);
        expect(overlaps(top, dock)).toBe(false);
        expect(Math.round(dock.x + dock.width / 2)).toBe(width / 2);
        // the 3D canvas lies under the HUD and fills the window
        expect(await box(page, '#tab-map canvas')).toEqual({ x: 0, y: 0, width, height });
        // BUILD is not usable outside a surface
        expect(await page.locator('.dock-btn[data-action="build"]').evaluate((b) => getComputedStyle(b).pointerEvents)).toBe('none');
        await shoot(page, `system-${width}x${height}`);

        await page.keyboard.press('2');
        const research = await box(page, '#hud-fp-research');
        expect(inside(research, width, height)).toBe(true);
        // on the right half of the window, the planet in the middle left in sight
        expect(research.width).toBe(Math.min(560, width / 2 - 24));
        expect(research.x).toBeGreaterThan(width / 2);
        await shoot(page, `research-${width}x${height}`);
        await page.keyboard.press('Escape');

        // enter the first planet's surface with a real click on it
        const point = await debug<{ x: number; y: number }>(page, 'vx.system.planetScreenPoint(0)');
        await page.mouse.click(point.x, point.y);
        await waitForDebug(page, 'vx.SurfaceState.buildMode && vx.SurfaceState.activePlanetId !== null');
        // the game turns the surface HUD on once the surface is loaded
        await page.waitForFunction(() => document.body.classList.contains('surface-mode'), undefined, { timeout: 60_000 });
        await page.waitForSelector('#hud-planet-panel:not(.hidden)');
        // the flight to the planet has ended and its picture is drawn
        await waitForDebug(page, 'vx.CameraTween.lerpToPos === null && vx.system.texturesReady()', 120_000);
        await page.waitForTimeout(600); // the panel's slide-in
        expect(await page.locator('body').getAttribute('class')).toContain('surface-mode');
        const panel = await box(page, '#hud-planet-panel');
        expect(panel.y).toBe(108);
        expect(panel.y + panel.height).toBeLessThanOrEqual(height - 30);
        expect(await page.locator('#pp-enter-surface').textContent()).toBe('← SORTIR DE LA SURFACE');
        // the tutorial opened by itself on this first surface entry, below the planet bar
        const card = await box(page, '.tut-card');
        expect(overlaps(card, await box(page, '#hud-planet-bar'))).toBe(false);
        expect(await page.locator('.tut-title').textContent()).toBe('2. Poser un bâtiment minier');

        await page.click('.dock-btn[data-action="build"]');
        expect(await page.locator('#hud-build-palette').isVisible()).toBe(true);
        expect((await box(page, '#hud-build-palette')).y).toBe(108);
        // the tutorial card steps aside instead of lying under the palette
        await page.waitForFunction(() => {
          const a = document.querySelector('.tut-card')!.getBoundingClientRect();
          const b = document.getElementById('hud-build-palette')!.getBoundingClientRect();
          return a.left >= b.right;
        });
        await debug(page, (vx) => vx.hud.showNotice('Gisement occupé'));
        await shoot(page, `surface-${width}x${height}`);

        // leaving the surface closes the palette and turns the surface HUD off
        await page.click('#pp-exit');
        await page.waitForFunction(() => !document.body.classList.contains('surface-mode'));
        // the palette slides out, then stops being displayed
        await page.waitForFunction(() => getComputedStyle(document.getElementById('hud-build-palette')!).display === 'none');
        expect(await page.locator('#hud-planet-panel').getAttribute('class')).toContain('hidden');
      },
      { width, height },
    ),
    SLOW,
  );
});
