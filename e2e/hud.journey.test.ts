// The HUD in both engines (see journey.ts): the top bar after founding a company (credits, and
// a hostile company name shown as text), the keyboard, and sign-out then sign-in in the same
// page with exactly one HUD and one realtime connection.
import { describe, expect, test } from 'vitest';
import {
  count,
  debug,
  login,
  openSockets,
  recording,
  registerAndFound,
  text,
  useJourney,
  visible,
  waitFor,
  waitUntil,
  withTab,
  type Tab,
} from './journey';

const env = useJourney({ page: { view: 'frozen' } });

// The 3D view draws in software in both engines and its cost grows with the window: the
// smallest window the host allows.
const SMALL = { width: 1024, height: 600 };
// Software drawing on a busy two-core machine can take seconds per frame.
const SLOW = 90_000;

const HOSTILE = '<img src=x onerror="window.__injected=1;alert(1)">';

/** Waits until the economy refresh has written the credits into the top bar. */
async function creditsShown(tab: Tab): Promise<string> {
  return waitUntil(
    tab,
    `(() => { const cell = document.getElementById('hud-res-credits'); return !!cell && cell.textContent !== '—' && cell.textContent; })()`,
    'the credits in the top bar',
    120_000,
  );
}

const openPanels = (tab: Tab) =>
  tab.evaluate(() => Array.from(document.querySelectorAll('.hud-float-panel.open')).map((p) => p.id.replace('hud-fp-', '')));

/** How many of each HUD piece the document holds. */
const hudCounts = (tab: Tab) =>
  tab.evaluate(() =>
    ['.hud-topbar', '#hud-planet-bar', '#hud-planet-panel', '.hud-dock', '.hud-dock-glow', '.hud-float-panel', '#hud-build-palette', '#hud-placement-bar'].map(
      (s) => document.querySelectorAll(s).length,
    ),
  );

describe('top bar', () => {
  test('shows the new company\'s credits in the French format and a hostile company name as text', () =>
    withTab(
      env,
      async (tab) => {
        await registerAndFound(tab, env, { company: HOSTILE });
        const shown = await creditsShown(tab);
        // a new company starts with 1000 credits: thousands grouped by a narrow no-break space
        expect(await debug<number>(tab, 'vx.SessionState.ecoState.company.credits')).toBe(1000);
        expect(shown).toBe('1\u202f000');

        await expect.poll(() => text(tab, '#hud-player-name')).toBe(HOSTILE);
        expect(await debug(tab, 'vx.SessionState.ecoState.company.name')).toBe(HOSTILE);
        expect(await text(tab, '#hud-player-avatar')).toBe('<');
        // markup in the name would have made its element as the name was written: with none in
        // the page, no handler of it can run later
        expect(await count(tab, 'img[src="x"]')).toBe(0);
        expect(await tab.evaluate(() => (window as unknown as { __injected?: number }).__injected ?? null)).toBeNull();
        expect((await recording(tab)).dialogs).toEqual([]);
        expect(await visible(tab, '#hp-admin-btn')).toBe(false);
        expect(await hudCounts(tab)).toEqual([1, 1, 1, 1, 1, 4, 1, 1]);
      },
      SMALL,
    ),
  SLOW);
});

describe('keyboard', () => {
  test('keys 1 to 4 switch the one open panel, Escape closes it, typing in a field does nothing', () =>
    withTab(
      env,
      async (tab) => {
        await registerAndFound(tab, env);
        await creditsShown(tab);
        const steps: [string, string[]][] = [
          ['1', ['empire']],
          ['2', ['research']],
          ['3', ['market']],
          ['4', ['routes']],
          ['4', []],
          ['3', ['market']],
          ['Escape', []],
          ['Escape', []],
          ['5', []],
        ];
        for (const [key, open] of steps) {
          await tab.press(key);
          expect({ key, open: await openPanels(tab) }).toEqual({ key, open });
        }
        expect(await visible(tab, '#hud-fp-market')).toBe(false);
        await tab.press('2');
        await expect.poll(() => visible(tab, '#hud-fp-research')).toBe(true);
        await tab.press('Escape');

        await tab.evaluate(() => {
          const field = document.createElement('input');
          field.id = 'probe-field';
          field.style.cssText = 'position:fixed;top:300px;left:300px;z-index:500';
          document.body.append(field);
        });
        await tab.fill('#probe-field', '');
        await tab.type('#probe-field', '1234');
        expect(await tab.evaluate(() => (document.getElementById('probe-field') as HTMLInputElement).value)).toBe('1234');
        expect(await openPanels(tab)).toEqual([]);
      },
      SMALL,
    ),
  SLOW);
});

describe('sign-out and sign-in', () => {
  test('logout ends the session and leaves no HUD; the next sign-in in the same page builds one HUD and one realtime link with the new token', () =>
    withTab(
      env,
      async (tab) => {
        // through the screens: the page's first realtime link then opens after the recorder is in
        // place (a sign-in through REST may connect before the host's recorder is installed)
        const creds = await registerAndFound(tab, { ...env, signIn: 'screens' });
        await creditsShown(tab);
        await expect.poll(async () => (await openSockets(tab)).length).toBe(1);
        const firstToken = await tab.evaluate(() => localStorage.getItem('vx_token'));
        await tab.evaluate(() => {
          (window as unknown as { __samePage?: boolean }).__samePage = true;
        });
        await tab.press('1');

        await tab.click('#hp-logout-btn');
        await waitFor(tab, '.login-screen');
        expect(await tab.evaluate(() => document.querySelector('.login-tab.active')?.getAttribute('data-tab'))).toBe('login');
        expect(await tab.evaluate(() => localStorage.getItem('vx_token'))).toBeNull();
        expect(await hudCounts(tab)).toEqual([0, 0, 0, 0, 0, 0, 0, 0]);
        expect(await tab.evaluate(() => document.body.className)).toBe('');
        expect(await debug(tab, 'vx.SessionState.autoRefreshTimer === null && vx.SessionState.warehouseRefreshTimer === null')).toBe(true);
        await expect.poll(async () => (await openSockets(tab)).length).toBe(0);
        // keys on the sign-in screen reach no HUD
        await tab.press('1');
        expect(await count(tab, '.hud-float-panel')).toBe(0);

        await login(tab, null, creds);
        await creditsShown(tab);
        const secondToken = await tab.evaluate(() => localStorage.getItem('vx_token'));
        expect(secondToken).toBeTruthy();
        expect(secondToken).not.toBe(firstToken);
        expect(await tab.evaluate(() => (window as unknown as { __samePage?: boolean }).__samePage)).toBe(true);
        expect(await hudCounts(tab)).toEqual([1, 1, 1, 1, 1, 4, 1, 1]);
        expect(await text(tab, '#hud-player-name')).toBe(creds.company);
        await expect.poll(async () => (await openSockets(tab)).length).toBe(1);
        await expect
          .poll(async () => (await openSockets(tab))[0]?.sent.some((frame) => frame.startsWith('40') && frame.includes(secondToken!)))
          .toBe(true);
        const [open] = await openSockets(tab);
        expect(open.sent.some((frame) => frame.includes(firstToken!))).toBe(false);
        expect(await debug(tab, 'vx.realtime.lists.surfaceUpdate.listeners.length')).toBe(1);
        // with two key handlers the panel would open and close again at once
        await tab.press('1');
        expect(await openPanels(tab)).toEqual(['empire']);
        await tab.press('1');
        expect(await openPanels(tab)).toEqual([]);
      },
      SMALL,
    ),
  SLOW);
});
