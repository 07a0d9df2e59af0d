// The desktop host on drivers its engine refuses (the test build's switch `vxWebGL=off` gives the
// view's canvas no WebGL context, since the host's WebGL cannot be turned off from outside): the
// same centred message as in Chromium with WebGL turned off (nowebgl.e2e.test.ts), and the
// panels still fill. Chromium's own run of this file is left out: the real switch covers it there.
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { describe, expect, test } from 'vitest';
import { signUp, newCredentials } from './service';
import { appFile, engineName, screenshotDir, text, useJourney, waitFor, withTab } from './journey';

const env = useJourney();

describe('without WebGL in the host', () => {
  test.skipIf(engineName() !== 'host')('a centred message says what is missing and what to try; the panels fill', () =>
    withTab(
      env,
      async (tab) => {
        const token = await signUp(env.service.url, newCredentials());
        await tab.goto(appFile(env, 'favicon.svg'));
        await tab.evaluate((t) => localStorage.setItem('vx_token', t), token);
        await tab.goto(`${env.appUrl}${env.appUrl.includes('?') ? '&' : '?'}vxWebGL=off`);
        await waitFor(tab, '.system-no-webgl');
        expect(await text(tab, '.system-no-webgl .nw-title')).toBe('Vue 3D indisponible : pas de WebGL');
        const centre = await tab.evaluate(() => {
          const r = document.querySelector('.system-no-webgl')!.getBoundingClientRect();
          return { dx: Math.abs(r.left + r.width / 2 - innerWidth / 2), dy: Math.abs(r.top + r.height / 2 - innerHeight / 2) };
        });
        expect(centre.dx).toBeLessThan(4);
        expect(centre.dy).toBeLessThan(4);
        await tab.press('3');
        await waitFor(tab, '#market-rows .mp-section-title');
        expect(await text(tab, '#market-rows .mp-section-title')).toBe('PRIX DU MARCHÉ');
        await tab.press('3');
        writeFileSync(join(screenshotDir(), 'host-no-webgl.png'), await tab.screenshot());
      },
      { width: 1024, height: 600 },
    ),
  );
});
