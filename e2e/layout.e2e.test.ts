// Every panel at the window's smallest size (1024 x 600) and at the default one (1280 x 800), in
// Chromium against the local game service, through the real flow: the sign-in screens, a planet's
// surface with the tutorial, the build palette, each floating panel and the interior editor. Each
// control is reached as a player reaches it (a panel scrolls inside itself, nothing else does) and
// is then inside the view and on top (the element at its centre is the control); the panels' titles
// and close buttons stay in view, the planet's centre stays visible, and Escape leaves the
// interior. The whole session sends no request anywhere but the game service (the fonts too come
// from it). Set VEXMOOR_SCREENSHOT_DIR to keep a picture of each step.
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { describe, expect, test } from 'vitest';
import { ORE_TYPE, planetHotspots, type HotspotPlanet } from '@vexmoor/rules/hotspots';
import { faceFacilitySource } from './markers';
import { useServiceAndBrowser, debug, markerPixel, newPage, registerAndFound, serviceApi, waitForDebug, type Page } from './harness';

const env = useServiceAndBrowser({}, { view: 'frozen', signIn: 'screens' });
const { call } = serviceApi(env);
const SLOW = 240_000;

const shotDir = process.env.VEXMOOR_SCREENSHOT_DIR;
async function shoot(page: Page, name: string): Promise<void> {
  if (!shotDir) return;
  mkdirSync(shotDir, { recursive: true });
  await debug(page, 'vx.system.drawScene()');
  await page.screenshot({ path: join(shotDir, `${name}.png`), animations: 'disabled', timeout: 120_000 });
}

/**
 * The controls under `scope` that a player cannot use: each one is brought into view the way a
 * player would (the nearest ancestor that scrolls by itself is scrolled; a box that hides its
 * overflow is not), then must lie inside the window and be the element at its own centre. After
 * each one the `keep` elements (a panel's title and close button) must still be in view and on top.
 */
function unreachable(page: Page, scope: string, keep: string[] = []): Promise<string[]> {
  return page.evaluate(
    ([scopeSel, keepSels]) => {
      const faults: string[] = [];
      const root = document.querySelector(scopeSel);
      if (!root) return [`${scopeSel} is missing`];
      const name = (n: Element) => `${scopeSel} ${n.tagName.toLowerCase()}${n.id ? `#${n.id}` : ''} "${(n.textContent ?? '').trim().slice(0, 30)}"`;
      const usable = (n: Element): string | null => {
        const r = n.getBoundingClientRect();
        if (r.width === 0 || r.height === 0) return 'has no size';
        const cx = r.left + r.width / 2;
        const cy = r.top + r.height / 2;
        if (r.left < 0 || r.top < 0 || r.right > innerWidth + 0.5 || r.bottom > innerHeight + 0.5) return `lies outside the window (${Math.round(r.left)},${Math.round(r.top)} to ${Math.round(r.right)},${Math.round(r.bottom)})`;
        const top = document.elementFromPoint(cx, cy);
        if (!top || !(n === top || n.contains(top))) return `is covered by ${top ? `${top.tagName.toLowerCase()}.${top.className}` : 'nothing'}`;
        return null;
      };
      const scroller = (n: Element): HTMLElement | null => {
        for (let p = n.parentElement; p; p = p.parentElement) {
          const s = getComputedStyle(p);
          const scrolls = (o: string) => o === 'auto' || o === 'scroll';
          if ((scrolls(s.overflowY) && p.scrollHeight > p.clientHeight) || (scrolls(s.overflowX) && p.scrollWidth > p.clientWidth)) return p;
        }
        return null;
      };
      const controls = Array.from(root.querySelectorAll('button, select, input, [data-tool], .hud-build-card, .rt-node')).filter(
        (n) => getComputedStyle(n).visibility !== 'hidden' && (n as HTMLElement).offsetParent !== null,
      );
      if (controls.length === 0) faults.push(`${scopeSel} shows no control`);
      for (const n of controls) {
        const box = scroller(n);
        if (box) {
          const r = n.getBoundingClientRect();
          const b = box.getBoundingClientRect();
          // past the parts of the box that stay in view (a title, a way back) as well
          const margin = 60;
          if (r.top < b.top + margin) box.scrollTop -= b.top + margin - r.top;
          else if (r.bottom > b.bottom - margin) box.scrollTop += r.bottom - (b.bottom - margin);
          if (r.left < b.left) box.scrollLeft -= b.left - r.left + 4;
          else if (r.right > b.right) box.scrollLeft += r.right - b.right + 4;
        }
        const fault = usable(n);
        if (fault) faults.push(`${name(n)} ${fault}`);
        for (const k of keepSels) {
          const kept = document.querySelector(k);
          const lost = kept ? usable(kept) : 'is missing';
          if (lost) faults.push(`${k} ${lost} once ${name(n)} is in view`);
        }
      }
      return faults;
    },
    [scope, keep] as [string, string[]],
  );
}

/** Whether the centre of the planet being played is the 3D view itself, not a panel over it. */
const planetCentreVisible = (page: Page, index: number) =>
  debug<boolean>(page, `(() => { const p = vx.system.planetScreenPoint(${index}); return !!p && document.elementFromPoint(p.x, p.y)?.tagName === 'CANVAS'; })()`);

async function settle(page: Page): Promise<void> {
  await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
  await page.evaluate(() => Promise.all(document.getAnimations().map((a) => a.finished.catch(() => {}))));
}

describe('every panel at both window sizes', () => {
  test.each([
    [1024, 600],
    [1280, 800],
  ])(
    'at %i x %i every control is reachable and on top, the planet stays visible, Escape leaves the interior, and nothing is asked of another origin',
    async (width, height) => {
      const page = await newPage(env.browser, { width, height });
      page.setDefaultTimeout(120_000);
      const origins = new Set<string>();
      page.on('request', (r) => {
        const url = new URL(r.url());
        if (url.protocol === 'http:' || url.protocol === 'https:' || url.protocol === 'ws:' || url.protocol === 'wss:') origins.add(url.origin.replace(/^ws/, 'http'));
      });
      try {
        const size = `${width}x${height}`;
        await page.goto(`${env.service.url}/`, { waitUntil: 'domcontentloaded' });
        await page.waitForSelector('.login-screen');
        expect(await unreachable(page, '.login-box')).toEqual([]);
        const creds = await registerAndFound(page, env.service.url);
        await waitForDebug(page, 'vx.SystemObjects.planetObjects.length > 0', 180_000);
        await waitForDebug(page, 'vx.system.texturesReady() && vx.CameraTween.lerpToPos === null', 180_000);
        expect(await unreachable(page, '.hud-topbar')).toEqual([]);

        // onto the surface of a planet with ore, with a click on it
        const index = await debug<number>(page, `vx.SystemObjects.planetObjects.findIndex((po) => po.planet.resources.some((r) => r.resourceType === 'metal_ore'))`);
        // a mining building on a free deposit of that planet, placed before the player lands there
        const system = await debug<{ rings: { planets: HotspotPlanet[] }[] }>(page, 'vx.SessionState.currentSystem');
        const planetId = await debug<string>(page, `String(vx.SystemObjects.planetObjects[${index}].planet.id)`);
        const planet = system.rings.flatMap((r) => r.planets).find((p) => String(p.id) === planetId)!;
        const token = await page.evaluate(() => localStorage.getItem('vx_token'));
        let placed: { status: number; body: any } | null = null;
        for (const ore of planetHotspots(planet).filter((h) => h.resourceType === ORE_TYPE)) {
          placed = await call('POST', `/surface/planets/${encodeURIComponent(planetId)}/facilities`, token, { facilityType: 'mining_building', phi: ore.phi, theta: ore.theta });
          if (placed.status === 201) break;
        }
        expect(placed?.status).toBe(201);
        const mine = String(placed!.body.facility.id);
        const point = await debug<{ x: number; y: number }>(page, `vx.system.planetScreenPoint(${index})`);
        await page.mouse.click(point.x, point.y);
        await page.waitForFunction(() => document.body.classList.contains('surface-mode'), undefined, { timeout: 60_000 });
        await waitForDebug(page, 'vx.CameraTween.lerpToPos === null', 180_000);
        await page.waitForSelector('#tutorial-overlay .tut-card');
        await settle(page);
        await shoot(page, `layout-surface-${size}`);
        for (const scope of ['.hud-topbar', '#hud-planet-panel', '#tutorial-overlay', '.hud-dock']) expect(await unreachable(page, scope)).toEqual([]);
        expect(await planetCentreVisible(page, index)).toBe(true);

        await page.click('.dock-btn[data-action="build"]');
        await page.waitForSelector('#hud-build-palette.open');
        await settle(page);
        await shoot(page, `layout-palette-${size}`);
        expect(await unreachable(page, '#hud-build-palette')).toEqual([]);
        expect(await unreachable(page, '#tutorial-overlay')).toEqual([]);
        expect(await planetCentreVisible(page, index)).toBe(true);

        for (const [key, id] of [['1', 'empire'], ['2', 'research'], ['3', 'market'], ['4', 'routes']] as const) {
          await page.keyboard.press(key);
          await page.waitForSelector(`#hud-fp-${id}.open`);
          if (id === 'research') await page.waitForSelector('#research-content .rt-node');
          if (id === 'empire') await page.waitForSelector('#empire-invite-btn');
          await settle(page);
          await shoot(page, `layout-panel-${id}-${size}`);
          expect(await unreachable(page, `#hud-fp-${id}`, [`#hud-fp-${id} .fp-title`, `#hud-fp-${id} .fp-close`])).toEqual([]);
          expect(await planetCentreVisible(page, index)).toBe(true);
        }
        await page.keyboard.press('Escape');
        await page.waitForFunction(() => document.querySelector('.hud-float-panel.open') === null);

        // its interior through its marker
        await waitForDebug(page, `vx.SurfaceState.facilityMarkers.has(${JSON.stringify(mine)})`, 60_000);
        await debug(page, faceFacilitySource(mine));
        await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
        const at = await markerPixel(page, mine);
        await page.mouse.click(at.x, at.y);
        await waitForDebug(page, 'vx.InteriorState.active && vx.InteriorState.listStatus === "ready" && vx.CameraTween.lerpToPos === null', 180_000);
        await settle(page);
        await shoot(page, `layout-interior-${size}`);
        expect(await unreachable(page, '#base-build-overlay', ['#base-build-overlay .bb-title'])).toEqual([]);
        await page.click('#base-build-overlay [data-tool="conveyor"]');
        expect(await unreachable(page, '#base-build-overlay', ['#base-build-overlay .bb-title'])).toEqual([]);

        await page.keyboard.press('Escape');
        await waitForDebug(page, '!vx.InteriorState.active', 60_000);
        await page.waitForFunction(() => document.body.classList.contains('surface-mode'));
        expect(creds.company).toBeTruthy();

        expect([...origins]).toEqual([new URL(env.service.url).origin]);
      } finally {
        await page.context().close();
      }
    },
    SLOW,
  );
});
