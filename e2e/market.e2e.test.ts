// The market panel in Chromium against the local game service: a real click on the market
// station opens the panel with the service's prices and the player's sales route with its
// warehouse stock, and the route's ✕ deletes it at the service. Set VEXMOOR_SCREENSHOT_DIR to
// keep the picture of the panel (docs/screenshots/market-panel.png).
import { join } from 'node:path';
import { describe, expect, test } from 'vitest';
import { planetHotspots } from '@vexmoor/rules/hotspots';
import { debug, newPage, registerAndFound, screenshotDir, useServiceAndBrowser, waitForDebug, type Page } from './harness';

// a short tick so that the warehouse holds stock within seconds
const env = useServiceAndBrowser({ tickMs: 400 });
const SLOW = 400_000;

async function api(method: string, path: string, token: string, body?: unknown): Promise<any> {
  const res = await fetch(`${env.service.url}/api${path}`, {
    method,
    headers: { 'Content-Type': 'application/json', Authorization: `Bearer ${token}` },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  const text = await res.text();
  if (!res.ok) throw new Error(`${method} ${path}: ${res.status} ${text}`);
  return JSON.parse(text);
}

const tokenOf = (page: Page) => page.evaluate(() => localStorage.getItem('vx_token') as string);

/** The market station's point on the screen, from its world position through the camera. */
function stationScreenPoint(page: Page): Promise<{ x: number; y: number; inside: boolean }> {
  return debug(page, (vx) => {
    const station = vx.SystemObjects.galacticMarketObject;
    const camera = vx.RenderContext.camera;
    const canvas = vx.RenderContext.renderer.domElement;
    const p = station.getWorldPosition(station.position.clone()).project(camera);
    const rect = canvas.getBoundingClientRect();
    const x = rect.left + ((p.x + 1) / 2) * rect.width;
    const y = rect.top + ((1 - p.y) / 2) * rect.height;
    return { x, y, inside: p.z < 1 && x > rect.left && x < rect.right && y > rect.top && y < rect.bottom };
  });
}

describe('market panel', () => {
  test('a click on the station shows real prices and the sales route; ✕ deletes the route at the service', async () => {
    const page = await newPage(env.browser);
    page.setDefaultTimeout(120_000);
    try {
      await registerAndFound(page, env.service.url);
      const token = await tokenOf(page);
      // a mining building on the first ore deposit brings the warehouse and its sales route
      const system = await api('GET', '/world/system/1', token);
      const planet = system.rings.flatMap((r: any) => r.planets).find((p: any) => p.resources.some((r: any) => r.resourceType === 'metal_ore'));
      const deposit = planetHotspots(planet).find((h) => h.resourceType === 'metal_ore')!;
      const { warehouse } = await api('POST', `/surface/planets/${planet.id}/facilities`, token, { facilityType: 'mining_building', phi: deposit.phi, theta: deposit.theta });
      const [route] = (await api('GET', '/ships/routes', token)).routes;
      expect(route).toMatchObject({ fromWarehouseId: warehouse.id, percentToSend: 25 });
      // wait for stock in the warehouse, so that the route shows rows and not "Entrepôt vide"
      await expect.poll(async () => (await api('GET', `/ships/warehouse/${warehouse.id}/inventory`, token)).inventory.length, { timeout: 30_000 }).toBeGreaterThan(0);

      await waitForDebug(page, 'vx.SystemObjects.galacticMarketObject !== null && vx.system.texturesReady() && vx.CameraTween.lerpToPos === null', 180_000);
      const at = await stationScreenPoint(page);
      expect(at.inside).toBe(true);
      await page.mouse.click(at.x, at.y);
      await page.waitForSelector('#hud-fp-market.open');
      await page.waitForSelector('#market-rows .mp-route');

      const market = (await api('GET', '/world/system/1/market', token)).market;
      const names: Record<string, string> = { metal_ore: 'Minerai de métal', metal_ingot: 'Lingot de métal', metal_plate: 'Plaque de métal' };
      const prices = await page.$$eval('#market-rows .mp-price-table tr', (rows) => rows.map((r) => Array.from(r.children, (c) => c.textContent)));
      expect(prices).toEqual(Object.entries(market.basePrices).map(([type, price]) => [names[type] ?? type, `${price} ¢/u`]));

      const routeRows = await page.$$eval('#market-rows .mp-route-row', (rows) => rows.map((r) => Array.from(r.children, (c) => c.textContent ?? '')));
      expect(routeRows.length).toBeGreaterThan(0);
      for (const [name, share, stock, revenue] of routeRows) {
        const type = Object.keys(names).find((t) => names[t] === name)!;
        expect(share).toBe('25%');
        const amount = Number(stock.replace(' u', ''));
        expect(revenue).toBe(`+${Math.floor((amount * 25) / 100) * market.basePrices[type] * 12} ¢/min`);
      }
      expect(await page.$eval('#market-rows .mp-del-btn', (b) => (b as HTMLElement).dataset.routeId)).toBe(route.id);
      await page.screenshot({ path: join(screenshotDir(), 'market-panel.png'), animations: 'disabled', timeout: 120_000 });

      await page.click(`#market-rows .mp-del-btn[data-route-id="${route.id}"]`);
      await page.waitForSelector('#market-rows .mp-empty-routes');
      expect(await page.textContent('#market-rows .mp-empty-routes')).toBe('Aucune route de vente active.');
      expect((await api('GET', '/ships/routes', token)).routes).toEqual([]);

      // a second click on the station closes the panel
      await page.mouse.click(at.x, at.y);
      await page.waitForSelector('#hud-fp-market.open', { state: 'detached' });
    } finally {
      await page.context().close();
    }
  }, SLOW);
});
