// Sign-in, registration with its refusals, company setup and the language switch, end to end
// against the local game service, in both engines (see journey.ts).
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { PNG } from 'pngjs';
import { describe, expect, test } from 'vitest';
import {
  apiRequests,
  debug,
  newCredentials,
  openApp,
  openSockets,
  recording,
  registerAndFound,
  screenshotDir,
  submitRegistration,
  text,
  useJourney,
  value,
  visible,
  waitFor,
  withTab,
  type Tab,
} from './journey';

const env = useJourney({ page: { signIn: 'screens', view: 'frozen' } });

const clearStorage = (tab: Tab) => tab.evaluate(() => localStorage.clear());
const storedToken = (tab: Tab) => tab.evaluate(() => localStorage.getItem('vx_token'));

/** Luminance (0 to 255) of every pixel inside a box of a PNG screenshot, in ascending order. */
function lumas(png: Buffer, box: { x: number; y: number; width: number; height: number }): number[] {
  const img = PNG.sync.read(png);
  const out: number[] = [];
  for (let y = Math.ceil(box.y); y < Math.floor(box.y + box.height); y++) {
    for (let x = Math.ceil(box.x); x < Math.floor(box.x + box.width); x++) {
      const i = (y * img.width + x) * 4;
      out.push(0.2126 * img.data[i] + 0.7152 * img.data[i + 1] + 0.0722 * img.data[i + 2]);
    }
  }
  return out.sort((a, b) => a - b);
}

describe('first screen', () => {
  test('without a token the login tab opens and nothing is asked of the service', () =>
    withTab(env, async (tab) => {
      await openApp(tab, env);
      expect(await visible(tab, '#form-login')).toBe(true);
      expect(await visible(tab, '#form-register')).toBe(false);
      expect(await visible(tab, '#form-join')).toBe(false);
      expect(await tab.evaluate(() => document.querySelector('.login-tab.active')?.getAttribute('data-tab'))).toBe('login');
      // The start has shown its screen, its last step. A request it sent would be under way or
      // done: one of the page's own sent now is answered after it has left.
      await tab.evaluate((origin) => fetch(`${origin}/api/research`).then((r) => r.text()), env.service.url);
      await expect.poll(() => apiRequests(tab)).toEqual([expect.stringMatching(/\/api\/research$/)]);
      expect((await recording(tab)).sockets).toEqual([]);
    }));

  test.each([
    [1280, 800, 'signin.png'],
    [1024, 600, 'signin-1024x600.png'],
  ])('at %ix%i every tab label stays on one line inside the box, in both languages; the language selector is dark with light text', (width, height, picture) =>
    withTab(
      env,
      async (tab) => {
        await openApp(tab, env);
        for (const locale of ['fr', 'en']) {
          if (locale === 'en') {
            await tab.select('#sel-locale-login', 'en');
            await waitFor(tab, '.login-tab');
          }
          const layout = await tab.evaluate(() => {
            const row = document.querySelector('.login-tabs')!;
            const tabs = Array.from(document.querySelectorAll<HTMLElement>('.login-tab')).map((t) => {
              const range = document.createRange();
              range.selectNodeContents(t);
              return { label: t.textContent, lines: new Set(Array.from(range.getClientRects()).map((r) => Math.round(r.top))).size };
            });
            return { tabs, overflow: row.scrollWidth - row.clientWidth };
          });
          const labels = locale === 'fr' ? ['Connexion', 'Créer un compte', 'Rejoindre'] : ['Sign in', 'Create an account', 'Join'];
          expect(layout.tabs).toEqual(labels.map((label) => ({ label, lines: 1 })));
          expect(layout.overflow).toBeLessThanOrEqual(0);
        }
        // what the engine draws for the selector: a dark box, like the page, with text that
        // stands out from it
        const box = await tab.evaluate(() => {
          const r = document.getElementById('sel-locale-login')!.getBoundingClientRect();
          return { x: r.x + 2, y: r.y + 2, width: r.width - 4, height: r.height - 4 };
        });
        await tab.evaluate(() => (document.activeElement as HTMLElement | null)?.blur());
        const inside = lumas(await tab.screenshot(), box);
        const background = inside[Math.floor(inside.length / 2)];
        expect(background).toBeLessThan(70);
        expect(inside[inside.length - 1] - background).toBeGreaterThan(90);
        await tab.select('#sel-locale-login', 'fr');
        await waitFor(tab, '.login-tab');
        writeFileSync(join(screenshotDir(), tab.engine === 'host' ? `host-${picture}` : picture), await tab.screenshot());
      },
      { width, height },
    ));
});

describe('registration and company setup', () => {
  test('a new player registers, founds a company and reaches the main layout with one realtime link', () =>
    withTab(env, async (tab) => {
      const creds = newCredentials();
      await openApp(tab, env);
      await submitRegistration(tab, creds);
      await waitFor(tab, '#inp-company');
      // no realtime link before the main layout
      expect((await recording(tab)).sockets).toEqual([]);
      expect(await storedToken(tab)).toBeTruthy();

      await tab.fill('#inp-company', '   ');
      await tab.click('#btn-create-company');
      expect(await text(tab, '#setup-error')).toBe('Entre un nom pour ta company.');

      await tab.fill('#inp-company', creds.company);
      await tab.press('Enter', '#inp-company');
      await waitFor(tab, '.main-layout #tab-map');
      for (const id of ['admin-overlay', 'tutorial-overlay', 'base-build-overlay']) {
        expect(await visible(tab, `.content-area > #${id}`)).toBe(false);
      }
      await expect.poll(() => debug(tab, 'vx.SessionState.ecoState && vx.SessionState.ecoState.company.name')).toBe(creds.company);
      expect(await debug(tab, 'vx.SessionState.autoRefreshTimer !== null && vx.SessionState.warehouseRefreshTimer !== null')).toBe(true);
      await expect.poll(async () => (await openSockets(tab)).length).toBe(1);
      await expect.poll(async () => (await recording(tab)).console.includes('log: [WS] Connected')).toBe(true);
    }));

  test('a returning player with a stored token goes straight to the main layout', () =>
    withTab(env, async (tab) => {
      await registerAndFound(tab, env);
      await tab.reload();
      await waitFor(tab, '.main-layout');
      expect(await visible(tab, '.login-screen')).toBe(false);
    }));

  test.each([
    { name: 'a field left empty', fill: { username: '' }, confirm: undefined, message: 'Il manque : pseudo.' },
    { name: 'an empty confirmation', fill: {}, confirm: '', message: 'Les mots de passe ne correspondent pas.' },
    { name: 'passwords that differ', fill: {}, confirm: 'other-password', message: 'Les mots de passe ne correspondent pas.' },
  ])('registration is refused with $name, before any request', ({ fill, confirm, message }) =>
    withTab(env, async (tab) => {
      await openApp(tab, env);
      const creds = { ...newCredentials(), ...fill };
      await submitRegistration(tab, creds, confirm ?? creds.password);
      expect(await text(tab, '#login-error')).toBe(message);
      expect(await apiRequests(tab)).toEqual([]);
    }));

  test('registering a taken e-mail shows the service refusal in its standard form', () =>
    withTab(env, async (tab) => {
      const first = await registerAndFound(tab, env);
      await clearStorage(tab);
      await openApp(tab, env);
      await submitRegistration(tab, newCredentials({ email: first.email }));
      // the service's "email already exists", in the player's words
      await expect.poll(() => text(tab, '#login-error')).toBe('Error: Existe déjà');
      expect(await visible(tab, '#form-register')).toBe(true);
      expect(await value(tab, '#reg-email')).toBe(first.email);
    }));
});

describe('login', () => {
  test('a wrong password shows "Error: " with the French message and keeps the typed values', () =>
    withTab(env, async (tab) => {
      const creds = await registerAndFound(tab, env);
      await clearStorage(tab);
      await openApp(tab, env);
      await tab.fill('#inp-user', creds.email);
      await tab.fill('#inp-pass', 'not-the-password');
      await tab.press('Enter', '#inp-pass');
      // the service says what happened, and the client's mapping leaves its words as they are
      await expect.poll(() => text(tab, '#login-error')).toBe('Error: E-mail ou mot de passe incorrect');
      expect(await value(tab, '#inp-user')).toBe(creds.email);
      expect(await storedToken(tab)).toBeNull();

      // an empty password sends nothing and says what is missing: the click's handler sends
      // its request at once when it sends one, so none is on its way once the click is done
      const sentBefore = (await recording(tab)).requests;
      await tab.fill('#inp-pass', '');
      await tab.click('#btn-login');
      expect((await recording(tab)).requests).toEqual(sentBefore);
      expect(await text(tab, '#login-error')).toBe('Il manque : mot de passe.');

      // switching tabs empties the error line
      await tab.click('.login-tab[data-tab="join"]');
      expect(await text(tab, '#login-error')).toBe('');
    }));

  test('login and join with an unknown code keeps the token and stays on the screen; a reload then enters the game', () =>
    withTab(env, async (tab) => {
      const creds = await registerAndFound(tab, env);
      await clearStorage(tab);
      await openApp(tab, env);
      await tab.click('.login-tab[data-tab="join"]');
      await tab.fill('#join-email', creds.email);
      await tab.fill('#join-pass', creds.password);
      await tab.fill('#join-token', 'no-such-code-123');
      await tab.click('#btn-join');
      // the service's "invite not found"
      await expect.poll(() => text(tab, '#login-error')).toBe('Error: Ressource introuvable');
      expect(await visible(tab, '#form-join')).toBe(true);
      expect(await storedToken(tab)).toBeTruthy();
      await tab.reload();
      await waitFor(tab, '.main-layout');
    }));

  test('the language switch re-creates the screen in English on the same tab', () =>
    withTab(env, async (tab) => {
      await openApp(tab, env);
      await tab.click('.login-tab[data-tab="register"]');
      await tab.fill('#reg-username', 'typed-and-lost');
      await tab.select('#sel-locale-login', 'en');
      await expect.poll(() => text(tab, 'label[for="reg-pass"]')).toBe('Password');
      expect(await visible(tab, '#form-register')).toBe(true);
      expect(await value(tab, '#reg-username')).toBe('');
      await tab.click('.login-tab[data-tab="login"]');
      expect(await text(tab, '#btn-login')).toBe('Login');
      // the choice is kept for the next load
      await tab.reload();
      await waitFor(tab, '.login-screen');
      expect(await text(tab, 'label[for="inp-pass"]')).toBe('Password');
      expect(await text(tab, '.login-tab[data-tab="register"]')).toBe('Create an account');
      expect(await value(tab, '#sel-locale-login')).toBe('en');
    }));
});
