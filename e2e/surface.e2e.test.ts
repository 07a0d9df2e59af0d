// The planet surface in Chromium against the local game service, through real pointer events:
// placing a mining building on a deposit with the snapping ghost, the refusal away from every
// deposit, a route drawn in two clicks and its drone in flight, demolition, and 50 reloads that
// leave the renderer's resources where they were. Set VEXMOOR_SCREENSHOT_DIR=docs/screenshots to
// refresh the committed pictures of a light and a dark planet.
import { join } from 'node:path';
import { describe, expect, test } from 'vitest';
import { planetHotspots } from '@vexmoor/rules/hotspots';
import { facilityCost } from '@vexmoor/rules/facilities';
import { debug, newCredentials, newPage, promoteAdmin, registerAndFound, screenshotDir, useServiceAndBrowser, waitForDebug, serviceApi, type Page } from './harness';

const ADMIN = 'surfaceadmin';
const env = useServiceAndBrowser();
const { api } = serviceApi(env);
// Software drawing on a busy two-core machine can take seconds per frame.
const SLOW = 600_000;

let adminToken: string | null = null;

/** Gives a player plenty of credits through an administrator's reset (before anything is built). */
async function richPlayer(username: string): Promise<void> {
  if (!adminToken) {
    const c = newCredentials({ username: ADMIN });
    adminToken = (await api('POST', '/auth/register', null, { username: c.username, email: c.email, password: c.password })).accessToken as string;
    await promoteAdmin(env.service, ADMIN);
  }
  await api('POST', '/admin/reset-player', adminToken, { username, resetCreditsTo: 200000 });
}

const tokenOf = (page: Page) => page.evaluate(() => localStorage.getItem('vx_token') as string);
const credits = async (page: Page) => (await api('GET', '/economy/state', await tokenOf(page))).company.credits as number;

async function withPage(run: (page: Page) => Promise<void>): Promise<void> {
  const page = await newPage(env.browser);
  page.setDefaultTimeout(180_000);
  try {
    await run(page);
  } finally {
    await page.context().close();
  }
}

/** Signs a new player in and waits for the star system with its pictures, camera at rest. */
async function startPlayer(page: Page): Promise<string> {
  const creds = await registerAndFound(page, env.service.url);
  await waitForDebug(page, 'vx.SystemObjects.planetObjects.length > 0', 120_000);
  await waitForDebug(page, 'vx.system.texturesReady() && vx.CameraTween.lerpToPos === null', 180_000);
  return creds.username;
}

/** Index of the first planet object whose record lists metal ore (and satisfies `extra`). */
function orePlanetIndex(page: Page, extra = 'true'): Promise<number> {
  return debug<number>(
    page,
    `vx.SystemObjects.planetObjects.findIndex((po) => po.planet.resources.some((r) => r.resourceType === 'metal_ore') && (${extra}))`,
  );
}

/** Enters planet object i with a real click on it and waits until its surface is rebuilt. */
async function enterPlanet(page: Page, index: number): Promise<void> {
  const point = await debug<{ x: number; y: number }>(page, `vx.system.planetScreenPoint(${index})`);
  await page.mouse.click(point.x, point.y);
  await waitForDebug(page, `vx.SurfaceState.buildMode && vx.SurfaceState.activePlanetId === vx.SystemObjects.planetObjects[${index}].planet.id`);
  await waitForDebug(page, 'vx.CameraTween.lerpToPos === null && vx.SurfaceState.hotspotStates.length > 0', 180_000);
}

/** Chooses a palette tool: its card when the palette shows one, else the palette's own callback. */
async function chooseTool(page: Page, tool: string): Promise<void> {
  const card = page.locator(`.hud-build-card[data-tool="${tool}"], [data-tool="${tool}"]`);
  if ((await card.count()) > 0 && (await card.first().isVisible())) await card.first().click();
  else await debug(page, `vx.hud.state.callbacks.onCardSelect(${JSON.stringify(tool)})`);
  await waitForDebug(page, `vx.SurfaceState.selectedTool === ${JSON.stringify(tool)}`);
}

/** The free ore badge that faces the camera most squarely: its index and screen point. */
async function facingOreBadge(page: Page): Promise<{ index: number; x: number; y: number; facing: number }> {
  return debug(page, (vx) => {
    let best: { index: number; x: number; y: number; facing: number } | null = null;
    vx.SurfaceState.hotspotStates.forEach((s: any, i: number) => {
      if (s.sprite.userData.resourceType !== 'metal_ore' || vx.SurfaceState.consumedHotspotKeys.has(s.sprite.userData.hotspotKey)) return;
      const p = vx.surface.hotspotScreenPoint(i);
      if (p && document.elementFromPoint(p.x, p.y)?.tagName === 'CANVAS' && (!best || p.facing > best.facing)) best = { index: i, ...p };
    });
    if (!best) throw new Error('no free ore badge');
    return best;
  });
}

const notice = (page: Page) => page.evaluate(() => document.getElementById('game-notice')?.textContent ?? null);

describe('placing a mining building', () => {
  test('the ghost snaps to a deposit, the click builds there and the credits fall by the cost; away from deposits nothing is sent', () =>
    withPage(async (page) => {
      await startPlayer(page);
      const index = await orePlanetIndex(page);
      expect(index).toBeGreaterThanOrEqual(0);
      await enterPlanet(page, index);
      const before = await credits(page);

      // turn the view toward the first ore deposit, as a player would with the orbit controller
      await debug(page, (vx) => {
        const po = vx.SystemObjects.planetObjects.find((p: any) => p.planet.id === vx.SurfaceState.activePlanetId);
        const ore = vx.SurfaceState.hotspotStates.find((s: any) => s.sprite.userData.resourceType === 'metal_ore');
        const dir = ore.normal.clone().add(vx.RenderContext.camera.up.clone().multiplyScalar(0.25)).normalize();
        vx.RenderContext.camera.position.copy(po.worldPos).addScaledVector(dir, po.radius * 2.8);
        vx.RenderContext.controls.target.copy(po.worldPos);
        vx.RenderContext.controls.update();
      });
      await chooseTool(page, 'mining_building');
      const badge = await facingOreBadge(page);
      expect(badge.facing).toBeGreaterThan(0.2);
      await page.mouse.move(badge.x + 30, badge.y + 30);
      await page.mouse.move(badge.x, badge.y, { steps: 5 });
      await waitForDebug(page, `vx.SurfaceState.ghostSnappedIdx === ${badge.index} && vx.SurfaceState.ghostMesh && vx.SurfaceState.ghostMesh.visible`);
      const key = await debug<string>(page, `vx.SurfaceState.hotspotStates[${badge.index}].sprite.userData.hotspotKey`);

      await page.mouse.click(badge.x, badge.y);
      await waitForDebug(page, 'vx.SurfaceState.facilities.some((f) => f.facilityType === "mining_building") && vx.SurfaceState.facilityMarkers.size === 2', 120_000);
      // the tool is put away, the ghost hidden, and the deposit now counts as occupied
      expect(await debug(page, 'vx.SurfaceState.selectedTool')).toBe(null);
      expect(await debug(page, 'vx.SurfaceState.consumedHotspotKeys.has(' + JSON.stringify(key) + ')')).toBe(true);

      const token = await tokenOf(page);
      const planet = await debug<any>(page, `vx.SystemObjects.planetObjects[${index}].planet`);
      const { facilities } = await api('GET', `/surface/planets/${planet.id}/facilities`, token);
      const mine = facilities.find((f: any) => f.facilityType === 'mining_building');
      const deposit = planetHotspots(planet).find((h) => h.key === key)!;
      expect(mine.phi).toBeCloseTo(deposit.phi, 6);
      expect(mine.theta).toBeCloseTo(deposit.theta, 6);
      expect(facilities.map((f: any) => f.facilityType).sort()).toEqual(['mining_building', 'warehouse']);
      expect(await credits(page)).toBe(before - facilityCost('mining_building'));
      // the top bar follows at the next economy refresh
      await page.waitForFunction(
        (n) => document.getElementById('hud-res-credits')?.textContent === new Intl.NumberFormat('fr-FR').format(n),
        before - facilityCost('mining_building'),
        { timeout: 30_000 },
      );

      // Away from every free deposit: the ghost is red and the click only explains.
      await chooseTool(page, 'mining_building');
      const posts: string[] = [];
      page.on('request', (r) => {
        if (r.method() === 'POST' && r.url().includes('/facilities')) posts.push(r.url());
      });
      const away = await debug<{ x: number; y: number } | null>(page, (vx) => {
        const po = vx.SystemObjects.planetObjects.find((p: any) => p.planet.id === vx.SurfaceState.activePlanetId);
        const camera = vx.RenderContext.camera;
        const canvas = vx.RenderContext.renderer.domElement.getBoundingClientRect();
        // try points across the planet's disc until one lies far from every free ore badge
        for (let gx = -0.8; gx <= 0.8; gx += 0.1) {
          for (let gy = -0.8; gy <= 0.8; gy += 0.1) {
            const c = po.worldPos.clone().project(camera);
            const edge = po.worldPos.clone().add(camera.up.clone().multiplyScalar(po.radius)).project(camera);
            const rNdc = Math.abs(edge.y - c.y);
            const x = c.x + gx * rNdc * (canvas.height / canvas.width);
            const y = c.y + gy * rNdc;
            vx.SurfaceState.ghostRaycaster.setFromCamera({ x, y }, camera);
            const hit = vx.SurfaceState.ghostRaycaster.intersectObject(po.mesh, false)[0];
            if (!hit) continue;
            const d = hit.point.clone().sub(po.worldPos).normalize();
            const near = vx.SurfaceState.hotspotStates.some(
              (s: any) => s.sprite.userData.resourceType === 'metal_ore' && !vx.SurfaceState.consumedHotspotKeys.has(s.sprite.userData.hotspotKey) && s.normal.angleTo(d) < 0.3,
            );
            const at = { x: canvas.left + ((x + 1) / 2) * canvas.width, y: canvas.top + ((1 - y) / 2) * canvas.height };
            // a place the player can click: the canvas itself, not a panel lying over it
            if (!near && document.elementFromPoint(at.x, at.y)?.tagName === 'CANVAS') return at;
          }
        }
        return null;
      });
      expect(away).not.toBe(null);
      await page.mouse.move(away!.x, away!.y, { steps: 3 });
      await waitForDebug(page, 'vx.SurfaceState.ghostPhiTheta !== null && vx.SurfaceState.ghostSnappedIdx === null');
      await page.mouse.click(away!.x, away!.y);
      await page.waitForFunction(() => document.getElementById('game-notice')?.textContent === 'Placez le bâtiment sur un gisement de minerai.');
      await page.waitForTimeout(500);
      expect(posts).toEqual([]);
      expect(await debug(page, 'vx.SurfaceState.selectedTool')).toBe('mining_building');
    }), SLOW);
});

/** Builds every ore deposit of a planet through the service, and a route from each to the warehouse. */
async function buildOut(page: Page, index: number): Promise<void> {
  const token = await tokenOf(page);
  const planet = await debug<any>(page, `vx.SystemObjects.planetObjects[${index}].planet`);
  for (const h of planetHotspots(planet).filter((d) => d.resourceType === 'metal_ore')) {
    await api('POST', `/surface/planets/${planet.id}/facilities`, token, { facilityType: 'mining_building', phi: h.phi, theta: h.theta });
  }
  const { facilities } = await api('GET', `/surface/planets/${planet.id}/facilities`, token);
  const warehouse = facilities.find((f: any) => f.facilityType === 'warehouse');
  const mines = facilities.filter((f: any) => f.facilityType === 'mining_building');
  for (const m of mines) await api('POST', '/surface/routes', token, { fromFacilityId: m.id, toFacilityId: warehouse.id });
  if (mines.length > 1) await api('POST', '/surface/routes', token, { fromFacilityId: mines[0].id, toFacilityId: mines[1].id });
}

/** Turns the camera toward the planet's facilities (and the nearest badge), at `distance` radii from the centre. */
function lookAtFacilities(page: Page, distance: number, withBadge = false): Promise<unknown> {
  const turn = (vx: any, d: number, badge: boolean) => {
    const po = vx.SystemObjects.planetObjects.find((p: any) => p.planet.id === vx.SurfaceState.activePlanetId);
    const sum = po.worldPos.clone().multiplyScalar(0);
    for (const m of vx.SurfaceState.facilityMarkers.values()) sum.add(m.position.clone().sub(po.worldPos).normalize());
    sum.normalize();
    // half way toward the nearest badge still shown, so that a deposit is in the picture too
    let nearest = null;
    for (const h of vx.SurfaceState.hotspotStates) {
      if (vx.SurfaceState.consumedHotspotKeys.has(h.sprite.userData.hotspotKey)) continue;
      if (!nearest || h.normal.dot(sum) > nearest.dot(sum)) nearest = h.normal;
    }
    if (nearest && badge) sum.add(nearest).normalize();
    vx.RenderContext.camera.position.copy(po.worldPos).addScaledVector(sum, po.radius * d);
    vx.RenderContext.controls.target.copy(po.worldPos);
    vx.RenderContext.controls.update();
  };
  return debug(page, `(${turn.toString()})(vx, ${distance}, ${withBadge})`);
}

describe('routes, demolition and reloads', () => {
  test('two clicks make a route whose drone flies its arc; the demolish tool removes a building; 50 reloads leak nothing', () =>
    withPage(async (page) => {
      const username = await startPlayer(page);
      await richPlayer(username);
      const token = await tokenOf(page);
      await api('POST', '/research/basic_transport', token);
      const index = await orePlanetIndex(page);
      const planet = await debug<any>(page, `vx.SystemObjects.planetObjects[${index}].planet`);
      const ore = planetHotspots(planet).filter((h) => h.resourceType === 'metal_ore');
      await api('POST', `/surface/planets/${planet.id}/facilities`, token, { facilityType: 'mining_building', phi: ore[0].phi, theta: ore[0].theta });
      await enterPlanet(page, index);
      await waitForDebug(page, 'vx.SurfaceState.facilityMarkers.size === 2', 120_000);
      const ids = await debug<{ mine: string; warehouse: string }>(page, (vx) => ({
        mine: vx.SurfaceState.facilities.find((f: any) => f.facilityType === 'mining_building').id,
        warehouse: vx.SurfaceState.facilities.find((f: any) => f.facilityType === 'warehouse').id,
      }));
      // both markers face the camera
      await lookAtFacilities(page, 2.6);
      await page.waitForTimeout(500);

      await chooseTool(page, 'route');
      const mineAt = await debug<{ x: number; y: number }>(page, `vx.surface.markerScreenPoint(${JSON.stringify(ids.mine)})`);
      const warehouseAt = await debug<{ x: number; y: number }>(page, `vx.surface.markerScreenPoint(${JSON.stringify(ids.warehouse)})`);
      await page.mouse.click(mineAt.x, mineAt.y);
      expect(await notice(page)).toBe('1ère installation sélectionnée — clique sur la 2ème.');
      expect(await debug(page, 'vx.SurfaceState.routePending')).toBe(ids.mine);
      await page.mouse.click(warehouseAt.x, warehouseAt.y);
      await page.waitForFunction(() => document.getElementById('game-notice')?.textContent === 'Route créée !');
      await waitForDebug(page, 'vx.SurfaceState.routeLines.size === 1 && vx.SurfaceState.droneMeshes.length === 1', 120_000);
      expect(await debug(page, 'vx.SurfaceState.routePending')).toBe(null);
      expect(await debug(page, 'vx.SurfaceState.selectedTool')).toBe('route');

      // the drone moves along the arc, 1.12 radii from the centre
      // (frames are slow in software drawing: wait for the next ones)
      const first = await debug<number[]>(page, 'vx.surface.droneWorldPosition(0)');
      await page.waitForFunction(
        ([x, y, z]) => {
          const p = (window as any).vxDebug.surface.droneWorldPosition(0);
          return !!p && Math.hypot(p[0] - x, p[1] - y, p[2] - z) > 1e-3;
        },
        first,
        { timeout: 120_000 },
      );
      const arcRadius = await debug<number>(page, (vx) => {
        const d = vx.SurfaceState.droneMeshes[0].line;
        const p = d.position.clone();
        // undo the calibrated offset, which moves the model off its flight point
        return d.userData.planetCenter.distanceTo(p) / d.userData.planetRadius;
      });
      expect(arcRadius).toBeGreaterThan(1.05);
      expect(arcRadius).toBeLessThan(1.2);

      // 50 reloads leave geometries, textures and programs where they were after the first
      const frame = () => page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
      const reloadOnce = async () => {
        await debug(page, 'vx.surface.reloadSurface(vx.SurfaceState.selectedPlanet)');
        await waitForDebug(page, 'vx.SurfaceState.facilityMarkers.size === 2 && vx.SurfaceState.droneMeshes.length === 1', 60_000);
        await frame();
      };
      const memory = () =>
        debug<number[]>(page, (vx) => {
          const info = vx.RenderContext.renderer.info;
          return [info.memory.geometries, info.memory.textures, info.programs.length];
        });
      await reloadOnce();
      const after1 = await memory();
      for (let i = 0; i < 50; i++) await reloadOnce();
      expect(await memory()).toEqual(after1);

      // demolish: the mining building goes, the warehouse stays
      await chooseTool(page, 'delete');
      const again = await debug<{ x: number; y: number }>(page, `vx.surface.markerScreenPoint(${JSON.stringify(ids.mine)})`);
      await page.mouse.click(again.x, again.y);
      await waitForDebug(page, 'vx.SurfaceState.facilityMarkers.size === 1 && vx.SurfaceState.routeLines.size === 0', 120_000);
      const { facilities } = await api('GET', `/surface/planets/${planet.id}/facilities`, token);
      expect(facilities.map((f: any) => f.facilityType)).toEqual(['warehouse']);
      expect(await debug(page, 'vx.SurfaceState.selectedTool')).toBe('delete');
    }), SLOW);
});

describe('pictures', () => {
  test.each([
    ['light', true],
    ['dark', false],
  ])('a %s planet with its badges, extractors with lamps and arcs, the warehouse, routes and drones', (tone, light) =>
    withPage(async (page) => {
      const username = await startPlayer(page);
      await richPlayer(username);
      await api('POST', '/research/basic_transport', await tokenOf(page));
      // a planet of that tone with other resources beside its ore (their badges stay in the picture),
      // and with the most ore deposits (several extractors)
      const planets = await debug<any[]>(page, 'vx.SystemObjects.planetObjects.map((po) => po.planet)');
      let index = -1;
      let best = 0;
      for (let i = 0; i < planets.length; i++) {
        const deposits = planetHotspots(planets[i]).filter((h) => h.resourceType === 'metal_ore').length;
        const b = await debug<number>(page, `vx.surface.brightnessOf(${i})`);
        const score = (planets[i].resources.length >= 2 ? 100 : 0) + deposits * 10;
        if (deposits > 0 && b >= 0.58 === light && score > best) {
          best = score;
          index = i;
        }
      }
      expect(index).toBeGreaterThanOrEqual(0);
      await buildOut(page, index);
      await enterPlanet(page, index);
      await waitForDebug(page, 'vx.SurfaceState.droneMeshes.length > 0', 120_000);
      await lookAtFacilities(page, 3.2, true);
      await page.waitForTimeout(1500);
      await page.screenshot({ path: join(screenshotDir(), `surface-${tone}-1280x800.png`), timeout: 120_000 });
    }), SLOW);
});
