// A long outage in both engines (see journey.ts): the game service stops for longer than the
// realtime channel's first ten attempts take, then comes back on the same port. The top bar says
// the service is away and an action that fails for that reason says so; once it is back the line
// goes, the channel is up again without a new sign-in, an ally sees the player online again and
// the page hears the ally's surface changes. The top bar's line is kept as a picture under the
// screenshot folder (VEXMOOR_SCREENSHOT_DIR=docs/screenshots to refresh it).
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { io, type Socket } from 'socket.io-client';
import { describe, expect, test } from 'vitest';
import { planetHotspots } from '@vexmoor/rules/hotspots';
import { newCredentials, serviceApi, signUp } from './service';
import { debug, engineName, recording, registerAndFound, screenshotDir, text, useJourney, visible, waitFor, waitUntil, withTab } from './journey';

const env = useJourney({ service: { own: true }, page: { view: 'frozen' } });
const { api } = serviceApi(env);
const SMALL = { width: 1024, height: 600 };
/**
 * Longer than ten attempts of a channel that gives up: 1 s doubling up to 5 s between attempts,
 * each up to half as long again, about 45 s in all.
 */
const OUTAGE_MS = 55_000;

/** The ally's own realtime connection, from this test, asking for the empire's members. */
function allyMembers(socket: Socket): Promise<{ username: string; online: boolean }[]> {
  return new Promise((resolve) => socket.emit('request_state', (answer: { members?: { username: string; online: boolean }[] }) => resolve(answer?.members ?? [])));
}

describe('a long outage', () => {
  test('the player is told while the service is away; presence and surface updates come back without signing in', () =>
    withTab(
      env,
      async (tab) => {
        const creds = await registerAndFound(tab, env);
        const token = await tab.evaluate(() => localStorage.getItem('vx_token') as string);
        // an ally in the player's empire, with a realtime connection of its own
        const invite = await api('POST', '/coop/invite', token);
        const ally = newCredentials();
        const allyToken = await signUp(env.service.url, ally);
        await api('POST', `/coop/join/${encodeURIComponent(invite.token)}`, allyToken);
        const socket = io(env.service.url, { transports: ['websocket'], auth: { token: allyToken }, reconnectionDelay: 500, reconnectionDelayMax: 1000 });
        try {
          await waitUntil(tab, `window.vxDebug.realtime.connected()`, 'the page on the realtime channel', 60_000);
          await expect.poll(async () => socket.connected, { timeout: 30_000 }).toBe(true);
          await expect.poll(async () => (await allyMembers(socket)).find((m) => m.username === creds.username)?.online, { timeout: 30_000 }).toBe(true);
          expect(await visible(tab, '#hud-connection')).toBe(false);

          await env.service.stop({ keepData: true });
          // the channel drops at once; the next economy refresh (every 5 s) finds nobody either
          await waitFor(tab, '#hud-connection', 30_000);
          await expect.poll(() => text(tab, '#hud-connection'), { timeout: 30_000 }).toBe('Service injoignable — nouvel essai…');
          // a research asked for now says why it fails
          await tab.press('2');
          await waitFor(tab, '#research-content .rt-node[data-tech-id="basic_transport"]');
          await tab.click('#research-content .rt-node[data-tech-id="basic_transport"]');
          await waitUntil(tab, `document.getElementById('game-notice')?.textContent === 'Service de jeu injoignable : vérifie la connexion, puis réessaie.'`, 'the notice of the failed research', 30_000);
          await tab.press('2');
          writeFileSync(join(screenshotDir(), engineName() === 'host' ? 'host-connection-lost.png' : 'connection-lost.png'), await tab.screenshot());
          await new Promise((r) => setTimeout(r, OUTAGE_MS));

          await env.service.start();
          // back without a sign-in: the channel, the line gone, the ally sees the player online
          await waitUntil(tab, `window.vxDebug.realtime.connected()`, 'the page back on the realtime channel', 60_000);
          await waitUntil(tab, `document.getElementById('hud-connection')?.hidden === true`, 'the connection line gone', 30_000);
          expect(await debug(tab, 'vx.SessionState.ecoState?.company?.name')).toBe(creds.company);
          await expect.poll(async () => socket.connected, { timeout: 30_000 }).toBe(true);
          await expect.poll(async () => (await allyMembers(socket)).find((m) => m.username === creds.username)?.online, { timeout: 30_000 }).toBe(true);
          // one connection at a time, however many attempts were made
          const open = (await recording(tab)).sockets.filter((s) => s.open);
          expect(open).toHaveLength(1);

          // the ally builds: the page hears it
          const system = await api('GET', '/world/system/1', allyToken);
          const planet = system.rings.flatMap((r: any) => r.planets).find((p: any) => planetHotspots(p).some((h) => h.resourceType === 'metal_ore'));
          const ore = planetHotspots(planet).find((h) => h.resourceType === 'metal_ore')!;
          const planetId = planet.id as string;
          const heard = () => recording(tab).then((r) => r.sockets.some((s) => s.open && s.received.some((f) => f.includes('surface_update') && f.includes(planetId))));
          expect(await heard()).toBe(false);
          await api('POST', `/surface/planets/${planetId}/facilities`, allyToken, { facilityType: 'mining_building', phi: ore.phi, theta: ore.theta });
          await expect.poll(heard, { timeout: 30_000 }).toBe(true);
        } finally {
          socket.close();
        }
      },
      SMALL,
    ),
  // the outage, the reconnection's back-off and software drawing: about three times the longest run
  300_000);
});
