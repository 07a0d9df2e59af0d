// The empire panel in Chromium against the local game service: an invitation generated and
// copied on one player's panel brings a second player into the empire; both are shown online;
// the second entering a planet's surface reads "Sur <planet>" on the first's panel; a second code lets a third player join from the sign-in screen. Set
// VEXMOOR_SCREENSHOT_DIR to keep the picture of the panel (docs/screenshots/empire-panel.png).
import { join } from 'node:path';
import { describe, expect, test } from 'vitest';
import {
  debug,
  newCredentials,
  newPage,
  openClient,
  registerAndFound,
  screenshotDir,
  useServiceAndBrowser,
  waitForDebug,
  serviceApi,
  type Page,
} from './harness';

const env = useServiceAndBrowser({}, { view: 'frozen' });
const { api } = serviceApi(env);
const SLOW = 200_000;
// the second player's view only has to be clicked, not looked at: a small window draws faster
const SMALL = { width: 800, height: 500 };

const tokenOf = (page: Page) => page.evaluate(() => localStorage.getItem('vx_token') as string);

/** Each member row of the open panel as [online, name, activity, role]. */
const memberRows = (page: Page) =>
  page.$$eval('#empire-member-list .em-row', (rows) =>
    rows.map((r) => [
      r.querySelector('.em-dot')!.classList.contains('online'),
      r.querySelector('.em-name')!.textContent,
      r.querySelector('.em-activity')?.textContent ?? '',
      r.querySelector('.em-role')!.textContent,
    ]),
  );

/** Opens the empire panel with its dock button (closing it first when open) and waits for the members. */
async function reopenEmpire(page: Page): Promise<void> {
  if (await page.locator('#hud-fp-empire.open').count()) await page.click('#hud-fp-empire .fp-close');
  await page.click('.hud-dock .dock-btn[data-action="empire"]');
  await page.waitForSelector('#hud-fp-empire.open');
  await page.waitForFunction(() => document.getElementById('empire-member-list')?.textContent !== 'Chargement…');
}

/** Generates an invitation on the open panel and returns the code shown. */
async function generateCode(page: Page): Promise<string> {
  const before = (await page.textContent('#empire-invite-token')) ?? '';
  await page.click('#empire-invite-btn');
  await page.waitForFunction((old) => {
    const t = document.getElementById('empire-invite-token')?.textContent ?? '';
    return t !== '' && t !== old;
  }, before);
  return (await page.textContent('#empire-invite-token'))!;
}

describe('empire panel', () => {
  test('invite, presence, whereabouts, and a join from the sign-in screen', async () => {
    const owner = await newPage(env.browser);
    const second = await newPage(env.browser, SMALL);
    const third = await newPage(env.browser, SMALL);
    for (const p of [owner, second, third]) p.setDefaultTimeout(120_000);
    try {
      const ownerCreds = await registerAndFound(owner, env.service.url);
      const secondCreds = await registerAndFound(second, env.service.url);
      await owner.context().grantPermissions(['clipboard-read', 'clipboard-write'], { origin: env.service.url });

      // the owner's panel: alone, online, CHEF; an invitation copied to the clipboard
      await reopenEmpire(owner);
      expect(await memberRows(owner)).toEqual([[true, ownerCreds.username, '', 'CHEF']]);
      const code = await generateCode(owner);
      expect(code).toMatch(/\S{16,}/);
      await owner.click('#empire-copy-btn');
      await owner.waitForSelector('#empire-copy-ok:not(.hidden)');
      expect(await owner.evaluate(() => navigator.clipboard.readText())).toBe(code);
      await owner.waitForSelector('#empire-copy-ok.hidden', { state: 'attached', timeout: 5000 });

      // the second player joins with that code; both are listed online
      await api('POST', `/coop/join/${encodeURIComponent(code)}`, await tokenOf(second));
      await waitForDebug(second, 'vx.realtime.connected()');
      await reopenEmpire(owner);
      expect(await memberRows(owner)).toEqual([
        [true, ownerCreds.username, '', 'CHEF'],
        [true, secondCreds.username, '', 'MEMBRE'],
      ]);
      await reopenEmpire(second);
      expect((await memberRows(second)).map((r) => r[0])).toEqual([true, true]);

      // the second player closes the panel and enters a planet's surface with a real click on a
      // planet that nothing of the HUD covers
      await second.click('#hud-fp-empire .fp-close');
      await waitForDebug(second, 'vx.SystemObjects.planetObjects.length > 0 && vx.system.texturesReady() && vx.CameraTween.lerpToPos === null', 180_000);
      const target = await debug<{ x: number; y: number; name: string }>(second, (vx) => {
        const canvas = vx.RenderContext.renderer.domElement;
        for (const po of vx.SystemObjects.planetObjects) {
          const at = vx.system.planetScreenPoint(vx.SystemObjects.planetObjects.indexOf(po));
          if (at && document.elementFromPoint(at.x, at.y) === canvas) return { ...at, name: po.planet.name };
        }
        throw new Error('no planet in the open');
      });
      await second.mouse.click(target.x, target.y);
      await waitForDebug(second, 'vx.SurfaceState.buildMode');
      // (how fast it arrives is measured by e2e/bench/presence.bench.ts, not on a shared machine here)
      await owner.waitForFunction((name) => document.getElementById('empire-member-list')?.textContent?.includes(`Sur ${name}`), target.name, { timeout: 30_000 });
      expect(await memberRows(owner)).toEqual([
        [true, ownerCreds.username, '', 'CHEF'],
        [true, secondCreds.username, `Sur ${target.name}`, 'MEMBRE'],
      ]);
      await owner.screenshot({ path: join(screenshotDir(), 'empire-panel.png'), animations: 'disabled', timeout: 120_000 });

      // the second player signs out: the owner sees the dot turn grey
      await debug(second, 'vx.signOut()');
      await owner.waitForFunction(() => document.querySelectorAll('#empire-member-list .em-dot.online').length === 1, undefined, { timeout: 10_000 });

      // a third player joins from the sign-in screen with a fresh code
      const code2 = await generateCode(owner);
      const thirdCreds = newCredentials();
      await api('POST', '/auth/register', null, { username: thirdCreds.username, email: thirdCreds.email, password: thirdCreds.password });
      await openClient(third, env.service.url);
      await third.click('.login-tab[data-tab="join"]');
      await third.fill('#join-email', thirdCreds.email);
      await third.fill('#join-pass', thirdCreds.password);
      await third.fill('#join-token', code2);
      await third.click('#btn-join');
      await third.waitForSelector('#inp-company, .main-layout');
      await reopenEmpire(owner);
      expect((await memberRows(owner)).map((r) => [r[1], r[3]])).toEqual([
        [ownerCreds.username, 'CHEF'],
        [secondCreds.username, 'MEMBRE'],
        [thirdCreds.username, 'MEMBRE'],
      ]);
      // a used code is refused
      await api('POST', `/coop/join/${encodeURIComponent(code2)}`, await tokenOf(third)).then(
        () => expect.unreachable('a used code must be refused'),
        (err: Error) => expect(err.message).toMatch(/404/),
      );
    } finally {
      for (const p of [owner, second, third]) await p.context().close();
    }
  }, SLOW);
});
