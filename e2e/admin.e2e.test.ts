// The administrator's tools in Chromium against the local game service: the player reset refused
// to a player (the confirmed and the refused reset run in both engines, admin.journey.test.ts),
// the gizmo dragged on an extractor and the pose kept across a reload of the page, and the drone
// calibration preview with its own renderer.
// Set VEXMOOR_SCREENSHOT_DIR=docs/screenshots to refresh the committed pictures.
import { join } from 'node:path';
import { describe, expect, test } from 'vitest';
import { planetHotspots } from '@vexmoor/rules/hotspots';
import {
  debug,
  login,
  newCredentials,
  openClient,
  promoteAdmin,
  registerAndFound,
  screenshotDir,
  submitRegistration,
  useServiceAndBrowser,
  waitForDebug,
  withPage,
  serviceApi,
  type Credentials,
  type Page,
} from './harness';

// The view is drawn only for the pictures: the checks read the scene, the gizmo and the service.
const env = useServiceAndBrowser({}, { view: 'frozen' });
const { api, call } = serviceApi(env);
// Software drawing on a busy two-core machine can take seconds per frame.
const SLOW = 330_000;

/** A player made through the service alone, with a company. */
async function playerWithCompany(): Promise<{ username: string; token: string }> {
  const c = newCredentials();
  const token = (await api('POST', '/auth/register', null, { username: c.username, email: c.email, password: c.password })).accessToken as string;
  await api('POST', '/economy/company', token, { name: c.company });
  return { username: c.username, token };
}

const tokenOf = (page: Page) => page.evaluate(() => localStorage.getItem('vx_token') as string);

/** Counts the page's WebGL contexts that are still alive (set up before the page loads). */
async function trackWebGl(page: Page): Promise<void> {
  await page.addInitScript(() => {
    const contexts: { isContextLost(): boolean }[] = [];
    (window as unknown as { __liveGl: () => number }).__liveGl = () => contexts.filter((gl) => !gl.isContextLost()).length;
    const original = HTMLCanvasElement.prototype.getContext;
    HTMLCanvasElement.prototype.getContext = function (this: HTMLCanvasElement, kind: string, ...rest: unknown[]) {
      const context = (original as (...args: unknown[]) => unknown).call(this, kind, ...rest);
      if (context && (kind === 'webgl' || kind === 'webgl2') && !contexts.includes(context as never)) contexts.push(context as never);
      return context;
    } as typeof original;
  });
}
const liveWebGl = (page: Page) => page.evaluate(() => (window as unknown as { __liveGl: () => number }).__liveGl());

/** A page whose waits last three minutes (software drawing). */
const withAdminPage = (run: (page: Page) => Promise<void>): Promise<void> => withPage(env.browser, run, { timeout: 180_000 });

/** Waits for the star system with its pictures, camera at rest. */
async function systemReady(page: Page): Promise<void> {
  await waitForDebug(page, 'vx.SystemObjects.planetObjects.length > 0', 120_000);
  await waitForDebug(page, 'vx.system.texturesReady() && vx.CameraTween.lerpToPos === null', 180_000);
}

let adminCreds: Credentials | null = null;

/** The administrator, signed in through the screens (registered and promoted the first time). */
async function adminPage(page: Page): Promise<Credentials> {
  if (!adminCreds) {
    // a new name at every registration: a second attempt must not trip over the first one's account
    const creds = newCredentials();
    await openClient(page, env.service.url);
    await submitRegistration(page, creds);
    await page.waitForSelector('#inp-company');
    await promoteAdmin(env.service, creds.username);
    await page.fill('#inp-company', creds.company);
    await page.click('#btn-create-company');
    await page.waitForSelector('.main-layout');
    adminCreds = creds;
  } else {
    await login(page, env.service.url, adminCreds);
  }
  await page.waitForSelector('#hp-admin-btn:not(.hidden)');
  return adminCreds;
}

/** Enters the surface of planet object i with a real click and waits for its markers. */
async function enterPlanet(page: Page, index: number, markers: number): Promise<void> {
  const point = await debug<{ x: number; y: number }>(page, `vx.system.planetScreenPoint(${index})`);
  await page.mouse.click(point.x, point.y);
  await waitForDebug(page, `vx.SurfaceState.buildMode && vx.SurfaceState.activePlanetId === vx.SystemObjects.planetObjects[${index}].planet.id`);
  await waitForDebug(page, `vx.CameraTween.lerpToPos === null && vx.SurfaceState.facilityMarkers.size === ${markers}`, 180_000);
}

function orePlanetIndex(page: Page): Promise<number> {
  return debug<number>(page, `vx.SystemObjects.planetObjects.findIndex((po) => po.planet.resources.some((r) => r.resourceType === 'metal_ore'))`);
}

/** Places a mining building on the first ore deposit of planet object i for the signed-in player. */
async function buildMine(page: Page, index: number): Promise<string> {
  const planet = await debug<any>(page, `vx.SystemObjects.planetObjects[${index}].planet`);
  const ore = planetHotspots(planet).find((h) => h.resourceType === 'metal_ore')!;
  await api('POST', `/surface/planets/${planet.id}/facilities`, await tokenOf(page), { facilityType: 'mining_building', phi: ore.phi, theta: ore.theta });
  return planet.id as string;
}

describe('player reset', () => {
  test('a player never sees the ADMIN button and the reset endpoint answers 403', () =>
    withAdminPage(async (page) => {
      await registerAndFound(page, env.service.url);
      await systemReady(page);
      expect(await debug(page, 'vx.SessionState.isAdminSession')).toBe(false);
      expect(await page.locator('#hp-admin-btn').isVisible()).toBe(false);
      expect(await page.locator('.adm-panel').count()).toBe(0);
      const victim = await playerWithCompany();
      const answer = await call('POST', '/admin/reset-player', await tokenOf(page), { username: victim.username, resetCreditsTo: 0 });
      expect(answer).toEqual({ status: 403, body: { error: 'forbidden' } });
    }), SLOW);
});

describe('gizmo and calibration', () => {
  test('dragging the extractor gizmo stores a new tuning that the surface shows after a reload of the page', () =>
    withAdminPage(async (page) => {
      const admin = await adminPage(page);
      await api('POST', '/admin/reset-player', await tokenOf(page), { username: admin.username, resetCreditsTo: 100000 });
      await systemReady(page);
      const index = await orePlanetIndex(page);
      await buildMine(page, index);
      await enterPlanet(page, index, 2);

      await page.click('#hp-admin-btn');
      await page.waitForSelector('.adm-panel');
      await page.check('#admin-extractor-gizmo-enabled');
      await page.selectOption('#admin-extractor-gizmo-mode', 'scale');
      await waitForDebug(page, 'vx.AdminState.transformControls && vx.AdminState.transformControls.object && vx.AdminState.transformControls.mode === "scale"');

      // look at the extractor from above its deposit, so the gizmo's centre is in plain view
      const centre = await debug<{ x: number; y: number }>(page, (vx) => {
        const po = vx.SystemObjects.planetObjects.find((p: any) => p.planet.id === vx.SurfaceState.activePlanetId);
        const marker = vx.AdminState.transformControls.object;
        const out = marker.position.clone().sub(po.worldPos).normalize();
        vx.RenderContext.camera.position.copy(po.worldPos).addScaledVector(out, po.radius * 2.2);
        vx.RenderContext.controls.target.copy(marker.position);
        vx.RenderContext.controls.update();
        vx.RenderContext.camera.updateMatrixWorld();
        const p = marker.getWorldPosition(marker.position.clone()).project(vx.RenderContext.camera);
        const rect = vx.RenderContext.renderer.domElement.getBoundingClientRect();
        return { x: rect.left + ((p.x + 1) / 2) * rect.width, y: rect.top + ((1 - p.y) / 2) * rect.height };
      });
      await page.waitForTimeout(1500);
      const before = await debug<number>(page, 'vx.admin.ExtractorModelTuning.scaleMul');

      // the uniform-scale handle sits at the gizmo's centre: press just beside it and pull away
      await page.mouse.move(centre.x + 3, centre.y + 3);
      await page.mouse.move(centre.x + 4, centre.y + 4, { steps: 2 });
      await expect.poll(() => debug(page, 'vx.AdminState.transformControls.axis')).toBe('XYZ');
      await page.mouse.down();
      expect(await debug(page, 'vx.RenderContext.controls.enabled')).toBe(false);
      await page.mouse.move(centre.x + 12, centre.y + 12, { steps: 6 });
      await page.mouse.up();
      expect(await debug(page, 'vx.RenderContext.controls.enabled')).toBe(true);
      // the release ended a drag, not a click: no interior opened
      expect(await debug(page, 'vx.InteriorState.active')).toBe(false);

      const stored = await page.evaluate(() => JSON.parse(localStorage.getItem('vx.extractorModelTuning.v7') ?? 'null'));
      expect(stored.scaleMul).toBeGreaterThan(before * 1.5);
      expect(await page.inputValue('#admin-extractor-scale')).toBe(stored.scaleMul.toFixed(2));

      await page.reload({ waitUntil: 'domcontentloaded' });
      await page.waitForSelector('.main-layout');
      await systemReady(page);
      await enterPlanet(page, index, 2);
      const shown = await debug<{ scale: number; unit: number }>(page, (vx) => {
        const mine = vx.SurfaceState.facilities.find((f: any) => f.facilityType === 'mining_building');
        const marker = vx.SurfaceState.facilityMarkers.get(mine.id);
        return { scale: marker.scale.x, unit: marker.userData.extractorGizmoContext.markerBaseRadius };
      });
      expect(shown.scale / shown.unit).toBeCloseTo(stored.scaleMul, 6);
    }), SLOW);

  test('the drone calibration preview opens, a slider changes the stored record, and closing frees its renderer', () =>
    withAdminPage(async (page) => {
      await trackWebGl(page);
      const admin = await adminPage(page);
      await systemReady(page);
      const index = await orePlanetIndex(page);
      const planetId = await debug<string>(page, `vx.SystemObjects.planetObjects[${index}].planet.id`);
      const token = await tokenOf(page);
      let built = (await api('GET', `/surface/planets/${planetId}/facilities`, token)).facilities as { facilityType: string }[];
      if (!built.some((f) => f.facilityType === 'mining_building')) {
        await api('POST', '/admin/reset-player', token, { username: admin.username, resetCreditsTo: 100000 });
        await buildMine(page, index);
        built = (await api('GET', `/surface/planets/${planetId}/facilities`, token)).facilities;
      }
      await enterPlanet(page, index, built.length);
      await page.click('#hp-admin-btn');
      await page.check('#admin-extractor-gizmo-enabled');
      await waitForDebug(page, 'vx.AdminState.transformControls && vx.AdminState.transformControls.object');
      await debug(page, (vx) => {
        const po = vx.SystemObjects.planetObjects.find((p: any) => p.planet.id === vx.SurfaceState.activePlanetId);
        const marker = vx.AdminState.transformControls.object;
        const out = marker.position.clone().sub(po.worldPos).normalize();
        const side = out.clone().cross(vx.RenderContext.camera.up).normalize();
        vx.RenderContext.camera.position.copy(po.worldPos).addScaledVector(out, po.radius * 1.9).addScaledVector(side, po.radius * 0.5);
        vx.RenderContext.controls.target.copy(marker.position);
        vx.RenderContext.controls.update();
        document.querySelector('.adm-section:nth-of-type(2)')?.scrollIntoView();
      });
      await page.waitForTimeout(2500);
      await page.screenshot({ path: join(screenshotDir(), 'admin-gizmo-extractor.png') });
      expect(await liveWebGl(page)).toBe(1);

      await page.click('#admin-drone-calibrate');
      await page.waitForSelector('#drone-cal-overlay canvas');
      await waitForDebug(page, 'vx.admin.DroneCalibrationOverlay.drone !== null', 120_000);
      expect(await liveWebGl(page)).toBe(2);
      await page.waitForTimeout(1500);
      await page.screenshot({ path: join(screenshotDir(), 'admin-drone-calibration.png') });

      const slider = page.locator('input[data-key="scaleY"]');
      const box = (await slider.boundingBox())!;
      await page.mouse.click(box.x + box.width * 0.75, box.y + box.height / 2);
      const shownValue = Number(await page.locator('#cal-val-scaleY').textContent());
      expect(shownValue).toBeGreaterThan(3);
      expect(await page.inputValue('#drone-cal-preset')).toContain(`SCALE 0.89 ${shownValue.toFixed(2)} 0.89`);
      await page.click('#drone-cal-save');
      await page.waitForSelector('#drone-cal-overlay', { state: 'detached' });
      const stored = await page.evaluate(() => JSON.parse(localStorage.getItem('vx.droneCalibration.v5') ?? 'null'));
      expect(stored.scaleY).toBeCloseTo(shownValue, 2);
      expect(await liveWebGl(page)).toBe(1);
      expect(await debug(page, 'vx.admin.DroneCalibrationOverlay.renderer')).toBe(null);

      // open and close with ✕ again: still one context
      await page.click('#admin-drone-calibrate');
      await page.waitForSelector('#drone-cal-overlay canvas');
      await page.click('#drone-cal-close');
      await page.waitForSelector('#drone-cal-overlay', { state: 'detached' });
      expect(await liveWebGl(page)).toBe(1);
    }), SLOW);
});
