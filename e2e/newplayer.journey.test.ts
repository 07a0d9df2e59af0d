// A new player's first steps in both engines (see journey.ts), through clicks and keys: the
// tutorial ends once a mining building's interior was opened and stays closed on the next visit;
// the ROUTES panel lists the company's routes; the market panel opened by its key shows the sales
// route the first building opened; floating panels hide what lies under them; figures draw a
// plain zero; the planet bar's stocks show their change per minute. Pictures: the completed
// tutorial, the stocks' rates, the ROUTES panel and a panel over the tutorial card go under the
// screenshot folder (VEXMOOR_SCREENSHOT_DIR=docs/screenshots to refresh them).
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { describe, expect, test } from 'vitest';
import { planetHotspots } from '@vexmoor/rules/hotspots';
import { oreRichness } from '@vexmoor/rules/economy';
import { faceFacilitySource } from './markers';
import { serviceApi } from './service';
import {
  debug,
  engineName,
  markerPixel,
  nextFrames,
  pointerClick,
  registerAndFound,
  screenshotDir,
  text,
  useJourney,
  visible,
  waitFor,
  waitForDebug,
  waitUntil,
  withTab,
  type Tab,
} from './journey';

const env = useJourney({ page: { view: 'frozen' } });
const { api } = serviceApi(env);
const SMALL = { width: 1024, height: 600 };
// Software drawing on a busy two-core machine: about three times the longest run.
const SLOW = 400_000;

const picture = async (tab: Tab, name: string): Promise<void> => {
  writeFileSync(join(screenshotDir(), engineName() === 'host' ? `host-${name}` : name), await tab.screenshot());
};

/** Height above the window's bottom edge of the lower middle: just above the dock. */
const LOWER_MIDDLE_FROM_BOTTOM = 130;

/**
 * Turns the view about the planet, as a player would with the orbit controller, until a facility's
 * marker lies at the lower middle of the window (while it still faces the camera, not edge-on at
 * the planet's rim); answers where the marker then shows.
 */
async function turnToLowerMiddle(tab: Tab, facilityId: string): Promise<{ x: number; y: number }> {
  const at = await debug<{ x: number; y: number } | null>(
    tab,
    `(() => {
      const f = vx.SurfaceState.facilities.find((x) => x.id === ${JSON.stringify(facilityId)});
      const po = vx.SystemObjects.planetObjects.find((p) => p.planet.id === vx.SurfaceState.activePlanetId);
      const { camera, controls } = vx.RenderContext;
      const n = po.worldPos.clone().set(Math.sin(f.phi) * Math.cos(f.theta), Math.cos(f.phi), Math.sin(f.phi) * Math.sin(f.theta));
      const distance = camera.position.distanceTo(po.worldPos);
      const wanted = innerHeight - ${LOWER_MIDDLE_FROM_BOTTOM};
      const place = (k) => {
        const dir = n.clone().add(camera.up.clone().multiplyScalar(k)).normalize();
        camera.position.copy(po.worldPos).addScaledVector(dir, distance);
        controls.target.copy(po.worldPos);
        controls.update();
        camera.updateMatrixWorld();
        const marker = vx.SurfaceState.facilityMarkers.get(f.id).getWorldPosition(camera.position.clone());
        return { facing: camera.position.clone().sub(marker).normalize().dot(n), p: vx.surface.markerScreenPoint(f.id) };
      };
      let best = null;
      for (let k = 0; k <= 4; k += 0.005) {
        const { facing, p } = place(k);
        if (!p || facing < 0.15) continue;
        if (!best || Math.abs(p.y - wanted) < Math.abs(best.p.y - wanted)) best = { k, p };
      }
      return best ? place(best.k).p : null;
    })()`,
  );
  if (!at) throw new Error('no view puts the facility at the lower middle of the window');
  await nextFrames(tab, 2);
  return at;
}

/** Clicks a planet of the star-system view and waits for its surface to be shown and still. */
async function enterPlanet(tab: Tab, index: number, mineId: string): Promise<void> {
  await waitForDebug(tab, 'vx.CameraTween.lerpToPos === null', 180_000);
  const point = await debug<{ x: number; y: number }>(tab, `vx.system.planetScreenPoint(${index})`);
  await pointerClick(tab, point.x, point.y);
  await waitForDebug(tab, `vx.SurfaceState.buildMode && vx.SurfaceState.facilityMarkers.has(${JSON.stringify(mineId)})`, 180_000);
  await waitUntil(tab, `document.body.classList.contains('surface-mode')`, 'the surface HUD', 60_000);
  await waitForDebug(tab, 'vx.CameraTween.lerpToPos === null', 180_000);
}

const tutorialTitle = (tab: Tab) => text(tab, '#tutorial-overlay .tut-title');

/** Waits until a floating panel has ended its fade-in (a picture taken during it shows it see-through). */
const settledPanel = (tab: Tab, id: string) =>
  waitUntil(tab, `getComputedStyle(document.getElementById('hud-fp-${id}')).opacity === '1'`, `the ${id} panel faded in`);

describe('a new player', () => {
  test('the tutorial ends and stays closed; the ROUTES and market panels show the routes; panels hide what is under them', () =>
    withTab(
      env,
      async (tab) => {
        await registerAndFound(tab, env);
        await waitForDebug(tab, 'vx.SystemObjects.planetObjects.length > 0', 120_000);
        await waitForDebug(tab, 'vx.system.texturesReady() && vx.CameraTween.lerpToPos === null', 180_000);
        const token = await tab.evaluate(() => localStorage.getItem('vx_token') as string);

        // the company's first building, on the richest ore of a planet in view (placing it by
        // pointer is the surface journey's subject), joined to its warehouse by a transport route
        const planets = await debug<any[]>(tab, 'vx.SystemObjects.planetObjects.map((po) => po.planet)');
        const onView = await debug<boolean[]>(
          tab,
          '(() => vx.SystemObjects.planetObjects.map((_, i) => { const p = vx.system.planetScreenPoint(i); return !!p && p.x > 120 && p.x < innerWidth - 120 && p.y > 120 && p.y < innerHeight - 120; }))()',
        );
        const richness = planets.map((p) => oreRichness(p.resources));
        const index = richness.reduce((best, r, i) => (onView[i] && (best < 0 || r > richness[best]) ? i : best), -1);
        const planet = planets[index];
        const ore = planetHotspots(planet).find((h) => h.resourceType === 'metal_ore')!;
        const placed = await api('POST', `/surface/planets/${planet.id}/facilities`, token, { facilityType: 'mining_building', phi: ore.phi, theta: ore.theta });
        const mineId = placed.facility.id as string;
        await api('POST', '/research/basic_transport', token);
        await api('POST', '/surface/routes', token, { fromFacilityId: mineId, toFacilityId: placed.warehouse.id });

        // the market panel by its key reads the sales route opened after sign-in
        await tab.press('3');
        await waitUntil(tab, `document.querySelectorAll('#market-rows .mp-route').length === 1`, 'the sales route in the market panel', 60_000);
        expect(await text(tab, '#market-rows')).not.toContain('Aucune route de vente active.');
        await tab.press('3');

        // the first surface opens the tutorial, which has only the building's interior left
        await enterPlanet(tab, index, mineId);
        await waitFor(tab, '#tutorial-overlay .tut-card');
        expect(await tutorialTitle(tab)).toBe('4. Entrer dans le bâtiment minier');

        // the BUILD key opens the palette; the placement bar leaves the deposits and buildings in view uncovered,
        // also the warehouse once the player has turned the planet to bring it to the lower middle of the
        // window, just above the dock (where a bar centred above the dock would lie over it)
        const warehouseAt = await turnToLowerMiddle(tab, placed.warehouse.id as string);
        expect(Math.abs(warehouseAt.x - SMALL.width / 2)).toBeLessThan(40);
        expect(Math.abs(warehouseAt.y - (SMALL.height - LOWER_MIDDLE_FROM_BOTTOM))).toBeLessThan(12);
        await tab.press('5');
        await waitFor(tab, '#hud-build-palette.open');
        await waitUntil(
          tab,
          `(() => { const r = document.querySelector('.hud-build-card[data-fac-type="mining_building"]').getBoundingClientRect(); return r.left >= 0 && r.right <= innerWidth; })()`,
          'the mining card inside the window',
        );
        await tab.click('.hud-build-card[data-fac-type="mining_building"]');
        await waitFor(tab, '#hud-placement-bar.active');
        const covered = await debug<string[]>(
          tab,
          `(() => {
            const bar = document.getElementById('hud-placement-bar').getBoundingClientRect();
            const under = (p) => !!p && p.x >= bar.left && p.x <= bar.right && p.y >= bar.top && p.y <= bar.bottom;
            const out = [];
            vx.SurfaceState.hotspotStates.forEach((_, i) => { const p = vx.surface.hotspotScreenPoint(i); if (p && p.facing > 0.2 && under(p)) out.push('hotspot ' + i); });
            for (const id of vx.SurfaceState.facilityMarkers.keys()) if (under(vx.surface.markerScreenPoint(id))) out.push('facility ' + id);
            return out;
          })()`,
        );
        expect(covered).toEqual([]);
        await picture(tab, 'placement-bar.png');
        await tab.press('Escape');
        await tab.press('5');
        await waitUntil(tab, `!document.getElementById('hud-build-palette').classList.contains('open')`, 'the palette closed by its key');

        // a click on the building opens its interior; back on the surface the tutorial is complete
        await debug(tab, faceFacilitySource(mineId));
        await nextFrames(tab, 2);
        const at = await markerPixel(tab, mineId);
        await pointerClick(tab, at.x, at.y);
        await waitForDebug(tab, 'vx.InteriorState.active && vx.CameraTween.lerpToPos === null', 300_000);
        await tab.click('#base-build-exit');
        await waitUntil(tab, `document.querySelector('#tutorial-overlay .tut-title')?.textContent === 'Tutoriel terminé ✅'`, 'the completion view', 120_000);
        expect(await text(tab, '#tutorial-overlay .tut-progress-text')).toBe('Progression: 4/4');
        await waitForDebug(tab, '!vx.InteriorState.active && vx.CameraTween.lerpToPos === null', 180_000);
        await picture(tab, 'tutorial-complete.png');

        // the planet bar's stocks: each shows its change per minute once half a minute of readings is in
        await waitUntil(
          tab,
          `/^[+−±]\\d[\\d\\u202f]*\\/min$/.test(document.querySelector('#hud-warehouse-cells .wh-rate')?.textContent ?? '')`,
          "a stock's change per minute in the planet bar",
          120_000,
        );
        await picture(tab, 'warehouse-rates.png');

        // the ROUTES panel, over the planet panel and the tutorial card: opaque, with the routes
        await tab.press('4');
        await waitUntil(tab, `document.querySelectorAll('#routes-content .rp-transport').length === 1`, 'the transport route in the ROUTES panel', 60_000);
        expect(await text(tab, '#routes-content .rp-planet-name')).toBe(planet.name);
        expect(await text(tab, '#routes-content .rp-transport .rp-link')).toBe('Bâtiment minier → Entrepôt');
        expect(await text(tab, '#routes-content .rp-sale .rp-share')).toBe('25 %');
        const backgroundAlphas = await tab.evaluate(() => {
          const bg = getComputedStyle(document.getElementById('hud-fp-routes')!).backgroundImage;
          return [...bg.matchAll(/rgba?\(([^)]*)\)/g)].map((m) => {
            const parts = m[1].split(',').map((p) => Number(p.trim()));
            return parts.length === 4 ? parts[3] : 1;
          });
        });
        expect(backgroundAlphas.length).toBeGreaterThan(0);
        expect(backgroundAlphas.every((a) => a === 1)).toBe(true);
        // the sales route's revenue is what it sold at the last tick: a few ticks fill the stock
        await waitUntil(
          tab,
          `(() => { const t = document.querySelector('#routes-content .rp-sale .rp-revenue')?.textContent ?? ''; return /^\\+\\d+ ¢\\/min$/.test(t) && t !== '+0 ¢/min'; })()`,
          'a revenue above zero in the ROUTES panel',
          120_000,
        );
        await settledPanel(tab, 'routes');
        await picture(tab, 'routes-panel.png');
        // a second research panel over the tutorial card
        await tab.press('2');
        await waitFor(tab, '#hud-fp-research.open');
        await settledPanel(tab, 'research');
        await picture(tab, 'panels-over-tutorial.png');
        await tab.press('2');

        // figures draw a plain zero: nothing in the middle of the "0" of the credits' face
        const inked = await tab.evaluate(() => {
          const cell = document.getElementById('hud-res-credits')!;
          const style = getComputedStyle(cell);
          const canvas = document.createElement('canvas');
          canvas.width = 64;
          canvas.height = 64;
          const g = canvas.getContext('2d')!;
          g.font = `${style.fontWeight} 48px ${style.fontFamily}`;
          g.textBaseline = 'middle';
          g.textAlign = 'center';
          g.fillStyle = '#000';
          g.fillText('0', 32, 32);
          // a narrow face's counter is narrow too: look at the middle columns only, where a slash or dot would sit
          const { data } = g.getImageData(30, 27, 4, 10);
          let ink = 0;
          for (let i = 3; i < data.length; i += 4) ink += data[i];
          return ink;
        });
        expect(inked).toBe(0);

        // closed, the tutorial stays closed on this machine: a new visit does not bring it back
        await tab.click('#btn-tutorial-close');
        expect(await visible(tab, '#tutorial-overlay .tut-card')).toBe(false);
        await tab.reload();
        await waitFor(tab, '.main-layout');
        await waitForDebug(tab, 'vx.SystemObjects.planetObjects.length > 0', 120_000);
        await waitForDebug(tab, 'vx.system.texturesReady() && vx.CameraTween.lerpToPos === null', 180_000);
        await enterPlanet(tab, index, mineId);
        expect(await visible(tab, '#tutorial-overlay .tut-card')).toBe(false);
        // "?" still opens it
        await tab.click('#hud-tutorial-btn');
        await waitFor(tab, '#tutorial-overlay .tut-card');
        expect(await tutorialTitle(tab)).toBe('Tutoriel terminé ✅');
      },
      SMALL,
    ), SLOW);
});
