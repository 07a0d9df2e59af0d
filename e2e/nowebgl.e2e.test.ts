// Chromium with WebGL turned off: the player reads a screen-centred message of what is missing and
// what to try instead of a black view, and the HUD's panels still work. The picture goes under the
// screenshot folder as no-webgl.png (VEXMOOR_SCREENSHOT_DIR=docs/screenshots to refresh it).
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, test } from 'vitest';
import { consoleLines, fileService, launchBrowser, registerAndFound, screenshotDir, withPage, type Browser, type ServiceHandle } from './harness';

let service: ServiceHandle;
let browser: Browser;
beforeAll(async () => {
  service = await fileService(undefined);
  browser = await launchBrowser({ extraArgs: ['--disable-webgl', '--disable-3d-apis'] });
});
afterAll(async () => {
  await browser?.close();
  await service?.stop();
});

describe('without WebGL', () => {
  test('a centred message says what is missing and what to try; the panels fill', () =>
    withPage(
      browser,
      async (page) => {
        await registerAndFound(page, service.url);
        const message = page.locator('.system-no-webgl');
        await message.waitFor({ state: 'visible' });
        expect(await message.locator('.nw-title').textContent()).toBe('Vue 3D indisponible : pas de WebGL');
        expect(await message.locator('.nw-tries li').count()).toBe(3);
        // in the middle of the screen
        const box = (await message.boundingBox())!;
        expect(Math.abs(box.x + box.width / 2 - 512)).toBeLessThan(4);
        expect(Math.abs(box.y + box.height / 2 - 300)).toBeLessThan(4);
        expect(await page.locator('canvas#solar-canvas').count()).toBe(0);
        expect(consoleLines(page).some((l) => l.startsWith('error: [VX] No WebGL context'))).toBe(true);

        // the HUD works where it can: the market and research panels fill
        await page.keyboard.press('3');
        await page.locator('#market-rows .mp-section-title').first().waitFor();
        expect(await page.locator('#market-rows .mp-section-title').first().textContent()).toBe('PRIX DU MARCHÉ');
        await page.keyboard.press('3');
        await page.keyboard.press('2');
        await page.locator('#research-content .rt-node').first().waitFor();
        await page.keyboard.press('2');
        await page.waitForFunction(() => !document.querySelector('.hud-float-panel.open'));
        writeFileSync(join(screenshotDir(), 'no-webgl.png'), await page.screenshot());
      },
      { size: { width: 1024, height: 600 } },
    ));
});
