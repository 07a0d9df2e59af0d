// The service's own refusals through the real screens: a field check and a request limit shown in
// French as the service words them, and a sign-out that revokes the token on the service.
import { join } from 'node:path';
import { describe, expect, test } from 'vitest';
import { useServiceAndBrowser, newCredentials, openClient, registerAndFound, screenshotDir, submitRegistration, withPage, type Page } from './harness';

const env = useServiceAndBrowser({}, { view: 'frozen' });

const errorLine = (page: Page) => page.locator('#login-error').textContent();

describe('refusals in French', () => {
  test('a password too short for the service: the registration screen says what to change', () =>
    withPage(env.browser, async (page) => {
      await openClient(page, env.service.url);
      await submitRegistration(page, { ...newCredentials(), password: 'court12' });
      await expect.poll(() => errorLine(page)).toBe('Error: Le mot de passe doit contenir au moins 8 caractères');
      expect(await page.locator('#form-register').isVisible()).toBe(true);
      expect(await page.evaluate(() => localStorage.getItem('vx_token'))).toBeNull();
      await page.screenshot({ path: join(screenshotDir(), 'signin-field-refusal.png') });
    }));

  test('too many sign-in attempts on one account: the login screen says how long to wait', () =>
    withPage(env.browser, async (page) => {
      await openClient(page, env.service.url);
      const email = newCredentials().email;
      await page.fill('#inp-user', email);
      await page.fill('#inp-pass', 'wrong password');
      // Ten attempts a minute per account; the eleventh is held back.
      for (let i = 0; i < 11; i++) {
        await page.evaluate(() => {
          document.getElementById('login-error')!.textContent = '';
        });
        await page.click('#btn-login');
        await expect.poll(() => errorLine(page)).not.toBe('');
      }
      expect(await errorLine(page)).toMatch(/^Error: Trop de tentatives, réessayez dans [1-6]?\d s$/);
      await page.screenshot({ path: join(screenshotDir(), 'signin-too-many-attempts.png') });
    }));
});

describe('sign-out', () => {
  test('the token the session signed in with is refused by the service afterwards', () =>
    withPage(env.browser, async (page) => {
      await registerAndFound(page, env.service.url);
      const token = await page.evaluate(() => localStorage.getItem('vx_token'));
      const state = (t: string | null) => fetch(`${env.service.url}/api/economy/state`, { headers: { Authorization: `Bearer ${t}` } }).then((r) => r.status);
      expect(await state(token)).toBe(200);
      const logout = page.waitForRequest((r) => r.url().endsWith('/api/auth/logout'));
      await page.click('#hp-logout-btn');
      await page.waitForSelector('.login-screen');
      expect((await logout).headers().authorization).toBe(`Bearer ${token}`);
      await expect.poll(() => state(token)).toBe(401);
    }));
});
