// The game in English, in both engines (see journey.ts): a new player picks EN on the sign-in
// screen, registers, founds a company, lands on a planet and opens the build palette and every
// floating panel, then a building's interior; the HUD then holds no French word. The HUD's own
// language selector turns it back to French at once, on the same surface and without a reload, and
// nothing the page fetched came from elsewhere than its own origin or the game service. At both
// window sizes; set VEXMOOR_SCREENSHOT_DIR to keep a picture of the surface in each language.
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { describe, expect, test } from 'vitest';
import { ORE_TYPE, planetHotspots, type HotspotPlanet } from '@vexmoor/rules/hotspots';
import { FIRST_CHAIN, faceFacilitySource } from './markers';
import { serviceApi } from './service';
import { debug, engineName, markerPixel, nextFrames, newCredentials, screenshotDir, submitRegistration, text, useJourney, waitFor, waitForDebug, waitUntil, openApp, pointerClick, withTab, type Tab } from './journey';

const env = useJourney({ page: { view: 'frozen', signIn: 'screens' } });
const { api } = serviceApi(env);
const SLOW = 600_000;

// Words of the French interface that an English one never uses: its labels, and the small
// words of its sentences. Accented letters are looked for as well.
const FRENCH_WORDS = [
  'chargement', 'qualité', 'langue', 'recherche', 'marché', 'tutoriel', 'précédent', 'suivant', 'progression',
  'bâtiment', 'minier', 'entrepôt', 'installations', 'ressources', 'aucun', 'aucune', 'membres', 'générer', 'copier',
  'prix', 'ventes', 'déco', 'partout', 'démolir', 'sortir', 'entrer', 'retour', 'logistique', 'solde', 'gratuit',
  'clique', 'riche', 'moyen', 'actif', 'inactif', 'alerte', 'foreuse', 'fonderie', 'convoyeur', 'supprimer', 'acquis', 'rechercher', 'réseau', 'avancée', 'construire', 'poser', 'planète', 'sélectionne',
  'de', 'la', 'le', 'les', 'du', 'des', 'sur', 'une', 'et', 'pour',
];

/**
 * The French words and accented letters in what the HUD shows (the 3D view and the player's own
 * names left out: their random base-36 tags hold letter runs such as "le" or "de").
 */
const frenchInHud = (tab: Tab, own: readonly string[]) =>
  tab.evaluate(({ words, own }: { words: string[]; own: string[] }) => {
    const parts: string[] = [];
    const selectors = ['.hud-topbar', '#hud-planet-bar', '#hud-planet-panel', '.hud-dock', '#hud-build-palette', '#hud-placement-bar', '.hud-float-panel.open', '#tutorial-overlay', '#game-notice'];
    for (const node of Array.from(document.querySelectorAll(selectors.join(',')))) {
      const clone = node.cloneNode(true) as HTMLElement;
      clone.querySelector('#hud-player-name')?.remove();
      clone.querySelector('#hud-player-avatar')?.remove();
      // text by text: the words of two elements side by side are two words
      const walker = document.createTreeWalker(clone, NodeFilter.SHOW_TEXT);
      for (let t = walker.nextNode(); t; t = walker.nextNode()) parts.push(t.nodeValue ?? '');
      for (const el of Array.from(clone.querySelectorAll('[title], [aria-label]'))) parts.push(el.getAttribute('title') ?? '', el.getAttribute('aria-label') ?? '');
    }
    // lower case first: a name may be shown in capitals
    let shown = parts.join(' \n ').toLowerCase();
    for (const name of own) shown = shown.split(name).join(' ');
    const found = new Set<string>();
    for (const w of shown.split(/[^\p{L}]+/u)) if (w && (words.includes(w) || /[éèêàçùôîûœ]/.test(w))) found.add(w);
    return [...found];
  }, { words: FRENCH_WORDS, own: own.map((name) => name.toLowerCase()) });

async function shoot(tab: Tab, name: string): Promise<void> {
  if (!process.env.VEXMOOR_SCREENSHOT_DIR) return;
  await debug(tab, 'vx.system.drawScene()');
  writeFileSync(join(screenshotDir(), `${name}-${engineName()}.png`), await tab.screenshot());
}

describe('the game in English', () => {
  test.each([
    { width: 1024, height: 600 },
    { width: 1280, height: 800 },
  ])('at $width x $height: a new player plays the first steps in English and switches back to French in the HUD', (size) =>
    withTab(
      env,
      async (tab) => {
        const sizeName = `${size.width}x${size.height}`;
        await openApp(tab, env);
        await tab.select('#sel-locale-login', 'en');
        await expect.poll(() => text(tab, '.login-tab[data-tab="register"]')).toBe('Create an account');
        expect(await text(tab, '.login-subtitle')).toBe('Run your interstellar mining empire');
        const creds = newCredentials();
        const own = [creds.username, creds.company, creds.email];
        // the registration's own check, in English
        await submitRegistration(tab, creds, `${creds.password}x`);
        await expect.poll(() => text(tab, '#login-error')).toBe('The passwords do not match.');
        await tab.fill('#reg-pass2', creds.password);
        await tab.click('#btn-register');
        await waitFor(tab, '#inp-company');
        expect(await text(tab, '#btn-create-company')).toBe('Found the empire');
        await tab.fill('#inp-company', creds.company);
        await tab.click('#btn-create-company');
        await waitFor(tab, '.main-layout');
        await waitForDebug(tab, 'vx.SystemObjects.planetObjects.length > 0', 180_000);
        await waitForDebug(tab, 'vx.system.texturesReady() && vx.CameraTween.lerpToPos === null', 180_000);

        // a mining building with a complete chain on a planet with ore, then onto that planet's
        // surface with a click on it: the planet panel and the tutorial
        const index = await debug<number>(tab, `vx.SystemObjects.planetObjects.findIndex((po) => po.planet.resources.some((r) => r.resourceType === 'metal_ore'))`);
        const planet = await debug<HotspotPlanet & { id: string }>(tab, `vx.SystemObjects.planetObjects[${index}].planet`);
        const token = await tab.evaluate(() => localStorage.getItem('vx_token') as string);
        const ore = planetHotspots(planet).find((h) => h.resourceType === ORE_TYPE)!;
        const mine = String((await api('POST', `/surface/planets/${encodeURIComponent(String(planet.id))}/facilities`, token, { facilityType: 'mining_building', phi: ore.phi, theta: ore.theta })).facility.id);
        await api('PUT', `/surface/facilities/${encodeURIComponent(mine)}/interior`, token, { modules: FIRST_CHAIN });
        const point = await debug<{ x: number; y: number }>(tab, `vx.system.planetScreenPoint(${index})`);
        await pointerClick(tab, Math.round(point.x), Math.round(point.y));
        await waitUntil(tab, () => document.body.classList.contains('surface-mode'), 'the surface HUD', 120_000);
        await waitForDebug(tab, 'vx.CameraTween.lerpToPos === null', 180_000);
        await waitFor(tab, '#tutorial-overlay .tut-card');
        expect(await text(tab, '#pp-enter-surface')).toBe('← LEAVE THE SURFACE');
        expect(await frenchInHud(tab, own)).toEqual([]);

        await tab.click('.dock-btn[data-action="build"]');
        await waitFor(tab, '#hud-build-palette.open');
        // the palette slides in: WebDriver refuses a click on a card still on its way
        await waitUntil(tab, `(() => { const r = document.querySelector('.hud-build-card[data-fac-type="mining_building"]').getBoundingClientRect(); return r.left >= 0 && r.right <= innerWidth; })()`, 'the card inside the window');
        await new Promise((r) => setTimeout(r, 500));
        await tab.click('.hud-build-card[data-fac-type="mining_building"]');
        await waitFor(tab, '#hud-placement-bar.active');
        expect(await text(tab, '#pb-hint')).toBe('▶ Click a deposit to place it');
        expect(await frenchInHud(tab, own)).toEqual([]);
        await shoot(tab, `english-surface-${sizeName}`);
        await tab.press('Escape');

        for (const [key, id] of [['1', 'empire'], ['2', 'research'], ['3', 'market'], ['4', 'routes']] as const) {
          await tab.press(key);
          await waitFor(tab, `#hud-fp-${id}.open`);
          // the panel's content has come (the routes panel has none of its own yet)
          const panel = JSON.stringify(`#hud-fp-${id}`);
          if (id !== 'routes') await waitUntil(tab, `!document.querySelector(${panel} + ' .fp-loading') && !/Loading/.test(document.querySelector(${panel})?.textContent ?? '')`, `the ${id} panel's content`, 60_000);
          expect({ id, french: await frenchInHud(tab, own) }).toEqual({ id, french: [] });
        }

        await tab.press('4');

        // the building's interior, opened from its marker: its panel in English too
        await debug(tab, faceFacilitySource(mine));
        await nextFrames(tab, 2);
        const at = await markerPixel(tab, mine);
        await pointerClick(tab, at.x, at.y);
        await waitForDebug(tab, 'vx.InteriorState.active && vx.InteriorState.listStatus === "ready" && vx.CameraTween.lerpToPos === null', 300_000);
        expect(await text(tab, '#base-build-overlay .bb-status-ok')).toBe('✓ Chain complete — producing');
        expect(await text(tab, '#base-build-exit')).toBe('← BACK TO SURFACE');
        const interiorFrench = await tab.evaluate(({ words, own }: { words: string[]; own: string[] }) => {
          // lower case first: a name may be shown in capitals
          let shown = (document.getElementById('base-build-overlay')?.innerText ?? '').toLowerCase();
          for (const name of own) shown = shown.split(name).join(' ');
          return shown.split(/[^\p{L}]+/u).filter((w) => w && (words.includes(w) || /[éèêàçùôîûœ]/.test(w)));
        }, { words: FRENCH_WORDS, own: own.map((name) => name.toLowerCase()) });
        expect(interiorFrench).toEqual([]);
        await shoot(tab, `english-interior-${sizeName}`);
        await tab.press('Escape');
        await waitForDebug(tab, '!vx.InteriorState.active && vx.CameraTween.lerpToPos === null', 300_000);

        // back to French from the HUD, at once: same surface, same camera, no reload
        await tab.evaluate(() => ((window as unknown as { noReloadMark: number }).noReloadMark = 1));
        const camera = () => debug<number[]>(tab, 'vx.RenderContext.camera.position.toArray().map((v) => Math.round(v * 1000))');
        const before = await camera();
        await tab.select('#hud-locale', 'fr');
        await expect.poll(() => text(tab, '.dock-btn[data-action="research"] .dock-label')).toBe('RECHERCHE');
        expect(await text(tab, '#hud-fp-routes .fp-title')).toBe('ROUTES');
        expect(await text(tab, '#pp-enter-surface')).toBe('← SORTIR DE LA SURFACE');
        expect(await text(tab, '.hud-quality-label')).toBe('Qualité');
        expect(await frenchInHud(tab, own)).not.toEqual([]);
        expect(await debug(tab, 'vx.SurfaceState.buildMode')).toBe(true);
        expect(await camera()).toEqual(before);
        expect(await tab.evaluate(() => (window as unknown as { noReloadMark?: number }).noReloadMark ?? null)).toBe(1);
        await shoot(tab, `french-surface-${sizeName}`);
        expect(await tab.evaluate(() => localStorage.getItem('vx_locale'))).toBe('fr');

        // everything the page fetched in this session (pictures, models, the fonts) came from the
        // client's own origin (the program's table in the host) or the game service
        const origin = (url: string) => {
          const u = new URL(url);
          return `${u.protocol}//${u.host}`;
        };
        const fetched = await tab.evaluate(() => performance.getEntriesByType('resource').map((e) => e.name));
        // (WebKit times only what it fetches over the network, not the program's own table)
        if (engineName() === 'chromium') expect(fetched.some((url) => url.endsWith('.woff2'))).toBe(true);
        const allowed = new Set([origin(env.appUrl), origin(env.service.url)]);
        expect([...new Set(fetched.map(origin))].filter((o) => !allowed.has(o))).toEqual([]);
      },
      size,
    ),
  SLOW);
});
