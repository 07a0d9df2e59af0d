// The build palette and the research panel in Chromium against the local game service, at two
// window sizes: after `basic_transport`, a second client of the same company spends the credits,
// and the research the first one then asks for is refused with the service's reason. (The
// placement bar's cost and balance and the route card's unlock run in both engines:
// palette.journey.test.ts.) A new player's way into a building, with real clicks: BUILD, the
// mining building, a deposit, then the building; the palette makes way for the interior editor
// and comes back on the way out, and the placement reads the surface once. Set VEXMOOR_SCREENSHOT_DIR to keep a picture of the open palette
// during a placement and of the research tree with a card in each state.
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { describe, expect, test } from 'vitest';
import { ORE_TYPE, planetHotspots, type HotspotPlanet } from '@vexmoor/rules/hotspots';
import { useServiceAndBrowser, debug, markerPixel, newPage, registerAndFound, serviceApi, waitForDebug, type Page } from './harness';

const env = useServiceAndBrowser({}, { view: 'frozen' });
const { call } = serviceApi(env);

// Software drawing on a busy two-core machine can take seconds per frame.
const SLOW = 120_000;

const shotDir = process.env.VEXMOOR_SCREENSHOT_DIR;
async function shoot(page: Page, name: string): Promise<void> {
  if (!shotDir) return;
  mkdirSync(shotDir, { recursive: true });
  // finite animations (slide-ins, fades) are shown at their end, as a player sees them a moment later
  await page.screenshot({ path: join(shotDir, `${name}.png`), animations: 'disabled', timeout: 120_000 });
}

/** The company's requests, sent as a second client would: with the same token, outside the page. */
async function secondClient(page: Page, method: string, path: string, body?: unknown): Promise<{ status: number; body: unknown }> {
  const token = await page.evaluate(() => localStorage.getItem('vx_token'));
  return call(method, path, token, body);
}

const techState = (page: Page, id: string) =>
  page.locator(`#research-content .rt-node[data-tech-id="${id}"]`).evaluate((c) => Array.from(c.classList).find((k) => k.startsWith('rt-') && k !== 'rt-node'));

async function waitForTechState(page: Page, id: string, state: string): Promise<void> {
  await page.waitForFunction(
    ([tech, cls]) => document.querySelector(`#research-content .rt-node[data-tech-id="${tech}"]`)?.classList.contains(cls) ?? false,
    [id, state],
    { timeout: 60_000 },
  );
}

describe('build palette and research panel', () => {
  test.each([
    [1280, 800],
    [1024, 600],
  ])(
    'at %i x %i: the research tree shows a card in each state and a refused research says why',
    async (width, height) => {
      const page = await newPage(env.browser, { width, height });
      page.setDefaultTimeout(120_000);
      try {
        await registerAndFound(page, env.service.url);
        await page.waitForFunction(() => document.getElementById('hud-res-credits')?.textContent !== '—');
        await waitForDebug(page, 'vx.SystemObjects.planetObjects.length > 0');
        await waitForDebug(page, 'vx.system.texturesReady()', 120_000);
        await waitForDebug(page, 'vx.CameraTween.lerpToPos === null', 120_000);
        // a reload would lose this mark
        await page.evaluate(() => ((window as unknown as { noReloadMark: number }).noReloadMark = 1));

        // onto the first planet's surface with a real click on it
        const point = await debug<{ x: number; y: number }>(page, 'vx.system.planetScreenPoint(0)');
        await page.mouse.click(point.x, point.y);
        await waitForDebug(page, 'vx.SurfaceState.buildMode && vx.SurfaceState.activePlanetId !== null');
        // the game turns the surface HUD on once the surface is loaded
        await page.waitForFunction(() => document.body.classList.contains('surface-mode'), undefined, { timeout: 60_000 });
        // the statistics of the surface carry the company's credits, which the balance starts from
        await waitForDebug(page, 'vx.SurfaceState.planetStats && vx.SurfaceState.planetStats.credits === 1000', 60_000);
        await waitForDebug(page, 'vx.CameraTween.lerpToPos === null', 120_000);

        await page.click('.dock-btn[data-action="build"]');
        await page.waitForSelector('#hud-build-palette.open');
        await page.click('.hud-build-card[data-fac-type="mining_building"]');
        await page.waitForSelector('#hud-placement-bar', { state: 'visible' });
        await page.waitForTimeout(400); // the palette's slide-in
        await shoot(page, `palette-placement-${width}x${height}`);
        await page.click('.hud-build-card[data-fac-type="mining_building"]');

        // research basic_transport from the research panel
        await page.keyboard.press('2');
        await waitForTechState(page, 'basic_transport', 'rt-available');
        await page.click('#research-content .rt-node[data-tech-id="basic_transport"]');
        await waitForTechState(page, 'basic_transport', 'rt-done');

        // a second client of the company builds: 750 - 300 leaves 450 credits, and the next refresh
        // shows a card in each state
        // mining buildings stand only on free ore deposits: the first two of the system
        const system = await debug<{ rings: { planets: HotspotPlanet[] }[] }>(page, 'vx.SessionState.currentSystem');
        const deposits = system.rings
          .flatMap((ring) => ring.planets)
          .flatMap((planet) => planetHotspots(planet).filter((h) => h.resourceType === ORE_TYPE).map((h) => ({ planetId: String(planet.id), phi: h.phi, theta: h.theta })));
        const placeOn = (d: { planetId: string; phi: number; theta: number }) =>
          secondClient(page, 'POST', `/surface/planets/${encodeURIComponent(d.planetId)}/facilities`, { facilityType: 'mining_building', phi: d.phi, theta: d.theta });
        const placed = await placeOn(deposits[0]);
        expect(placed.status).toBe(201);
        await waitForTechState(page, 'metallurgy', 'rt-poor');
        // the research panel is shown (key 2 opens it when something else closed it)
        if ((await debug<string | null>(page, 'vx.hud?.state?.openPanel ?? null')) !== 'research') await page.keyboard.press('2');
        await page.waitForSelector('#research-content .rt-node[data-tech-id="logistics"]', { state: 'visible' });
        expect(await Promise.all(['basic_transport', 'metallurgy', 'logistics', 'advanced_mining'].map((id) => techState(page, id)))).toEqual([
          'rt-done',
          'rt-poor',
          'rt-available',
          'rt-locked',
        ]);
        await page.waitForTimeout(400); // the panel's fade-in
        await shoot(page, `research-states-${width}x${height}`);

        // The second client spends the credits before this one's click lands (450 - 300 leaves 150);
        // the economy refresh is held so that the tree still offers logistics when it is clicked.
        await debug(page, (vx) => clearInterval(vx.SessionState.autoRefreshTimer));
        const spent = await placeOn(deposits[1]);
        expect(spent.status).toBe(201);
        await page.click('#research-content .rt-node[data-tech-id="logistics"]');
        await page.waitForSelector('#game-notice');
        expect(await page.locator('#game-notice').textContent()).toBe('Crédits insuffisants (400 nécessaires)');
        // the tree stays as it was
        expect(await techState(page, 'logistics')).toBe('rt-available');
        expect(await page.evaluate(() => (window as unknown as { noReloadMark?: number }).noReloadMark)).toBe(1);
      } finally {
        await page.context().close();
      }
    },
    SLOW,
  );
});

/** Whether the element's middle is the element itself (or inside it), not something lying over it. */
const onTop = (page: Page, selector: string) =>
  page.evaluate((sel) => {
    const node = document.querySelector(sel);
    if (!node) return false;
    const r = node.getBoundingClientRect();
    const top = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
    return !!top && node.contains(top);
  }, selector);

describe("a new player's first building", () => {
  test('BUILD, the mining building, a deposit, one surface read; then the building: the palette makes way for the editor and comes back', async () => {
    const page = await newPage(env.browser, { width: 1280, height: 800 });
    page.setDefaultTimeout(120_000);
    try {
      await registerAndFound(page, env.service.url);
      await waitForDebug(page, 'vx.SystemObjects.planetObjects.length > 0', 180_000);
      await waitForDebug(page, 'vx.system.texturesReady() && vx.CameraTween.lerpToPos === null', 180_000);
      const index = await debug<number>(page, `vx.SystemObjects.planetObjects.findIndex((po) => po.planet.resources.some((r) => r.resourceType === 'metal_ore'))`);
      expect(index).toBeGreaterThanOrEqual(0);
      const point = await debug<{ x: number; y: number }>(page, `vx.system.planetScreenPoint(${index})`);
      await page.mouse.click(point.x, point.y);
      await page.waitForFunction(() => document.body.classList.contains('surface-mode'), undefined, { timeout: 60_000 });
      await waitForDebug(page, 'vx.CameraTween.lerpToPos === null && vx.SurfaceState.hotspotStates.length > 0', 180_000);
      // the player turns the planet until a deposit faces them (here by placing the camera so)
      await debug(page, (vx) => {
        const po = vx.SystemObjects.planetObjects.find((p: any) => p.planet.id === vx.SurfaceState.activePlanetId);
        const ore = vx.SurfaceState.hotspotStates.find((h: any) => h.sprite.userData.resourceType === 'metal_ore');
        const dir = ore.normal.clone().add(vx.RenderContext.camera.up.clone().multiplyScalar(0.25)).normalize();
        vx.RenderContext.camera.position.copy(po.worldPos).addScaledVector(dir, po.radius * 2.8);
        vx.RenderContext.controls.target.copy(po.worldPos);
        vx.RenderContext.controls.update();
      });

      await page.click('.dock-btn[data-action="build"]');
      await page.waitForSelector('#hud-build-palette.open');
      await page.click('.hud-build-card[data-fac-type="mining_building"]');
      await waitForDebug(page, 'vx.HudState.paletteTool === "mining_building"');
      const badge = await debug<{ index: number; x: number; y: number }>(page, (vx) => {
        let best: { index: number; x: number; y: number; facing: number } | null = null;
        vx.SurfaceState.hotspotStates.forEach((h: any, i: number) => {
          if (h.sprite.userData.resourceType !== 'metal_ore' || vx.SurfaceState.occupiedDeposits.has(h.sprite.userData.hotspotKey)) return;
          const p = vx.surface.hotspotScreenPoint(i);
          if (p && document.elementFromPoint(p.x, p.y)?.tagName === 'CANVAS' && (!best || p.facing > best.facing)) best = { index: i, ...p };
        });
        if (!best) throw new Error('no free ore deposit in sight');
        return best;
      });
      await page.mouse.move(badge.x + 30, badge.y + 30);
      await page.mouse.move(badge.x, badge.y, { steps: 5 });
      await waitForDebug(page, `vx.SurfaceState.ghostSnappedIdx === ${badge.index}`);

      // every read of the surface's facilities from here on: the placement costs one
      const planetId = await debug<string>(page, 'String(vx.SurfaceState.activePlanetId)');
      const reads: string[] = [];
      const facilitiesPath = `/surface/planets/${encodeURIComponent(planetId)}/facilities`;
      page.on('request', (r) => {
        if (r.method() === 'GET' && new URL(r.url()).pathname.endsWith(facilitiesPath)) reads.push(r.url());
      });
      await page.mouse.click(badge.x, badge.y);
      await waitForDebug(page, 'vx.SurfaceState.facilities.some((f) => f.facilityType === "mining_building") && vx.HudState.paletteTool === null', 120_000);
      // the service's announcement of the change has had the time to arrive (a member's would)
      await page.waitForTimeout(2000);
      expect(reads).toHaveLength(1);

      // the palette is still open; the player clicks the new building
      expect(await page.locator('#hud-build-palette').evaluate((n) => n.classList.contains('open'))).toBe(true);
      const mine = await debug<string>(page, 'String(vx.SurfaceState.facilities.find((f) => f.facilityType === "mining_building").id)');
      await waitForDebug(page, `vx.SurfaceState.facilityMarkers.has(${JSON.stringify(mine)})`);
      await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
      const at = await markerPixel(page, mine);
      await page.mouse.move(at.x, at.y);
      await page.mouse.click(at.x, at.y);
      await waitForDebug(page, `vx.InteriorState.active && vx.InteriorState.listStatus === "ready"`, 120_000);
      await page.waitForFunction(() => {
        const palette = document.getElementById('hud-build-palette');
        return !!palette && !palette.classList.contains('open') && !palette.classList.contains('closing');
      });
      // the editor's title, status and first tool are the player's to see and click, once the
      // tutorial card, which steps aside while the palette is shown, has ended its move
      await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
      await page.evaluate(() => Promise.all(document.getAnimations().filter((a) => a instanceof CSSTransition).map((a) => a.finished)));
      expect(await onTop(page, '#base-build-overlay .bb-title')).toBe(true);
      expect(await onTop(page, '#base-build-overlay [data-tool]')).toBe(true);
      // the tutorial card, open since the player's first surface, is put away with its button
      const tutorial = () =>
        page.evaluate(() => ({
          card: !!document.querySelector('#tutorial-overlay .tut-card')?.getClientRects().length,
          button: getComputedStyle(document.getElementById('hud-tutorial-btn')!).pointerEvents !== 'none',
        }));
      expect(await tutorial()).toEqual({ card: false, button: false });
      await page.click('#base-build-overlay [data-tool]:not(.bb-tool-active)');
      await page.waitForFunction(() => document.querySelector('#base-build-overlay .bb-tool-btn.bb-tool-active:not([data-tool="extractor"])') !== null);

      await page.click('#base-build-exit');
      await waitForDebug(page, '!vx.InteriorState.active');
      await page.waitForSelector('#hud-build-palette.open');
      expect(await page.locator('body').getAttribute('class')).toContain('surface-mode');
      expect(await tutorial()).toEqual({ card: true, button: true });
    } finally {
      await page.context().close();
    }
  }, SLOW);
});
