/**
 * Journeys: browser tests written once against the driver-neutral `Tab` (tab.ts) and run in
 * both engines. A `*.journey.test.ts` file runs twice, once per vitest project ("chromium" and
 * "host", see vitest.config.ts); `VEXMOOR_ENGINE` tells the file which one it is in.
 *
 * Typical file:
 *   const env = useJourney();                    // one service and one engine for the file
 *   test('...', () => withTab(env, async (tab) => {
 *     const creds = await registerAndFound(tab, env);
 *     await tab.press('1');
 *     expect(await debug(tab, 'vx.SessionState.ecoState.company.name')).toBe(creds.company);
 *   }));
 *
 * The player's steps are written once over a `Tab` in player.ts (harness.ts gives the same ones
 * to the Chromium page tests); here they take the file's `JourneyEnv`: `openApp`,
 * `submitRegistration`, `registerAndFound`, `login`, `debug`, `waitForDebug`, `markerPixel`,
 * `waitFor` (a selector is displayed), plus `waitUntil` (an expression is truthy), `text`,
 * `visible`, `count`, `recording` (console lines, WebSockets, dialogs) and `pointerClick`.
 */
import { afterAll, beforeAll } from 'vitest';
import type { HostEngineOptions } from './engine-host';
import { fileService, setPageOptions, type PageOptions } from './harness';
import * as steps from './player';
import { clientAddress, type Credentials, type PageSwitches, type ServiceHandle, type ServiceOptions } from './service';
import { DEFAULT_TIMEOUT, READ_RECORDING, displayedSource, pollUntil, type Engine, type EngineName, type Recording, type Size, type Tab } from './tab';

export type { Tab, Size, EngineName, Recording } from './tab';
export { debug, markerPixel, submitRegistration, waitFor, waitForDebug } from './player';
export { newCredentials, screenshotDir, type Credentials, type PageOptions } from './harness';

export function engineName(): EngineName {
  const name = process.env.VEXMOOR_ENGINE || 'chromium';
  if (name !== 'chromium' && name !== 'host') throw new Error(`VEXMOOR_ENGINE must be chromium or host, not ${name}`);
  return name;
}

export interface JourneyEnv {
  readonly engine: Engine;
  readonly service: ServiceHandle;
  /** Where the engine loads the client of this file's service (with the file's page switches). */
  readonly appUrl: string;
  /** How this file's players sign in: through REST (the default) or through the screens. */
  readonly signIn: 'api' | 'screens';
}

/**
 * One local service and one engine (Chromium, or the host in one WebDriver session) for the
 * file that calls this at its top level: started before its first test, stopped after its last.
 * Without `service` options the file uses the run's shared service (see harness.ts); with any,
 * a service of its own (`{ own: true }` for a file that restarts it). `dialogs` answers every
 * alert and confirm (default: accept); `recording(tab).dialogs` lists them. `page` sets the
 * sign-in way, the flights' pace and the frozen view, as in harness.ts.
 */
export function useJourney(
  options: { service?: ServiceOptions; dialogs?: 'accept' | 'dismiss'; host?: HostEngineOptions; page?: PageOptions } = {},
): JourneyEnv {
  let service: ServiceHandle | undefined;
  let engine: Engine | undefined;
  const switches: PageSwitches = setPageOptions(options.page ?? {});
  const signIn = options.page?.signIn ?? 'api';
  beforeAll(async () => {
    service = await fileService(options.service);
    // confirmations are answered without showing anything, the same way in both engines
    const dialogs = options.dialogs ?? 'accept';
    // each file loads only its own engine's driver library (playwright-core or selenium-webdriver)
    engine =
      engineName() === 'host'
        ? await (await import('./engine-host')).hostEngine({ dialogs, ...options.host })
        : await (await import('./engine-chromium')).chromiumEngine({ dialogs });
  });
  afterAll(async () => {
    await engine?.close();
    await service?.stop();
  });
  const need = <T>(value: T | undefined, what: string): T => {
    if (value === undefined) throw new Error(`the ${what} is not started yet (use it inside a test)`);
    return value;
  };
  return {
    get engine() {
      return need(engine, 'engine');
    },
    get service() {
      return need(service, 'service');
    },
    get appUrl() {
      return clientAddress(need(engine, 'engine').appUrl(need(service, 'service').url), switches);
    },
    signIn,
  };
}

/** Runs `body` in a fresh tab (empty storage) and closes the tab afterwards. */
export async function withTab(env: JourneyEnv, body: (tab: Tab) => Promise<void>, size?: Size): Promise<void> {
  const tab = await env.engine.newTab(size);
  try {
    await body(tab);
  } finally {
    await tab.close();
  }
}

/** Waits until an expression (or a function of no argument) is truthy in the page; returns its value. */
export function waitUntil<T>(tab: Tab, script: string | (() => T), what = String(script), timeout = DEFAULT_TIMEOUT): Promise<T> {
  return pollUntil(() => tab.evaluate<T>(script as string), what, timeout);
}

/** The text content of the first element matching `selector`, or null when none does. */
export function text(tab: Tab, selector: string): Promise<string | null> {
  return tab.evaluate((s) => document.querySelector(s)?.textContent ?? null, selector);
}

/** The value of the form field matching `selector`. */
export function value(tab: Tab, selector: string): Promise<string> {
  return tab.evaluate((s) => (document.querySelector(s) as HTMLInputElement).value, selector);
}

export function visible(tab: Tab, selector: string): Promise<boolean> {
  return tab.evaluate<boolean>(displayedSource(selector));
}

export function count(tab: Tab, selector: string): Promise<number> {
  return tab.evaluate((s) => document.querySelectorAll(s).length, selector);
}

/** What the page logged, the WebSockets it opened and the dialogs it asked for since it loaded. */
export function recording(tab: Tab): Promise<Recording> {
  return tab.evaluate<Recording>(READ_RECORDING);
}

export const openSockets = async (tab: Tab) => (await recording(tab)).sockets.filter((s) => s.open);

/** Addresses of the game-service requests the page made since it loaded. */
export function apiRequests(tab: Tab): Promise<string[]> {
  return tab.evaluate(() =>
    performance
      .getEntriesByType('resource')
      .map((e) => e.name)
      .filter((name) => /\/api\//.test(name)),
  );
}

/** A press and release of the mouse at one point of the viewport. */
export async function pointerClick(tab: Tab, x: number, y: number): Promise<void> {
  await tab.mouseMove(x, y);
  await tab.mouseDown();
  await tab.mouseUp();
}

/** Opens the client and waits for the sign-in screen (or whatever the client shows first). */
export function openApp(tab: Tab, env: JourneyEnv): Promise<void> {
  return steps.openApp(tab, env.appUrl);
}

/**
 * A new player with a company, signed in, on the main layout: through REST with the token in
 * local storage before the client's first load, or through the registration and company
 * screens in a file that tests them (`page: { signIn: 'screens' }`). Returns the credentials.
 */
export function registerAndFound(tab: Tab, env: JourneyEnv, overrides: Partial<Credentials> = {}): Promise<Credentials> {
  return steps.registerAndFound(tab, { appUrl: env.appUrl, serviceUrl: env.service.url, storagePage: appFile(env, 'favicon.svg'), signIn: env.signIn }, overrides);
}

/**
 * The address of one of the client's own files in this engine: a small page of the client's
 * origin, on which its local storage can be written before the client itself first loads.
 */
export function appFile(env: JourneyEnv, path: string): string {
  return new URL(path, env.engine.appUrl(env.service.url)).href;
}

/** Signs in through the login tab (opening the client first unless `env` is null); waits for the main layout. */
export function login(tab: Tab, env: JourneyEnv | null, creds: Pick<Credentials, 'email' | 'password'>): Promise<void> {
  return steps.login(tab, env === null ? null : env.appUrl, creds);
}

/** Waits for `n` animation frames of the page. */
export function nextFrames(tab: Tab, n: number): Promise<void> {
  return tab.evaluate(
    (count) =>
      new Promise<void>((done) => {
        let left = count;
        const tick = () => (--left <= 0 ? done() : requestAnimationFrame(tick));
        requestAnimationFrame(tick);
      }),
    n,
  );
}
