// The browser tests' global setup: one game service for every file that uses the default
// options (handed to the files as `vexmoorService`; see harness.ts), and a first check that the
// built client can sign in through that service at all. When it cannot (no client build, a
// release build without the debug handle, a service that refuses, a client that breaks), the
// run stops here with the reason, instead of every test waiting out its limits twice.
import type { TestProject } from 'vitest/node';
import { launchBrowser } from './chromium';
import { DEFAULT_SWITCHES, clientAddress, newCredentials, startService, type ServiceHandle, type SharedServiceInfo } from './service';

/** The whole first check, start of Chromium included, gets this long on a busy machine. */
const CHECK_TIMEOUT = 90_000;

/** Registers a player and founds its company through the screens of the built client, as a player would. */
async function firstSignIn(service: ServiceHandle): Promise<void> {
  const browser = await launchBrowser();
  try {
    const page = await browser.newPage({ viewport: { width: 1280, height: 800 } });
    page.setDefaultTimeout(CHECK_TIMEOUT / 2);
    const errors: string[] = [];
    page.on('pageerror', (err) => errors.push(err.message));
    const step = async (what: string, run: () => Promise<unknown>) => {
      try {
        await run();
      } catch (err) {
        const seen = errors.length ? `; the page reported: ${errors.join(' | ')}` : '';
        throw new Error(`${what}: ${(err as Error).message.split('\n')[0]}${seen}`);
      }
    };
    const creds = newCredentials({ username: `firstcheck${process.pid}` });
    await step('opening the client', () => page.goto(clientAddress(`${service.url}/`, { ...DEFAULT_SWITCHES, frozenView: true }), { waitUntil: 'domcontentloaded' }));
    await step('the sign-in screen', () => page.waitForSelector('.login-screen'));
    await step('the debug handle of the test build', async () => {
      if (!(await page.evaluate(() => 'vxDebug' in window))) throw new Error('window.vxDebug is missing: the client folder holds a release build');
    });
    await step('registering through the screen', async () => {
      await page.click('.login-tab[data-tab="register"]');
      await page.fill('#reg-username', creds.username);
      await page.fill('#reg-email', creds.email);
      await page.fill('#reg-pass', creds.password);
      await page.fill('#reg-pass2', creds.password);
      await page.click('#btn-register');
      await page.waitForSelector('#inp-company');
    });
    await step('founding the company', async () => {
      await page.fill('#inp-company', creds.company);
      await page.click('#btn-create-company');
      await page.waitForSelector('.main-layout');
    });
    await step('the signed-in session', async () => {
      await page.waitForFunction((name) => (window as any).vxDebug?.SessionState?.ecoState?.company?.name === name, creds.company);
    });
  } finally {
    await browser.close();
  }
}

/** Starts the shared service and checks the first sign-in; stops it again when the check fails. */
async function startChecked(): Promise<ServiceHandle> {
  // every file registers its players from this one address: no sign-in or registration limit
  // of the service may stand between the files (the per-account limit stays as it is)
  const service = await startService({ args: ['--auth-per-minute', '100000'] });
  try {
    let timer: NodeJS.Timeout | undefined;
    const late = new Promise<never>((_, fail) => {
      timer = setTimeout(() => fail(new Error(`no answer within ${CHECK_TIMEOUT / 1000} s`)), CHECK_TIMEOUT);
    });
    await Promise.race([firstSignIn(service), late]).finally(() => clearTimeout(timer));
  } catch (err) {
    const output = service.output().trim().split('\n').slice(-15).join('\n');
    await service.stop();
    throw new Error(`browser tests stopped before the first test: the client cannot sign in through the local service (${(err as Error).message})\nthe service's last lines:\n${output}`);
  }
  return service;
}

/**
 * vitest runs the global setup once per project taking part (the root, "chromium", "host"), all
 * in this one process: they share one service and one check, and the last teardown stops it.
 */
const SHARED = Symbol.for('vexmoor.e2e.sharedService');
interface Shared {
  users: number;
  ready: Promise<ServiceHandle>;
}

export default async function setup(project: TestProject): Promise<() => Promise<void>> {
  const holder = globalThis as unknown as { [SHARED]?: Shared };
  const shared = (holder[SHARED] ??= { users: 0, ready: startChecked() });
  shared.users += 1;
  let service: ServiceHandle;
  try {
    service = await shared.ready;
  } catch (err) {
    shared.users -= 1;
    throw err;
  }
  const info: SharedServiceInfo = { url: service.url, port: service.port, dataDir: service.dataDir };
  project.provide('vexmoorService', info);
  return async () => {
    shared.users -= 1;
    if (shared.users > 0) return;
    delete holder[SHARED];
    await service.stop();
  };
}
