// The build palette, the placement bar and the research panel in both engines (see journey.ts):
// a new company opens the palette on a planet's surface, finds the route card locked, reads the
// mining building's cost and its balance after it; then researches `basic_transport` from the
// research panel and the route card unlocks without a reload.
import { describe, expect, test } from 'vitest';
import { debug, pointerClick, registerAndFound, useJourney, visible, waitFor, waitForDebug, waitUntil, withTab, type Tab } from './journey';

const env = useJourney({ page: { view: 'frozen' } });
const SMALL = { width: 1024, height: 600 };
// Software drawing on a busy two-core machine can take seconds per frame.
const SLOW = 120_000;

const cardClasses = (tab: Tab, type: string) =>
  tab.evaluate(
    (t) => Array.from(document.querySelector(`.hud-build-card[data-fac-type="${t}"]`)!.classList).filter((k) => k !== 'hud-build-card'),
    type,
  );

const techIs = (tab: Tab, id: string, state: string) =>
  waitUntil(
    tab,
    `document.querySelector('#research-content .rt-node[data-tech-id="${id}"]')?.classList.contains('${state}') ?? false`,
    `${id} to be ${state}`,
  );

const bar = (tab: Tab) =>
  tab.evaluate(() => ({
    shown: getComputedStyle(document.getElementById('hud-placement-bar')!).display !== 'none',
    name: document.getElementById('pb-name')!.textContent,
    hint: document.getElementById('pb-hint')!.textContent,
    cost: document.getElementById('pb-cost')!.textContent,
    balance: document.getElementById('pb-balance')!.textContent,
  }));

describe('build palette and research panel', () => {
  test('a placement shows cost and balance; researching basic_transport unlocks the route card', () =>
    withTab(
      env,
      async (tab) => {
        await registerAndFound(tab, env);
        await waitUntil(tab, `document.getElementById('hud-res-credits')?.textContent !== '—'`, 'the credits in the top bar', 120_000);
        await waitForDebug(tab, 'vx.SystemObjects.planetObjects.length > 0');
        await waitForDebug(tab, 'vx.system.texturesReady() && vx.CameraTween.lerpToPos === null', 180_000);
        // a reload would lose this mark
        await tab.evaluate(() => ((window as unknown as { noReloadMark: number }).noReloadMark = 1));

        // onto the first planet's surface with a real click on it
        const point = await debug<{ x: number; y: number }>(tab, 'vx.system.planetScreenPoint(0)');
        await pointerClick(tab, point.x, point.y);
        await waitForDebug(tab, 'vx.SurfaceState.buildMode && vx.SurfaceState.activePlanetId !== null');
        // the game turns the surface HUD on once the surface is loaded
        await waitUntil(tab, `document.body.classList.contains('surface-mode')`, 'the surface HUD', 60_000);
        // the statistics of the surface carry the company's credits, which the balance starts from
        await waitForDebug(tab, 'vx.SurfaceState.planetStats && vx.SurfaceState.planetStats.credits === 1000', 60_000);
        await waitForDebug(tab, 'vx.CameraTween.lerpToPos === null', 180_000);

        await tab.click('.dock-btn[data-action="build"]');
        await waitFor(tab, '#hud-build-palette.open');
        // the palette slides in: WebDriver refuses a click on a card still outside the window
        await waitUntil(
          tab,
          `(() => { const r = document.querySelector('.hud-build-card[data-fac-type="route"]').getBoundingClientRect(); return r.left >= 0 && r.right <= innerWidth && r.top >= 0 && r.bottom <= innerHeight; })()`,
          'the route card inside the window',
        );
        await new Promise((r) => setTimeout(r, 500));
        // the route card is locked and ignores a click
        expect(await cardClasses(tab, 'route')).toEqual(['locked']);
        await tab.click('.hud-build-card[data-fac-type="route"]');
        expect(await debug(tab, 'vx.HudState.paletteTool')).toBeNull();
        expect((await bar(tab)).shown).toBe(false);

        await tab.click('.hud-build-card[data-fac-type="mining_building"]');
        expect(await bar(tab)).toEqual({
          shown: true,
          name: 'Mode — Bâtiment minier',
          hint: '▶ Clique sur un gisement pour placer',
          cost: '\u2212300 ¢',
          balance: 'Solde après : 700 ¢',
        });
        expect(await debug(tab, 'vx.HudState.paletteTool')).toBe('mining_building');
        expect(await cardClasses(tab, 'mining_building')).toEqual(['selected']);
        // the same card again ends the placement
        await tab.click('.hud-build-card[data-fac-type="mining_building"]');
        expect((await bar(tab)).shown).toBe(false);
        expect(await debug(tab, 'vx.HudState.paletteTool')).toBeNull();

        // research basic_transport from the research panel
        await tab.press('2');
        await techIs(tab, 'basic_transport', 'rt-available');
        await tab.click('#research-content .rt-node[data-tech-id="basic_transport"]');
        await techIs(tab, 'basic_transport', 'rt-done');
        // the route card unlocks at once, without a reload
        expect(await cardClasses(tab, 'route')).toEqual([]);
        expect(await visible(tab, '.hud-build-card[data-fac-type="route"] .bc-lock')).toBe(false);
        await tab.press('Escape');
        await tab.click('.hud-build-card[data-fac-type="route"]');
        expect(await debug(tab, 'vx.HudState.paletteTool')).toBe('route');
        expect(await bar(tab)).toMatchObject({ shown: true, name: 'Mode — Route de transport', cost: 'Gratuit', balance: '' });
        await tab.press('Escape');
        expect((await bar(tab)).shown).toBe(false);
        expect(await tab.evaluate(() => (window as unknown as { noReloadMark?: number }).noReloadMark)).toBe(1);
      },
      SMALL,
    ), SLOW);
});
