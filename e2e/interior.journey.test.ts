// The interior module editor in both engines (see journey.ts) against the local game service,
// through real pointer events: a click on a mining building's marker opens it, the player places the four module
// types and wires them with three conveyors, reads the complete chain and its rate, leaves and
// comes back to the same layout from the service, and the service's tick fills the warehouse with
// metal plates. A burst of ten quick edits ends with the service holding the list on screen.
// Set VEXMOOR_SCREENSHOT_DIR=docs/screenshots to refresh the committed picture of the editor.
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { describe, expect, test } from 'vitest';
import { planetHotspots } from '@vexmoor/rules/hotspots';
import { buildingOutput, oreRichness } from '@vexmoor/rules/economy';
import { faceFacilitySource } from './markers';
import { promoteAdmin, serviceApi } from './service';
import { debug, markerPixel, newCredentials, nextFrames, pointerClick, registerAndFound, screenshotDir, useJourney, waitForDebug, waitUntil, withTab, type Tab } from './journey';

// a short tick so that the warehouse shows plates within seconds
// The view is drawn only for the picture: the checks read the editor, the scene and the service.
const env = useJourney({ service: { tickMs: 1000 }, page: { view: 'frozen' } });
const { api } = serviceApi(env);
// About three times the longest run of a test here on a busy two-core machine (software drawing).
const SLOW = 330_000;
/** Gives a player plenty of credits through an administrator's reset, whatever modules cost. */
async function richPlayer(username: string): Promise<void> {
  // a new administrator each time: a second attempt must not trip over the first one's account
  const c = newCredentials();
  const adminToken = (await api('POST', '/auth/register', null, { username: c.username, email: c.email, password: c.password })).accessToken as string;
  await promoteAdmin(env.service, c.username);
  await api('POST', '/admin/reset-player', adminToken, { username, resetCreditsTo: 200000 });
}

const tokenOf = (tab: Tab) => tab.evaluate(() => localStorage.getItem('vx_token') as string);
const panelText = (tab: Tab, cls: string) => tab.evaluate((c) => document.querySelector(`#base-build-overlay .${c}`)?.textContent ?? null, cls);

type Row = [string, number, number, number, string | null];
/** A module list reduced to what the player laid out (ids differ between saves). */
const layout = (modules: any[]): Row[] => modules.map((m) => [m.moduleType, m.x, m.z, m.level, m.direction ?? null]);
const onScreen = async (tab: Tab): Promise<Row[]> => layout(await debug<any[]>(tab, 'vx.InteriorState.modulesByFac.get(vx.InteriorState.facilityId) ?? []'));

/** Clicks the mining building's marker with no tool chosen and waits for the editor, its list and the end of the flight. */
async function openByMarker(tab: Tab, facilityId: string): Promise<void> {
  await debug(tab, faceFacilitySource(facilityId));
  await nextFrames(tab, 2);
  const at = await markerPixel(tab, facilityId);
  await pointerClick(tab, at.x, at.y);
  await waitForDebug(tab, `vx.InteriorState.active && vx.InteriorState.facilityId === ${JSON.stringify(facilityId)}`, 60_000);
  await waitForDebug(tab, 'vx.InteriorState.listStatus === "ready" && vx.CameraTween.lerpToPos === null', 300_000);
}

const cellPoint = (tab: Tab, x: number, z: number) => debug<{ x: number; y: number }>(tab, `vx.interior.cellScreenPoint(${x}, ${z})`);

async function clickCell(tab: Tab, x: number, z: number): Promise<void> {
  const at = await cellPoint(tab, x, z);
  await pointerClick(tab, Math.round(at.x), Math.round(at.y));
}

const allSaved = (tab: Tab) => waitForDebug(tab, '!vx.InteriorState.saving && vx.InteriorState.pendingSaves.size === 0', 60_000);

describe('interior editor', () => {
  test('a player opens a mining building from its marker, builds a complete chain, finds it again, and the tick makes metal plates', () =>
    withTab(env, async (tab) => {
      const creds = await registerAndFound(tab, env);
      await richPlayer(creds.username);
      await waitForDebug(tab, 'vx.SystemObjects.planetObjects.length > 0', 120_000);
      await waitForDebug(tab, 'vx.system.texturesReady() && vx.CameraTween.lerpToPos === null', 180_000);
      const token = await tokenOf(tab);

      // a mining building on an ore deposit of the planet with the richest ore
      const planets = await debug<any[]>(tab, 'vx.SystemObjects.planetObjects.map((po) => po.planet)');
      const richness = planets.map((p) => oreRichness(p.resources));
      const onView = await debug<boolean[]>(
        tab,
        '(() => vx.SystemObjects.planetObjects.map((_, i) => { const p = vx.system.planetScreenPoint(i); return !!p && p.x > 120 && p.x < innerWidth - 120 && p.y > 120 && p.y < innerHeight - 120; }))()',
      );
      const index = richness.reduce((best, r, i) => (onView[i] && (best < 0 || r > richness[best]) ? i : best), -1);
      expect(richness[index]).toBeGreaterThan(0);
      const planet = planets[index];
      const ore = planetHotspots(planet).find((h) => h.resourceType === 'metal_ore')!;
      const placed = await api('POST', `/surface/planets/${planet.id}/facilities`, token, { facilityType: 'mining_building', phi: ore.phi, theta: ore.theta });
      const mineId = placed.facility.id as string;
      const warehouseId = (placed.warehouse ?? (await api('GET', `/surface/planets/${planet.id}/facilities`, token)).facilities.find((f: any) => f.facilityType === 'warehouse')).id as string;
      // the warehouse keeps what the building delivers: no sales route takes a share each tick
      for (const route of (await api('GET', '/ships/routes', token)).routes) await api('DELETE', `/ships/routes/${route.id}`, token);
      /**
       * Plates the service's tick adds to the warehouse: the smallest of three rises seen while
       * reading the stock ten times a tick (a rise spans two ticks only when a read is late).
       */
      const platesDelivered = async (): Promise<number> => {
        const plates = async () => ((await api('GET', `/ships/warehouse/${warehouseId}/inventory`, token)).inventory as any[]).find((r) => r.resourceType === 'metal_plate')?.amount ?? 0;
        const rises: number[] = [];
        let last = await plates();
        const deadline = Date.now() + 60_000;
        while (rises.length < 3) {
          if (Date.now() > deadline) throw new Error(`the warehouse's plates rose only by ${JSON.stringify(rises)} in 60 s`);
          await new Promise((r) => setTimeout(r, 100));
          const now = await plates();
          if (now !== last) rises.push(now - last);
          last = now;
        }
        return Math.min(...rises);
      };

      const planetPoint = await debug<{ x: number; y: number }>(tab, `vx.system.planetScreenPoint(${index})`);
      await pointerClick(tab, planetPoint.x, planetPoint.y);
      await waitForDebug(tab, `vx.SurfaceState.buildMode && vx.SurfaceState.facilityMarkers.has(${JSON.stringify(mineId)})`, 180_000);
      await waitForDebug(tab, 'vx.CameraTween.lerpToPos === null', 180_000);

      await openByMarker(tab, mineId);
      expect(await panelText(tab, 'bb-title')).toBe('INTÉRIEUR — Bâtiment minier Nv.1');
      expect(await panelText(tab, 'bb-status-need')).toBe('Manque : Foreuse, Fonderie, Constructeur, Pad drone');
      // without a chain the building still scrapes ore, and the panel says what the tick delivers
      expect(await panelText(tab, 'bb-prod-rate-idle')).toMatch(/^\+\d+\/min$/);
      expect(await panelText(tab, 'bb-prod-reason')).toBe('Sans chaîne complète, le bâtiment ne fait que gratter du minerai.');

      const cells: [string, number, number][] = [
        ['extractor', -2, 0],
        ['foundry', -1, 1],
        ['constructor', 1, 1],
        ['landing_pad', 2, -2],
      ];
      for (const [type, x, z] of cells) {
        await tab.click(`#base-build-overlay [data-tool="${type}"]`);
        await clickCell(tab, x, z);
        await waitForDebug(tab, `vx.InteriorState.activeMeshes.some((m) => m.userData.moduleX === ${x} && m.userData.moduleZ === ${z})`);
      }
      await tab.click('#base-build-overlay [data-tool="conveyor"]');
      expect(await panelText(tab, 'bb-hint')).toBe('Cliquer sur un module source, puis destination');
      for (let i = 0; i < 3; i++) {
        await clickCell(tab, cells[i][1], cells[i][2]);
        expect(await panelText(tab, 'bb-conv-pending')).toBe(`Source (${cells[i][1]}, ${cells[i][2]}) — cliquer sur destination`);
        await clickCell(tab, cells[i + 1][1], cells[i + 1][2]);
        await waitForDebug(tab, `vx.InteriorState.conveyorFrom === null`);
      }
      // a second conveyor out of the drill is refused
      await clickCell(tab, -2, 0);
      await clickCell(tab, 1, 1);
      await waitUntil(tab, `document.getElementById('game-notice')?.textContent === 'Ce module a déjà un convoyeur sortant.'`, 'the refusal of a second conveyor');

      await allSaved(tab);
      const built = await onScreen(tab);
      // One drill without a transport route digs 4 × richness × ½ ore a tick, rounded down: one
      // ore at most on any planet (richness below 1), and a foundry needs two for an ingot. That
      // ore reaches the warehouse as ore, and the panel says so rather than "+0/min".
      const stored0 = (await api('GET', `/surface/facilities/${mineId}/interior`, token)).modules;
      const orePerTick = buildingOutput({ modules: stored0, richness: richness[index], linked: false, techs: [] }).metal_ore ?? 0;
      const rows = await tab.evaluate(() => Array.from(document.querySelectorAll('#base-build-overlay .bb-prod-row'), (r) => r.textContent));
      if (orePerTick > 0) {
        expect(await panelText(tab, 'bb-status-ok')).toBe('✓ Chaîne complète — production active');
        expect(rows).toEqual([`Minerai métal+${12 * orePerTick}/min`]);
        // the detail line gives the figure of the row above it, so the two never disagree
        expect(await panelText(tab, 'bb-prod-detail')).toBe(`${orePerTick}/tick · 1 foreuse(s) nv.1`);
      } else {
        expect(await panelText(tab, 'bb-status-need')).toBe('✓ Chaîne complète — aucune production');
        expect(await panelText(tab, 'bb-prod-reason')).not.toBeNull();
      }
      expect(built.filter((r) => r[0] === 'conveyor')).toEqual([
        ['conveyor', 48, 50, 1, '-1,1'],
        ['conveyor', 49, 51, 1, '1,1'],
        ['conveyor', 51, 51, 1, '2,-2'],
      ]);
      expect(layout((await api('GET', `/surface/facilities/${mineId}/interior`, token)).modules)).toEqual(built);

      // leave through the panel, come back through the marker: the same layout, from the service
      await tab.click('#base-build-exit');
      await waitForDebug(tab, '!vx.InteriorState.active && vx.CameraTween.lerpToPos === null', 300_000);
      expect(await tab.evaluate(() => document.getElementById('base-build-overlay')!.hidden)).toBe(true);
      await waitForDebug(tab, `vx.SurfaceState.facilityMarkers.has(${JSON.stringify(mineId)})`);
      await openByMarker(tab, mineId);
      expect(await onScreen(tab)).toEqual(built);
      expect(await debug<number>(tab, 'vx.InteriorState.activeMeshes.length')).toBe(7);
      expect(await panelText(tab, 'bb-status-ok')).toBe('✓ Chaîne complète — production active');

      // ten quick edits, without waiting for any answer: the service ends with the list on screen
      const burst: [number, number][] = [[-3, -3], [-2, -3], [-1, -3], [0, -3], [1, -3], [2, -3], [3, -3], [-3, 3], [-2, 3], [-1, 3]];
      const points = [];
      for (const [x, z] of burst) points.push(await cellPoint(tab, x, z));
      for (const p of points) await pointerClick(tab, Math.round(p.x), Math.round(p.y));
      await waitForDebug(tab, 'vx.InteriorState.modulesByFac.get(vx.InteriorState.facilityId).length === 17', 60_000);
      await allSaved(tab);
      const final = await onScreen(tab);
      expect(final).toHaveLength(17);
      const stored = (await api('GET', `/surface/facilities/${mineId}/interior`, token)).modules;
      expect(layout(stored)).toEqual(final);
      // the panel announces what the service's tick then delivers, twelve 5 s ticks a minute
      const perTick = await platesDelivered();
      expect(perTick).toBeGreaterThan(0);
      expect(await panelText(tab, 'bb-prod-rate-ok')).toBe(`+${12 * perTick}/min`);

      // the picture: a producing chain, the ghost of a drill under the pointer, the panel
      await tab.click('#base-build-overlay [data-tool="extractor"]');
      const free = await cellPoint(tab, 0, -2);
      for (let i = 0; i <= 4; i++) await tab.mouseMove(Math.round(free.x + ((4 - i) * 20) / 4), Math.round(free.y + ((4 - i) * 10) / 4));
      await waitForDebug(tab, 'vx.InteriorState.bbGhostMesh && vx.InteriorState.bbGhostMesh.visible && vx.InteriorState.bbGhostMesh.position.x === 0 && vx.InteriorState.bbGhostMesh.position.z === -2');
      await nextFrames(tab, 2);
      writeFileSync(join(screenshotDir(), tab.engine === 'host' ? 'host-interior-editor.png' : 'interior-editor.png'), await tab.screenshot());

    }), SLOW);
});
