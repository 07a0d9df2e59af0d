// Sign-in, company setup, main layout and sign-out, end to end against the local game service.
import { describe, expect, test } from 'vitest';
import {
  useServiceAndBrowser,
  consoleLines,
  debug,
  login,
  newCredentials,
  newPage,
  openClient,
  registerAndFound,
  screenshotDir,
  submitRegistration,
  trackWebSockets,
  type Page,
} from './harness';
import { join } from 'node:path';

const env = useServiceAndBrowser();


async function withPage(run: (page: Page) => Promise<void>): Promise<void> {
  const page = await newPage(env.browser);
  try {
    await run(page);
  } finally {
    await page.context().close();
  }
}

const text = (page: Page, selector: string) => page.locator(selector).textContent();

const FRENCH_MESSAGES = [
  'Ressource introuvable',
  'Non authentifié — reconnecte-toi',
  'Action non autorisée',
  'Existe déjà',
  'Données invalides',
];

describe('first screen', () => {
  test('without a token the login tab opens and nothing is asked of the service', () =>
    withPage(async (page) => {
      const apiCalls: string[] = [];
      page.on('request', (request) => {
        if (new URL(request.url()).pathname.startsWith('/api/')) apiCalls.push(request.url());
      });
      const sockets = trackWebSockets(page);
      await openClient(page, env.service.url);
      expect(await page.locator('#form-login').isVisible()).toBe(true);
      expect(await page.locator('#form-register').isVisible()).toBe(false);
      expect(await page.locator('#form-join').isVisible()).toBe(false);
      expect(await page.locator('.login-tab.active').getAttribute('data-tab')).toBe('login');
      await page.waitForTimeout(500);
      expect(apiCalls).toEqual([]);
      expect(sockets).toEqual([]);
    }));
});

describe('sign-in layout', () => {
  test.each([
    [1280, 800, 'signin.png'],
    [1024, 600, 'signin-1024x600.png'],
  ])('at %ix%i every tab label stays on one line inside the box, in both languages', async (width, height, picture) => {
    const page = await newPage(env.browser, { width, height });
    try {
      await openClient(page, env.service.url);
      for (const locale of ['fr', 'en']) {
        if (locale === 'en') {
          await page.selectOption('#sel-locale-login', 'en');
          await page.waitForSelector('.login-tab');
        }
        const layout = await page.evaluate(() => {
          const row = document.querySelector('.login-tabs')!;
          const tabs = Array.from(document.querySelectorAll<HTMLElement>('.login-tab')).map((tab) => {
            const range = document.createRange();
            range.selectNodeContents(tab);
            return { label: tab.textContent, lines: new Set(Array.from(range.getClientRects()).map((r) => Math.round(r.top))).size };
          });
          return { tabs, overflow: row.scrollWidth - row.clientWidth };
        });
        expect(layout.tabs).toEqual([
          { label: 'Connexion', lines: 1 },
          { label: 'Créer un compte', lines: 1 },
          { label: 'Rejoindre', lines: 1 },
        ]);
        expect(layout.overflow).toBeLessThanOrEqual(0);
        if (locale === 'fr') await page.screenshot({ path: join(screenshotDir(), picture) });
      }
    } finally {
      await page.context().close();
    }
  });
});

describe('registration and company setup', () => {
  test('a new player registers, founds a company and reaches the main layout with one realtime link', () =>
    withPage(async (page) => {
      const sockets = trackWebSockets(page);
      const creds = newCredentials();
      await openClient(page, env.service.url);
      await submitRegistration(page, creds);
      await page.waitForSelector('#inp-company');
      // no realtime link before the main layout
      expect(sockets).toEqual([]);
      expect(await page.evaluate(() => localStorage.getItem('vx_token'))).toBeTruthy();

      await page.fill('#inp-company', '   ');
      await page.click('#btn-create-company');
      expect(await text(page, '#setup-error')).toBe('Entre un nom pour ta company.');

      await page.fill('#inp-company', creds.company);
      await page.press('#inp-company', 'Enter');
      await page.waitForSelector('.main-layout #tab-map');
      for (const id of ['admin-overlay', 'tutorial-overlay', 'base-build-overlay']) {
        expect(await page.locator(`.content-area > #${id}`).isVisible()).toBe(false);
      }
      await expect.poll(() => debug(page, 'vx.SessionState.ecoState && vx.SessionState.ecoState.company.name')).toBe(creds.company);
      expect(await debug(page, 'vx.SessionState.autoRefreshTimer !== null && vx.SessionState.warehouseRefreshTimer !== null')).toBe(true);
      await expect.poll(() => sockets.filter((s) => !s.closed).length).toBe(1);
      await expect.poll(() => consoleLines(page).includes('log: [WS] Connected')).toBe(true);
    }));

  test('a returning player with a stored token goes straight to the main layout', () =>
    withPage(async (page) => {
      await registerAndFound(page, env.service.url);
      await page.reload({ waitUntil: 'domcontentloaded' });
      await page.waitForSelector('.main-layout');
      expect(await page.locator('.login-screen').count()).toBe(0);
    }));

  test('the company name is shown as text, never as markup', () =>
    withPage(async (page) => {
      const name = '<img src=x onerror="window.__injected=1">';
      let dialogs = 0;
      page.on('dialog', (dialog) => {
        dialogs += 1;
        void dialog.dismiss();
      });
      await registerAndFound(page, env.service.url, { company: name });
      await expect.poll(() => debug(page, 'vx.SessionState.ecoState && vx.SessionState.ecoState.company.name')).toBe(name);
      await page.waitForTimeout(300);
      expect(await page.evaluate(() => (window as unknown as { __injected?: number }).__injected)).toBeUndefined();
      expect(await page.locator('img[src="x"]').count()).toBe(0);
      expect(dialogs).toBe(0);
    }));

  test.each([
    { name: 'a field left empty', fill: { username: '' }, confirm: undefined, message: 'Remplis tous les champs.' },
    { name: 'an empty confirmation', fill: {}, confirm: '', message: 'Les mots de passe ne correspondent pas.' },
    { name: 'passwords that differ', fill: {}, confirm: 'other-password', message: 'Les mots de passe ne correspondent pas.' },
  ])('registration is refused with $name, before any request', ({ fill, confirm, message }) =>
    withPage(async (page) => {
      const calls: string[] = [];
      page.on('request', (r) => {
        if (r.url().includes('/api/auth/')) calls.push(r.url());
      });
      await openClient(page, env.service.url);
      const creds = { ...newCredentials(), ...fill };
      await submitRegistration(page, creds, confirm ?? creds.password);
      expect(await text(page, '#login-error')).toBe(message);
      expect(calls).toEqual([]);
    }));

  test('registering a taken e-mail shows the service refusal in its standard form', () =>
    withPage(async (page) => {
      const first = await registerAndFound(page, env.service.url);
      await page.evaluate(() => localStorage.clear());
      await openClient(page, env.service.url);
      await submitRegistration(page, newCredentials({ email: first.email }));
      await expect.poll(() => text(page, '#login-error')).toMatch(/^Error: ./);
      expect(await page.locator('#form-register').isVisible()).toBe(true);
      expect(await page.locator('#reg-email').inputValue()).toBe(first.email);
    }));
});

describe('login', () => {
  test('a wrong password shows "Error: " with the French message and keeps the typed values', () =>
    withPage(async (page) => {
      const creds = await registerAndFound(page, env.service.url);
      await page.evaluate(() => localStorage.clear());
      await openClient(page, env.service.url);
      await page.fill('#inp-user', creds.email);
      await page.fill('#inp-pass', 'not-the-password');
      await page.press('#inp-pass', 'Enter');
      await expect.poll(() => text(page, '#login-error')).toMatch(/^Error: .+/);
      const shown = (await text(page, '#login-error')) ?? '';
      // the service words its refusal in English; the screen shows the French message of that text
      const refusal = await fetch(`${env.service.url}/api/auth/login`, {
        method: 'POST',
        headers: { 'Content-Type': 'application/json' },
        body: JSON.stringify({ email: creds.email, password: 'not-the-password' }),
      });
      expect(refusal.ok).toBe(false);
      const serviceText = ((await refusal.json()) as { error: string }).error;
      expect(shown).not.toBe(`Error: ${serviceText}`);
      expect(FRENCH_MESSAGES).toContain(shown.slice('Error: '.length));
      expect(await page.locator('#inp-user').inputValue()).toBe(creds.email);
      expect(await page.evaluate(() => localStorage.getItem('vx_token'))).toBeNull();

      // an empty password does nothing and keeps the last message
      await page.fill('#inp-pass', '');
      await page.click('#btn-login');
      await page.waitForTimeout(200);
      expect(await text(page, '#login-error')).toBe(shown);

      // switching tabs empties the error line
      await page.click('.login-tab[data-tab="join"]');
      expect(await text(page, '#login-error')).toBe('');
    }));

  test('login and join with an unknown code keeps the token and stays on the screen; a reload then enters the game', () =>
    withPage(async (page) => {
      const creds = await registerAndFound(page, env.service.url);
      await page.evaluate(() => localStorage.clear());
      await openClient(page, env.service.url);
      await page.click('.login-tab[data-tab="join"]');
      await page.fill('#join-email', creds.email);
      await page.fill('#join-pass', creds.password);
      await page.fill('#join-token', 'no-such-code-123');
      await page.click('#btn-join');
      await expect.poll(() => text(page, '#login-error')).toMatch(/^Error: .+/);
      expect(await page.locator('#form-join').isVisible()).toBe(true);
      expect(await page.evaluate(() => localStorage.getItem('vx_token'))).toBeTruthy();
      await page.reload({ waitUntil: 'domcontentloaded' });
      await page.waitForSelector('.main-layout');
    }));

  test('the language switch re-creates the screen in English on the same tab', () =>
    withPage(async (page) => {
      await openClient(page, env.service.url);
      await page.click('.login-tab[data-tab="register"]');
      await page.fill('#reg-username', 'typed-and-lost');
      await page.selectOption('#sel-locale-login', 'en');
      expect(await page.locator('#form-register').isVisible()).toBe(true);
      expect(await page.locator('#reg-username').inputValue()).toBe('');
      expect(await page.locator('label[for="reg-pass"]').textContent()).toBe('Password');
      await page.click('.login-tab[data-tab="login"]');
      expect(await text(page, '#btn-login')).toBe('Login');
      // the choice is kept for the next load; the fixed texts stay French
      await page.reload({ waitUntil: 'domcontentloaded' });
      await page.waitForSelector('.login-screen');
      expect(await page.locator('label[for="inp-pass"]').textContent()).toBe('Password');
      expect(await text(page, '.login-tab[data-tab="register"]')).toBe('Créer un compte');
      expect(await page.locator('#sel-locale-login').inputValue()).toBe('en');
    }));
});

describe('sign-out', () => {
  test('sign-out returns to the login tab without a reload; the next sign-in makes exactly one new realtime link with the new token', () =>
    withPage(async (page) => {
      const sockets = trackWebSockets(page);
      const creds = await registerAndFound(page, env.service.url);
      await expect.poll(() => sockets.filter((s) => !s.closed).length).toBe(1);
      const firstToken = await page.evaluate(() => localStorage.getItem('vx_token'));
      await page.evaluate(() => {
        (window as unknown as { __samePage?: boolean }).__samePage = true;
      });

      await page.click('#hp-logout-btn');
      await page.waitForSelector('.login-screen');
      expect(await page.locator('.hud-topbar').count()).toBe(0);
      expect(await page.locator('.login-tab.active').getAttribute('data-tab')).toBe('login');
      expect(await page.evaluate(() => localStorage.getItem('vx_token'))).toBeNull();
      expect(await debug(page, 'vx.SessionState.autoRefreshTimer === null && vx.SessionState.warehouseRefreshTimer === null')).toBe(true);
      await expect.poll(() => sockets.filter((s) => !s.closed).length).toBe(0);

      await login(page, null, creds);
      const secondToken = await page.evaluate(() => localStorage.getItem('vx_token'));
      expect(secondToken).toBeTruthy();
      expect(secondToken).not.toBe(firstToken);
      expect(await page.evaluate(() => (window as unknown as { __samePage?: boolean }).__samePage)).toBe(true);
      await expect.poll(() => sockets.filter((s) => !s.closed).length).toBe(1);
      const open = sockets.filter((s) => !s.closed)[0];
      await expect.poll(() => open.sent.some((frame) => frame.startsWith('40') && frame.includes(secondToken!))).toBe(true);
      expect(open.sent.some((frame) => frame.includes(firstToken!))).toBe(false);
      expect(await debug(page, 'vx.realtime.lists.surfaceUpdate.listeners.length')).toBe(1);
      expect(await page.locator('.main-layout').count()).toBe(1);
      expect(await page.locator('.hud-topbar').count()).toBe(1);
    }));
});

describe('service restart', () => {
  test('the client reconnects by itself when the service comes back', () =>
    withPage(async (page) => {
      const sockets = trackWebSockets(page);
      await registerAndFound(page, env.service.url);
      await expect.poll(() => sockets.filter((s) => !s.closed).length).toBe(1);
      await env.service.restart();
      await expect.poll(() => consoleLines(page).some((l) => l.startsWith('warning: [WS] Disconnected:'))).toBe(true);
      await expect
        .poll(() => sockets.filter((s) => !s.closed && s.received.some((f) => f.startsWith('40'))).length, { timeout: 60_000 })
        .toBe(1);
      expect(consoleLines(page).filter((l) => l === 'log: [WS] Connected').length).toBe(2);
      expect(await debug(page, 'vx.realtime.connected()')).toBe(true);
    }));
});
