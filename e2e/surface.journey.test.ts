// The planet surface in both engines (see journey.ts) against the local game service, through
// real pointer events: placing a mining building on a deposit with the snapping ghost, the
// refusal away from every deposit, a route drawn in two clicks and its drone in flight, and the
// DÉMOLIR tool. In Chromium also: 50 reloads that leave the renderer's resources where they
// were, and the pictures of a light and a dark planet (VEXMOOR_SCREENSHOT_DIR=docs/screenshots
// refreshes the committed ones).
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { describe, expect, test } from 'vitest';
import { planetHotspots } from '@vexmoor/rules/hotspots';
import { promoteAdmin, serviceApi } from './service';
import {
  debug,
  engineName,
  newCredentials,
  nextFrames,
  pointerClick,
  registerAndFound,
  screenshotDir,
  useJourney,
  waitFor,
  waitForDebug,
  waitUntil,
  withTab,
  type Tab,
} from './journey';
import { sleep } from './tab';

// A service of its own with no economy tick inside a test: the credits then move only by what
// the player builds (a tick's sales would add to them), so they can be checked to the unit.
// The view is drawn only when a test asks (a picture, a count of the renderer's resources):
// every check here reads the scene, the pointer's picking and the service, not the pixels.
const env = useJourney({ service: { tickMs: 86_400_000 }, page: { view: 'frozen' } });
const { api } = serviceApi(env);
// About three times the longest run of a test here on a busy two-core machine (software drawing).
const SLOW = 330_000;
const inChromium = engineName() === 'chromium';

let adminToken: string | null = null;

/** Gives a player plenty of credits through an administrator's reset (before anything is built). */
async function richPlayer(username: string): Promise<void> {
  if (!adminToken) {
    // a new name at every registration: a second attempt must not trip over the first one's account
    const c = newCredentials();
    const token = (await api('POST', '/auth/register', null, { username: c.username, email: c.email, password: c.password })).accessToken as string;
    await promoteAdmin(env.service, c.username);
    adminToken = token;
  }
  await api('POST', '/admin/reset-player', adminToken, { username, resetCreditsTo: 200000 });
}

const tokenOf = (tab: Tab) => tab.evaluate(() => localStorage.getItem('vx_token') as string);
const credits = async (tab: Tab) => (await api('GET', '/economy/state', await tokenOf(tab))).company.credits as number;
const notice = (tab: Tab) => tab.evaluate(() => document.getElementById('game-notice')?.textContent ?? null);

/** Signs a new player in and waits for the star system with its pictures, camera at rest. */
async function startPlayer(tab: Tab): Promise<string> {
  const creds = await registerAndFound(tab, env);
  await waitForDebug(tab, 'vx.SystemObjects.planetObjects.length > 0', 120_000);
  await waitForDebug(tab, 'vx.system.texturesReady() && vx.CameraTween.lerpToPos === null', 180_000);
  return creds.username;
}

/** Index of the first planet object whose record lists metal ore. */
function orePlanetIndex(tab: Tab): Promise<number> {
  return debug<number>(tab, `vx.SystemObjects.planetObjects.findIndex((po) => po.planet.resources.some((r) => r.resourceType === 'metal_ore'))`);
}

/** Enters planet object i with a real click on it and waits until its surface is rebuilt. */
async function enterPlanet(tab: Tab, index: number): Promise<void> {
  const point = await debug<{ x: number; y: number }>(tab, `vx.system.planetScreenPoint(${index})`);
  await pointerClick(tab, point.x, point.y);
  await waitForDebug(tab, `vx.SurfaceState.buildMode && vx.SurfaceState.activePlanetId === vx.SystemObjects.planetObjects[${index}].planet.id`);
  await waitForDebug(tab, 'vx.CameraTween.lerpToPos === null && vx.SurfaceState.hotspotStates.length > 0', 180_000);
}

/**
 * Chooses a tool as a player does: opens the build palette with its dock button, clicks the
 * tool's card (once research has unlocked it; the top bar's refresh brings the unlocks) or
 * DÉMOLIR for "delete", and closes the palette again, which keeps the tool, to clear the view.
 */
async function chooseTool(tab: Tab, tool: string): Promise<void> {
  const target = tool === 'delete' ? '#hud-demolish-btn' : `#hud-build-palette .hud-build-card[data-fac-type="${tool}"]:not(.locked)`;
  await tab.click('.dock-btn[data-action="build"]');
  await waitFor(tab, '#hud-build-palette.open');
  // the palette slides in: WebDriver refuses a click on a control still outside the window
  await waitUntil(
    tab,
    `(() => { const e = document.querySelector(${JSON.stringify(target)}); if (!e) return false; const r = e.getBoundingClientRect(); return r.left >= 0 && r.right <= innerWidth && r.top >= 0 && r.bottom <= innerHeight; })()`,
    `${target} inside the window`,
  );
  await tab.click(target);
  await tab.click('.dock-btn[data-action="build"]');
  await waitUntil(tab, `getComputedStyle(document.getElementById('hud-build-palette')).display === 'none'`, 'the palette to close');
  expect(await debug(tab, 'vx.HudState.paletteTool')).toBe(tool);
}

/** Moves the pointer to (x, y) in `steps` moves from a point near it, as a hand does. */
async function glide(tab: Tab, from: { x: number; y: number }, to: { x: number; y: number }, steps: number): Promise<void> {
  for (let i = 1; i <= steps; i++) await tab.mouseMove(from.x + ((to.x - from.x) * i) / steps, from.y + ((to.y - from.y) * i) / steps);
}

/** The free ore badge that faces the camera most squarely: its index and screen point. */
async function facingOreBadge(tab: Tab): Promise<{ index: number; x: number; y: number; facing: number }> {
  return debug(tab, (vx) => {
    let best: { index: number; x: number; y: number; facing: number } | null = null;
    vx.SurfaceState.hotspotStates.forEach((s: any, i: number) => {
      if (s.sprite.userData.resourceType !== 'metal_ore' || vx.SurfaceState.occupiedDeposits.has(s.sprite.userData.hotspotKey)) return;
      const p = vx.surface.hotspotScreenPoint(i);
      if (p && document.elementFromPoint(p.x, p.y)?.tagName === 'CANVAS' && (!best || p.facing > best.facing)) best = { index: i, ...p };
    });
    if (!best) throw new Error('no free ore badge');
    return best;
  });
}

describe('placing a mining building', () => {
  test('the ghost snaps to a deposit, the click builds there and the credits fall by the cost; away from deposits nothing is sent', () =>
    withTab(env, async (tab) => {
      await startPlayer(tab);
      const index = await orePlanetIndex(tab);
      expect(index).toBeGreaterThanOrEqual(0);
      await enterPlanet(tab, index);
      // a new company has 1000 credits; a mining building costs 300
      expect(await credits(tab)).toBe(1000);

      // turn the view toward the first ore deposit, as a player would with the orbit controller
      await debug(tab, (vx) => {
        const po = vx.SystemObjects.planetObjects.find((p: any) => p.planet.id === vx.SurfaceState.activePlanetId);
        const ore = vx.SurfaceState.hotspotStates.find((s: any) => s.sprite.userData.resourceType === 'metal_ore');
        const dir = ore.normal.clone().add(vx.RenderContext.camera.up.clone().multiplyScalar(0.25)).normalize();
        vx.RenderContext.camera.position.copy(po.worldPos).addScaledVector(dir, po.radius * 2.8);
        vx.RenderContext.controls.target.copy(po.worldPos);
        vx.RenderContext.controls.update();
      });
      await chooseTool(tab, 'mining_building');
      const badge = await facingOreBadge(tab);
      expect(badge.facing).toBeGreaterThan(0.2);
      await tab.mouseMove(badge.x + 30, badge.y + 30);
      await glide(tab, { x: badge.x + 30, y: badge.y + 30 }, badge, 5);
      await waitForDebug(tab, `vx.SurfaceState.ghostSnappedIdx === ${badge.index} && vx.SurfaceState.ghostMesh && vx.SurfaceState.ghostMesh.visible`);
      const key = await debug<string>(tab, `vx.SurfaceState.hotspotStates[${badge.index}].sprite.userData.hotspotKey`);

      await pointerClick(tab, badge.x, badge.y);
      await waitForDebug(tab, 'vx.SurfaceState.facilities.some((f) => f.facilityType === "mining_building") && vx.SurfaceState.facilityMarkers.size === 2', 120_000);
      // the tool is put away, the ghost hidden, and the deposit now counts as occupied
      expect(await debug(tab, 'vx.HudState.paletteTool')).toBe(null);
      expect(await debug(tab, 'vx.SurfaceState.occupiedDeposits.has(' + JSON.stringify(key) + ')')).toBe(true);

      const token = await tokenOf(tab);
      const planet = await debug<any>(tab, `vx.SystemObjects.planetObjects[${index}].planet`);
      const { facilities } = await api('GET', `/surface/planets/${planet.id}/facilities`, token);
      const mine = facilities.find((f: any) => f.facilityType === 'mining_building');
      const deposit = planetHotspots(planet).find((h) => h.key === key)!;
      expect(mine.phi).toBeCloseTo(deposit.phi, 6);
      expect(mine.theta).toBeCloseTo(deposit.theta, 6);
      expect(facilities.map((f: any) => f.facilityType).sort()).toEqual(['mining_building', 'warehouse']);
      expect(await credits(tab)).toBe(700);
      // the top bar follows at the next economy refresh
      await waitUntil(tab, `document.getElementById('hud-res-credits')?.textContent === '700'`, 'the top bar to show 700 credits', 30_000);

      // Away from every free deposit: the ghost is red and the click only explains.
      await chooseTool(tab, 'mining_building');
      // every placement request the page sends, noted at the moment it is sent
      await tab.evaluate(() => {
        const posts: string[] = [];
        const send = window.fetch;
        (window as unknown as { __placements: string[] }).__placements = posts;
        window.fetch = function (input: RequestInfo | URL, init?: RequestInit) {
          const url = input instanceof Request ? input.url : String(input);
          if ((init?.method ?? 'GET').toUpperCase() === 'POST' && url.includes('/facilities')) posts.push(url);
          return send.call(window, input, init);
        } as typeof window.fetch;
      });
      const away = await debug<{ x: number; y: number } | null>(tab, (vx) => {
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
              (s: any) => s.sprite.userData.resourceType === 'metal_ore' && !vx.SurfaceState.occupiedDeposits.has(s.sprite.userData.hotspotKey) && s.normal.angleTo(d) < 0.3,
            );
            const at = { x: Math.round(canvas.left + ((x + 1) / 2) * canvas.width), y: Math.round(canvas.top + ((1 - y) / 2) * canvas.height) };
            // a place the player can click: the canvas itself, not a panel lying over it
            if (!near && document.elementFromPoint(at.x, at.y)?.tagName === 'CANVAS') return at;
          }
        }
        return null;
      });
      expect(away).not.toBe(null);
      await glide(tab, { x: away!.x - 6, y: away!.y - 6 }, away!, 3);
      await waitForDebug(tab, 'vx.SurfaceState.ghostPhiTheta !== null && vx.SurfaceState.ghostSnappedIdx === null');
      await pointerClick(tab, away!.x, away!.y);
      await waitUntil(tab, `document.getElementById('game-notice')?.textContent === 'Placez le bâtiment sur un gisement de minerai.'`, 'the notice of a click away from every deposit');
      // the notice is the click's answer: by the time it shows, a placement would have been sent
      expect(await tab.evaluate(() => (window as unknown as { __placements: string[] }).__placements)).toEqual([]);
      expect(await debug(tab, 'vx.HudState.paletteTool')).toBe('mining_building');
    }), SLOW);
});

/** Builds every ore deposit of a planet through the service, and a route from each to the warehouse. */
async function buildOut(tab: Tab, index: number): Promise<void> {
  const token = await tokenOf(tab);
  const planet = await debug<any>(tab, `vx.SystemObjects.planetObjects[${index}].planet`);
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
function lookAtFacilities(tab: Tab, distance: number, withBadge = false): Promise<unknown> {
  const turn = (vx: any, d: number, badge: boolean) => {
    const po = vx.SystemObjects.planetObjects.find((p: any) => p.planet.id === vx.SurfaceState.activePlanetId);
    const sum = po.worldPos.clone().multiplyScalar(0);
    for (const m of vx.SurfaceState.facilityMarkers.values()) sum.add(m.position.clone().sub(po.worldPos).normalize());
    sum.normalize();
    // half way toward the nearest badge still shown, so that a deposit is in the picture too
    let nearest = null;
    for (const h of vx.SurfaceState.hotspotStates) {
      if (vx.SurfaceState.occupiedDeposits.has(h.sprite.userData.hotspotKey)) continue;
      if (!nearest || h.normal.dot(sum) > nearest.dot(sum)) nearest = h.normal;
    }
    if (nearest && badge) sum.add(nearest).normalize();
    vx.RenderContext.camera.position.copy(po.worldPos).addScaledVector(sum, po.radius * d);
    vx.RenderContext.controls.target.copy(po.worldPos);
    vx.RenderContext.controls.update();
  };
  return debug(tab, `(${turn.toString()})(vx, ${distance}, ${withBadge})`);
}

/** A player with a mining building on the first ore planet (built through the service), on that planet's surface. */
async function playerWithMine(tab: Tab): Promise<{ token: string; planetId: string; mine: string; warehouse: string }> {
  const username = await startPlayer(tab);
  await richPlayer(username);
  const token = await tokenOf(tab);
  await api('POST', '/research/basic_transport', token);
  const index = await orePlanetIndex(tab);
  const planet = await debug<any>(tab, `vx.SystemObjects.planetObjects[${index}].planet`);
  const ore = planetHotspots(planet).filter((h) => h.resourceType === 'metal_ore');
  await api('POST', `/surface/planets/${planet.id}/facilities`, token, { facilityType: 'mining_building', phi: ore[0].phi, theta: ore[0].theta });
  await enterPlanet(tab, index);
  await waitForDebug(tab, 'vx.SurfaceState.facilityMarkers.size === 2', 120_000);
  const ids = await debug<{ mine: string; warehouse: string }>(tab, (vx) => ({
    mine: vx.SurfaceState.facilities.find((f: any) => f.facilityType === 'mining_building').id,
    warehouse: vx.SurfaceState.facilities.find((f: any) => f.facilityType === 'warehouse').id,
  }));
  return { token, planetId: planet.id, ...ids };
}

describe('routes and demolition', () => {
  test('two clicks make a route whose drone flies its arc; DÉMOLIR removes a building and its route', () =>
    withTab(env, async (tab) => {
      const { token, planetId, mine, warehouse } = await playerWithMine(tab);
      // both markers face the camera
      await lookAtFacilities(tab, 2.6);
      await nextFrames(tab, 2);

      await chooseTool(tab, 'route');
      const mineAt = await debug<{ x: number; y: number }>(tab, `vx.surface.markerScreenPoint(${JSON.stringify(mine)})`);
      const warehouseAt = await debug<{ x: number; y: number }>(tab, `vx.surface.markerScreenPoint(${JSON.stringify(warehouse)})`);
      await pointerClick(tab, mineAt.x, mineAt.y);
      expect(await notice(tab)).toBe('1ère installation sélectionnée — clique sur la 2ème.');
      expect(await debug(tab, 'vx.SurfaceState.routePending')).toBe(mine);
      await pointerClick(tab, warehouseAt.x, warehouseAt.y);
      await waitUntil(tab, `document.getElementById('game-notice')?.textContent === 'Route créée !'`, 'the notice of the new route');
      await waitForDebug(tab, 'vx.SurfaceState.routeLines.size === 1 && vx.SurfaceState.drones.length === 1', 120_000);
      expect(await debug(tab, 'vx.SurfaceState.routePending')).toBe(null);
      expect(await debug(tab, 'vx.HudState.paletteTool')).toBe('route');

      // the drone moves along the arc, 1.12 radii from the centre
      // (frames are slow in software drawing: wait for the next ones)
      const first = await debug<number[]>(tab, 'vx.surface.droneWorldPosition(0)');
      await waitUntil(
        tab,
        `(() => { const p = window.vxDebug.surface.droneWorldPosition(0); return !!p && Math.hypot(p[0] - ${first[0]}, p[1] - ${first[1]}, p[2] - ${first[2]}) > 1e-3; })()`,
        'the drone to move',
        120_000,
      );
      const arcRadius = await debug<number>(tab, (vx) => {
        const d = vx.SurfaceState.drones[0];
        return d.flight.planetCenter.distanceTo(d.drone.position) / d.flight.planetRadius;
      });
      expect(arcRadius).toBeGreaterThan(1.05);
      expect(arcRadius).toBeLessThan(1.2);

      // demolish: the mining building goes with its route, the warehouse stays
      await chooseTool(tab, 'delete');
      const again = await debug<{ x: number; y: number }>(tab, `vx.surface.markerScreenPoint(${JSON.stringify(mine)})`);
      await pointerClick(tab, again.x, again.y);
      await waitForDebug(tab, 'vx.SurfaceState.facilityMarkers.size === 1 && vx.SurfaceState.routeLines.size === 0', 120_000);
      const { facilities } = await api('GET', `/surface/planets/${planetId}/facilities`, token);
      expect(facilities.map((f: any) => f.facilityType)).toEqual(['warehouse']);
      expect(await debug(tab, 'vx.HudState.paletteTool')).toBe('delete');
    }), SLOW);
});

// The renderer's bookkeeping and the committed pictures are the same client code in both engines:
// Chromium keeps them.
describe.runIf(inChromium)('reloads and pictures', () => {
  test('50 reloads of a surface with a route leave geometries, textures and programs where they were after the first', () =>
    withTab(env, async (tab) => {
      const { token, mine, warehouse } = await playerWithMine(tab);
      await api('POST', '/surface/routes', token, { fromFacilityId: mine, toFacilityId: warehouse });
      // Every surface is drawn once, all of it: a lightning arc is shown only while it flashes,
      // at random, so each frame here shows every arc, and each build's resources reach the GPU
      // (what a build leaves behind without freeing it then adds to the counts).
      const drawAll = () =>
        debug<number[]>(tab, (vx) => {
          const arcs = [...vx.SurfaceState.facilityMarkers.values()].flatMap((m: any) => m.userData.lightningArcs ?? []);
          const lamps = vx.surface.drawn().lamps;
          const shown = arcs.map((a: any) => [a.visible, a.opacity]);
          for (const a of arcs) Object.assign(a, { visible: true, opacity: 0.5 });
          lamps?.syncArcs();
          vx.system.drawScene();
          arcs.forEach((a: any, i: number) => Object.assign(a, { visible: shown[i][0], opacity: shown[i][1] }));
          lamps?.syncArcs();
          const info = vx.RenderContext.renderer.info;
          return [info.memory.geometries, info.memory.textures, info.programs.length];
        });
      const reloadOnce = async () => {
        await debug(tab, 'vx.surface.reloadSurface(vx.SurfaceState.selectedPlanet)');
        await waitForDebug(tab, 'vx.SurfaceState.facilityMarkers.size === 2 && vx.SurfaceState.drones.length === 1', 60_000);
        await nextFrames(tab, 2);
        return drawAll();
      };
      const after1 = await reloadOnce();
      for (let i = 0; i < 50; i++) await reloadOnce();
      expect(await drawAll()).toEqual(after1);
    }), SLOW);

  test.each([
    ['light', true],
    ['dark', false],
  ])('a %s planet with its badges, extractors with lamps and arcs, the warehouse, routes and drones', (tone, light) =>
    withTab(env, async (tab) => {
      const username = await startPlayer(tab);
      await richPlayer(username);
      await api('POST', '/research/basic_transport', await tokenOf(tab));
      // a planet of that tone with other resources beside its ore (their badges stay in the picture),
      // and with the most ore deposits (several extractors)
      const planets = await debug<any[]>(tab, 'vx.SystemObjects.planetObjects.map((po) => po.planet)');
      let index = -1;
      let best = 0;
      for (let i = 0; i < planets.length; i++) {
        const deposits = planetHotspots(planets[i]).filter((h) => h.resourceType === 'metal_ore').length;
        const b = await debug<number>(tab, `vx.surface.brightnessOf(${i})`);
        const score = (planets[i].resources.length >= 2 ? 100 : 0) + deposits * 10;
        if (deposits > 0 && b >= 0.58 === light && score > best) {
          best = score;
          index = i;
        }
      }
      expect(index).toBeGreaterThanOrEqual(0);
      await buildOut(tab, index);
      await enterPlanet(tab, index);
      await waitForDebug(tab, 'vx.SurfaceState.drones.length > 0', 120_000);
      await lookAtFacilities(tab, 3.2, true);

      // what the row names is on the surface, not only somewhere in the picture
      const deposits = planetHotspots(planets[index]);
      const ore = deposits.filter((h) => h.resourceType === 'metal_ore').length;
      const shown = await debug<{ badges: string[]; mines: number; lit: number; stray: number; warehouses: number; routes: number; drones: number }>(tab, (vx) => {
        const markers = [...vx.SurfaceState.facilityMarkers.values()] as any[];
        const mines = markers.filter((m) => m.userData.facilityType === 'mining_building');
        return {
          badges: vx.SurfaceState.hotspotStates.map((h: any) => h.sprite.userData.resourceType),
          mines: mines.length,
          lit: mines.filter((m) => (m.userData.lampHalos ?? []).length > 0 && (m.userData.lightningArcs ?? []).length > 0).length,
          // glows away from every lamp their mesh draws (in the lamp's own frame: a bulb is at
          // most a few tenths of a unit across)
          stray: mines.flatMap((m) => m.userData.lampHalos ?? []).filter((halo: any) => {
            const at = halo.position;
            const points = halo.parent.geometry.getAttribute('position');
            let nearest = Infinity;
            for (let i = 0; i < points.count; i++) nearest = Math.min(nearest, Math.hypot(points.getX(i) - at.x, points.getY(i) - at.y, points.getZ(i) - at.z));
            return nearest > 0.5;
          }).length,
          warehouses: markers.filter((m) => m.userData.facilityType === 'warehouse').length,
          routes: vx.SurfaceState.routeLines.size,
          drones: vx.SurfaceState.drones.length,
        };
      });
      expect(shown.badges.sort()).toEqual(deposits.map((h) => h.resourceType).sort());
      // every deposit of ore carries an extractor, and each has its lamps and its arcs
      expect({ mines: shown.mines, lit: shown.lit, warehouses: shown.warehouses }).toEqual({ mines: ore, lit: ore, warehouses: 1 });
      // each glow sits on a lamp of its building
      expect(shown.stray).toBe(0);
      // a route from each extractor to the warehouse, one between two extractors, a drone on each
      const routes = ore + (ore > 1 ? 1 : 0);
      expect({ routes: shown.routes, drones: shown.drones }).toEqual({ routes, drones: routes });

      await sleep(1500);
      writeFileSync(join(screenshotDir(), `surface-${tone}-1280x800.png`), await tab.screenshot());
    }), SLOW);
});
