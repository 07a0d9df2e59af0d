// The market panel in both engines (see journey.ts): a real click on the market station opens
// the panel with the service's prices and the player's sales route with its warehouse stock, the
// route's ✕ deletes it at the service, and a second click on the station closes the panel. In
// Chromium the open panel is kept as docs/screenshots/market-panel.png (under the screenshot folder).
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { describe, expect, test } from 'vitest';
import { planetHotspots } from '@vexmoor/rules/hotspots';
import { serviceApi } from './harness';
import { debug, pointerClick, registerAndFound, screenshotDir, text, useJourney, waitFor, waitForDebug, waitUntil, withTab, type Tab } from './journey';

// a short tick so that the warehouse holds stock within seconds
const env = useJourney({ service: { tickMs: 400 }, page: { view: 'frozen' } });
const { api } = serviceApi(env);
const SLOW = 90_000;

const tokenOf = (tab: Tab) => tab.evaluate(() => localStorage.getItem('vx_token') as string);

/** The market station's point on the screen, from its world position through the camera. */
function stationScreenPoint(tab: Tab): Promise<{ x: number; y: number; inside: boolean }> {
  return debug(tab, (vx) => {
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

const cells = (tab: Tab, selector: string) =>
  tab.evaluate((s) => Array.from(document.querySelectorAll(s), (r) => Array.from(r.children, (c) => c.textContent ?? '')), selector);

describe('market panel', () => {
  test('a click on the station shows real prices and the sales route; ✕ deletes the route at the service', () =>
    withTab(
      env,
      async (tab) => {
        await registerAndFound(tab, env);
        const token = await tokenOf(tab);
        // a mining building on the first ore deposit brings the warehouse and its sales route
        const system = await api('GET', '/world/system/1', token);
        const planet = system.rings.flatMap((r: any) => r.planets).find((p: any) => p.resources.some((r: any) => r.resourceType === 'metal_ore'));
        const deposit = planetHotspots(planet).find((h) => h.resourceType === 'metal_ore')!;
        const { warehouse } = await api('POST', `/surface/planets/${planet.id}/facilities`, token, { facilityType: 'mining_building', phi: deposit.phi, theta: deposit.theta });
        const [route] = (await api('GET', '/ships/routes', token)).routes;
        expect(route).toMatchObject({ fromWarehouseId: warehouse.id, percentToSend: 25 });
        // wait for stock in the warehouse, so that the route shows rows and not "Entrepôt vide"
        await expect.poll(async () => (await api('GET', `/ships/warehouse/${warehouse.id}/inventory`, token)).inventory.length, { timeout: 30_000 }).toBeGreaterThan(0);

        await waitForDebug(tab, 'vx.SystemObjects.galacticMarketObject !== null && vx.system.texturesReady() && vx.CameraTween.lerpToPos === null', 180_000);
        const at = await stationScreenPoint(tab);
        expect(at.inside).toBe(true);
        const hit = (point: { x: number; y: number }) => tab.evaluate((p) => document.elementFromPoint(p.x, p.y)?.tagName ?? null, point);
        expect(await hit(at)).toBe('CANVAS');
        await pointerClick(tab, at.x, at.y);
        await waitFor(tab, '#hud-fp-market.open').catch(async (error: Error) => {
          // what the page saw of the click, for the report
          const seen = await debug(tab, (vx) => ({
            dragFlag: vx.system.ViewState.dragFlag,
            suppressNextClick: vx.system.RenderContext.suppressNextClick,
            market: vx.system.SystemObjects.galacticMarket !== null,
            stationNow: vx.system.SystemObjects.galacticMarketObject?.position.toArray() ?? null,
          }));
          const on = await tab.evaluate((p) => document.elementFromPoint(p.x, p.y)?.outerHTML.slice(0, 120) ?? null, at);
          throw new Error(`${error.message}; clicked at ${JSON.stringify(at)} on ${on}; page: ${JSON.stringify(seen)}`);
        });
        await waitFor(tab, '#market-rows .mp-route');

        // the market of the local service buys ore at 3, ingots at 8 and plates at 15 credits a unit
        expect(await cells(tab, '#market-rows .mp-price-table tr')).toEqual([
          ['Minerai de métal', '3 ¢/u'],
          ['Lingot de métal', '8 ¢/u'],
          ['Plaque de métal', '15 ¢/u'],
        ]);
        // A route's revenue is what it sold at the last tick, twelve 5 s ticks a minute: each unit
        // of ore sold a tick brings 3 × 12 = 36 credits a minute. The stock shown is what that sale
        // left, so a revenue is a whole number of units at the resource's price.
        const perUnitAndMinute: Record<string, number> = { 'Minerai de métal': 36, 'Lingot de métal': 96, 'Plaque de métal': 180 };
        // the panel reads again as it opens: its rows come with that read
        await waitUntil(tab, `[...document.querySelectorAll('#market-rows .mp-route-row')].some((r) => r.children.length === 4)`, 'the route rows of the fresh read');
        const routeRows = await cells(tab, '#market-rows .mp-route-row');
        expect(routeRows.length).toBeGreaterThan(0);
        for (const [name, share, stock, revenue] of routeRows) {
          expect(share).toBe('25%');
          expect(stock).toMatch(/^\d+ u$/);
          const perMinute = Number(/^\+(\d+) ¢\/min$/.exec(revenue)?.[1]);
          expect(perMinute % perUnitAndMinute[name]).toBe(0);
        }
        expect(await tab.evaluate(() => (document.querySelector('#market-rows .mp-del-btn') as HTMLElement).dataset.routeId)).toBe(route.id);
        if (tab.engine === 'chromium') {
          await new Promise((r) => setTimeout(r, 400)); // the panel's slide-in
          writeFileSync(join(screenshotDir(), 'market-panel.png'), await tab.screenshot());
        }

        await tab.click(`#market-rows .mp-del-btn[data-route-id="${route.id}"]`);
        await waitFor(tab, '#market-rows .mp-empty-routes');
        expect(await text(tab, '#market-rows .mp-empty-routes')).toBe('Aucune route de vente active.');
        expect((await api('GET', '/ships/routes', token)).routes).toEqual([]);

        // a second click on the station (not hidden by the panel) closes the panel
        expect(await hit(at)).toBe('CANVAS');
        await pointerClick(tab, at.x, at.y);
        await waitUntil(tab, `document.querySelector('#hud-fp-market.open') === null`, 'the market panel to close');
      },
      // at the smallest size the open panel covers the station
      { width: 1280, height: 800 },
    ), SLOW);
});
