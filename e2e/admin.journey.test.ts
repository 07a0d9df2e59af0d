// The administrator's player reset in both engines (see journey.ts). Inside the desktop host the
// page's confirmation is the host's own, answered asynchronously; each engine answers every
// confirmation the one way it was started with, so the file starts one engine that accepts and
// one that refuses: the reset to 1600 credits after a confirmation, and a refusal that sends
// nothing.
import { describe, expect, test } from 'vitest';
import { planetHotspots } from '@vexmoor/rules/hotspots';
import { promoteAdmin, serviceApi } from './harness';
import { debug, newCredentials, openApp, recording, submitRegistration, text, useJourney, waitFor, waitForDebug, waitUntil, withTab, type JourneyEnv, type Tab } from './journey';

const SMALL = { width: 1024, height: 600 };
// Software drawing on a busy two-core machine can take seconds per frame.
const SLOW = 90_000;

/** The service's REST interface of one engine's environment. */
const apiOf = (env: JourneyEnv) => serviceApi(env).api;

/** A player made through the service alone, with a company. */
async function playerWithCompany(env: JourneyEnv): Promise<{ username: string; token: string }> {
  const c = newCredentials();
  const token = (await apiOf(env)('POST', '/auth/register', null, { username: c.username, email: c.email, password: c.password })).accessToken as string;
  await apiOf(env)('POST', '/economy/company', token, { name: c.company });
  return { username: c.username, token };
}

/** The administrator signed in through the screens, the reset panel open on `victim`. */
async function adminPanelOn(tab: Tab, env: JourneyEnv, victim: string): Promise<void> {
  // registered through the screens, made an administrator by the operator before founding
  // (a new name each time: a second attempt of a test must not find the first one's account)
  const creds = newCredentials();
  await openApp(tab, env);
  await submitRegistration(tab, creds);
  await waitFor(tab, '#inp-company');
  await promoteAdmin(env.service, creds.username);
  await tab.fill('#inp-company', creds.company);
  await tab.click('#btn-create-company');
  await waitFor(tab, '.main-layout');
  await waitFor(tab, '#hp-admin-btn:not(.hidden)');
  await tab.click('#hp-admin-btn');
  await waitFor(tab, '.adm-panel');
  await tab.fill('#admin-target', victim);
}

/** From now on, keeps the body of every reset request the page sends (read with `resetRequests`). */
const watchResets = (tab: Tab) =>
  tab.evaluate(() => {
    const sent: unknown[] = [];
    (window as unknown as { __resets: unknown[] }).__resets = sent;
    const original = window.fetch;
    window.fetch = (input: RequestInfo | URL, init?: RequestInit) => {
      if (String(input instanceof Request ? input.url : input).endsWith('/api/admin/reset-player')) sent.push(JSON.parse(String(init?.body ?? 'null')));
      return original.call(window, input, init);
    };
  });
const resetRequests = (tab: Tab) => tab.evaluate(() => (window as unknown as { __resets: unknown[] }).__resets);

describe('player reset, confirmed', () => {
  const env = useJourney({ dialogs: 'accept', page: { view: 'frozen' } });

  test('the administrator resets another player to 1600 credits and no facilities after confirming', () =>
    withTab(
      env,
      async (tab) => {
        const victim = await playerWithCompany(env);
        await adminPanelOn(tab, env, victim.username);
        const adminToken = await tab.evaluate(() => localStorage.getItem('vx_token') as string);
        // give the victim something to lose: credits, then a building
        await apiOf(env)('POST', '/admin/reset-player', adminToken, { username: victim.username, resetCreditsTo: 100000 });
        await waitForDebug(tab, 'vx.SystemObjects.planetObjects.length > 0', 120_000);
        const planets = await debug<{ id: string; resources: { resourceType: string }[] }[]>(tab, 'vx.SystemObjects.planetObjects.map((po) => po.planet)');
        const orePlanet = planets.find((p) => p.resources.some((r) => r.resourceType === 'metal_ore'))!;
        const ore = planetHotspots(orePlanet as never).find((h) => h.resourceType === 'metal_ore')!;
        await apiOf(env)('POST', `/surface/planets/${orePlanet.id}/facilities`, victim.token, { facilityType: 'mining_building', phi: ore.phi, theta: ore.theta });
        expect((await apiOf(env)('GET', `/surface/planets/${orePlanet.id}/facilities`, victim.token)).facilities.length).toBeGreaterThan(0);

        await watchResets(tab);
        await tab.click('#admin-starter-1500');
        await waitUntil(tab, `document.querySelector('.adm-feedback')?.textContent.includes('OK: ${victim.username} reset.')`, 'the reset feedback');
        expect(await text(tab, '.adm-feedback')).toContain('Credits apres reset: 1600');
        expect((await recording(tab)).dialogs).toEqual([`confirm: Confirmer reset admin de ${victim.username} (credits=1600, wipeLog=non) ?`]);
        expect(await resetRequests(tab)).toEqual([{ username: victim.username, resetCreditsTo: 1600, wipeActionLog: false }]);

        // The service agrees: 1600 credits and no facilities anywhere.
        expect((await apiOf(env)('GET', '/economy/state', victim.token)).company.credits).toBe(1600);
        for (const planet of planets) {
          expect((await apiOf(env)('GET', `/surface/planets/${planet.id}/facilities`, victim.token)).facilities).toEqual([]);
        }
      },
      SMALL,
    ), SLOW);
});

describe('player reset, refused', () => {
  const env = useJourney({ dialogs: 'dismiss', page: { view: 'frozen' } });

  test('a refusal sends nothing and shows no feedback', () =>
    withTab(
      env,
      async (tab) => {
        const victim = await playerWithCompany(env);
        const before = (await apiOf(env)('GET', '/economy/state', victim.token)).company.credits;
        await adminPanelOn(tab, env, victim.username);
        await watchResets(tab);
        await tab.click('#admin-starter-1500');
        // the host answers the confirmation through a promise: once the refusal is back, the
        // reset has returned without a request (the page's next task runs after it)
        await waitUntil(tab, `window.__vxRecorder.answers.length > 0`, 'the answer to the confirmation');
        expect((await recording(tab)).answers).toEqual([false]);
        expect((await recording(tab)).dialogs).toEqual([`confirm: Confirmer reset admin de ${victim.username} (credits=1600, wipeLog=non) ?`]);
        expect(await resetRequests(tab)).toEqual([]);
        expect(await tab.evaluate(() => document.querySelectorAll('.adm-feedback').length)).toBe(0);
        expect((await apiOf(env)('GET', '/economy/state', victim.token)).company.credits).toBe(before);
      },
      SMALL,
    ), SLOW);
});
